#include "TestDatabase.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

// The statement layer against the real local server: each test class run works on databases
// of its own, made from the development schema.
class TestDatabaseAccess : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestDatabase> m_v1;
    std::unique_ptr<TestDatabase> m_v2;

    // The error text of a call that must fail; fails the test when it does not.
    template <typename Call>
    static QString errorOf(Call &&call)
    {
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
        Database other;
        other.connect(path);
        return other.selectValue(QStringLiteral("select count(*) c from ") + table, {}, QStringLiteral("c")).toInt();
    }

private slots:
    void initTestCase()
    {
        m_v1 = std::make_unique<TestDatabase>(1);
        m_v2 = std::make_unique<TestDatabase>(2);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("create table SV (N integer, T varchar(20), C char(10))"));
        db.execute(QStringLiteral("create table T_LOCK (ID integer not null primary key, V integer)"));
        db.execute(QStringLiteral("insert into T_LOCK (ID, V) values (1, 0)"));
        db.commit();
    }

    void cleanupTestCase()
    {
        m_v1.reset();
        m_v2.reset();
    }

    void connectErrorsAreReadable_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expected");
        const QString good = ConnectionSettings::load().password;
        QTest::newRow("wrong path") << "127.0.0.1" << "/nonexistent/folder/base.fdb" << good
                                    << "/nonexistent/folder/base.fdb";
        QTest::newRow("wrong password") << "127.0.0.1" << QString() << "not-the-Password-42"
                                        << "Your user name and password are not defined";
        QTest::newRow("closed port") << "127.0.0.1/3059" << QString() << good
                                     << "Unable to complete network request to host";
    }
    void connectErrorsAreReadable()
    {
        QFETCH(QString, host);
        QFETCH(QString, path);
        QFETCH(QString, password);
        QFETCH(QString, expected);
        if (path.isEmpty())
            path = m_v2->path();
        ConnectionSettings settings = ConnectionSettings::load();
        settings.host = host;
        settings.password = password;

        Database db;
        const QString message = errorOf([&] { db.connect(path, settings); });
        QVERIFY2(message.contains(expected), qPrintable(message));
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
        const QString sql = QStringLiteral("select current_connection c from rdb$database");
        const QString first = db.selectValue(sql, {}, QStringLiteral("c"));
        db.connect(m_v2->path());
        QCOMPARE(db.selectValue(sql, {}, QStringLiteral("c")), first);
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
        QTest::newRow("lost connection") << 2 << true << 1;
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
            const QString id = db.selectValue(QStringLiteral("select current_connection c from rdb$database"), {},
                                              QStringLiteral("c"));
            Database admin;
            admin.connect(path);
            admin.execute(QStringLiteral("delete from mon$attachments where mon$attachment_id = ?"), {id.toLongLong()});
            admin.commit();
        }
        QCOMPARE(db.keyTableVersion(), expected);
        if (loseConnection) {
            QVERIFY(!db.isConnected());
            // A dead connection to the same path is replaced, not kept.
            db.connect(path);
            QCOMPARE(db.keyTableVersion(), 2);
        }
    }

    void selectValue_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        const QString insert = QStringLiteral("insert into SV (N, T, C) values (%1)");
        QTest::newRow("no row") << QStringList{insert.arg("1, 'a', 'b'")}
                                << "select T from SV where N = 2" << "T" << "";
        QTest::newRow("NULL") << QStringList{insert.arg("1, null, 'b'")} << "select T from SV" << "T" << "";
        QTest::newRow("empty text") << QStringList{insert.arg("1, '', 'b'")} << "select T from SV" << "T" << "";
        QTest::newRow("blanks are not empty") << QStringList{insert.arg("1, '  ', 'b'")} << "select T from SV" << "T"
                                              << "  ";
        QTest::newRow("several rows: the first") << QStringList{insert.arg("3, 'c', 'x'"), insert.arg("1, 'a', 'x'"),
                                                                insert.arg("2, 'b', 'x'")}
                                                 << "select T from SV order by N" << "T" << "a";
        QTest::newRow("CHAR without padding") << QStringList{insert.arg("1, 'a', ' ab'")} << "select C from SV" << "C"
                                              << " ab";
        QTest::newRow("number as text, column by alias in other case")
            << QStringList{insert.arg("7, 'a', 'b'"), insert.arg("5, 'a', 'b'")}
            << "select count(*) c, max(N) m from SV" << "M" << "7";
    }
    void selectValue()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from SV"));
        for (const QString &row : rows)
            db.execute(row);
        QCOMPARE(db.selectValue(sql, {}, column), expected);
    }

    void selectValueErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("column the result lacks") << "select T from SV" << "NAME" << "NAME";
        QTest::newRow("column the table lacks") << "select NAME from SV" << "NAME" << "Column unknown";
        QTest::newRow("malformed select") << "select from SV" << "T" << "Token unknown";
    }
    void selectValueErrors()
    {
        QFETCH(QString, sql);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from SV"));
        db.execute(QStringLiteral("insert into SV (N, T, C) values (1, 'a', 'b')"));
        const QString message = errorOf([&] { db.selectValue(sql, {}, column); });
        QVERIFY2(message.contains(expected), qPrintable(message));
        // The connection, its transaction and a statement whose read failed midway stay usable.
        QCOMPARE(errorOf([&] { db.selectRows(QStringLiteral("select T from SV")); }), QString());
        QCOMPARE(db.selectValue(QStringLiteral("select 1 c from rdb$database"), {}, QStringLiteral("c")),
                 QStringLiteral("1"));
    }

    void textValuesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Cyrillic") << QStringLiteral("Ёлкина-Щукина Юлия «№5» ъ");
        QTest::newRow("apostrophe") << QStringLiteral("O'Brien д'Артаньян");
        QTest::newRow("only an apostrophe") << QStringLiteral("'");
        QTest::newRow("quotes and semicolon") << QStringLiteral("a\"; delete from FB_DOL; --");
    }
    void textValuesRoundTrip()
    {
        QFETCH(QString, name);
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("delete from FB_DOL"));
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (?, ?)"), {qint64(1333880430456), name});
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (?, ?)"), {qint64(2), QStringLiteral("x")});
        QCOMPARE(db.selectValue(QStringLiteral("select name from FB_DOL where id = ?"), {QStringLiteral("1333880430456")},
                                QStringLiteral("name")),
                 name);
        QCOMPARE(db.selectValue(QStringLiteral("select id from FB_DOL where name = ?"), {name}, QStringLiteral("id")),
                 QStringLiteral("1333880430456"));
        // Stored as single-byte Windows-1251, one byte per character.
        QCOMPARE(db.selectValue(QStringLiteral("select octet_length(name) n from FB_DOL where id = 1333880430456"), {},
                                QStringLiteral("n")),
                 QString::number(name.size()));
    }

    void valuesTheServerRejects_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("params");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("table");
        QTest::newRow("character outside Windows-1251")
            << "insert into FB_DOL (id, name) values (5, ?)" << QVariantList{QStringLiteral("Zoë 中文")}
            << QStringLiteral("Zoë 中文") << "FB_DOL";
        QTest::newRow("text that is not a number for a number column")
            << "insert into FB_USR (ID, LNAME, GUEST) values (5, 'a', ?)" << QVariantList{QStringLiteral("да")}
            << QStringLiteral("conversion error from string \"да\"") << "FB_USR";
        QTest::newRow("date the column cannot take")
            << "insert into FB_KEY (UID, GDATE) values ('1', ?)" << QVariantList{QStringLiteral("31.02.2014")}
            << QStringLiteral("conversion error") << "FB_KEY";
    }
    void valuesTheServerRejects()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, params);
        QFETCH(QString, expected);
        QFETCH(QString, table);
        Database db;
        db.connect(m_v2->path());
        const QString count = QStringLiteral("select count(*) c from ") + table;
        const QString before = db.selectValue(count, {}, QStringLiteral("c"));
        const QString message = errorOf([&] { db.execute(sql, params); });
        QVERIFY2(message.contains(expected), qPrintable(message));
        QCOMPARE(db.selectValue(count, {}, QStringLiteral("c")), before);
    }

    void numbersDatesAndNullsBind()
    {
        Database db;
        db.connect(m_v2->path());
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(3,?, 1,?)"),
                  {QStringLiteral("820999"), QStringLiteral("25.12.2014 13:45:00")});
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(?,?,?,?)"),
                  {4, qint64(9007199254740993), QVariant(), QVariant()});
        QCOMPARE(db.selectRows(QStringLiteral("select type_upd, id_upd, flag_upd, "
                                              "extract(year from time_upd) || '-' || extract(hour from time_upd) "
                                              "from fb_upd order by type_upd")),
                 (QList<QStringList>{{"3", "820999", "1", "2014-13"}, {"4", "9007199254740993", "", ""}}));
    }

    // Writes become visible to another connection only by a commit; every other ending of the
    // connection undoes them, and a failing statement is undone alone.
    void writesVisibleOnlyWhenCommitted_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("commit") << "commit";
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("destruction") << "destruction";
        QTest::newRow("failing statement") << "error";
        QTest::newRow("connecting elsewhere") << "reconnect";
    }
    void writesVisibleOnlyWhenCommitted()
    {
        QFETCH(QString, ending);
        auto db = std::make_unique<Database>();
        db->connect(m_v2->path());
        db->execute(QStringLiteral("delete from FB_POD"));
        db->commit();
        const QString insert = QStringLiteral("insert into FB_POD (id, PARENT, name) values (?, 1001, ?)");
        db->execute(insert, {qint64(1), QStringLiteral("Бухгалтерия")});
        db->execute(insert, {qint64(2), QStringLiteral("Склад")});
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), 0);

        if (ending == QLatin1String("commit")) {
            db->commit();
        } else if (ending == QLatin1String("disconnect")) {
            db->disconnect();
            QVERIFY(!db->isConnected());
        } else if (ending == QLatin1String("destruction")) {
            db.reset();
        } else if (ending == QLatin1String("reconnect")) {
            db->connect(m_v1->path());
        } else {
            const QString message = errorOf([&] { db->execute(insert, {qint64(1), QStringLiteral("дубль")}); });
            QVERIFY2(message.contains(QLatin1String("violation of PRIMARY or UNIQUE KEY")), qPrintable(message));
        }
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), ending == QLatin1String("commit") ? 2 : 0);

        if (ending == QLatin1String("error")) {
            // The transaction stays usable after the failed statement.
            db->execute(insert, {qint64(3), QStringLiteral("Офис")});
            QCOMPARE(db->selectValue(QStringLiteral("select name from FB_POD where id = ?"), {3}, QStringLiteral("name")),
                     QStringLiteral("Офис"));
            db->commit();
            QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_POD")), 3);
        }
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
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (1, ?)"), {QStringLiteral("до")});
        const QString message = errorOf([&] { db.execute(ddl); });
        QVERIFY2(expected.isEmpty() ? message.isEmpty() : message.contains(expected), qPrintable(message));
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_DOL")), 1);
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (2, ?)"), {QStringLiteral("после")});
        db.commit();
        QCOMPARE(committedCount(m_v2->path(), QStringLiteral("FB_DOL")), 2);
        if (expected.isEmpty())
            QCOMPARE(db.selectValue(QStringLiteral("select count(*) c from T_NEW"), {}, QStringLiteral("c")),
                     QStringLiteral("0"));
    }

    void lockConflictFailsAtOnce()
    {
        Database holder;
        holder.connect(m_v2->path());
        holder.execute(QStringLiteral("update T_LOCK set V = V + 1 where ID = 1"));

        Database other;
        other.connect(m_v2->path());
        const QString message =
            errorOf([&] { other.execute(QStringLiteral("update T_LOCK set V = 100 where ID = ?"), {1}); });
        QVERIFY2(message.contains(QLatin1String("update conflicts with concurrent update")), qPrintable(message));

        holder.commit();
        other.execute(QStringLiteral("update T_LOCK set V = 100 where ID = ?"), {1});
        other.commit();
        QCOMPARE(holder.selectValue(QStringLiteral("select V from T_LOCK where ID = 1"), {}, QStringLiteral("V")),
                 QStringLiteral("100"));
    }

    void settingsFileAndEnvironment_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QStringList>("expected"); // host, user, password, database
        QTest::newRow("defaults") << QString() << QStringList()
                                  << QStringList{"127.0.0.1", "SYSDBA", "plumtree7", ""};
        QTest::newRow("file") << "[connection]\nhost=10.0.0.5/3051\nuser=OPERATOR\npassword=\"se;cr=et\"\n"
                                 "database=/srv/base.fdb\n"
                              << QStringList() << QStringList{"10.0.0.5/3051", "OPERATOR", "se;cr=et", "/srv/base.fdb"};
        QTest::newRow("file, partly") << "[connection]\nuser=OPERATOR\n" << QStringList()
                                      << QStringList{"127.0.0.1", "OPERATOR", "plumtree7", ""};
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
        const char *const variables[] = {"PERSONNEL_IMPORT_DB_HOST", "PERSONNEL_IMPORT_DB_USER",
                                         "PERSONNEL_IMPORT_DB_PASSWORD", "XDG_CONFIG_HOME"};
        QHash<QByteArray, QByteArray> saved;
        for (const char *name : variables)
            saved.insert(name, qgetenv(name));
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
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        for (const char *name : variables)
            if (qstrcmp(name, "XDG_CONFIG_HOME") != 0)
                qunsetenv(name);
        for (const QString &assignment : environment)
            qputenv(assignment.section(QLatin1Char('='), 0, 0).toLatin1(),
                    assignment.section(QLatin1Char('='), 1).toUtf8());
        if (!file.isEmpty()) {
            QVERIFY(QDir(config.path()).mkpath(QStringLiteral("personnel-import")));
            QFile ini(config.filePath(QStringLiteral("personnel-import/personnel-import.ini")));
            QVERIFY(ini.open(QIODevice::WriteOnly));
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

QTEST_GUILESS_MAIN(TestDatabaseAccess)
#include "tst_database.moc"
