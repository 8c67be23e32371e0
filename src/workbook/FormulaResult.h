#pragma once

#include "CellValue.h"

#include <QStringView>

// What a formula gives, as far as its outermost operation tells; Any when it cannot be told.
enum class FormulaResult { Any, Number, Text, Boolean };

// From a formula's text as .xlsx stores it ("A1&\" \"&B1", "CONCATENATE(A1,B1)", "SUM(A:A)").
FormulaResult FormulaResultOfText(QStringView formula);
// From a BIFF8 parsed expression (a FORMULA record's rgce).
FormulaResult FormulaResultOfBiff(const uchar *tokens, int size);
// True when a stored result of this value type cannot come from a formula of this kind.
bool ResultContradicts(FormulaResult kind, CellValue::Type stored);
