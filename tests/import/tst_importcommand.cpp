// The import command end to end: a workbook of the reader's fixtures into a fresh database.

#include "TestDatabase.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
};

QTEST_GUILESS_MAIN(TestImportCommand)
#include "tst_importcommand.moc"
