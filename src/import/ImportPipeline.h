#pragma once

#include "base/Error.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "import/ImportRun.h"
#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"
#include "staging/StagingQueries.h"

#include <QStringList>
#include <memory>

// How a run that did not complete left the database.
enum class RunFailureKind {
    Refused,        // refused before it began: nothing was written
    NothingWritten, // failed or interrupted on its way: everything it did was undone
    Written,        // the import is in the database; what failed came after it
};

// A run that did not complete, of a kind the front ends act on (never found in the text). The
// message is the operator's whole text: the reason, then what became of the database.
class RunFailure : public AppError
{
public:
    // detail, when given, follows the message on a line of its own (a server's text).
    RunFailure(RunFailureKind kind, const QString &reason, const QString &detail = QString());
    // Stopped on the operator's request before the commit.
    static RunFailure interrupted();

    RunFailureKind kind() const noexcept { return m_kind; }
    bool nothingWritten() const noexcept { return m_kind != RunFailureKind::Written; }
    bool wasInterrupted() const noexcept { return m_interrupted; }

private:
    struct Interrupted
    {
    };
    explicit RunFailure(Interrupted);

    RunFailureKind m_kind;
    bool m_interrupted = false;
};

// The mark of a dry run's result everywhere, saying that nothing was written.
QString dryRunBanner();

// Why a purge may not run with these rows; empty when it may.
QString purgeRefusal(const PurgeSurvey &survey);
// The operator's question before a purge: what it deletes and what the sheet writes.
QString purgeQuestion(const PurgeSurvey &survey);

// Which sheet to read and how.
struct SheetRequest
{
    QString path;
    int sheetIndex = 0;
    ColumnMap columns;
    QString keySeparator;
    int startRow = 1;
};

// A sheet read and staged, with its counts and what the reader had to say.
struct StagedRead
{
    std::shared_ptr<const StagedSheet> sheet;
    SummaryCounts counts;
    QStringList warnings;
};

// One import, below the wizard and the command line: read and stage the sheet, count it, check
// it, the purge's rules, the run, the result. Long work runs on the calling thread and reports
// through Progress only; a run that does not complete throws RunFailure.
class ImportPipeline
{
public:
    ImportPipeline(const QString &databasePath, const ConnectionSettings &settings);
    // The run goes on `connection` (see runImport), which must outlive the pipeline; the survey
    // opens its own.
    ImportPipeline(Database &connection, const QString &databasePath, const ConnectionSettings &settings);

    // Throws AppError (the file, the mapping) or Cancelled.
    static StagedRead readSheet(const SheetRequest &request, Progress &progress);
    // A sheet with no row to load is refused (RunFailure::Refused).
    static void requireRows(const StagedSheet &sheet);

    // What a purge would delete now and what these rows would write, checked as the run checks.
    PurgeSurvey surveyPurge(const StagedSheet &sheet, const ImportOptions &options, Progress &progress) const;
    ImportResult run(const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options,
                     Progress &progress) const;

private:
    QString m_databasePath;
    ConnectionSettings m_settings;
    Database *m_connection = nullptr;
};
