#include "WizardSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kDatabase = QStringLiteral("wizard/database");
const QString kFolder = QStringLiteral("wizard/spreadsheetFolder");
const QString kTemplate = QStringLiteral("wizard/template");
const QString kStartRow = QStringLiteral("wizard/startRow");
const QString kSeparator = QStringLiteral("wizard/keySeparator");
const QString kGeometry = QStringLiteral("window/geometry");
const QString kSplitter = QStringLiteral("window/mappingSplitter");
} // namespace

QString WizardSettings::path()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("personnel-import/wizard.ini"));
}

WizardSettings WizardSettings::load()
{
    const QSettings ini(path(), QSettings::IniFormat);
    WizardSettings s;
    s.databasePath = ini.value(kDatabase).toString();
    s.spreadsheetFolder = ini.value(kFolder).toString();
    s.templateName = ini.value(kTemplate).toString();
    s.startRow = qMax(0, ini.value(kStartRow).toInt());
    s.keySeparator = ini.value(kSeparator).toString().left(1);
    s.windowGeometry = ini.value(kGeometry).toByteArray();
    s.splitterState = ini.value(kSplitter).toByteArray();
    return s;
}

void WizardSettings::rememberSources(const QString &databasePath, const QString &spreadsheetFolder)
{
    QSettings ini(path(), QSettings::IniFormat);
    ini.setValue(kDatabase, databasePath);
    ini.setValue(kFolder, spreadsheetFolder);
}

void WizardSettings::rememberMapping(const QString &templateName, int startRow, const QString &keySeparator)
{
    QSettings ini(path(), QSettings::IniFormat);
    ini.setValue(kTemplate, templateName);
    ini.setValue(kStartRow, startRow);
    ini.setValue(kSeparator, keySeparator);
}

void WizardSettings::rememberLayout(const QByteArray &windowGeometry, const QByteArray &splitterState)
{
    QSettings ini(path(), QSettings::IniFormat);
    ini.setValue(kGeometry, windowGeometry);
    ini.setValue(kSplitter, splitterState);
}
