// The import command end to end: workbooks (fixtures, a generated large one) into a fresh database.

#include "TestDatabase.h"
#include "../app/XlsxFixture.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <signal.h>

class TestImportCommand : public QObject
{
    Q_OBJECT

    struct Outcome
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Outcome cli(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral(PI_CLI_PATH), args);
        if (!p.waitForFinished(300000))
            return {};
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }
    // Rows of the tables an import writes.
    static QStringList personnelCounts(const TestDatabase &server)
    {
        Database db;
        db.connect(server.path(), server.settings());
        QStringList counts;
        for (const char *table : {"FB_DOL", "FB_POD", "FB_USR", "FB_KEY", "FB_KEY_H", "FB_TDG"})
            counts << QLatin1String(table) + QLatin1Char('=')
                    + QString::number(*db.selectInteger(QStringLiteral("select count(*) c from ") + QLatin1String(table)));
        db.disconnect();
        return counts;
    }
    static QStringList staffArgs(const QString &database)
    {
        return {QStringLiteral("import"), QStringLiteral(PI_SOURCE_DIR "/tests/workbook/data/staff.xlsx"),
                QStringLiteral("--database"), database, QStringLiteral("--start-row"), QStringLiteral("2"),
                QStringLiteral("--map"),
                QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ТАБЕЛЬНЫЙ НОМЕР,5=ДОЛЖНОСТЬ,12=КЛЮЧ,15=СХЕМЫ ДОСТУПА")};
    }

private slots:
    void importsAndPrintsTheResultPage()
    {
        TestDatabase server(2);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("errors.pdf"));
        // A dry run first: the same page, nothing written.
        // With --json the page goes to standard error and standard output is the run as JSON.
        const Outcome dryJson = cli(staffArgs(server.path()) << QStringLiteral("--dry-run") << QStringLiteral("--json"));
        QVERIFY2(dryJson.exitCode == 3, qPrintable(dryJson.err));
        const QJsonObject json = QJsonDocument::fromJson(dryJson.out.toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("dryRun")).toBool(), true);
        QCOMPARE(json.value(QStringLiteral("totals")).toObject().value(QStringLiteral("peopleNew")).toInt(), 3);
        QCOMPARE(json.value(QStringLiteral("rows")).toArray().size(), 8);
        const Outcome dry = {dryJson.exitCode, dryJson.err.mid(dryJson.err.indexOf(QStringLiteral("Пробный"))), QString()};
        QVERIFY(dry.out.startsWith(QStringLiteral("Пробный запуск: в базу ничего не записано.")));
        {
            Database db;
            db.connect(server.path(), server.settings());
            QCOMPARE(db.selectInteger(QStringLiteral("select count(*) c from FB_USR")), qint64(0));
        }

        const QString log = dir.filePath(QStringLiteral("run.xlsx"));
        const Outcome first = cli(staffArgs(server.path()) << QStringLiteral("--report") << pdf << QStringLiteral("--log") << log);
        // Rows were reported (keys that do not convert): the run completed, exit 3.
        QVERIFY2(first.exitCode == 3, qPrintable(first.err));
        // The dry run predicted the real one, figure for figure.
        const auto figures = [](const QString &page) {
            const int from = int(page.indexOf(QStringLiteral("Данные в Excel")));
            return page.mid(from, page.indexOf(QStringLiteral("Отчет по ошибкам записан")) - from).trimmed();
        };
        QCOMPARE(figures(dry.out), figures(first.out));
        QVERIFY(first.out.contains(QStringLiteral("Сотрудники: новых 3, найдено 0, не записано 0\nКарты: новых 1, уже были 0, не записано 2\nПустых строк: 5\n")));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Персонал\\s+8\\s+3\\n"))));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Должности\\s+2\\s+2\\n"))));
        // Of the three keys only 012-34567 converts: "1,2,3" is no card, and never card 000-00000.
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Карты персонала\\s+3\\s+1\\n"))));
        QVERIFY(first.out.contains(QStringLiteral("Ошибки добавления схем доступа: 0")));
        // The key 123,45678 is neither dashed nor a whole number: that row gets no card.
        QVERIFY(first.out.contains(QStringLiteral("строка 2: Иванов Иван ; ключ 123,45678:")));
        QVERIFY(first.err.contains(QStringLiteral("Загрузка ключей")));
        QVERIFY(QFileInfo(pdf).size() > 0);
        // The log reads back as a workbook: a header row and one row per sheet row.
        const Outcome logCells = cli({QStringLiteral("cells"), log});
        QCOMPARE(logCells.exitCode, 0);
        QCOMPARE(logCells.out.count(QLatin1Char('\n')), 1 + 8);
        QVERIFY(logCells.out.contains(QStringLiteral("Иванов Иван")));

        // The purge empties the tables first, so the second run ends with the same totals.
        const Outcome again = cli(staffArgs(server.path()) << QStringLiteral("--purge"));
        QCOMPARE(again.exitCode, 3);
        QVERIFY(again.out.contains(QRegularExpression(QStringLiteral("Персонал\\s+8\\s+3\\n"))));
    }

    void refusesWhatItCannotRun_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // Usage errors (exit 2) are tabled in tests/cli/tst_commandline.cpp; these start the work.
        QTest::newRow("no such database")
            << QStringList{"import", PI_SOURCE_DIR "/tests/workbook/data/staff.xlsx", "--database",
                           "/nonexistent/folder/none.fdb", "--map", "1=ФАМИЛИЯ"}
            << 1;
        QTest::newRow("report file that cannot be written")
            << QStringList{"import", PI_SOURCE_DIR "/tests/workbook/data/staff.xlsx", "--database",
                           "/nonexistent/folder/none.fdb", "--map", "1=ФАМИЛИЯ", "--report", "/nonexistent/dir/r.pdf"}
            << 1;
    }
    void refusesWhatItCannotRun()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const Outcome outcome = cli(args);
        QCOMPARE(outcome.exitCode, exitCode);
        QVERIFY(!outcome.err.isEmpty());
        QVERIFY(outcome.out.isEmpty());
    }

    // A purge run's page says what the purge deleted: the database's counts before it.
    void purgeSaysWhatWasDeleted()
    {
        TestDatabase server(2);
        QCOMPARE(cli(staffArgs(server.path())).exitCode, 3);
        const QStringList before = personnelCounts(server);
        const Outcome again = cli(staffArgs(server.path()) << QStringLiteral("--purge"));
        QCOMPARE(again.exitCode, 3);
        QVERIFY2(again.out.contains(QStringLiteral("Удалено старых данных: сотрудников %1, карт %2, подразделений %3, "
                                                   "должностей %4\n")
                                        .arg(before.at(2).section('=', 1), before.at(3).section('=', 1),
                                             // the root department stays
                                             QString::number(before.at(1).section('=', 1).toInt() - 1),
                                             before.at(0).section('=', 1))),
                 qPrintable(again.out));
    }

    // Nothing to load, or a purge the sheet cannot stand in for: exit 1, the reason with what
    // became of the database, and the database as it was.
    void refusedRuns_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QStringList header{"Фамилия", "Имя"};
        const QString empty = QStringLiteral("в листе нет строк для загрузки; в базу ничего не записано.\n");
        QTest::newRow("empty sheet") << QList<QStringList>() << QStringList{"--start-row", "1"} << empty;
        QTest::newRow("header only") << QList<QStringList>{header} << QStringList{"--start-row", "2"} << empty;
        QTest::newRow("start row past the end") << QList<QStringList>{header, {"Иванов", "Иван"}}
                                                << QStringList{"--start-row", "5"} << empty;
        QTest::newRow("purge with empty surnames")
            << QList<QStringList>{header, {"", "Иван"}, {"", "Пётр"}} << QStringList{"--start-row", "2", "--purge"}
            << "Удаление старых данных отменено: загрузка записала бы сотрудников: 0 из 2 непустых строк листа, а нужен "
               "хотя бы один и не меньше половины строк; в базу ничего не записано.\n";
    }
    void refusedRuns()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        TestDatabase server(2);
        QTemporaryDir dir;
        const QString sheet = dir.filePath(QStringLiteral("sheet.xlsx"));
        xlsxfixture::writeXlsx(sheet, rows);
        QVERIFY(cli(staffArgs(server.path())).exitCode == 3); // people to keep
        const QStringList before = personnelCounts(server);
        const Outcome outcome = cli(QStringList{"import", sheet, "--database", server.path(), "--map", "1=ФАМИЛИЯ,2=ИМЯ"}
                                    + options);
        QCOMPARE(outcome.exitCode, 1);
        QVERIFY2(outcome.err.endsWith(message), qPrintable(outcome.err));
        QCOMPARE(outcome.out, QString());
        QCOMPARE(personnelCounts(server), before);
    }

    // Ctrl-C in the middle of the people phase, or SIGTERM in the card history (one statement
    // that runs for a while on so many cards: the server is told to stop it), ends the run through
    // the same cancel as the wizard's: exit 1, the cancel message, and the database as it was.
    void interruptCancelsTheRun_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("signal");
        QTest::addColumn<int>("delay"); // milliseconds after the phase's line
        QTest::newRow("people, SIGINT") << QStringLiteral("Загрузка сотрудников") << int(SIGINT) << 1000;
        QTest::newRow("card history, SIGTERM") << QStringLiteral("Загрузка ключей") << int(SIGTERM) << 0;
    }
    void interruptCancelsTheRun()
    {
        QFETCH(QString, phase);
        QFETCH(int, signal);
        QFETCH(int, delay);
        constexpr int people = 50000; // far more than can be written before the signal lands
        QTemporaryDir dir;
        const QString sheet = dir.filePath(QStringLiteral("many.xlsx"));
        QProcess generator;
        generator.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import random, runpy, sys\n"
                            "demo = runpy.run_path(sys.argv[1])\n"
                            "demo['write_xlsx'](sys.argv[2], demo['people'](int(sys.argv[3]), random.Random(5)))\n"),
             QStringLiteral(PI_SOURCE_DIR "/scripts/make-demo-workbook.py"), sheet, QString::number(people)});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());

        TestDatabase server(2);
        const QStringList before = personnelCounts(server);
        QProcess run;
        run.setReadChannel(QProcess::StandardError);
        run.start(QStringLiteral(PI_CLI_PATH),
                  {QStringLiteral("import"), sheet, QStringLiteral("--database"), server.path(),
                   QStringLiteral("--start-row"), QStringLiteral("2"), QStringLiteral("--map"),
                   QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,4=ТАБЕЛЬНЫЙ НОМЕР,5=ДОЛЖНОСТЬ,6=ПОДРАЗДЕЛЕНИЕ,7=КЛЮЧ")});
        QVERIFY(run.waitForStarted(60000));
        QString err;
        while (!err.contains(phase + QLatin1Char('\n'))) {
            QVERIFY2(run.state() == QProcess::Running && run.waitForReadyRead(120000), qPrintable(err));
            err += QString::fromUtf8(run.readAllStandardError());
        }
        // Well inside the phase, where the run spends its time waiting for the server: the
        // moment at which the client library's own handler would break the connection.
        QThread::msleep(ulong(delay));
        QCOMPARE(::kill(pid_t(run.processId()), signal), 0);
        QVERIFY(run.waitForFinished(120000));
        err += QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        // The run's own cancel, not the Firebird client's reaction to the signal (a shut-down
        // connection): the notice, then the cancel message and nothing else.
        const QString notice = QStringLiteral("\nПрерывание: работа будет остановлена; повторное Ctrl-C завершит "
                                              "программу сразу.\n");
        QVERIFY2(err.contains(phase + QLatin1Char('\n') + notice), qPrintable(err));
        QVERIFY2(err.endsWith(notice + QStringLiteral("Загрузка прервана: в базу ничего не записано.\n")),
                 qPrintable(err));
        QCOMPARE(run.readAllStandardOutput(), QByteArray());

        QCOMPARE(personnelCounts(server), before);
    }
};

QTEST_GUILESS_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
