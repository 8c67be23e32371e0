// The import command end to end: workbooks (fixtures, a generated large one) into a fresh database.

#include "TestDatabase.h"
#include "../app/XlsxFixture.h"

#include <QDate>
#include <QDir>
#include <QFile>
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

    static QString writeCsv(const QTemporaryDir &dir, const QString &name, const QString &text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
            return QString();
        return path;
    }
    static QStringList csvArgs(const QString &file, const QString &database, const QString &map)
    {
        return {QStringLiteral("import"), file, QStringLiteral("--database"), database, QStringLiteral("--start-row"),
                QStringLiteral("2"), QStringLiteral("--map"), map};
    }

private slots:
    // The month-end job from the command line: an update with its changes in the JSON, the
    // missing people listed, a mass closing refused with nothing written, the closing allowed
    // by a higher bound.
    void monthEnd()
    {
        TestDatabase server(2);
        QTemporaryDir dir;
        const QString map = QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ПОДРАЗДЕЛЕНИЕ,4=КЛЮЧ");
        const QString all = writeCsv(dir, QStringLiteral("all.csv"),
                                     QStringLiteral("Фамилия,Имя,Подразделение,Ключ\nИванов,Иван,Цех 1,012-34567\n"
                                                    "Петров,Пётр,Цех 1,012-34568\nСидоров,Сидор,Цех 1,012-34569\n"));
        QCOMPARE(cli(csvArgs(all, server.path(), map)).exitCode, 0);
        const QString some = writeCsv(dir, QStringLiteral("some.csv"),
                                      QStringLiteral("Фамилия,Имя,Подразделение,Ключ\nИванов,Иван,Склад,012-34567\n"
                                                     "Петров,Пётр,Цех 1,012-34568\n"));
        const Outcome dry = cli(csvArgs(some, server.path(), map)
                                << QStringLiteral("--update") << QStringLiteral("--dry-run") << QStringLiteral("--json"));
        QVERIFY2(dry.exitCode == 0, qPrintable(dry.err));
        QVERIFY2(dry.err.contains(QStringLiteral("Найденные сотрудники: обновлено 1, без изменений 1")), qPrintable(dry.err));
        const QJsonObject json = QJsonDocument::fromJson(dry.out.toUtf8()).object();
        const QJsonObject first = json.value(QStringLiteral("rows")).toArray().at(0).toObject();
        QCOMPARE(first.value(QStringLiteral("person")).toString(), QStringLiteral("updated"));
        QCOMPARE(first.value(QStringLiteral("changes")).toArray(),
                 (QJsonArray{QJsonObject{{"attribute", "ПОДРАЗДЕЛЕНИЕ"}, {"old", "Цех 1"}, {"new", "Склад"}}}));
        // Сидоров is not in the sheet; Цех 1 is a department it names.
        const QJsonArray missing = json.value(QStringLiteral("missing")).toArray();
        QCOMPARE(missing.size(), 1);
        QCOMPARE(missing.at(0).toObject().value(QStringLiteral("lastName")).toString(), QStringLiteral("Сидоров"));
        QCOMPARE(missing.at(0).toObject().value(QStringLiteral("cards")).toArray(), QJsonArray{"012-34569"});
        const QStringList before = personnelCounts(server);

        // One of three people in scope is a third: over the default bound, refused.
        const Outcome refused = cli(csvArgs(some, server.path(), map) << QStringLiteral("--update")
                                                                       << QStringLiteral("--expire-missing"));
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("у 1 из 3 сотрудников")) &&
                     refused.err.contains(QStringLiteral("не больше 20 %")),
                 qPrintable(refused.err));
        QCOMPARE(personnelCounts(server), before);
        Database db;
        db.connect(server.path(), server.settings());
        const auto expiry = [&] {
            db.commit();
            return db.selectRow(QStringLiteral("select EXPD from FB_KEY where UID = '012-34569'"))->front().toString();
        };
        QCOMPARE(expiry(), QStringLiteral("1900-01-01"));
        const auto department = [&] {
            return db.selectRow(QStringLiteral("select p.NAME from FB_USR u join FB_POD p on p.ID = u.PODR "
                                               "where u.LNAME = 'Иванов'"))->front().toString();
        };
        QCOMPARE(department(), QStringLiteral("Цех 1"));

        const Outcome closed = cli(csvArgs(some, server.path(), map) << QStringLiteral("--update")
                                                                      << QStringLiteral("--expire-missing")
                                                                      << QStringLiteral("--expire-limit")
                                                                      << QStringLiteral("40"));
        QVERIFY2(closed.exitCode == 0, qPrintable(closed.err));
        QVERIFY2(closed.out.contains(QStringLiteral("Нет в листе: 1 из 3")) && closed.out.contains(QStringLiteral("закрыто карт: 1")),
                 qPrintable(closed.out));
        QCOMPARE(expiry(), QDate::currentDate().addDays(-1).toString(Qt::ISODate));
        QCOMPARE(department(), QStringLiteral("Склад"));
        db.disconnect();

        // A sheet without departments cannot tell whose cards to close.
        const Outcome noDepartments = cli(csvArgs(some, server.path(), QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,4=КЛЮЧ"))
                                          << QStringLiteral("--expire-missing"));
        QCOMPARE(noDepartments.exitCode, 2);
        QVERIFY2(noDepartments.err.contains(QStringLiteral("--missing-scope all")), qPrintable(noDepartments.err));
    }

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
        // Rows whose person was written and only the card was not are counted as such.
        QCOMPARE(json.value(QStringLiteral("totals")).toObject().value(QStringLiteral("rowsPersonNotWritten")).toInt(-1), 0);
        QCOMPARE(json.value(QStringLiteral("totals")).toObject().value(QStringLiteral("rowsCardNotWritten")).toInt(-1), 2);
        // Rows 2 to 5: the formatted empty cells of rows 6-9 show nothing and add no rows.
        QCOMPARE(json.value(QStringLiteral("rows")).toArray().size(), 4);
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
        QVERIFY(first.out.contains(QStringLiteral("Сотрудники: новых 3, найдено 0, не записано 0\nКарты: новых 1, уже были 0, не записано 2\nПустых строк: 1\n")));
        // Three people on the sheet: its blank row is nobody.
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Персонал\\s+3\\s+3\\n"))));
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Должности\\s+2\\s+2\\n"))));
        // Of the three keys only 012-34567 converts: "1,2,3" is no card, and never card 000-00000.
        QVERIFY(first.out.contains(QRegularExpression(QStringLiteral("Карты персонала\\s+3\\s+1\\n"))));
        QVERIFY(first.out.contains(QStringLiteral("Ошибки добавления схем доступа: 0")));
        // The key 123,45678 is neither dashed nor a whole number: that row gets no card.
        QVERIFY(first.out.contains(QStringLiteral("строка 2: Иванов Иван ; ключ 123,45678:")));
        // Listed under the card, not as rows left out: the people were written.
        QVERIFY2(first.out.contains(QStringLiteral("Строки: сотрудник не записан: 0\nСтроки: карта не записана: 2\n  строка 2: ")),
                 qPrintable(first.out));
        QVERIFY(first.out.contains(QStringLiteral("Строки: не записаны отдельные значения: 0\n")));
        QVERIFY(!first.out.contains(QStringLiteral("Не загружено строк")));
        QVERIFY(first.err.contains(QStringLiteral("Загрузка ключей")));
        QVERIFY(QFileInfo(pdf).size() > 0);
        // The log reads back as a workbook: a header row and one row per sheet row.
        const Outcome logCells = cli({QStringLiteral("cells"), log});
        QCOMPARE(logCells.exitCode, 0);
        QCOMPARE(logCells.out.count(QLatin1Char('\n')), 1 + 4);
        QVERIFY(logCells.out.contains(QStringLiteral("Иванов Иван")));

        // The purge empties the tables first, so the second run ends with the same totals.
        const Outcome again = cli(staffArgs(server.path()) << QStringLiteral("--purge"));
        QCOMPARE(again.exitCode, 3);
        QVERIFY(again.out.contains(QRegularExpression(QStringLiteral("Персонал\\s+3\\s+3\\n"))));
    }

    // A template whose columns the header names otherwise: the run goes on, warned on standard error.
    void templateWarnedAboutHeader()
    {
        TestDatabase server(2);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("sample.ini"));
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[ШАБЛОНЫ]\n1=Кадры\n[Кадры]\n1=1\n2=2\n3=3\n").toUtf8());
        f.close();
        const QString sheet = dir.filePath(QStringLiteral("staff.csv"));
        QFile csv(sheet);
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("№;ФИО;Должность\n1;Мамедов Рашид Алиевич;Водитель\n").toUtf8());
        csv.close();
        const Outcome run = cli({QStringLiteral("import"), sheet, QStringLiteral("--database"), server.path(),
                                 QStringLiteral("--template"), QStringLiteral("Кадры"), QStringLiteral("--templates"), ini,
                                 QStringLiteral("--start-row"), QStringLiteral("2"), QStringLiteral("--dry-run")});
        QVERIFY2(run.exitCode == 0 || run.exitCode == 3, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("Предупреждение: шаблон «Кадры» не согласуется с заголовком листа в "
                                                 "строке 1, столбцы A, B, C")),
                 qPrintable(run.err));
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

    // The PDF report's painting comes with a module the program loads only for --report: found
    // beside the program (a build folder) or in lib/personnel-import (installed); without it
    // the run does not start, and nothing is written.
    void reportModuleWhereverInstalled_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("module"); // empty: none
        QTest::newRow("beside the program") << "personnel-import-cli" << "personnel-import-pdf.so";
        QTest::newRow("installed") << "bin/personnel-import-cli" << "lib/personnel-import/personnel-import-pdf.so";
        QTest::newRow("missing") << "bin/personnel-import-cli" << QString();
    }
    void reportModuleWhereverInstalled()
    {
        QFETCH(QString, program);
        QFETCH(QString, module);
        QTemporaryDir dir;
        const auto place = [&](const QString &from, const QString &to) {
            const QString path = dir.filePath(to);
            return QDir().mkpath(QFileInfo(path).path()) && QFile::copy(from, path)
                && QFile::setPermissions(path, QFile::permissions(from));
        };
        QVERIFY(place(QStringLiteral(PI_CLI_PATH), program));
        if (!module.isEmpty())
            QVERIFY(place(QStringLiteral(PI_PDF_MODULE_PATH), module));
        TestDatabase server(2);
        const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
        QProcess p;
        p.start(dir.filePath(program), staffArgs(server.path()) << QStringLiteral("--report") << pdf);
        QVERIFY(p.waitForFinished(300000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        Database db;
        db.connect(server.path(), server.settings());
        const qint64 people = *db.selectInteger(QStringLiteral("select count(*) c from FB_USR"));
        db.disconnect();
        if (module.isEmpty()) {
            QCOMPARE(p.exitCode(), 1);
            QVERIFY2(err.contains(QStringLiteral("не загружается модуль отчета personnel-import-pdf.so")), qPrintable(err));
            QCOMPARE(people, qint64(0));
            QVERIFY(!QFileInfo::exists(pdf));
            return;
        }
        QVERIFY2(p.exitCode() == 3, qPrintable(err)); // rows reported: keys that do not convert
        QCOMPARE(people, qint64(3));
        QFile written(pdf);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.read(5) == "%PDF-");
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
        // Should it hang, what it said shows where.
        const bool finished = run.waitForFinished(120000);
        err += QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(finished, qPrintable(err));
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
