#pragma once

#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"

#include <QString>
#include <QStringList>

class Progress;

// Stages one sheet of a spreadsheet file (sheetIndex, 0-based, in the workbook's sheet order):
// one row per sheet row from startRow to the sheet's last used row, holding the displayed text
// of each mapped column whole. In key cells every keySeparator becomes "-". The reader's
// warnings (formula results that may be out of date, ...) go to warnings when given. Throws
// AppError (a bad mapping or start row before the file is opened) and Cancelled when the
// progress asks to stop.
StagedSheet loadStagedSheet(const QString &path, const ColumnMap &columnMap, const QString &keySeparator,
                            int startRow, Progress *progress = nullptr, int sheetIndex = 0,
                            QStringList *warnings = nullptr);
