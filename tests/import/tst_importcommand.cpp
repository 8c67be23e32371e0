// The import command end to end: workbooks (fixtures, a generated large one) into a fresh database.

#include "TestDatabase.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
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
        const Outcome first = cli(staffArgs(server.path()) << QStringLiteral("--report") << pdf);
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Персонал\\s+8\\s+3\\n"))));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Должности\\s+2\\s+2\\n"))));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Карты персонала\\s+3\\s+2\\n"))));
        QVERIFY(first.out.contains(QStringLiteral("Ошибки добавления схем доступа: 0")));
        // The key 123,45678 is neither dashed nor a whole number: that row gets no card.
        QVERIFY(first.out.contains(QStringLiteral("строка 2: Иванов Иван ; ключ 123,45678:")));
        QVERIFY(first.err.contains(QStringLiteral("Загрузка ключей")));
        QVERIFY(QFileInfo(pdf).size() > 0);

        // The purge empties the tables first, so the second run ends with the same totals.
        const Outcome again = cli(staffArgs(server.path()) << QStringLiteral("--purge"));
        QCOMPARE(again.exitCode, 0);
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

    // Ctrl-C in the middle of the people phase ends the run through the same cancel as the
    // wizard's: after the current row, with what was written kept, exit 1 and the message.
    void interruptStopsTheRunAfterTheCurrentRow()
    {
        constexpr int people = 50000; // far more than can be written before the signal lands
        QTemporaryDir dir;
        const QString sheet = dir.filePath(QStringLiteral("many.xlsx"));
        QProcess generator;
        generator.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import importlib.util, random, sys\n"
                            "spec = importlib.util.spec_from_file_location('demo', sys.argv[1])\n"
                            "demo = importlib.util.module_from_spec(spec)\n"
                            "spec.loader.exec_module(demo)\n"
                            "demo.write_xlsx(sys.argv[2], demo.people(int(sys.argv[3]), random.Random(5)))\n"),
             QStringLiteral(PI_SOURCE_DIR "/scripts/make-demo-workbook.py"), sheet, QString::number(people)});
        QVERIFY(generator.waitForFinished(120000));
        QVERIFY2(generator.exitCode() == 0, generator.readAllStandardError().constData());

        TestDatabase server(2);
        QProcess run;
        run.setReadChannel(QProcess::StandardError);
        run.start(QStringLiteral(PI_CLI_PATH),
                  {QStringLiteral("import"), sheet, QStringLiteral("--database"), server.path(),
                   QStringLiteral("--start-row"), QStringLiteral("2"), QStringLiteral("--map"),
                   QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,4=ТАБЕЛЬНЫЙ НОМЕР,5=ДОЛЖНОСТЬ,6=ПОДРАЗДЕЛЕНИЕ,7=КЛЮЧ")});
        QVERIFY(run.waitForStarted(60000));
        QString err;
        while (!err.contains(QStringLiteral("Загрузка сотрудников\n"))) {
            QVERIFY2(run.state() == QProcess::Running && run.waitForReadyRead(120000), qPrintable(err));
            err += QString::fromUtf8(run.readAllStandardError());
        }
        QCOMPARE(::kill(pid_t(run.processId()), SIGINT), 0);
        QVERIFY(run.waitForFinished(120000));
        err += QString::fromUtf8(run.readAllStandardError());
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("\nПрерывание: работа остановится после текущей строки")),
                 qPrintable(err));
        QVERIFY2(err.endsWith(QStringLiteral("Загрузка прервана.\n")), qPrintable(err));
        QCOMPARE(run.readAllStandardOutput(), QByteArray());

        // The positions were all written before; of the people, the rows up to the interrupt.
        Database db;
        db.connect(server.path(), server.settings());
        const int positions =
            db.selectValue(QStringLiteral("select count(*) c from FB_DOL"), {}, QStringLiteral("c")).toInt();
        const int written =
            db.selectValue(QStringLiteral("select count(*) c from FB_USR"), {}, QStringLiteral("c")).toInt();
        db.disconnect();
        QCOMPARE(positions, 12);
        QVERIFY2(written >= 1 && written < people, qPrintable(QString::number(written)));
        qInfo("interrupted after %d of %d people", written, people);
    }
};

QTEST_GUILESS_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
