#pragma once

#include "base/Progress.h"
#include "db/Database.h"
#include "import/ImportResult.h"

#include <memory>

class StagedSheet;

// What the operator chose for a run.
struct ImportOptions
{
    bool purge = false;   // the caller has already asked the operator
    bool dryRun = false;  // the whole run, then rolled back
    bool matchFirstName = true;
    bool matchPatronymic = true;
    bool matchPersonnelNumber = false;
    // Found people get what differs from the sheet; a mapped personnel number then matches too.
    bool update = false;
    // The cards of the people missing from the sheet end the day before the run.
    bool expireMissing = false;
    // Missing people are looked for in every department, not only in those the sheet names.
    bool missingEverywhere = false;
    // Closing is refused when it would reach more than this share of the people in scope.
    int expireLimitPercent = 20;
};

// What a purge would do with a sheet: what it deletes now, and how many of the sheet's rows the
// checks let through. A purge runs only when that is at least one person and no fewer than half
// of the sheet's non-blank rows.
struct PurgeSurvey
{
    int sheetRows = 0;    // non-blank rows of the sheet
    int writableRows = 0; // rows whose person passes the checks
    PurgeCounts database; // what the purge would delete now
    bool allowed() const { return writableRows > 0 && 2 * qint64(writableRows) >= sheetRows; }
};

// The whole import in one transaction of its own connection: optional purge, positions and
// departments, then people with their schemes and cards row by row, the card history, the
// counts; committed once at the end (rolled back for a dry run). One run at a time works on a
// database, whoever runs it: a second is refused at once. A value that cannot be stored leaves
// out what depends on it and is reported on its row; a failure of the run itself (lost
// connection, cancel, a refused purge, another run, a sheet without rows) throws RunFailure
// (ImportPipeline.h) saying that nothing was written. A purge that would leave the database worse
// than the sheet is refused before anything is deleted; one that ends having written nobody is
// undone. A stop asked for is honoured up to the commit, also inside a long statement.
// The run opens a connection of its own, to the database at `databasePath`.
// Runs on whatever thread calls it and touches nothing but its arguments.
// The outcomes read their staged texts from the sheet, which the result keeps.
ImportResult runImport(const QString &databasePath, const ConnectionSettings &settings,
                       const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options, Progress &progress);
// The same on a copy of the sheet.
ImportResult runImport(const QString &databasePath, const ConnectionSettings &settings, const StagedSheet &sheet,
                       const ImportOptions &options, Progress &progress);
// The same on `db`, a connection of the calling thread kept for the run: it is used as it is when
// it is the run's own to that database and still alive, and attached anew otherwise.
ImportResult runImport(Database &db, const QString &databasePath, const ConnectionSettings &settings,
                       const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options, Progress &progress);

// The run's checks alone, with the database's counts, in a transaction rolled back at the end.
PurgeSurvey surveyPurge(const QString &databasePath, const ConnectionSettings &settings, const StagedSheet &sheet,
                        const ImportOptions &options, Progress &progress);

// The name under which a running import is attached to the database.
QString importProcessName();
