/*
 * Builds the operator's texts for failed, dry and purge runs, and wraps one import. readSheet
 * stages and counts a sheet, requireRows refuses an empty one, and surveyPurge and run pass the
 * pipeline's path and settings on to the import-run functions. Every failure text ends by saying
 * what became of the database, and run uses the borrowed connection when one was given.
 */
#include "ImportPipeline.h"

#include "staging/StagingLoad.h"

namespace {

// The one wording of "nothing was written": every refusal, failure and dry run says it so.
const QString kNothingWritten = QStringLiteral("в базу ничего не записано");

// For Refused with reason "X" and no detail the result is "X; в базу ничего не записано."; a
// detail is appended after a line break.
QString failureText(RunFailureKind kind, const QString &reason, const QString &detail)
{
    QString text;
    switch (kind) {
    case RunFailureKind::Refused:
        text = reason + QStringLiteral("; ") + kNothingWritten + QLatin1Char('.');
        break;
    case RunFailureKind::NothingWritten:
        text = reason + QStringLiteral("\nЗагрузка не выполнена: ") + kNothingWritten + QLatin1Char('.');
        break;
    case RunFailureKind::Written:
        text = reason + QStringLiteral("\nЗагрузка при этом записана в базу.");
        break;
    }
    return detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
}

} // namespace

RunFailure::RunFailure(RunFailureKind kind, const QString &reason, const QString &detail)
    : AppError(failureText(kind, reason, detail)), m_kind(kind)
{
}

// The tag type keeps this constructor apart from the public one; kind NothingWritten makes
// nothingWritten() true as well.
RunFailure::RunFailure(Interrupted)
    : AppError(QStringLiteral("Загрузка прервана: ") + kNothingWritten + QLatin1Char('.')),
      m_kind(RunFailureKind::NothingWritten), m_interrupted(true)
{
}

RunFailure RunFailure::interrupted()
{
    return RunFailure(Interrupted());
}

QString dryRunBanner()
{
    return QStringLiteral("Пробный запуск: ") + kNothingWritten;
}

QString purgeRefusal(const PurgeSurvey &survey)
{
    // The text is always built: %1 is the writable rows, %2 the sheet's non-blank rows.
    return QStringLiteral("Удаление старых данных отменено: загрузка записала бы сотрудников: %1 из %2 непустых строк "
                          "листа, а нужен хотя бы один и не меньше половины строк")
        .arg(survey.writableRows)
        .arg(survey.sheetRows);
}

QString purgeQuestion(const PurgeSurvey &survey)
{
    const PurgeCounts &d = survey.database;
    return QStringLiteral("Внимание! Из базы данных будут удалены: сотрудники — %1, карты — %2, подразделения — %3, "
                          "должности — %4, а также история карт и назначения схем доступа.\n"
                          "Из листа будут записаны сотрудники: %5 (непустых строк в листе: %6).\n"
                          "Продолжить выполнение?")
        .arg(d.people)
        .arg(d.cards)
        .arg(d.departments)
        .arg(d.positions)
        .arg(survey.writableRows)
        .arg(survey.sheetRows);
}

ImportPipeline::ImportPipeline(const QString &databasePath, const ConnectionSettings &settings)
    : m_databasePath(databasePath), m_settings(settings)
{
}

ImportPipeline::ImportPipeline(Database &connection, const QString &databasePath, const ConnectionSettings &settings)
    : m_databasePath(databasePath), m_settings(settings), m_connection(&connection)
{
}

StagedRead ImportPipeline::readSheet(const SheetRequest &request, Progress &progress)
{
    StagedRead read;
    // The reader appends its warnings through the pointer to read.warnings; the sheet is held as
    // shared const so a run can keep it.
    read.sheet = std::make_shared<const StagedSheet>(loadStagedSheet(request.path, request.columns,
                                                                     request.keySeparator, request.startRow,
                                                                     &progress, request.sheetIndex, &read.warnings));
    read.counts = summaryCounts(*read.sheet);
    return read;
}

void ImportPipeline::requireRows(const StagedSheet &sheet)
{
    // Thrown before any connection is opened.
    if (sheet.nonBlankRows() == 0)
        throw RunFailure(RunFailureKind::Refused, QStringLiteral("в листе нет строк для загрузки"));
}

PurgeSurvey ImportPipeline::surveyPurge(const StagedSheet &sheet, const ImportOptions &options,
                                        Progress &progress) const
{
    // The leading :: calls the free function, not this member.
    return ::surveyPurge(m_databasePath, m_settings, sheet, options, progress);
}

ImportResult ImportPipeline::run(const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options,
                                 Progress &progress) const
{
    // A borrowed connection is used when the second constructor supplied one; otherwise runImport
    // opens its own.
    if (m_connection)
        return runImport(*m_connection, m_databasePath, m_settings, sheet, options, progress);
    return runImport(m_databasePath, m_settings, sheet, options, progress);
}
