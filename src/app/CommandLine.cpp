#include "CommandLine.h"

#include "ImportWizard.h"

#include <QCommandLineParser>

namespace {
const QString kDatabase = QStringLiteral("database");
const QString kSpreadsheet = QStringLiteral("spreadsheet");
}

void addStartupOptions(QCommandLineParser &parser)
{
    parser.addOption({kDatabase, QStringLiteral("Путь к файлу базы данных."), QStringLiteral("PATH")});
    parser.addOption({kSpreadsheet, QStringLiteral("Путь к файлу Excel."), QStringLiteral("PATH")});
}

void applyStartupOptions(const QCommandLineParser &parser, ImportWizard &wizard)
{
    if (parser.isSet(kDatabase))
        wizard.setDatabasePath(parser.value(kDatabase));
    if (parser.isSet(kSpreadsheet))
        wizard.setSpreadsheetPath(parser.value(kSpreadsheet));
}
