#include "db/FirebirdClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QStringDecoder>
#include <QStringList>
#include <cstdlib>
#include <mutex>

#include "base/Cp1251.h"

using namespace Firebird;

namespace FirebirdClient {
namespace {

using MasterEntry = IMaster *(*)();

#ifdef Q_OS_WIN
const char *const kBesideName = "fbclient.dll";
#else
const char *const kBesideName = "libfbclient.so";
#endif

QString executableFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

struct Loaded
{
    IMaster *master = nullptr;
    QString error;
};

// Set once; a plain pointer so that nothing destroys it before the exit handler runs.
IMaster *g_master = nullptr;
QLibrary *g_library = nullptr;

// Lets the client's threads and connections end in order before the process exits.
void shutdownAtExit()
{
    // The library is never unloaded, so the master stays valid here.
    CheckStatusWrapper status(g_master->getStatus());
    IProvider *dispatcher = g_master->getDispatcher();
    dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
    dispatcher->release();
    status.dispose();
}

Loaded load()
{
    Loaded result;
    const QString beside = QDir(executableFolder()).filePath(QString::fromLatin1(kBesideName));
    QStringList tried;
    QStringList reasons;
    // Owned for the life of the process: the client must never be unloaded.
    auto attempt = [&](QLibrary *library, const QString &shown) -> bool {
        tried << shown;
        if (!library->load()) {
            reasons << library->errorString();
            delete library;
            return false;
        }
        auto entry = reinterpret_cast<MasterEntry>(library->resolve("fb_get_master_interface"));
        if (!entry) {
            reasons << library->errorString();
            delete library;
            return false;
        }
        result.master = entry();
        g_library = library;
        return result.master != nullptr;
    };
    bool ok = QFileInfo::exists(beside) && attempt(new QLibrary(beside), QDir::toNativeSeparators(beside));
    if (!ok && !QFileInfo::exists(beside))
        tried << QDir::toNativeSeparators(beside);
#ifdef Q_OS_WIN
    ok = ok || attempt(new QLibrary(QStringLiteral("fbclient")), QStringLiteral("fbclient.dll"));
#else
    ok = ok || attempt(new QLibrary(QStringLiteral("fbclient"), 2), QStringLiteral("libfbclient.so.2"));
    ok = ok || attempt(new QLibrary(QStringLiteral("fbclient")), QStringLiteral("libfbclient.so"));
#endif
    if (!ok) {
        result.error = QStringLiteral("Не найдена клиентская библиотека Firebird. Искали: %1.")
                           .arg(tried.join(QStringLiteral(", ")));
        if (!reasons.isEmpty())
            result.error += QLatin1Char('\n') + reasons.join(QLatin1Char('\n'));
    }
    return result;
}

const Loaded &loaded()
{
    static const Loaded instance = [] {
        Loaded l = load();
        if (l.master) {
            g_master = l.master;
            std::atexit(shutdownAtExit);
        }
        return l;
    }();
    return instance;
}

} // namespace

IMaster *master()
{
    const Loaded &l = loaded();
    if (!l.master)
        throw AppError(l.error);
    return l.master;
}

QString errorText(IStatus *status)
{
    QByteArray buffer(16384, '\0');
    master()->getUtilInterface()->formatStatus(buffer.data(), unsigned(buffer.size()), status);
    buffer.truncate(int(qstrnlen(buffer.constData(), size_t(buffer.size()))));
    // Server texts are plain ASCII except for quoted values, which arrive in the connection's
    // character set.
    return Cp1251::decodeUtf8OrCp1251(buffer).trimmed();
}

QString explanation(IStatus *status)
{
    if (isConnectionLost(status))
        return QStringLiteral("Соединение с сервером базы данных потеряно.");
    for (ISC_STATUS code : {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout})
        if (hasCode(status, code))
            return QStringLiteral("Данные заняты другой программой, работающей с базой данных (конфликт блокировок).");
    if (hasCode(status, isc_no_priv))
        return QStringLiteral("У пользователя базы данных нет прав на эту операцию.");
    if (hasCode(status, isc_read_only_database) || hasCode(status, isc_read_only_trans))
        return QStringLiteral("База данных открыта только для чтения.");
    return QString();
}

namespace {

DatabaseError::Cause causeOf(IStatus *status)
{
    if (isConnectionLost(status))
        return DatabaseError::Cause::ConnectionLost;
    for (ISC_STATUS code : {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout})
        if (hasCode(status, code))
            return DatabaseError::Cause::LockConflict;
    if (hasCode(status, isc_no_priv))
        return DatabaseError::Cause::NoPrivilege;
    if (hasCode(status, isc_cancelled))
        return DatabaseError::Cause::Cancelled;
    return DatabaseError::Cause::Other;
}

} // namespace

DatabaseError toAppError(const FbException &error)
{
    // The operator reads a sentence; the server's own text follows for whoever must act on it.
    const QString sentence = explanation(error.getStatus());
    const QString text = errorText(error.getStatus());
    return DatabaseError(sentence.isEmpty() ? text : sentence + QLatin1Char('\n') + text, causeOf(error.getStatus()));
}

QString connectionSentence(IStatus *status)
{
    if (hasCode(status, isc_login))
        return QStringLiteral("Сервер базы данных не принял имя пользователя или пароль.");
    if (hasCode(status, isc_network_error) || hasCode(status, isc_net_connect_err) || hasCode(status, isc_unavailable))
        return QStringLiteral("Сервер базы данных недоступен: он не запущен, или неверно указан адрес, или соединение "
                              "закрыто сетью.");
    if (hasCode(status, isc_bad_db_format))
        return QStringLiteral("Указанный файл не является базой данных Firebird.");
    if (hasCode(status, isc_no_priv))
        return QStringLiteral("Нет доступа к базе данных: у пользователя нет прав на неё.");
    // Over the network the server sends no system error code, only its text: a missing file and
    // one the server may not open are the same failure here.
    if (hasCode(status, isc_io_error) || hasCode(status, isc_io_open_err) || hasCode(status, isc_io_access_err))
        return QStringLiteral("Файл базы данных не найден на сервере или сервер не может его открыть: проверьте путь "
                              "и права на файл.");
    return QStringLiteral("Не удалось подключиться к базе данных.");
}

AppError toConnectionError(const FbException &error)
{
    return AppError(connectionSentence(error.getStatus()) + QLatin1Char('\n') + errorText(error.getStatus()));
}

bool hasCode(IStatus *status, ISC_STATUS code)
{
    const intptr_t *v = status->getErrors();
    while (v && v[0] != isc_arg_end) {
        if (v[0] == isc_arg_gds && v[1] == code)
            return true;
        v += v[0] == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

bool isConnectionLost(IStatus *status)
{
    for (ISC_STATUS code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                            isc_lost_db_connection, isc_att_shutdown, isc_shutdown})
        if (hasCode(status, code))
            return true;
    return false;
}

} // namespace FirebirdClient
