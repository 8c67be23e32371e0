#include "db/Database.h"

#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const char *const kSettingsFileName = "personnel-import.ini";

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

// The file beside the program wins over the one in the user's configuration folder, which wins
// over the system-wide one.
QString settingsFile()
{
    const QString name = QString::fromLatin1(kSettingsFileName);
    const QString beside = QDir(executableFolder()).filePath(name);
    if (QFileInfo(beside).isFile())
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        // The wizard and the command line share one folder, whatever their own names.
        const QString user = QDir(config).filePath(QStringLiteral("personnel-import/") + name);
        if (QFileInfo(user).isFile())
            return user;
    }
    // Shared by every user of the machine, after their own.
    const QString system = QStringLiteral("/etc/personnel-import/") + name;
    if (QFileInfo(system).isFile())
        return system;
    return QString();
}

void overrideFromEnvironment(QString &value, const char *variable)
{
    const QString text = qEnvironmentVariable(variable);
    if (!text.isEmpty())
        value = text;
}

} // namespace

ConnectionSettings ConnectionSettings::load()
{
    ConnectionSettings settings;
    const QString file = settingsFile();
    if (!file.isEmpty()) {
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw AppError(QStringLiteral("Не удалось прочитать файл настроек \"%1\"").arg(QDir::toNativeSeparators(file)));
        ini.beginGroup(QStringLiteral("connection"));
        settings.host = ini.value(QStringLiteral("host"), settings.host).toString();
        settings.user = ini.value(QStringLiteral("user"), settings.user).toString();
        settings.password = ini.value(QStringLiteral("password"), settings.password).toString();
        settings.database = ini.value(QStringLiteral("database"), settings.database).toString();
        ini.endGroup();
    }
    overrideFromEnvironment(settings.host, "PERSONNEL_IMPORT_DB_HOST");
    overrideFromEnvironment(settings.user, "PERSONNEL_IMPORT_DB_USER");
    overrideFromEnvironment(settings.password, "PERSONNEL_IMPORT_DB_PASSWORD");
    return settings;
}
