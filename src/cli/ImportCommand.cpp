#include "Commands.h"

#include "MappingOptions.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "import/ImportRun.h"
#include "report/ErrorReport.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"
#include "staging/StagedPerson.h"
#include "report/RunTables.h"

#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

QString Help()
{
    return QStringLiteral(
               "Usage: personnel-import-cli import FILE --database PATH [mapping options] [--purge]\n"
               "           [--no-match-first-name] [--no-match-patronymic] [--report OUT.pdf]\n"
               "\n"
               "Reads the first sheet of FILE as the wizard does on leaving step 2, imports it into the\n"
               "access-control database as the wizard's \"Готово\" does, and prints the result page:\n"
               "the spreadsheet and database counts of departments, positions, people and cards, the\n"
               "access-scheme errors and the rows not imported with their reasons. Progress goes to\n"
               "standard error. The exit code is 0 when the import ran to its end (rows with errors\n"
               "included) and 1, with the error on standard error, when it could not start or stopped.\n"
               "\n"
               "Options:\n"
               "  --database PATH          the database file on the local server (127.0.0.1); required\n"
               "  --purge                  delete all people, cards, positions, departments, card history\n"
               "                           and access-scheme assignments first (the schemes stay)\n"
               "  --no-match-first-name    a person already in the database need not have the same first name\n"
               "  --no-match-patronymic    ... nor the same patronymic\n"
               "  --report OUT.pdf         also write the error report to a PDF file\n") +
           MappingOptionsHelp() +
           QStringLiteral("\n"
                          "Example:\n"
                          "  personnel-import-cli import staff.xlsx --database /var/lib/firebird/data/CBASE.FDB \\\n"
                          "      --map 1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,5=КЛЮЧ,6=\"СХЕМЫ ДОСТУПА\" --start-row 2 "
                          "--report errors.pdf\n");
}

// Progress on standard error: a bar redrawn in place on a terminal, one line per phase otherwise.
class ConsoleHooks : public Progress
{
public:
    bool firstName = true;
    bool patronymic = true;

    ConsoleHooks() : m_terminal(isatty(fileno(stderr))), m_err(stderr) {}
    ~ConsoleHooks() override { finishLine(); }

    void setStatus(const QString &text) override
    {
        finishLine();
        m_status = text;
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

    void finishLine()
    {
        if (m_terminal && m_shown >= 0)
            m_err << "\n" << Qt::flush;
        m_shown = -1;
    }

private:
    void draw(double percent)
    {
        const int whole = qBound(0, int(percent), 100);
        if (whole == m_shown)
            return;
        m_shown = whole;
        const int filled = whole * 30 / 100;
        m_err << "\r[" << QString(filled, QLatin1Char('#')) << QString(30 - filled, QLatin1Char(' ')) << "] "
              << QString::number(whole).rightJustified(3) << "% " << m_status << Qt::flush;
    }

    bool m_terminal;
    QTextStream m_err;
    QString m_status;
    int m_shown = -1;
};

void PrintResult(QTextStream &out, const SummaryCounts &sheet, const ImportResult &result)
{
    out << "Загрузка завершена.\n\n";
    out << QStringLiteral("%1 %2 %3\n").arg(QString(), -22).arg(QStringLiteral("Данные в Excel"), 16).arg(
        QStringLiteral("Данные в БД"), 14);
    const auto line = [&](const QString &name, int inSheet, const QString &inDb) {
        out << QStringLiteral("%1 %2 %3\n").arg(name, -22).arg(inSheet, 16).arg(inDb, 14);
    };
    line(QStringLiteral("Подразделения"), sheet.departments, result.dbDepartments);
    line(QStringLiteral("Должности"), sheet.positions, result.dbPositions);
    line(QStringLiteral("Персонал"), sheet.people, result.dbPeople);
    line(QStringLiteral("Карты персонала"), sheet.cards, result.dbCards);

    out << "\nОшибки добавления схем доступа: " << result.schemeErrorCount() << "\n";
    for (const RowOutcome &row : result.rows) {
        if (row.schemesNotFound.isEmpty())
            continue;
        QStringList names, states;
        for (const QString &name : row.schemesNotFound) {
            names << QLatin1Char('"') + name + QLatin1Char('"');
            states << QStringLiteral("\"Схема не добавлена\"");
        }
        out << "  " << row.name() << "; ключ " << row.key << ": " << names.join(QStringLiteral(", ")) << " ("
            << states.join(QStringLiteral(", ")) << ")\n";
    }
    out << "\nНе загружено строк: " << result.rowErrorCount() << "\n";
    for (const RowOutcome &row : result.rows) {
        if (row.reasons.isEmpty())
            continue;
        out << "  строка " << row.row << ": " << row.name() << "; ключ " << row.key << ": "
            << row.reasons.join(QStringLiteral("; ")).replace(QLatin1Char('\n'), QLatin1Char(' ')) << "\n";
    }
}

} // namespace

int RunImportCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        QTextStream(stdout) << Help();
        return 0;
    }
    const MappingOptions mapping = ParseMappingOptions(args);

    QString databasePath, reportPath, file;
    bool purge = false;
    ConsoleHooks hooks;
    QStringList unexpected;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const auto value = [&](const QString &name, QString *target) {
            if (arg == name) {
                if (i + 1 >= args.size())
                    throw AppError(QStringLiteral("Не задано значение параметра %1").arg(name));
                *target = args.at(++i);
                return true;
            }
            if (arg.startsWith(name + QLatin1Char('='))) {
                *target = arg.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        if (value(QStringLiteral("--database"), &databasePath) || value(QStringLiteral("--report"), &reportPath))
            continue;
        if (arg == QLatin1String("--purge"))
            purge = true;
        else if (arg == QLatin1String("--no-match-first-name"))
            hooks.firstName = false;
        else if (arg == QLatin1String("--no-match-patronymic"))
            hooks.patronymic = false;
        else if (!arg.startsWith(QLatin1String("--")) && file.isEmpty())
            file = arg;
        else
            unexpected << arg;
    }
    if (file.isEmpty() || databasePath.isEmpty() || !unexpected.isEmpty()) {
        QTextStream err(stderr);
        if (!unexpected.isEmpty())
            err << "Unexpected arguments: " << unexpected.join(QLatin1Char(' ')) << "\n\n";
        else if (file.isEmpty())
            err << "No spreadsheet file given.\n\n";
        else
            err << "No database given (--database PATH).\n\n";
        err << Help();
        return 2;
    }

    // Connecting first tells a wrong path or password before the sheet is read.
    Database db;
    db.connect(databasePath);
    const ConnectionSettings settings = db.connectionSettings();
    db.disconnect();

    auto catalog = createFieldCatalog();
    auto columnMap = BuildColumnMap(mapping);
    hooks.setStatus(QStringLiteral("Чтение файла Excel"));
    auto excelData = loadStagingTable(file, *columnMap, *catalog, mapping.keySeparator, mapping.startRow, &hooks);
    const SummaryCounts sheet = summaryCounts(*excelData);

    ImportOptions options;
    options.purge = purge;
    options.matchFirstName = hooks.firstName;
    options.matchPatronymic = hooks.patronymic;
    ImportResult result;
    try {
        // Nothing shows the staging table here: it goes once its rows are staged.
        const StagedSheet staged = stageSheet(*excelData, *columnMap);
        excelData.reset();
        result = runImport(databasePath, settings, staged, options, hooks);
    } catch (const Cancelled &) {
        hooks.finishLine();
        throw AppError(QStringLiteral("Загрузка прервана: в базу ничего не записано."));
    }
    hooks.finishLine();

    QTextStream out(stdout);
    PrintResult(out, sheet, result);
    out.flush();
    if (!reportPath.isEmpty()) {
        WriteErrorReportPdf(reportPath, schemeErrorTable(result).get(), rowErrorTable(result).get());
        out << "\nОтчет по ошибкам записан: " << reportPath << "\n";
    }
    return 0;
}
