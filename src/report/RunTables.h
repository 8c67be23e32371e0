#pragma once

#include "import/ImportResult.h"
#include "report/RunSettings.h"
#include "staging/WorkTable.h"

#include <memory>

// The run's outcomes as the tables the report and the grids show.

// The two tables, empty. The scheme fields are as long as asked, never shorter than
// pODO_name 500 and pODO_state 100.
std::unique_ptr<WorkTable> createSchemeErrors(int nameLength = 500, int stateLength = 100);
std::unique_ptr<WorkTable> createRowErrors();

// People with schemes not found: pName (500), pKey (50), pODO_name, pODO_state; each name and
// each "Схема не добавлена" followed by a carriage return. The two scheme fields are made long
// enough for the person with the most schemes not found, so every name keeps its state line.
std::unique_ptr<WorkTable> schemeErrorTable(const ImportResult &result);
// Rows with a reason of their own: row (the sheet's row), pName (500), pKey (50), reason (1000).
std::unique_ptr<WorkTable> rowErrorTable(const ImportResult &result);

// The report's first page: caption and value of each line of the settings and of the totals;
// the mark holds one line ("text") for a dry run and none otherwise.
std::unique_ptr<WorkTable> runSettingsTable(const ImportResult &result, const RunSettings &settings);
std::unique_ptr<WorkTable> runTotalsTable(const ImportResult &result);
std::unique_ptr<WorkTable> runMarkTable(const ImportResult &result, const RunSettings &settings);
