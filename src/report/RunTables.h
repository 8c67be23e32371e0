#pragma once

#include "import/ImportResult.h"
#include "staging/WorkTable.h"

#include <memory>

// The run's outcomes as the tables the report and the grids show.

// The two tables, empty.
std::unique_ptr<WorkTable> createSchemeErrors();
std::unique_ptr<WorkTable> createRowErrors();

// People with schemes not found: pName (500), pKey (50), pODO_name (500), pODO_state (100);
// each name and each "Схема не добавлена" followed by a carriage return.
std::unique_ptr<WorkTable> schemeErrorTable(const ImportResult &result);
// Rows with a reason of their own: row (the sheet's row), pName (500), pKey (50), reason (1000).
std::unique_ptr<WorkTable> rowErrorTable(const ImportResult &result);
