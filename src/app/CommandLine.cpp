/*
 * Declares the startup options on a QCommandLineParser, formats their help text by hand and copies
 * parsed values into the wizard's path fields. The parser and the help text use the same constant
 * names and descriptions, so the two always agree.
 */
#include "CommandLine.h"

#include "ImportWizard.h"

#include <QCommandLineParser>
#include <QStringList>

namespace {
const QString kDatabase = QStringLiteral("database");
const QString kSpreadsheet = QStringLiteral("spreadsheet");
const QString kPath = QStringLiteral("ПУТЬ");
const QString kFile = QStringLiteral("ФАЙЛ");
const QString kDatabaseText = QStringLiteral("путь к файлу базы данных");
const QString kSpreadsheetText = QStringLiteral("путь к файлу Excel");
const QString kFileText = QStringLiteral("файл Excel, как --spreadsheet (так его передаёт «Открыть с помощью»)");
const QString kHelpText = QStringLiteral("показать эту справку");
} // namespace

void addStartupOptions(QCommandLineParser &parser)
{
    parser.addOption({kDatabase, kDatabaseText, kPath});
    parser.addOption({kSpreadsheet, kSpreadsheetText, kPath});
    parser.addPositionalArgument(kFile, kFileText, QStringLiteral("[%1]").arg(kFile));
}

void addHelpOption(QCommandLineParser &parser)
{
    // One option with three names, so -h, -? and --help all set it.
    parser.addOption({{QStringLiteral("h"), QStringLiteral("?"), QStringLiteral("help")}, kHelpText});
}

QString startupHelpText()
{
    const QList<std::pair<QString, QString>> arguments{{kFile, kFileText}};
    const QList<std::pair<QString, QString>> options{
        {QStringLiteral("--database %1").arg(kPath), kDatabaseText},
        {QStringLiteral("--spreadsheet %1").arg(kPath), kSpreadsheetText},
        {QStringLiteral("-h, --help"), kHelpText},
    };
    auto rows = [](const QList<std::pair<QString, QString>> &list) {
        QString text;
        for (const auto &[label, description] : list)
            text += QStringLiteral("  %1  %2\n").arg(label, -20).arg(description);
        return text;
    };
    return QStringLiteral("Использование: personnel-import [ПАРАМЕТРЫ] [%1]\n\n"
                          "Загрузка персонала из файла Excel в базу контроля доступа.\n\n"
                          "Аргументы:\n%2\nПараметры:\n%3")
        .arg(kFile, rows(arguments), rows(options));
}

void applyStartupOptions(const QCommandLineParser &parser, ImportWizard &wizard)
{
    // Without --database, the wizard's database path stays as it was.
    if (parser.isSet(kDatabase))
        wizard.setDatabasePath(parser.value(kDatabase));
    // The file a file manager opens the program with; --spreadsheet wins over it.
    const QStringList files = parser.positionalArguments();
    // Only the first positional argument is used; any others are ignored.
    if (parser.isSet(kSpreadsheet))
        wizard.setSpreadsheetPath(parser.value(kSpreadsheet));
    else if (!files.isEmpty())
        wizard.setSpreadsheetPath(files.constFirst());
}
