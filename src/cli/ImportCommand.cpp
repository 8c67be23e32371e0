/*
 * Implements the import command: it checks options and output paths, connects to the database,
 * reads the chosen sheet into a staged table, runs the import pipeline on it, then prints a result
 * page and optionally writes a PDF error report, an Excel run log and JSON. Checks run from
 * cheapest to costliest, so a wrong command line or an output that cannot be written fails before
 * a connection is made or the sheet is read. ConsoleProgress links the pipeline to InterruptWatch:
 * cancellation and the point after which a signal no longer stops the run are both answered
 * through it.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "InterruptWatch.h"
#include "MappingOptions.h"
#include "PdfReportModule.h"
#include "base/Error.h"
#include "staging/Attribute.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "import/ImportPipeline.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"
#include "staging/StagedPerson.h"
#include "report/RunJson.h"
#include "report/OutcomeText.h"
#include "report/RunLog.h"
#include "report/RunSummary.h"
#include "report/ReplacingFile.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Long option names; the same constants declare the options in describe and query the parser
// later, so the two stay in step.
const QString kDatabase = QStringLiteral("database");
const QString kPurge = QStringLiteral("purge");
const QString kNoMatchFirstName = QStringLiteral("no-match-first-name");
const QString kNoMatchPatronymic = QStringLiteral("no-match-patronymic");
const QString kReport = QStringLiteral("report");
const QString kDryRun = QStringLiteral("dry-run");
const QString kMatchPersonnelNumber = QStringLiteral("match-personnel-number");
const QString kLog = QStringLiteral("log");
const QString kJson = QStringLiteral("json");
const QString kUpdate = QStringLiteral("update");
const QString kExpireMissing = QStringLiteral("expire-missing");
const QString kMissingScope = QStringLiteral("missing-scope");
const QString kExpireLimit = QStringLiteral("expire-limit");

void describe(CommandLine &commandLine)
{
    commandLine.addArgument(QStringLiteral("ФАЙЛ"), QStringLiteral("таблица: .xlsx, .xls, .ods, .csv, SpreadsheetML 2003 или веб-страница"));
    commandLine.addOption({kDatabase, QStringLiteral("файл базы данных на локальном сервере (127.0.0.1); обязателен"),
                           QStringLiteral("ПУТЬ")});
    commandLine.addOption({kPurge,
                           QStringLiteral("сначала удалить всех сотрудников, карты, должности, подразделения,\n"
                                          "историю карт и назначения схем доступа (сами схемы остаются)")});
    commandLine.addOption(
        {kNoMatchFirstName, QStringLiteral("сотрудник, уже записанный в базе, может иметь другое имя")});
    commandLine.addOption(
        {kNoMatchPatronymic, QStringLiteral("сотрудник, уже записанный в базе, может иметь другое отчество")});
    commandLine.addOption({kMatchPersonnelNumber,
                           QStringLiteral("строка с табельным номером находит сотрудника с этим номером\n"
                                          "(и совпадающими частями ФИО), с картой или без неё")});
    commandLine.addOption({kDryRun, QStringLiteral("пробный запуск: вся загрузка, включая удаление, затем откат;\n"
                                                   "в базу ничего не записывается, результат тот же")});
    commandLine.addOption({kUpdate,
                           QStringLiteral("обновить у найденных сотрудников то, что в строке иное: должность,\n"
                                          "подразделение, табельный номер, свойства, гостя, баланс, даты и\n"
                                          "признак гостя их карты; пустая ячейка ничего не стирает;\n"
                                          "назначенный табельный номер участвует в сопоставлении")});
    commandLine.addOption({kExpireMissing,
                           QStringLiteral("закрыть карты сотрудников, которых нет в листе: срок действия\n"
                                          "каждой действующей карты — вчерашний день; никто не удаляется")});
    commandLine.addOption({kMissingScope,
                           QStringLiteral("где искать отсутствующих: departments — в подразделениях из листа\n"
                                          "(по умолчанию), all — во всей базе"),
                           QStringLiteral("ОХВАТ")});
    commandLine.addOption({kExpireLimit,
                           QStringLiteral("не закрывать карты, если это коснётся больше ПРОЦЕНТОВ сотрудников\n"
                                          "охвата (целое от 0 до 100, по умолчанию 20)"),
                           QStringLiteral("ПРОЦЕНТ")});
    commandLine.addOption(
        {kReport, QStringLiteral("записать также отчёт об ошибках в файл PDF"), QStringLiteral("ФАЙЛ.pdf")});
    commandLine.addOption({kLog,
                           QStringLiteral("записать журнал загрузки (исход каждой строки, параметры, итоги)\n"
                                          "в книгу Excel"),
                           QStringLiteral("ФАЙЛ.xlsx")});
    commandLine.addOption({kJson, QStringLiteral("вывести итоги и исход каждой строки в формате JSON на стандартный\n"
                                                 "вывод (страница результата уходит на стандартный вывод ошибок)")});
    // The column-mapping options, read back later by mappingOptions().
    commandLine.addOptions(mappingOptionList());
    commandLine.setCanReportRows(true);
    // The attribute names in the example come from attributeName, so the help text follows the
    // attribute list.
    commandLine.setExamples({QStringLiteral("personnel-import-cli import staff.xlsx --database "
                                            "/var/lib/firebird/data/CBASE.FDB \\\n"
                                            "    --map 1=%1,2=%2,3=%3,5=%4,6=\"%5\" "
                                            "--start-row 2 --report errors.pdf")
                                 .arg(attributeName(Attribute::LastName), attributeName(Attribute::FirstName),
                                      attributeName(Attribute::Patronymic), attributeName(Attribute::Key),
                                      attributeName(Attribute::Schemes))});
}

// Progress on standard error: a bar redrawn in place on a terminal, one line per phase otherwise.
class ConsoleProgress : public Progress
{
public:
    // isatty decides the mode once: on a terminal the bar is redrawn in place with carriage
    // returns, otherwise only each status text is printed, so a pipe or file gets no bar frames.
    ConsoleProgress() : m_terminal(isatty(fileno(stderr))), m_err(stderr) {}
    ~ConsoleProgress() override { finishLine(); }

    void setStatus(const QString &text) override
    {
        // Ends a bar left on the line by the previous phase before the new status starts.
        finishLine();
        m_status = text;
        // Reset to -1 so that draw(0) below is never skipped as unchanged.
        m_shown = -1;
        if (!m_terminal)
            m_err << text << "\n" << Qt::flush;
        else
            draw(0);
    }
    void setPercent(double percent) override
    {
        if (m_terminal)
            draw(percent);
    }
    // The pipeline's cancel check and commit check are answered by InterruptWatch's shared signal
    // state; beginCommit returns false when a signal came first, and the pipeline must then stop
    // instead of committing.
    bool isCancelled() const override { return InterruptWatch::requested(); }
    bool beginCommit() override { return InterruptWatch::pastReturn(); }

    // Public so the caller can end the bar before writing its own lines.
    void finishLine()
    {
        if (m_terminal && m_shown >= 0)
            m_err << "\n" << Qt::flush;
        m_shown = -1;
    }

private:
    void draw(double percent)
    {
        // The fraction is truncated and the value clamped: 47.9 shows as 47, 130 as 100; redrawing
        // only when the whole percent changes keeps output small.
        const int whole = qBound(0, int(percent), 100);
        if (whole == m_shown)
            return;
        m_shown = whole;
        // A 30-character bar: at 47%, filled = 47 * 30 / 100 = 14 hashes followed by 16 spaces.
        const int filled = whole * 30 / 100;
        m_err << "\r[" << QString(filled, QLatin1Char('#')) << QString(30 - filled, QLatin1Char(' ')) << "] "
              << QString::number(whole).rightJustified(3) << "% " << m_status << Qt::flush;
    }

    bool m_terminal;
    QTextStream m_err;
    QString m_status;
    // Last whole percent drawn, or -1 when no bar is on the current line; finishLine adds a
    // newline only when this is not -1.
    int m_shown = -1;
};

// Prints the result page: the sheet-versus-database table, the totals, people missing from the
// sheet, scheme errors per row, rows grouped by what was not written, and last the rows with
// notes.
void printResult(QTextStream &out, const SummaryCounts &sheet, const ImportResult &result)
{
    out << (result.dryRun ? dryRunBanner() + QStringLiteral(".\n\n") : QStringLiteral("Загрузка завершена.\n\n"));
    if (result.purged)
        out << QStringLiteral("Удалено старых данных: сотрудников %1, карт %2, подразделений %3, должностей %4\n\n")
                   .arg(result.deleted.people)
                   .arg(result.deleted.cards)
                   .arg(result.deleted.departments)
                   .arg(result.deleted.positions);
    // Widths 22, 16 and 14: the negative width left-aligns the name column, the positive ones
    // right-align the counts under their headings.
    out << QStringLiteral("%1 %2 %3\n").arg(QString(), -22).arg(QStringLiteral("Данные в Excel"), 16).arg(
        QStringLiteral("Данные в БД"), 14);
    const auto line = [&](const QString &name, int inSheet, qint64 inDb) {
        out << QStringLiteral("%1 %2 %3\n").arg(name, -22).arg(inSheet, 16).arg(inDb, 14);
    };
    line(QStringLiteral("Подразделения"), sheet.departments, result.dbDepartments);
    line(QStringLiteral("Должности"), sheet.positions, result.dbPositions);
    line(QStringLiteral("Персонал"), sheet.people, result.dbPeople);
    line(QStringLiteral("Карты персонала"), sheet.cards, result.dbCards);

    const ImportTotals &t = result.totals;
    out << "\nСотрудники: новых " << t.peopleNew << ", найдено " << t.peopleFound << ", не записано "
        << t.peopleNotWritten << "\n";
    out << "Карты: новых " << t.cardsNew << ", уже были " << t.cardsStored << ", не записано " << t.cardsNotWritten
        << "\n";
    out << "Пустых строк: " << t.blankRows << "\n";
    if (result.updating)
        out << "Найденные сотрудники: обновлено " << t.peopleUpdated << ", без изменений " << t.peopleUnchanged << "\n";
    // The phrase follows the scope of the search for missing people: the whole database or only
    // the sheet's departments.
    out << "Нет в листе: " << result.missing.size() << " из " << result.peopleInScope
        << (result.missingEverywhere ? " сотрудников базы" : " сотрудников подразделений из листа");
    if (result.cardsClosed > 0)
        out << ", закрыто карт: " << result.cardsClosed;
    out << "\n";

    out << "\nОшибки добавления схем доступа: " << result.schemeErrorCount() << "\n";
    // Each row with schemes not found gets one line listing every such name, each paired with the
    // same state text.
    for (const RowOutcome &row : result.rows) {
        if (row.schemesNotFound.isEmpty())
            continue;
        QStringList names, states;
        for (const QString &name : row.schemesNotFound) {
            names << QLatin1Char('"') + name + QLatin1Char('"');
            states << QStringLiteral("\"Схема не добавлена\"");
        }
        out << "  " << row.name() << "; ключ " << row.key() << ": " << names.join(QStringLiteral(", ")) << " ("
            << states.join(QStringLiteral(", ")) << ")\n";
    }
    // Rows whose person was not written apart from those where only the card, or only some
    // value, was left out.
    const ReportedRows reported = countReportedRows(result);
    // The three groups are printed in this order, each with its count even when zero, and a row is
    // listed under the group rowShortfall gives it.
    const struct
    {
        RowShortfall shortfall;
        int count;
    } groups[] = {{RowShortfall::Person, reported.personNotWritten},
                  {RowShortfall::Card, reported.cardNotWritten},
                  {RowShortfall::Values, reported.valuesNotWritten}};
    out << "\n";
    for (const auto &group : groups) {
        out << "Строки: " << shortfallText(group.shortfall) << ": " << group.count << "\n";
        for (const RowOutcome &row : result.rows) {
            if (rowShortfall(row) != group.shortfall)
                continue;
            // Newlines inside reasons become spaces, so each row stays on one output line.
            out << "  строка " << row.row << ": " << row.name() << "; ключ " << row.key() << ": "
                << row.reasons.join(QStringLiteral("; ")).replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
        }
    }
    // Remarks on rows of which nothing was left out.
    int noted = 0;
    for (const RowOutcome &row : result.rows)
        noted += row.notes.isEmpty() ? 0 : 1;
    // Unlike the groups above, the notes section is left out altogether when no row has notes.
    if (noted == 0)
        return;
    out << "Строки с замечаниями: " << noted << "\n";
    for (const RowOutcome &row : result.rows) {
        if (row.notes.isEmpty())
            continue;
        out << "  строка " << row.row << ": " << row.name() << "; ключ " << row.key() << ": "
            << row.notes.join(QStringLiteral("; ")).replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
    }
}

// The update and closing options, checked against each other and against --purge.
ImportOptions syncOptionsOf(const QCommandLineParser &parser)
{
    // Only the update and closing fields are filled here; runImportCommand copies them into its
    // own ImportOptions.
    ImportOptions options;
    options.update = parser.isSet(kUpdate);
    options.expireMissing = parser.isSet(kExpireMissing);
    if (parser.isSet(kMissingScope)) {
        // Case and surrounding spaces are ignored, so " ALL " selects the whole database;
        // "departments" keeps the default.
        const QString scope = parser.value(kMissingScope).trimmed().toLower();
        if (scope == QLatin1String("all"))
            options.missingEverywhere = true;
        else if (scope != QLatin1String("departments"))
            throw UsageError(QStringLiteral("--missing-scope: «%1» — ожидается departments или all")
                                 .arg(parser.value(kMissingScope)));
    }
    if (parser.isSet(kExpireLimit)) {
        const QString text = parser.value(kExpireLimit).trimmed();
        bool ok = false;
        const int percent = text.toInt(&ok);
        // The pattern rejects forms toInt would accept, such as a sign or more than three digits:
        // "+5" and "0020" fail, while "020" passes as 20.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
        if (!ok || !digits.match(text).hasMatch() || percent < 0 || percent > 100)
            throw UsageError(QStringLiteral("--expire-limit: «%1» — ожидается целое число процентов от 0 до 100")
                                 .arg(parser.value(kExpireLimit)));
        options.expireLimitPercent = percent;
    }
    // --purge removes the people that updating and closing would act on, so the combination is a
    // usage error rather than a silent no-op.
    if (parser.isSet(kPurge) && (options.update || options.expireMissing))
        throw UsageError(QStringLiteral("--purge нельзя сочетать с --update и --expire-missing: после удаления "
                                        "обновлять и закрывать нечего"));
    return options;
}

// Writes the optional outputs after the page; an AppError from either propagates, and a failed PDF
// means the log is not attempted.
void writeOutputs(QTextStream &out, const QString &reportPath, const QString &logPath, const ImportResult &result,
                  const RunSettings &run)
{
    if (!reportPath.isEmpty()) {
        PdfReportModule::writeErrorReport(reportPath, result, run);
        out << "\nОтчет по ошибкам записан: " << reportPath << "\n";
    }
    if (!logPath.isEmpty()) {
        writeRunLog(logPath, result, run);
        out << "\nЖурнал загрузки записан: " << logPath << "\n";
    }
    out.flush();
}

// Creates the file if need be (and removes it again), so that a folder that does not exist or
// cannot be written is an error before anything else happens.
void requireWritable(const QString &path)
{
    // The output is written beside its target and renamed over it: the folder is what must let us write.
    requireReplaceable(path, [](const QString &target, const QString &why) {
        // Builds the message requireReplaceable reports for a path it cannot write.
        return QStringLiteral("Нельзя записать файл «%1»: %2").arg(target, why);
    });
}

} // namespace

// UsageError and AppError go up to runCommandLine, which prints them; this function itself returns
// ExitSuccess or ExitRowsReported.
int runImportCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("import"), QStringLiteral("ФАЙЛ --database ПУТЬ [ПАРАМЕТРЫ]"),
        QStringLiteral("Читает первый лист ФАЙЛА так же, как мастер при переходе со второго шага, загружает\n"
                       "его в базу контроля доступа так же, как кнопка «Готово», и выводит страницу\n"
                       "результата: число подразделений, должностей, сотрудников и карт в файле и в базе,\n"
                       "ошибки добавления схем доступа и незагруженные строки с причинами. Ход работы\n"
                       "выводится на стандартный вывод ошибок.\n"
                       "\n"
                       "Ctrl-C (а также сигналы TERM и HUP) прерывает загрузку, как кнопка отмены\n"
                       "в мастере, пока она не начала записываться в базу; после этого загрузка\n"
                       "доводится до конца и выводится «Загрузка уже записана»."));
    describe(commandLine);
    if (!commandLine.parse(arguments))
        return ExitSuccess;
    const QString file = commandLine.singleArgument(QStringLiteral("Не указан файл Excel"));
    // Parsed before the database path is checked, so a bad --map or template is reported first.
    MappingOptions mapping = mappingOptions(commandLine.parser());
    const QString databasePath = commandLine.parser().value(kDatabase);
    if (databasePath.isEmpty())
        throw UsageError(QStringLiteral("Не указан файл базы данных: --database ПУТЬ"));
    // Throws on a bad --missing-scope or --expire-limit and on --purge with --update or
    // --expire-missing, still before connecting.
    const ImportOptions syncOptions = syncOptionsOf(commandLine.parser());
    const QString reportPath = commandLine.parser().value(kReport);
    const QString logPath = commandLine.parser().value(kLog);
    // An output that cannot be written is told before the run, not after it.
    for (const QString &path : {reportPath, logPath})
        if (!path.isEmpty())
            requireWritable(path);

    // Connecting first tells a wrong path or password before the sheet is read; the run goes on
    // the same connection.
    Database db;
    db.connect(databasePath, ConnectionSettings::load(), importProcessName());
    const ConnectionSettings settings = db.connectionSettings();
    // Watched only now: the Firebird client sets its own SIGINT handler on the first attach,
    // one that shuts every connection down; for the run, ours takes its place.
    InterruptWatch interrupt;

    // The match options are on by default and switched off by their --no-match flags; the sync
    // fields come from the values checked earlier.
    ImportOptions options;
    options.purge = commandLine.parser().isSet(kPurge);
    options.matchFirstName = !commandLine.parser().isSet(kNoMatchFirstName);
    options.matchPatronymic = !commandLine.parser().isSet(kNoMatchPatronymic);
    options.matchPersonnelNumber = commandLine.parser().isSet(kMatchPersonnelNumber);
    options.dryRun = commandLine.parser().isSet(kDryRun);
    options.update = syncOptions.update;
    options.expireMissing = syncOptions.expireMissing;
    options.missingEverywhere = syncOptions.missingEverywhere;
    options.expireLimitPercent = syncOptions.expireLimitPercent;
    ConsoleProgress progress;
    SheetRequest request;
    request.path = file;
    request.keySeparator = mapping.keySeparator;
    request.startRow = mapping.startRow;
    SummaryCounts sheet;
    ImportResult result;
    try {
        request.sheetIndex = sheetIndex(file, mapping);
        // applyHeaderMapping can add columns to mapping, so the column map is built only after it.
        applyHeaderMapping(file, request.sheetIndex, mapping);
        request.columns = buildColumnMap(mapping);
        progress.setStatus(QStringLiteral("Чтение файла Excel"));
        const StagedRead read = ImportPipeline::readSheet(request, progress);
        // Ends the reading bar so the warnings below start on a line of their own.
        progress.finishLine();
        // Checked only after reading, since the staged sheet tells whether a department column is
        // mapped; without one the default scope has no departments to search.
        if (options.expireMissing && !options.missingEverywhere && !read.sheet->isMapped(Attribute::Department))
            throw UsageError(QStringLiteral("В листе не назначен столбец «%1», и отсутствующих не найти среди его "
                                            "подразделений: для --expire-missing укажите --missing-scope all")
                                 .arg(attributeName(Attribute::Department)));
        for (const QString &warning : read.warnings)
            QTextStream(stderr) << warning << "\n";
        sheet = read.counts;
        result = ImportPipeline(db, databasePath, settings).run(read.sheet, options, progress);
    } catch (const Cancelled &) {
        // Stopped while the sheet was read: the run had not begun.
        progress.finishLine();
        throw RunFailure::interrupted();
    } catch (const RunFailure &) {
        // Ends the bar before the failure reaches the caller and its message is printed.
        progress.finishLine();
        throw;
    }
    progress.finishLine();

    RunSettings run;
    run.file = file;
    run.sheet = mapping.sheet;
    run.mapping = mapping.templateName;
    // The mapping is described as the template name, the mapped columns, or both joined by " + ",
    // e.g. template "staff" with columns gives "staff + " followed by the columns text.
    if (!mapping.columns.isEmpty())
        run.mapping += (run.mapping.isEmpty() ? QString() : QStringLiteral(" + ")) + mappedColumnsText(mapping.columns);
    run.startRow = mapping.startRow;
    run.keySeparator = mapping.keySeparator;
    applyOptions(run, options);
    run.database = databasePath;
    run.when = result.startedAt;

    // With --json the page goes to standard error, so that standard output is the JSON alone.
    const bool json = commandLine.parser().isSet(kJson);
    QTextStream out(json ? stderr : stdout);
    printResult(out, sheet, result);
    try {
        writeOutputs(out, reportPath, logPath, result, run);
    } catch (const AppError &error) {
        out.flush();
        // In a dry run nothing was written, so a failed output is an ordinary failure and is
        // rethrown.
        if (result.dryRun)
            throw;
        // The run is in the database: the exit code must not say it failed.
        QTextStream(stderr) << RunFailure(RunFailureKind::Written, error.message()).message() << "\n";
        return ExitRowsReported;
    }
    // The JSON bytes go straight to standard output after the page, which in this mode went to
    // standard error.
    if (json) {
        const QByteArray bytes = runJson(result, run);
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
    // Any reported row or value gives ExitRowsReported even though the run itself completed.
    return result.anythingReported() ? ExitRowsReported : ExitSuccess;
}
