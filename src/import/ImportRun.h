#pragma once

#include "base/Progress.h"
#include "staging/WorkTable.h"

#include <QString>
#include <memory>

class Database;

// What the wizard (or the command line) tells a running import besides progress.
class ImportHooks : public Progress
{
public:
    // Read anew for every person.
    virtual bool matchFirstName() const { return true; }
    virtual bool matchPatronymic() const { return true; }
};

// The work tables and figures a run leaves behind.
struct ImportResult
{
    std::unique_ptr<WorkTable> positionIDs;   // id, name
    std::unique_ptr<WorkTable> departmentIDs; // id, name
    std::unique_ptr<WorkTable> rowUserIDs;    // id, name (spreadsheet row number)
    std::unique_ptr<WorkTable> schemeErrors;  // pName, pKey, pODO_name, pODO_state
    std::unique_ptr<WorkTable> rowErrors;     // row, pName, pKey, reason
    // "select count(*)" of FB_POD, FB_DOL, FB_USR, FB_KEY after the run, as text.
    QString dbDepartments, dbPositions, dbPeople, dbCards;
    int schemeErrorCount() const { return schemeErrors ? schemeErrors->recordCount() : 0; }
    int rowErrorCount() const { return rowErrors ? rowErrors->recordCount() : 0; }
};

// The whole import: optional purge (the caller has already asked the operator), the phases
// in order, the card history, the counts. Refuses to start without a staging table.
// Runs on whatever thread calls it; reports through the hooks; throws AppError on a failure
// that ends the run and Cancelled when the hooks asked it to stop.
ImportResult runImport(Database &db, WorkTable *excelData, bool purge, ImportHooks &hooks);
