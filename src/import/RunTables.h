#pragma once

#include "staging/WorkTable.h"

#include <QString>
#include <memory>

// The work tables an import run creates empty at its start and leaves behind.

// PositionIDs, DepartmentIDs, RowUserIDs: id (50), name (500).
std::unique_ptr<WorkTable> createIdNameTable();
// SchemeErrors: pName (500), pKey (50), pODO_name (500), pODO_state (100).
std::unique_ptr<WorkTable> createSchemeErrors();
// RowErrors: row (spreadsheet row number), pName (500), pKey (50), reason (1000).
std::unique_ptr<WorkTable> createRowErrors();

// A row that could not be imported, with the reason the operator reads.
void appendRowError(WorkTable &rowErrors, int row, const QString &name, const QString &key,
                    const QString &reason);

// "Last First Patronymic" as staged, as the error tables show a person.
QString stagedPersonName(const WorkTable &excelData);
