#pragma once

#include "import/ImportResult.h"
#include "report/OutcomeText.h"
#include "report/RunSettings.h"

#include <QString>

// The run log: a workbook the operator can filter and hand back to HR.
//  "Журнал": one row per sheet row, blank rows included (row number, ФИО, табельный номер, ключ,
//  what became of the person and its id, of the card, the schemes not found, the reasons),
//  under a frozen header row with an autofilter.
//  "Параметры": a dry run's mark, the run's settings, the totals and their breakdown.
// The file is replaced whole or not at all; a failure is an AppError naming the file.
void writeRunLog(const QString &path, const ImportResult &result, const RunSettings &settings);
