#pragma once

#include "db/DatabaseError.h"
#include "db/SqlValue.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
// transaction, and the statements run in it. Values are always bound as parameters and come
// back as typed cells (SqlValue): NULL is not the empty text, numbers and dates are never text.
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
    // host and path; reconnects otherwise. A failure leaves the connection closed and says in
    // its first line, in Russian, what went wrong; the server's text follows.
    // processName, when given, is what other attachments see in MON$ATTACHMENTS.
    void connect(const QString &path, const ConnectionSettings &settings = ConnectionSettings::load(),
                 const QString &processName = QString());
    void disconnect();
    bool isConnected() const;
    QString connectedPath() const;
    ConnectionSettings connectionSettings() const;

    // execute: executes one statement; any rows it returns are read and dropped.
    void execute(const QString &sql, const SqlParams &params = {});
    // Every row of the result (for small results: counts, look-ups, tests).
    std::vector<SqlRow> selectRows(const QString &sql, const SqlParams &params = {});
    // The first row; std::nullopt when there is none.
    std::optional<SqlRow> selectRow(const QString &sql, const SqlParams &params = {});
    // The first column of the first row as a whole number: std::nullopt for no row or NULL;
    // AppError when it is not a whole number.
    std::optional<qint64> selectInteger(const QString &sql, const SqlParams &params = {});
    // Each row handed over as it is fetched (large selects are never held whole).
    void forEachRow(const QString &sql, const SqlParams &params, const std::function<void(const SqlRow &)> &visit);
    // keyTableVersion: 2 when the database's metadata gives FB_KEY an ID column, else 1.
    int keyTableVersion();
    void commit();
    void rollback();
    // Stops the statement running on this connection, from any thread: it fails with
    // DatabaseError::Cause::Cancelled. Nothing happens when none is running.
    void cancelRunningStatement();

    // Statements sent to a server by this process so far (each at least one round trip).
    static quint64 statementsExecuted();

private:
    friend class PreparedStatement;
    class Impl;
    std::unique_ptr<Impl> d;
};

// One statement run many times with different values: prepared once, its message layout kept
// and its buffer reused while the values keep their types, so an execution builds neither text
// nor metadata. Values are bound exactly as Database::execute binds them.
class PreparedStatement
{
public:
    PreparedStatement(Database &db, const QString &sql);
    ~PreparedStatement();
    PreparedStatement(const PreparedStatement &) = delete;
    PreparedStatement &operator=(const PreparedStatement &) = delete;
    const QString &sql() const { return m_sql; }
    void execute(const SqlParams &params);

    // Values laid out in the statement's message without a round trip, to be sent later, also
    // from another thread (one thread at a time encodes for a statement).
    class Message
    {
    public:
        Message();
        ~Message();
        Message(Message &&other) noexcept;
        Message &operator=(Message &&other) noexcept;
        struct Data;

    private:
        friend class PreparedStatement;
        std::unique_ptr<Data> d;
    };
    Message encode(SqlParams params);
    void execute(const Message &message);

    struct Binding; // the kept message layout

private:
    Database &m_db;
    QString m_sql;
    std::unique_ptr<Binding> m_binding;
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

private:
    Database &m_db;
    bool m_done = false;
};

// A point inside the open transaction to come back to: what was written after it is undone when
// it goes out of scope unreleased, and kept (as part of the transaction) when released.
class Savepoint
{
public:
    // name: an SQL identifier, unique among the savepoints open at the same time.
    Savepoint(Database &db, const QString &name);
    ~Savepoint();
    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;
    // Keeps what was written since the savepoint.
    void release();
    // Undoes what was written since the savepoint; it is gone afterwards.
    void rollback();

private:
    Database &m_db;
    QString m_name;
    bool m_done = false;
};
