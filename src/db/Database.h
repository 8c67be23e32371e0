#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>

// Where and as whom to connect. Defaults, overridden by the settings file
// "personnel-import.ini" ([connection]) and then by the environment.
struct ConnectionSettings
{
    QString host = QStringLiteral("127.0.0.1");
    QString user = QStringLiteral("SYSDBA");
    QString password = QStringLiteral("plumtree7");
    QString database; // default database path for the wizard's first page; empty = built-in default

    static ConnectionSettings load();
};

// The one connection to the installation's database, its one read-committed nowait
// transaction, and the statements run in it. Values are always bound as parameters
// (QString as WIN1251 text, qint64/int as BIGINT, a null QVariant as NULL).
// Nothing is committed but by commit(): a failed statement is undone alone and the
// transaction goes on; closing the connection rolls back what was not committed.
class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // connect: host + ":" + path exactly as given. Keeps an open connection to the same
    // host and path; reconnects otherwise. A failure leaves the connection closed.
    // processName, when given, is what other attachments see in MON$ATTACHMENTS.
    void connect(const QString &path, const ConnectionSettings &settings = ConnectionSettings::load(),
                 const QString &processName = QString());
    void disconnect();
    bool isConnected() const;
    QString connectedPath() const;
    ConnectionSettings connectionSettings() const;

    // execute: executes one writing statement.
    void execute(const QString &sql, const QVariantList &params = {});
    // selectValue: the column of the first row as text; empty for no row, NULL or empty.
    QString selectValue(const QString &sql, const QVariantList &params, const QString &column);
    // openSelect: runs the select and fetches its rows.
    void openSelect(const QString &sql, const QVariantList &params = {});
    // All rows as text (NULL as empty text), for counts, probes and tests.
    QList<QStringList> selectRows(const QString &sql, const QVariantList &params = {});
    // Each row as text, handed over as it is fetched (large selects are never held whole).
    void forEachRow(const QString &sql, const QVariantList &params, const std::function<void(const QStringList &)> &visit);
    // keyTableVersion: 2 when FB_KEY has an ID column, else 1. Never raises.
    int keyTableVersion();
    void commit();
    void rollback();

    // Statements sent to a server by this process so far (each at least one round trip).
    static quint64 statementsExecuted();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

// A unit of work on a connection: rolled back when it goes out of scope uncommitted.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    void commit();
    void rollback();

    // Statements sent to a server by this process so far (each at least one round trip).
    static quint64 statementsExecuted();

private:
    Database &m_db;
    bool m_done = false;
};
