/*
 * Makes a throwaway Firebird database for a test and drops it afterwards. The constructor picks a
 * folder the server can write, makes a unique file name, runs the project's create-db script with
 * the connection settings in its environment, then connects and inserts the root department. The
 * destructor drops the database through isql-fb and deletes the file when the drop fails;
 * runScript sends a test's own SQL down the same isql-fb path, with the connect line and password
 * on its standard input. textRows turns the rows of a select into texts for comparisons.
 */
#include "TestDatabase.h"

#include "base/Error.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <sys/stat.h>

namespace {

QString testFolder()
{
    // PERSONNEL_IMPORT_TEST_DIR, when set and not empty, replaces the fixed folder under /tmp.
    const QString fromEnvironment = qEnvironmentVariable("PERSONNEL_IMPORT_TEST_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral("/tmp/personnel-import-tests") : fromEnvironment;
}

// The server runs as its own user, so the folder must be writable by everyone (sticky, as /tmp).
void ensureFolder(const QString &folder)
{
    // An existing folder is used as it stands, its permissions untouched.
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Cannot create the test database folder %1").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 01777);
}

// Runs isql-fb with the script on standard input, so the password never shows in a process list.
QString runIsql(const QByteArray &script, bool *ok)
{
    QProcess isql;
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b")});
    // Not starting within 30 seconds reports failure with the reason instead of isql's output.
    if (!isql.waitForStarted(30000)) {
        *ok = false;
        return QStringLiteral("isql-fb could not be started: ") + isql.errorString();
    }
    isql.write(script);
    isql.closeWriteChannel();
    isql.waitForFinished(120000);
    *ok = isql.exitStatus() == QProcess::NormalExit && isql.exitCode() == 0;
    // With the channels merged, the text holds isql's errors as well as its normal output.
    return QString::fromUtf8(isql.readAll());
}

// Makes an SQL string literal by doubling single quotes: O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

TestDatabase::TestDatabase(int keyVersion)
    : m_keyVersion(keyVersion), m_settings(ConnectionSettings::load())
{
    // Only key-table versions 1 and 2 exist; anything else stops before a folder or file is made.
    if (keyVersion != 1 && keyVersion != 2)
        throw AppError(QStringLiteral("Key table version must be 1 or 2, not %1").arg(keyVersion));
    const QString folder = testFolder();
    ensureFolder(folder);
    // The application's name leads the file name ("test" when it has none), and a fresh UUID keeps
    // two runs from picking the same file.
    const QString name = QCoreApplication::applicationName().isEmpty() ? QStringLiteral("test")
                                                                        : QCoreApplication::applicationName();
    m_path = QDir(folder).filePath(QStringLiteral("%1-%2.fdb")
                                       .arg(name, QUuid::createUuid().toString(QUuid::WithoutBraces)));

    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The connection settings reach the script through its environment, so none of them appears in
    // its argument list.
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_HOST"), m_settings.host);
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_USER"), m_settings.user);
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_PASSWORD"), m_settings.password);
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral(PI_SOURCE_DIR "/scripts/create-db"), {m_path, QString::number(keyVersion)});
    // There is no separate wait for the start: a script that cannot start makes this false, and
    // errorString then says why.
    const bool finished = script.waitForFinished(120000);
    const QString output = QString::fromUtf8(script.readAll());
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        throw AppError(QStringLiteral("Test database %1 was not created: %2 %3")
                           .arg(m_path, script.errorString(), output));
    // What every installation has before any import: the root of its departments.
    Database db;
    db.connect(m_path, m_settings);
    // The root department 1001 with parent 0, committed before the constructor returns.
    db.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (1001, 0, ?)"), {QStringLiteral("Предприятие")});
    db.commit();
}

QList<QStringList> textRows(Database &db, const QString &sql, const SqlParams &params)
{
    QList<QStringList> rows;
    for (const SqlRow &row : db.selectRows(sql, params)) {
        QStringList texts;
        for (const SqlValue &cell : row)
            texts << cell.toString();
        rows << texts;
    }
    return rows;
}

TestDatabase::~TestDatabase()
{
    // The drop connects to host:path with each part quoted, then drops the database it is
    // connected to.
    const QByteArray script = QStringLiteral("connect %1 user %2 password %3;\ndrop database;\n")
                                  .arg(quoted(m_settings.host + QLatin1Char(':') + m_path),
                                       quoted(m_settings.user), quoted(m_settings.password))
                                  .toUtf8();
    bool ok = false;
    const QString output = runIsql(script, &ok);
    if (!ok) {
        // Still attached somewhere (a test kept a connection): leave no file behind all the same.
        qWarning("Test database %s could not be dropped: %s", qPrintable(m_path), qPrintable(output));
        QFile::remove(m_path);
    }
}

void TestDatabase::runScript(const QString &script) const
{
    // set names UTF8 comes first so the UTF-8 bytes of the connect line and of the script are read
    // as UTF-8.
    const QByteArray text = QStringLiteral("set names UTF8;\nconnect %1 user %2 password %3;\n")
                                .arg(quoted(m_settings.host + QLatin1Char(':') + m_path), quoted(m_settings.user),
                                     quoted(m_settings.password))
                                .toUtf8()
                            + script.toUtf8();
    bool ok = false;
    const QString output = runIsql(text, &ok);
    // isql's combined output goes into the error.
    if (!ok)
        throw AppError(QStringLiteral("isql-fb failed on %1: %2").arg(m_path, output));
}
