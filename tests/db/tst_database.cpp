/*
 * Runs the Database, PreparedStatement, Transaction, Savepoint and ConnectionSettings layer
 * against a live Firebird server, using two TestDatabase instances created once in initTestCase
 * and shared by every test. Most tests open their own Database on the second instance, change
 * tables, and read the result back through the same connection or through committedCount, which
 * opens a second connection and so sees only committed rows. Failures are captured as message text
 * by errorOf and checked by substring. The tests are data-driven: each *_data slot adds rows that
 * the slot of the same name fetches.
 */
#include "TestDatabase.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QFile>
#include <QTemporaryFile>
#include <optional>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The statement layer against the real local server: each test class run works on databases
// of its own, made from the development schema.
class TestDatabaseAccess : public QObject
{
    Q_OBJECT

private:
    // Built with key table version 1 and 2 respectively; keyTableVersion expects FB_KEY without an
    // ID column on the first and with one on the second. Most tests write only to m_v2.
    std::unique_ptr<TestDatabase> m_v1;
    std::unique_ptr<TestDatabase> m_v2;

    // The error text of a call that must fail; fails the test when it does not.
    template <typename Call>
    static QString errorOf(Call &&call)
    {
        // Returns the AppError message if call throws one, and an empty QString if it completes;
        // callers use QString() to mean "no error". Exceptions of any other type propagate out of
        // the test.
        try {
            call();
        } catch (const AppError &error) {
            return error.message();
        }
        return QString();
    }

    // Rows as another connection sees them: only what has been committed.
    static int committedCount(const QString &path, const QString &table)
    {
        // A separate Database, so uncommitted rows in the caller's transaction are not counted; it
        // goes out of scope when the function returns.
        Database other;
        other.connect(path);
        // -1 stands for "no row", so a failed count can never match an expected 0.
        return int(other.selectInteger(QStringLiteral("select count(*) c from ") + table).value_or(-1));
    }

    // A result as the tests compare it: "no row", "NULL", or the first cell's type and value.
    static QString describe(const std::optional<SqlRow> &row)
    {
        // An empty optional means the query matched nothing, which the tests keep apart from a row
        // holding NULL.
        if (!row)
            return QStringLiteral("no row");
        // Only the first column is described, so a query such as "select max(N) m, count(*) c" is
        // judged by max(N) alone. The row must have at least one cell.
        const SqlValue &cell = row->front();
        switch (cell.type()) {
        case SqlValue::Type::Null:
            return QStringLiteral("NULL");
        case SqlValue::Type::Integer:
            return QStringLiteral("integer ") + cell.toString();
        case SqlValue::Type::Text:
            return QStringLiteral("text «") + cell.toString() + QStringLiteral("»");
        case SqlValue::Type::Date:
            return QStringLiteral("date ") + cell.toString();
        case SqlValue::Type::Timestamp:
            return QStringLiteral("timestamp ") + cell.toString();
        case SqlValue::Type::Decimal:
            return QStringLiteral("decimal ") + cell.toString();
        default:
            // Any type without its own case, so an unexpected type still gives a readable mismatch
            // instead of matching an expected string.
            return QStringLiteral("other ") + cell.toString();
        }
    }

private slots:
    void initTestCase()
    {
        m_v1 = std::make_unique<TestDatabase>(1);
        m_v2 = std::make_unique<TestDatabase>(2);
        Database db;
        db.connect(m_v2->path());
        // T is limited to 20 characters so an overlong text triggers truncation; C is a CHAR(10)
        // so the padding of fixed-width text can be checked.
        db.execute(QStringLiteral("create table SV (N integer, T varchar(20), C char(10))"));
        // A single row with ID 1 that lockConflictFailsAtOnce updates from two connections at
        // once.
        db.execute(QStringLiteral("create table T_LOCK (ID integer not null primary key, V integer)"));
        db.execute(QStringLiteral("insert into T_LOCK (ID, V) values (1, 0)"));
        // Committed so that every later connection, including the separate ones in committedCount,
        // sees these tables and the row.
        db.commit();
    }

    void cleanupTestCase()
    {
        // Releases the test databases once all test functions have run.
        m_v1.reset();
        m_v2.reset();
    }

    // Each cause an operator can act on has its Russian sentence as the first line, decided by
    // the server's error codes; the server's own text follows.
    void connectErrorsAreReadable_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path"); // "<db>": the test database; "<not a database>", "<no access>": files made here
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("server"); // part of the second line; empty: no second line
        // The configured password, so every row except "wrong password" fails only for the reason
        // it names.
        const QString good = ConnectionSettings::load().password;
        // The server sends no system error code over the network: a missing file and one it may
        // not open get the same sentence.
        const QString notOpened = QStringLiteral("Файл базы данных не найден на сервере или сервер не может его открыть: "
                                                 "проверьте путь и права на файл.");
        // The expected server text for this row is the path itself, which the server echoes back
        // in its message.
        QTest::newRow("file not found") << "127.0.0.1" << "/nonexistent/folder/base.fdb" << good << notOpened
                                        << "/nonexistent/folder/base.fdb";
        QTest::newRow("not a database") << "127.0.0.1" << "<not a database>" << good
                                        << "Указанный файл не является базой данных Firebird."
                                        << "is not a valid database";
        QTest::newRow("file the server may not read") << "127.0.0.1" << "<no access>" << good << notOpened
                                                      << "I/O error";
        QTest::newRow("wrong password") << "127.0.0.1" << "<db>" << "not-the-Password-42"
                                        << "Сервер базы данных не принял имя пользователя или пароль."
                                        << "Your user name and password are not defined";
        // The host takes the form address/port; the row expects nothing to be listening on that
        // port.
        QTest::newRow("closed port") << "127.0.0.1/3059" << "<db>" << good
                                     << "Сервер базы данных недоступен: он не запущен, или неверно указан адрес, или "
                                        "соединение закрыто сетью."
                                     << "Unable to complete network request to host";
        // Empty and blank paths expect only the sentence, so the message has exactly one line and
        // no server part.
        QTest::newRow("empty path") << "127.0.0.1" << "" << good << "Не указан путь к файлу базы данных." << "";
        QTest::newRow("blank path") << "127.0.0.1" << "  " << good << "Не указан путь к файлу базы данных." << "";
    }
    void connectErrorsAreReadable()
    {
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, sentence);
        QFETCH(QString, server);
        // Files the server can reach but not use, beside the test databases.
        const QString folder = QFileInfo(m_v2->path()).absolutePath();
        // The Xs are replaced with a unique suffix; the file is removed when `file` goes out of
        // scope at the end of the test.
        QTemporaryFile file(folder + QStringLiteral("/not-a-database-XXXXXX.fdb"));
        // Only the two made-up placeholders create a file; "<db>" maps to the real database and
        // every other path is used as given.
        if (path.startsWith(QLatin1Char('<')) && path != QLatin1String("<db>")) {
            QVERIFY(file.open());
            // 16384 bytes of 'x': a file with content that is not a database.
            file.write(QByteArray(16384, 'x'));
            file.flush();
            const bool readable = path == QLatin1String("<not a database>");
            // "<not a database>" grants read and write to owner, group and others, so the server
            // can open the file and reject its content. "<no access>" keeps only the owner bits,
            // so a server running under another account cannot open it.
            file.setPermissions(readable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther
                                                | QFile::ReadGroup | QFile::WriteGroup
                                         : QFile::ReadOwner | QFile::WriteOwner);
            // The real generated name replaces the placeholder before connecting.
            path = file.fileName();
        } else if (path == QLatin1String("<db>")) {
            path = m_v2->path();
        }
        // Other settings come from the normal configuration; only the host and password vary by
        // row.
        ConnectionSettings settings = ConnectionSettings::load();
        settings.host = host;
        settings.password = password;

        Database db;
        const QString message = errorOf([&] { db.connect(path, settings); });
        // The first line is the operator's sentence; any following lines carry the server's own
        // text.
        const QStringList lines = message.split(QLatin1Char('\n'));
        QCOMPARE(lines.first(), sentence);
        if (server.isEmpty())
            QCOMPARE(lines.size(), 1);
        else
            QVERIFY2(lines.size() >= 2 && lines.mid(1).join(QLatin1Char('\n')).contains(server), qPrintable(message));
        // The password that was used must not be echoed in an error message.
        QVERIFY(!message.contains(settings.password));
        QVERIFY(!db.isConnected());
        // The failure leaves the connection closed, so the right settings still work.
        db.connect(m_v2->path());
        QVERIFY(db.isConnected());
        QCOMPARE(db.connectedPath(), m_v2->path());
    }

    void secondConnectKeepsSamePathAndSwitchesOtherwise()
    {
        Database db;
        db.connect(m_v2->path());
        // current_connection identifies the server attachment, so an unchanged value shows that no
        // new connection was made.
        const QString sql = QStringLiteral("select current_connection c from rdb$database");
        const std::optional<qint64> first = db.selectInteger(sql);
        QVERIFY(first);
        // Connecting again to the same path must keep the live attachment: the id read afterwards
        // equals `first`.
        db.connect(m_v2->path());
        QCOMPARE(db.selectInteger(sql), first);
        // A different path replaces the connection; the version read now comes from the first
        // database.
        db.connect(m_v1->path());
        QCOMPARE(db.connectedPath(), m_v1->path());
        QCOMPARE(db.keyTableVersion(), 1);
    }

    void keyTableVersion_data()
    {
        QTest::addColumn<int>("keyVersion");
        QTest::addColumn<bool>("loseConnection");
        QTest::addColumn<int>("expected");
        QTest::newRow("FB_KEY with ID, no row 1") << 2 << false << 2;
        QTest::newRow("FB_KEY without ID") << 1 << false << 1;
        // Read from the metadata, never guessed from a failure: a lost connection is an error.
        QTest::newRow("lost connection") << 2 << true << 0;
    }
    void keyTableVersion()
    {
        QFETCH(int, keyVersion);
        QFETCH(bool, loseConnection);
        QFETCH(int, expected);
        const QString path = keyVersion == 1 ? m_v1->path() : m_v2->path();
        Database db;
        db.connect(path);
        if (loseConnection) {
            // Reads this connection's attachment id so that another connection can end it.
            const std::optional<qint64> id = db.selectInteger(QStringLiteral("select current_connection c from rdb$database"));
            Database admin;
            admin.connect(path);
            // Deleting a row from mon$attachments on the second connection makes the server drop
            // that attachment; the commit carries it out.
            admin.execute(QStringLiteral("delete from mon$attachments where mon$attachment_id = ?"), {*id});
            admin.commit();
        }
        // Only the lost-connection row has expected 0; it expects the error to start with the
        // Russian "connection lost" sentence.
        if (expected == 0) {
            const QString message = errorOf([&] { db.keyTableVersion(); });
            QVERIFY2(message.startsWith(QStringLiteral("Соединение с сервером базы данных потеряно.")), qPrintable(message));
        } else {
            QCOMPARE(db.keyTableVersion(), expected);
        }
        if (loseConnection) {
            // After the failure the Database must report itself as disconnected.
            QVERIFY(!db.isConnected());
            // A dead connection to the same path is replaced, not kept.
            db.connect(path);
            // Reconnecting to the same path must open a new attachment; the version from m_v2 is
            // 2.
            QCOMPARE(db.keyTableVersion(), 2);
        }
    }

    // The first row as typed cells: no row, NULL and the empty text are three different answers.
    void typedCells_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // %1 receives the values for N, T and C, in that order.
        const QString insert = QStringLiteral("insert into SV (N, T, C) values (%1)");
        // The row has N = 1, so filtering on N = 2 matches nothing, which differs from a row whose
        // T is NULL.
        QTest::newRow("no row") << QStringList{insert.arg("1, 'a', 'b'")} << "select T from SV where N = 2" << "no row";
        QTest::newRow("NULL") << QStringList{insert.arg("1, null, 'b'")} << "select T from SV" << "NULL";
        QTest::newRow("empty text") << QStringList{insert.arg("1, '', 'b'")} << "select T from SV" << "text «»";
        QTest::newRow("blanks are not empty") << QStringList{insert.arg("1, '  ', 'b'")} << "select T from SV"
                                              << "text «  »";
        // Inserted out of order; "order by N" places N = 1 first, so the first row's T is 'a'.
        QTest::newRow("several rows: the first") << QStringList{insert.arg("3, 'c', 'x'"), insert.arg("1, 'a', 'x'"),
                                                                insert.arg("2, 'b', 'x'")}
                                                 << "select T from SV order by N" << "text «a»";
        // ' ab' in a CHAR(10) column comes back with its leading blank and without the trailing
        // padding.
        QTest::newRow("CHAR without padding") << QStringList{insert.arg("1, 'a', ' ab'")} << "select C from SV"
                                              << "text « ab»";
        // max(N) over 7 and 5 is 7; the count in the second column is ignored by describe.
        QTest::newRow("number as a number") << QStringList{insert.arg("7, 'a', 'b'"), insert.arg("5, 'a', 'b'")}
                                            << "select max(N) m, count(*) c from SV" << "integer 7";
        QTest::newRow("count") << QStringList{insert.arg("7, 'a', 'b'"), insert.arg("5, 'a', 'b'")}
                               << "select count(*) from SV" << "integer 2";
        // Whatever the regional settings say, a decimal has a full stop and a date is a date.
        QTest::newRow("decimal") << QStringList() << "select cast(-1234.5 as numeric(12,2)) from rdb$database"
                                 << "decimal -1234.50";
        // The server parses '25.12.2014' as day.month.year; the expected text uses ISO order.
        QTest::newRow("date") << QStringList() << "select cast('25.12.2014' as date) from rdb$database"
                              << "date 2014-12-25";
    }
    void typedCells()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        Database db;
        db.connect(m_v2->path());
        // Never committed: the rows exist only in this connection's transaction and are undone
        // when db is destroyed at the end of the test.
        db.execute(QStringLiteral("delete from SV"));
        for (const QString &row : rows)
            db.execute(row);
        QCOMPARE(describe(db.selectRow(sql)), expected);
    }

    void readErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        // T holds 'a', which selectInteger cannot read as a number; the message is expected to
        // quote the value.
        QTest::newRow("a text read as a number") << "select T from SV" << "«a»";
        QTest::newRow("column the table lacks") << "select NAME from SV" << "Column unknown";
        QTest::newRow("malformed select") << "select from SV" << "Token unknown";
    }
    void readErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from SV"));
        db.execute(QStringLiteral("insert into SV (N, T, C) values (1, 'a', 'b')"));
        // selectInteger is used for every row, so errors from preparing the statement and from
        // reading the value are both covered.
        const QString message = errorOf([&] { db.selectInteger(sql); });
        QVERIFY2(message.contains(expected), qPrintable(message));
        // The connection, its transaction and a statement whose read failed midway stay usable.
        QCOMPARE(errorOf([&] { db.selectRows(QStringLiteral("select T from SV")); }), QString());
        QCOMPARE(db.selectInteger(QStringLiteral("select 1 c from rdb$database")), qint64(1));
    }

    void textValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Cyrillic") << QStringLiteral("Ёлкина-Щукина Юлия «№5» ъ");
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien д'Артаньян");
        // A lone apostrophe: bound values must not be spliced into the SQL text.
        QTest::newRow("only an apostrophe") << QStringLiteral("'");
        // Quotes, a semicolon and a comment marker; if the value were pasted into the SQL it would
        // run a second statement.
        QTest::newRow("quotes and semicolon") << QStringLiteral("a\"; delete from FB_DOL; --");
    }
    void textValuesRoundTrip()
    {
        QFETCH(QString, name);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from FB_DOL"));
        // 1333880430456 does not fit in 32 bits, so the id must be bound as a 64-bit integer. The
        // second row makes sure the lookups below pick by id.
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (?, ?)"), {qint64(1333880430456), name});
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (?, ?)"), {qint64(2), QStringLiteral("x")});
        // The id is passed as text and must still match the numeric column.
        const std::optional<SqlRow> row =
            db.selectRow(QStringLiteral("select name from FB_DOL where id = ?"), {QStringLiteral("1333880430456")});
        QVERIFY(row);
        QCOMPARE(row->front().toText(), std::optional<QString>(name));
        QCOMPARE(db.selectInteger(QStringLiteral("select id from FB_DOL where name = ?"), {name}),
                 qint64(1333880430456));
        // Stored as single-byte Windows-1251, one byte per character.
        QCOMPARE(db.selectInteger(QStringLiteral("select octet_length(name) n from FB_DOL where id = 1333880430456")),
                 qint64(name.size()));
    }

    void valuesTheServerRejects_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("table");
        // The expected message contains the rejected text itself.
        QTest::newRow("character outside Windows-1251")
            << "insert into FB_DOL (id, name) values (5, ?)" << QStringLiteral("Zoë 中文")
            << QStringLiteral("Zoë 中文") << "FB_DOL";
        // GUEST takes a number, so text that is not a number is expected to fail with a conversion
        // error.
        QTest::newRow("text that is not a number for a number column")
            << "insert into FB_USR (ID, LNAME, GUEST) values (5, 'a', ?)" << QStringLiteral("да")
            << QStringLiteral("conversion error from string \"да\"") << "FB_USR";
        // 31 February does not exist, so the date is rejected even though it has the right format.
        QTest::newRow("date the column cannot take")
            << "insert into FB_KEY (UID, GDATE) values ('1', ?)" << QStringLiteral("31.02.2014")
            << QStringLiteral("conversion error") << "FB_KEY";
    }
    void valuesTheServerRejects()
    {
        QFETCH(QString, sql);
        QFETCH(QString, param);
        QFETCH(QString, expected);
        QFETCH(QString, table);
        Database db;
        db.connect(m_v2->path());
        const QString count = QStringLiteral("select count(*) c from ") + table;
        // Counted before and after: a rejected statement must leave the table unchanged in this
        // connection's transaction.
        const std::optional<qint64> before = db.selectInteger(count);
        const QString message = errorOf([&] { db.execute(sql, {param}); });
        QVERIFY2(message.contains(expected), qPrintable(message));
        QCOMPARE(db.selectInteger(count), before);
    }

    void numbersDatesAndNullsBind()
    {
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from fb_upd"));
        // Both values are passed as text: the server converts "820999" to the integer column and
        // the dd.mm.yyyy text to a timestamp.
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(3,?, 1,?)"),
                   {QStringLiteral("820999"), QStringLiteral("25.12.2014 13:45:00")});
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(?,?,?,?)"),
                   {4, qint64(9007199254740993), std::nullopt, std::nullopt});
        const QDateTime when(QDate(2014, 12, 25), QTime(13, 45, 7));
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(?,?,?,?)"),
                   {5, SqlDecimal{-125, -2}, std::optional<qint64>(), when});
        const std::vector<SqlRow> rows =
            db.selectRows(QStringLiteral("select type_upd, id_upd, flag_upd, time_upd from fb_upd order by type_upd"));
        // Three inserts give three rows, ordered by type_upd 3, 4, 5.
        QCOMPARE(rows.size(), size_t(3));
        // The timestamp sent as text, with no seconds given, comes back as 13:45:00.
        QCOMPARE(rows[0], (SqlRow{3, qint64(820999), 1, QDateTime(QDate(2014, 12, 25), QTime(13, 45))}));
        QCOMPARE(rows[1], (SqlRow{4, qint64(9007199254740993), SqlValue(), SqlValue()}));
        // A decimal goes to the server as a number (-1.25 rounds to -1), a timestamp as a timestamp.
        QCOMPARE(rows[2], (SqlRow{5, qint64(-1), SqlValue(), when}));
    }

    // One prepared statement run with values whose types and lengths change between runs, a
    // value the server refuses, and a reconnection in between: every row as execute() writes it.
    void preparedStatementBindsEachRunsValues()
    {
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from SV"));
        const QString sql = QStringLiteral("insert into SV (N, T, C) values (?, ?, ?)");
        // Each column gets different C++ types and lengths across runs: an int, an empty optional,
        // text, qint64, SqlDecimal, a null QString and an empty string.
        const std::vector<SqlParams> runs = {
            {1, QStringLiteral("a"), std::nullopt},
            {std::nullopt, QStringLiteral("Ёлкина-Щукина Юлия"), QStringLiteral("x")},
            {QStringLiteral("3"), QStringLiteral("b"), QStringLiteral("абв")},
            {qint64(4), QString(), qint64(77)},
            {SqlDecimal{525, -2}, std::nullopt, QStringLiteral("")},
        };
        // Prepared once on db and then reused for every run below, including after the
        // reconnection.
        PreparedStatement statement(db, sql);
        for (const SqlParams &params : runs)
            statement.execute(params);
        // "да" is not a number, so binding it to N fails; the failed run must not prevent the
        // following ones.
        QVERIFY(errorOf([&] { statement.execute({QStringLiteral("да"), QStringLiteral("c"), std::nullopt}); })
                    .contains(QStringLiteral("conversion error")));
        // The text has 29 characters, more than T's 20, so the server is expected to report
        // truncation.
        QVERIFY(errorOf([&] { statement.execute({7, QStringLiteral("longer than twenty characters"), 1}); })
                    .contains(QStringLiteral("truncation")));
        // Texts outside the connection's character set are refused before they go, as execute() refuses them.
        for (const QString &outside : {QStringLiteral("Zoë 中文"), QStringLiteral("a\U0001F600")}) {
            const QString message = errorOf([&] { statement.execute({8, outside, 1}); });
            QVERIFY2(message.contains(QStringLiteral("которого нет в кодировке Windows-1251")), qPrintable(message));
            // The error from the prepared statement must match the error from execute() word for
            // word.
            QCOMPARE(message, errorOf([&] { db.execute(sql, {8, outside, 1}); }));
        }
        db.commit();
        db.disconnect();
        db.connect(m_v2->path());
        // After disconnect and connect the same PreparedStatement must still run; the QDate goes
        // into the CHAR column C.
        statement.execute({6, QStringLiteral("после"), QDate(2014, 12, 25)});
        db.commit();

        const QString rows = QStringLiteral("select N, T, C from SV order by N nulls first, T");
        const std::vector<SqlRow> prepared = db.selectRows(rows);
        // Five runs plus the one after reconnecting; none of the failed runs added a row.
        QCOMPARE(prepared.size(), runs.size() + 1);
        // "nulls first" puts the run with a NULL N at index 0.
        QCOMPARE(prepared[0], (SqlRow{SqlValue(), QStringLiteral("Ёлкина-Щукина Юлия"), QStringLiteral("x")}));
        // The order by N is NULL, 1, 3, 4, …, so index 3 is the qint64(4) run; its 77 is stored in
        // the CHAR column and read back as text.
        QCOMPARE(prepared[3], (SqlRow{4, QString(), QStringLiteral("77")}));

        // The same runs are repeated through db.execute, and the resulting rows must equal those
        // written by the prepared statement.
        db.execute(QStringLiteral("delete from SV"));
        for (const SqlParams &params : runs)
            db.execute(sql, params);
        db.execute(sql, {6, QStringLiteral("после"), QDate(2014, 12, 25)});
        QCOMPARE(prepared, db.selectRows(rows));
        // The rows are deleted and the deletion is committed, so other tests start with SV empty.
        db.execute(QStringLiteral("delete from SV"));
        db.commit();
    }

    // Writes become visible to another connection only by a commit; every other ending of the
    // connection or of a Transaction undoes them, a failing statement is undone alone, and a
    // savepoint left unreleased undoes what followed it.
    void writesVisibleOnlyWhenCommitted_data()
    {
        QTest::addColumn<QString>("ending");
        // Two inserts are made; the number is how many of them another connection sees after the
        // ending.
        QTest::addColumn<int>("committed"); // rows another connection sees afterwards
        QTest::newRow("commit") << "commit" << 2;
        QTest::newRow("disconnect") << "disconnect" << 0;
        QTest::newRow("destruction") << "destruction" << 0;
        QTest::newRow("failing statement") << "error" << 0;
        QTest::newRow("connecting elsewhere") << "reconnect" << 0;
        QTest::newRow("transaction committed") << "transaction commit" << 2;
        QTest::newRow("transaction left uncommitted") << "transaction left" << 0;
        QTest::newRow("savepoint released, then commit") << "savepoint release" << 2;
        // The savepoint is taken after the first insert, so leaving it unreleased or rolling it
        // back keeps only row 1.
        QTest::newRow("savepoint left unreleased, then commit") << "savepoint left" << 1;
        QTest::newRow("savepoint rolled back, then commit") << "savepoint rollback" << 1;
    }
    void writesVisibleOnlyWhenCommitted()
    {
        QFETCH(QString, ending);
        QFETCH(int, committed);
        // Held through a pointer so the "destruction" row can destroy the Database partway through
        // the test.
        auto db = std::make_unique<Database>();
        db->connect(m_v2->path());
        db->execute(QStringLiteral("delete from FB_POD"));
        // The emptied table is committed so the later counts start from 0.
        db->commit();
        std::optional<Transaction> transaction;
        if (ending.startsWith(QLatin1String("transaction")))
            transaction.emplace(*db);
        const QString insert = QStringLiteral("insert into FB_POD (id, PARENT, name) values (?, 1001, ?)");
        db->execute(insert, {qint64(1), QStringLiteral("Бухгалтерия")});
        std::optional<Savepoint> savepoint;
        if (ending.startsWith(QLatin1String("savepoint")))
            savepoint.emplace(*db, QStringLiteral("AFTER_FIRST"));
        db->execute(insert, {qint64(2), QStringLiteral("Склад")});
        // Nothing is committed yet, whatever the ending will be.
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), 0);

        if (ending == QLatin1String("transaction commit")) {
            transaction->commit();
        } else if (ending == QLatin1String("transaction left")) {
            // Destroying the Transaction without commit is expected to undo both inserts.
            transaction.reset();
        } else if (ending.startsWith(QLatin1String("savepoint"))) {
            if (ending.endsWith(QLatin1String("release")))
                savepoint->release();
            else if (ending.endsWith(QLatin1String("rollback")))
                savepoint->rollback();
            // Destroyed before the commit in every savepoint row; for "savepoint left" this is the
            // only ending it gets.
            savepoint.reset();
            db->commit();
        } else if (ending == QLatin1String("commit")) {
            db->commit();
        } else if (ending == QLatin1String("disconnect")) {
            db->disconnect();
            QVERIFY(!db->isConnected());
        } else if (ending == QLatin1String("destruction")) {
            // The Database is gone after this, which the cleanup below checks before using db.
            db.reset();
        } else if (ending == QLatin1String("reconnect")) {
            // Connecting to the other database is expected to end this connection without
            // committing.
            db->connect(m_v1->path());
        } else {
            // Id 1 is already taken, so this insert violates the primary key.
            const QString message = errorOf([&] { db->execute(insert, {qint64(1), QStringLiteral("дубль")}); });
            QVERIFY2(message.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY")), qPrintable(message));
        }
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), committed);

        // Only the failing insert is undone: rows 1 and 2 stay in the transaction, and with row 3
        // the commit makes all three visible.
        if (ending == QLatin1String("error")) {
            // The transaction stays usable after the failed statement.
            db->execute(insert, {qint64(3), QStringLiteral("Офис")});
            QCOMPARE(db->selectRow(QStringLiteral("select name from FB_POD where id = ?"), {3}),
                     std::optional<SqlRow>(SqlRow{QStringLiteral("Офис")}));
            db->commit();
            QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), 3);
        }
        // db is null after "destruction" and disconnected after "disconnect"; in the other rows
        // the inserted rows are deleted and committed.
        if (db && db->isConnected()) {
            db->execute(QStringLiteral("delete from FB_POD"));
            db->commit();
        }
    }

    // A schema change commits at once; one the server refuses leaves earlier writes committed
    // and later ones working.
    void schemaChanges_data()
    {
        QTest::addColumn<QString>("ddl");
        QTest::addColumn<QString>("expected"); // empty: the change succeeds
        QTest::newRow("accepted") << "create table T_NEW (A integer)" << QString();
        // FB_DOL already exists, so the server refuses to create it; the message is expected to
        // name the table.
        QTest::newRow("refused") << "create table FB_DOL (A integer)" << "FB_DOL";
    }
    void schemaChanges()
    {
        QFETCH(QString, ddl);
        QFETCH(QString, expected);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from FB_DOL"));
        db.commit();
        // Inserted but not committed before the schema change runs.
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (1, ?)"), {QStringLiteral("до")});
        const QString message = errorOf([&] { db.execute(ddl); });
        QVERIFY2(expected.isEmpty() ? message.isEmpty() : message.contains(expected), qPrintable(message));
        // The insert from before the change is visible to another connection whether the change
        // succeeded or failed.
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_DOL")), 1);
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (2, ?)"), {QStringLiteral("после")});
        db.commit();
        // The insert made after the change is committed normally, so both rows are now visible.
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_DOL")), 2);
        if (expected.isEmpty())
            QCOMPARE(db.selectInteger(QStringLiteral("select count(*) c from T_NEW")), qint64(0));
    }

    void lockConflictFailsAtOnce()
    {
        Database holder;
        holder.connect(m_v2->path());
        // Left uncommitted, so holder keeps the row with ID 1 locked.
        holder.execute(QStringLiteral("update T_LOCK set V = V + 1 where ID = 1"));

        Database other;
        other.connect(m_v2->path());
        DatabaseError::Cause cause = DatabaseError::Cause::Other;
        const QString message = errorOf([&] {
            // Records the cause of the DatabaseError and rethrows it, so errorOf still returns the
            // message.
            try {
                other.execute(QStringLiteral("update T_LOCK set V = 100 where ID = ?"), {1});
            } catch (const DatabaseError &error) {
                cause = error.cause();
                throw;
            }
        });
        // The conflict must be reported immediately, not after a wait, and with LockConflict as
        // its cause.
        QVERIFY2(message.contains(QLatin1String("update conflicts with concurrent update")), qPrintable(message));
        QCOMPARE(int(cause), int(DatabaseError::Cause::LockConflict));

        // Once holder commits, the lock is released and the same update from other succeeds.
        holder.commit();
        other.execute(QStringLiteral("update T_LOCK set V = 100 where ID = ?"), {1});
        other.commit();
        // holder reads the 100 committed by other.
        QCOMPARE(holder.selectInteger(QStringLiteral("select V from T_LOCK where ID = 1")), qint64(100));
    }

    void settingsFileAndEnvironment_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("expected"); // host, user, password, database
        QTest::newRow("defaults") << QString() << QStringList()
                                  << QStringList{"127.0.0.1", "SYSDBA", "plumtree7", ""};
        // The quoted password contains ';' and '=', which must come through as part of the value.
        QTest::newRow("file") << "[connection]\nhost=10.0.0.5/3051\nuser=OPERATOR\npassword=\"se;cr=et\"\n"
                                 "database=/srv/base.fdb\n"
                              << QStringList() << QStringList{"10.0.0.5/3051", "OPERATOR", "se;cr=et", "/srv/base.fdb"};
        // Keys missing from the file keep their default values.
        QTest::newRow("file, partly") << "[connection]\nuser=OPERATOR\n" << QStringList()
                                      << QStringList{"127.0.0.1", "OPERATOR", "plumtree7", ""};
        // The environment host and password override the file; the user still comes from the file.
        QTest::newRow("environment over file")
            << "[connection]\nhost=10.0.0.5\nuser=OPERATOR\npassword=fromfile\n"
            << QStringList{"PERSONNEL_IMPORT_DB_HOST=192.168.1.2", "PERSONNEL_IMPORT_DB_PASSWORD=fromenv"}
            << QStringList{"192.168.1.2", "OPERATOR", "fromenv", ""};
        QTest::newRow("environment alone") << QString() << QStringList{"PERSONNEL_IMPORT_DB_USER=AUDIT"}
                                           << QStringList{"127.0.0.1", "AUDIT", "plumtree7", ""};
    }
    void settingsFileAndEnvironment()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, environment);
        QFETCH(QStringList, expected);
        // Every variable this test changes, so each one can be put back afterwards.
        const char *const variables[] = {"PERSONNEL_IMPORT_DB_HOST", "PERSONNEL_IMPORT_DB_USER",
                                         "PERSONNEL_IMPORT_DB_PASSWORD", "XDG_CONFIG_HOME"};
        QHash<QByteArray, QByteArray> saved;
        for (const char *name : variables)
            saved.insert(name, qgetenv(name));
        // Runs when the test function returns, including on an early return after a failed QVERIFY
        // or QCOMPARE.
        auto restore = qScopeGuard([&] {
            for (const char *name : variables) {
                if (saved.value(name).isNull())
                    qunsetenv(name);
                else
                    qputenv(name, saved.value(name));
            }
        });

        QTemporaryDir config;
        QVERIFY(config.isValid());
        // Points the configuration directory at the empty temporary folder, so no settings file
        // from the machine is read.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        for (const char *name : variables)
            if (qstrcmp(name, "XDG_CONFIG_HOME") != 0)
                qunsetenv(name);
        // Splits each entry at its first '=': the name before it and the whole remainder as the
        // value.
        for (const QString &assignment : environment)
            qputenv(assignment.section(QLatin1Char('='), 0, 0).toLatin1(),
                    assignment.section(QLatin1Char('='), 1).toUtf8());
        if (!file.isEmpty()) {
            QVERIFY(QDir(config.path()).mkpath(QStringLiteral("personnel-import")));
            // The test expects load() to read this relative path under the configuration
            // directory.
            QFile ini(config.filePath(QStringLiteral("personnel-import/personnel-import.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
            // The QFile is closed when it goes out of scope at the end of this block, before
            // load() reads the file.
            ini.write(file.toUtf8());
        }

        const ConnectionSettings settings = ConnectionSettings::load();
        QCOMPARE(settings.host, expected.at(0));
        QCOMPARE(settings.user, expected.at(1));
        // Compared without QCOMPARE so that a failure does not print a password.
        QVERIFY(settings.password == expected.at(2));
        QCOMPARE(settings.database, expected.at(3));
    }
};

// Creates a QCoreApplication, not a GUI application, and runs every private slot in this class.
QTEST_GUILESS_MAIN(TestDatabaseAccess)
#include "tst_database.moc"
