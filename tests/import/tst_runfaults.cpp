// Faults a run must survive, against the local Firebird server and the real command line: the
// program killed in each phase, the connection taken away, two runs at once, a lock held
// against the purge. Each leaves the database as before the run, and the next run converges.

#include "ImportFixture.h"
#include "../app/XlsxFixture.h"

#include "base/Error.h"

#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QUuid>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

#include <signal.h>

namespace {

const int kSheetPeople = 2000;
const int kEarlierPeople = 200; // the first rows of the sheet, already in the database

const QStringList kPhases{"Проверка данных", "Загрузка должностей", "Загрузка подразделений", "Загрузка сотрудников",
                          "Загрузка ключей"};

QString lastName(int i) { return QStringLiteral("Фамилия%1").arg(i, 4, 10, QLatin1Char('0')); }
QString firstName(int i) { return QStringLiteral("Имя%1").arg(i % 37); }
QString patronymic(int i) { return QStringLiteral("Отчество%1").arg(i % 11); }
QString key(int i) { return QStringLiteral("200-%1").arg(i + 1, 5, 10, QLatin1Char('0')); }

// The sheet the command line imports: row 1 a header, then one person a row. Positions and
// departments repeat so each has its own phase of work; expiry dates are written as ISO text,
// which the check asks the server to read. A few rows carry what a re-run used to duplicate.
QList<QStringList> sheetRows()
{
    QList<QStringList> rows{{"Фамилия", "Имя", "Отчество", "Табельный", "Должность", "Подразделение", "Ключ",
                             "Срок", "Схемы"}};
    for (int i = 0; i < kSheetPeople; ++i) {
        QStringList row{lastName(i),
                        firstName(i),
                        patronymic(i),
                        QString::number(10000 + i),
                        QStringLiteral("Должность %1").arg(i % 1000),
                        QStringLiteral("Отдел %1").arg(i % 1000),
                        key(i),
                        QDate(2030, 1, 1).addDays(i).toString(Qt::ISODate),
                        i % 3 == 0 ? QStringLiteral("Общий, Склад") : QStringLiteral("Офис")};
        rows << row;
    }
    // A card of an earlier person under another name: reported, no card, matched by name.
    rows[1 + kEarlierPeople][6] = key(0);
    // A key that does not convert: matched by name, never a card 000-00000.
    rows[1 + kEarlierPeople + 1][6] = QStringLiteral("нет");
    // The same new person twice with the same key: one person.
    rows[1 + kEarlierPeople + 3] = rows[1 + kEarlierPeople + 2];
    // An expiry that is no date: the person without the card.
    rows[1 + kEarlierPeople + 4][7] = QStringLiteral("31.02.2030");
    return rows;
}

const QString kMap = QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,4=ТАБЕЛЬНЫЙ НОМЕР,5=ДОЛЖНОСТЬ,6=ПОДРАЗДЕЛЕНИЕ,"
                                    "7=КЛЮЧ,8=СРОК ДЕЙСТВИЯ,9=СХЕМЫ ДОСТУПА");

// What an earlier import left: the sheet's first people with their cards, and one person the
// sheet does not name.
void importEarlierPeople(ImportFixture &f)
{
    QList<QStringList> rows;
    for (int i = 0; i < kEarlierPeople; ++i)
        rows << QStringList{lastName(i), firstName(i), patronymic(i), key(i), QStringLiteral("Прежняя должность"),
                            QStringLiteral("Прежний отдел"), QStringLiteral("Общий")};
    rows << QStringList{"Старый", "Сотрудник", "", "300-00001", "", "", ""};
    auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key, Attribute::Position,
                                Attribute::Department, Attribute::Schemes},
                               rows);
    const ImportResult result = f.run(*staging);
    QCOMPARE(result.totals.peopleNew, kEarlierPeople + 1);
}

// The database as the comparisons see it: row counts of every table the import writes, every
// person by name, every card with its owner's name.
struct Snapshot
{
    QMap<QString, int> counts;
    QStringList people;
    QStringList cards;
};

Snapshot snapshot(ImportFixture &f)
{
    Snapshot s;
    s.counts = f.counts();
    for (const QStringList &row : f.rows("select LNAME, FNAME, SNAME from FB_USR"))
        s.people << row.join(QLatin1Char('|'));
    for (const QStringList &row :
         f.rows("select k.UID, u.LNAME, u.FNAME, u.SNAME from FB_KEY k left join FB_USR u on u.ID = k.GUID"))
        s.cards << row.join(QLatin1Char('|'));
    std::sort(s.people.begin(), s.people.end());
    std::sort(s.cards.begin(), s.cards.end());
    f.db.commit();
    return s;
}

// Waits, a minute at most, until no import is attached to the database.
bool waitUntilNoRun(ImportFixture &f)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const bool attached =
            f.value("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PROCESS = ?", {importProcessName()}) != "0";
        f.db.commit();
        if (!attached)
            return true;
        if (clock.elapsed() > 60000)
            return false;
        QTest::qSleep(50);
    }
}

bool sameState(const Snapshot &a, const Snapshot &b)
{
    return a.counts == b.counts && a.people == b.people && a.cards == b.cards;
}

#define COMPARE_SNAPSHOTS(actual, expected)                                                                            \
    do {                                                                                                               \
        const Snapshot a_ = (actual), e_ = (expected);                                                                 \
        QCOMPARE(a_.counts, e_.counts);                                                                                \
        QCOMPARE(a_.people, e_.people);                                                                                \
        QCOMPARE(a_.cards, e_.cards);                                                                                  \
    } while (false)

// The command line as an operator starts it, its standard error read as it comes.
class Cli
{
public:
    explicit Cli(const QStringList &args, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(PI_CLI_PATH), args);
        m_process.waitForStarted(30000);
    }
    ~Cli()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    // Reads until the line has been written; false when the program ended without it.
    bool waitForLine(const QString &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (!lines().contains(line)) {
            if (m_process.state() == QProcess::NotRunning || clock.elapsed() > 120000) {
                m_err += m_process.readAllStandardError();
                return lines().contains(line);
            }
            m_process.waitForReadyRead(50);
            m_err += m_process.readAllStandardError();
        }
        return true;
    }
    void kill() { m_process.kill(); }
    bool signal(int number) { return ::kill(pid_t(m_process.processId()), number) == 0; }
    bool finish()
    {
        const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(180000);
        m_err += m_process.readAllStandardError();
        m_out += m_process.readAllStandardOutput();
        return finished;
    }
    bool crashed() const { return m_process.exitStatus() == QProcess::CrashExit; }
    int exitCode() const { return m_process.exitCode(); }
    QString err() const { return QString::fromUtf8(m_err); }
    QString out() const { return QString::fromUtf8(m_out); }
    QStringList lines() const { return err().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    // The run's last phase that the program announced.
    QString lastPhase() const
    {
        QString last;
        for (const QString &line : lines())
            if (kPhases.contains(line))
                last = line;
        return last;
    }

private:
    QProcess m_process;
    QByteArray m_err, m_out;
};

// A run that completed: the result page printed, exit code 3 as the sheet has rows to report.
#define VERIFY_COMPLETED(cli)                                                                                          \
    do {                                                                                                               \
        QVERIFY2(!(cli).crashed() && (cli).exitCode() == 3, qPrintable((cli).err()));                                  \
        QVERIFY2((cli).out().contains(QStringLiteral("Загрузка завершена.")), qPrintable((cli).out()));               \
    } while (false)

// An ordinary database user for the length of a test, with the rights an operator's account has
// on the installation's tables; dropped at the end.
class OrdinaryUser
{
public:
    OrdinaryUser(const TestDatabase &server, bool mayLockRoot)
        : m_server(server), m_name(QStringLiteral("PI_RUN_%1_%2").arg(QCoreApplication::applicationPid()).arg(++s_made)),
          m_password(QUuid::createUuid().toString(QUuid::Id128).left(12))
    {
        Database admin;
        admin.connect(server.path(), server.settings());
        admin.execute(QStringLiteral("create user %1 password '%2'").arg(m_name, m_password));
        for (const char *table : {"FB_USR", "FB_DOL", "FB_POD", "FB_ODO", "FB_KEY", "FB_KEY_H", "FB_TDG", "fb_upd"}) {
            const bool root = qstrcmp(table, "FB_POD") == 0;
            admin.execute(QStringLiteral("grant select, insert, delete%1 on %2 to %3")
                              .arg(root && !mayLockRoot ? QString() : QStringLiteral(", update"),
                                   QLatin1String(table), m_name));
        }
        admin.commit();
    }
    ~OrdinaryUser()
    {
        Database admin;
        admin.connect(m_server.path(), m_server.settings());
        // Grants outlive the user; a later one of the same name must not inherit them.
        admin.execute(QStringLiteral("revoke all on all from %1").arg(m_name));
        admin.execute(QStringLiteral("drop user %1").arg(m_name));
        admin.commit();
    }
    ConnectionSettings settings() const
    {
        ConnectionSettings s = m_server.settings();
        s.user = m_name;
        s.password = m_password;
        return s;
    }
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_USER"), m_name);
        environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_PASSWORD"), m_password);
        return environment;
    }

private:
    static inline int s_made = 0;
    const TestDatabase &m_server;
    QString m_name, m_password;
};

} // namespace

class TestRunFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_sheet;
    Snapshot m_reference; // the earlier people, then one uninterrupted run of the sheet
    std::unique_ptr<ImportFixture> m_fixture;

    // The database as an earlier import left it, before each case.
    ImportFixture &earlierPeopleOnly()
    {
        // A run a failed case left behind must not refuse this one.
        waitUntilNoRun(*m_fixture);
        m_fixture->empty();
        importEarlierPeople(*m_fixture);
        return *m_fixture;
    }

    QStringList importArgs(const TestDatabase &server, bool purge = false) const
    {
        QStringList args{"import", m_sheet, "--database", server.path(), "--start-row", "2", "--map", kMap};
        if (purge)
            args << QStringLiteral("--purge");
        return args;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sheet = m_dir.filePath(QStringLiteral("staff.xlsx"));
        xlsxfixture::writeXlsx(m_sheet, sheetRows());

        m_fixture = std::make_unique<ImportFixture>(2);
        ImportFixture &f = earlierPeopleOnly();
        Cli run(importArgs(f.server));
        QVERIFY(run.finish());
        VERIFY_COMPLETED(run);
        m_reference = snapshot(f);
        // What the sheet's special rows make of it: one person for the repeated row, no card for
        // the three rows whose card cannot be theirs, and the person the sheet does not name kept.
        QCOMPARE(m_reference.counts.value("FB_USR"), kSheetPeople - 1 + 1);
        QCOMPARE(m_reference.counts.value("FB_KEY"), kSheetPeople - 1 - 3 + 1);
        QCOMPARE(m_reference.counts.value("FB_DOL"), 1000 + 1);
        QVERIFY(!m_reference.cards.contains(QStringLiteral("000-00000"), Qt::CaseSensitive));
        QVERIFY(m_reference.people.contains(QStringLiteral("Старый|Сотрудник|")));
    }

    // Killed in each phase: nothing of the run is left; run again, the database is the one a
    // single uninterrupted run makes.
    void killedInPhase_data()
    {
        QTest::addColumn<QString>("phase");
        for (const QString &phase : kPhases)
            QTest::newRow(qPrintable(phase)) << phase;
    }
    void killedInPhase()
    {
        QFETCH(QString, phase);
        // The kill follows the phase's line as soon as this process gets to run; on a busy machine
        // it may land later, after the commit of the last phase even, so the case is tried again
        // until a kill lands inside the phase. Wherever it lands, the run is all or nothing.
        bool landed = false;
        for (int attempt = 0; attempt < 8 && !landed; ++attempt) {
            ImportFixture &f = earlierPeopleOnly();
            const Snapshot before = snapshot(f);
            QString reached;
            bool crashed = false;
            {
                Cli run(importArgs(f.server));
                QVERIFY2(run.waitForLine(phase), qPrintable(run.err()));
                run.kill();
                QVERIFY(run.finish());
                crashed = run.crashed();
                reached = run.lastPhase();
            }
            // The server lets go of a killed run once the statement it was running ends; until
            // then another run is refused, as while any run is in progress.
            QVERIFY2(waitUntilNoRun(f), "the killed run stays attached to the database");
            const Snapshot after = snapshot(f);
            if (!sameState(after, before)) {
                // Only a run that had committed before the kill may leave anything, and all of it.
                QCOMPARE(reached, kPhases.last());
                COMPARE_SNAPSHOTS(after, m_reference);
                continue;
            }
            // Killed at this phase or a later one, before the commit: nothing of the run is left.
            landed = crashed && kPhases.indexOf(reached) >= kPhases.indexOf(phase);
        }
        // Every try above was all or nothing; a machine so busy that each kill came after the
        // commit only leaves this phase's kill untried.
        if (!landed)
            QWARN("every kill came after the run's commit");

        // Run again on what the kill left; when every kill came after the commit, that is a
        // whole run already, so the second run starts from the earlier people instead (a second
        // whole run would add its change notices again, as every run does).
        ImportFixture &f = landed ? *m_fixture : earlierPeopleOnly();
        Cli again(importArgs(f.server));
        QVERIFY(again.finish());
        VERIFY_COMPLETED(again);
        COMPARE_SNAPSHOTS(snapshot(f), m_reference);
    }

    // A signal in each phase, the card history included: before the commit the run stops and
    // says nothing was written, and nothing was; once the commit has begun it finishes and says
    // only that the import is written. Either way the exit code tells which.
    void signalledInPhase_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<int>("signal");
        for (const QString &phase : kPhases) {
            QTest::addRow("%s, SIGINT", qPrintable(phase)) << phase << int(SIGINT);
            QTest::addRow("%s, SIGTERM", qPrintable(phase)) << phase << int(SIGTERM);
        }
        QTest::addRow("%s, SIGHUP", qPrintable(kPhases.at(3))) << kPhases.at(3) << int(SIGHUP);
    }
    void signalledInPhase()
    {
        QFETCH(QString, phase);
        QFETCH(int, signal);
        const QString stopping = QStringLiteral("Прерывание: работа будет остановлена");
        const QString written = QStringLiteral("Загрузка уже записана");
        ImportFixture &f = earlierPeopleOnly();
        const Snapshot before = snapshot(f);
        Cli run(importArgs(f.server));
        QVERIFY2(run.waitForLine(phase), qPrintable(run.err()));
        QVERIFY(run.signal(signal));
        QVERIFY(run.finish());
        const QString err = run.err();
        QVERIFY2(!run.crashed(), qPrintable(err));
        QVERIFY2(!(err.contains(stopping) && err.contains(written)), qPrintable(err));
        QVERIFY2(waitUntilNoRun(f), "the run stays attached to the database");
        qInfo("stopped in %s", err.contains(stopping) ? qPrintable(run.lastPhase()) : "no phase: written");
        if (err.contains(stopping)) {
            // Acknowledged: nothing written.
            QCOMPARE(run.exitCode(), 1);
            QVERIFY2(err.endsWith(QStringLiteral("Загрузка прервана: в базу ничего не записано.\n")), qPrintable(err));
            QVERIFY2(!run.out().contains(QStringLiteral("Загрузка завершена")), qPrintable(run.out()));
            QVERIFY2(kPhases.indexOf(run.lastPhase()) >= kPhases.indexOf(phase), qPrintable(err));
            COMPARE_SNAPSHOTS(snapshot(f), before);
        } else {
            // Past the point of no return (or ended before the signal came): all of it written.
            VERIFY_COMPLETED(run);
            QVERIFY2(!err.contains(QStringLiteral("ничего не записано")), qPrintable(err));
            QCOMPARE(run.lastPhase(), kPhases.last());
            COMPARE_SNAPSHOTS(snapshot(f), m_reference);
            if (!err.contains(written))
                QWARN("the run ended before the signal came");
        }
    }

    // The server drops the run's connection: the run fails saying nothing was written, and
    // nothing was.
    void connectionLost_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("positions") << QStringLiteral("Загрузка должностей");
        QTest::newRow("rows") << QStringLiteral("Загрузка сотрудников");
    }
    void connectionLost()
    {
        QFETCH(QString, phase);
        ImportFixture &f = earlierPeopleOnly();
        const Snapshot before = snapshot(f);
        Cli run(importArgs(f.server));
        QVERIFY2(run.waitForLine(phase), qPrintable(run.err()));
        f.db.execute(QStringLiteral("delete from MON$ATTACHMENTS where MON$REMOTE_PROCESS = ?"), {importProcessName()});
        f.db.commit();
        QVERIFY(run.finish());
        QVERIFY(!run.crashed());
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(run.lastPhase(), phase);
        QVERIFY2(run.err().contains(QStringLiteral("Соединение с сервером базы данных потеряно")), qPrintable(run.err()));
        QVERIFY2(run.err().contains(QStringLiteral("в базу ничего не записано")), qPrintable(run.err()));
        QVERIFY(!run.out().contains(QStringLiteral("Загрузка завершена")));
        COMPARE_SNAPSHOTS(snapshot(f), before);
    }

    // Two command lines started together, several times: one runs, the other gives way before
    // its first phase; a plain connection reads every table meanwhile and sees the database as
    // it was; in the end the sheet is imported once.
    void twoRunsAtOnce()
    {
        ImportFixture &f = earlierPeopleOnly();
        const Snapshot before = snapshot(f);
        int noticesOfRerun = 0;
        int completedRuns = 0, refusals = 0;
        // On a loaded machine one of the two may start so late that the other has already ended:
        // then both complete, one after the other, which is right too; such a round is not counted.
        for (int round = 0; round < 8 && refusals < 3; ++round) {
            Cli first(importArgs(f.server));
            Cli second(importArgs(f.server));
            if (round == 0) {
                // Whichever runs reaches its rows; the reader is not held up and sees no part of it.
                Cli &runner = first.waitForLine(QStringLiteral("Загрузка сотрудников")) ? first : second;
                QVERIFY2(runner.waitForLine(QStringLiteral("Загрузка сотрудников")), qPrintable(runner.err()));
                QMap<QString, int> seen;
                for (const QString &table : before.counts.keys()) {
                    int rows = 0;
                    f.db.forEachRow(QStringLiteral("select * from ") + table, {}, [&](const SqlRow &) { ++rows; });
                    seen.insert(table, rows);
                }
                f.db.commit();
                QCOMPARE(seen, before.counts);
                QVERIFY2(runner.lastPhase() == QStringLiteral("Загрузка сотрудников"), "the run ended before the reader read");
            }
            QVERIFY(first.finish());
            QVERIFY(second.finish());
            const bool bothCompleted = first.exitCode() != 1 && second.exitCode() != 1;
            if (bothCompleted) {
                VERIFY_COMPLETED(first);
                VERIFY_COMPLETED(second);
                completedRuns += 2;
            } else {
                Cli &refused = first.exitCode() == 1 ? first : second;
                Cli &completed = first.exitCode() == 1 ? second : first;
                VERIFY_COMPLETED(completed);
                QCOMPARE(refused.exitCode(), 1);
                QVERIFY2(refused.err().contains(QStringLiteral("уже идёт загрузка")), qPrintable(refused.err()));
                QVERIFY2(refused.err().contains(QStringLiteral("в базу ничего не записано")), qPrintable(refused.err()));
                QVERIFY2(refused.lastPhase().isEmpty(), qPrintable(refused.err()));
                ++refusals;
                ++completedRuns;
            }
            // Change notices are written on every run, so they tell how many runs wrote.
            Snapshot now = snapshot(f);
            const int notices = now.counts.take(QStringLiteral("fb_upd"));
            if (completedRuns == 1)
                QCOMPARE(notices, m_reference.counts.value("fb_upd"));
            else if (noticesOfRerun == 0)
                noticesOfRerun = (notices - m_reference.counts.value("fb_upd")) / (completedRuns - 1);
            else
                QCOMPARE(notices, m_reference.counts.value("fb_upd") + (completedRuns - 1) * noticesOfRerun);
            Snapshot expected = m_reference;
            expected.counts.remove(QStringLiteral("fb_upd"));
            COMPARE_SNAPSHOTS(now, expected);
        }
        QVERIFY2(refusals >= 3, "two runs started together never overlapped");
        QVERIFY(noticesOfRerun > 0);
    }

    // Two runs as two different users, so that neither can see the other among the attachments:
    // started together or one while the other writes, the later is refused at once and nobody is
    // written twice.
    void twoUsersAtOnce_data()
    {
        QTest::addColumn<bool>("staggered");
        QTest::addColumn<bool>("ordinaryUserFirst");
        QTest::newRow("together") << false << false;
        QTest::newRow("staggered, ordinary user second") << true << false;
        QTest::newRow("staggered, ordinary user first") << true << true;
    }
    void twoUsersAtOnce()
    {
        QFETCH(bool, staggered);
        QFETCH(bool, ordinaryUserFirst);
        ImportFixture &f = earlierPeopleOnly();
        const OrdinaryUser user(f.server, true);
        const QProcessEnvironment sysdba = QProcessEnvironment::systemEnvironment();
        Cli first(importArgs(f.server), ordinaryUserFirst ? user.environment() : sysdba);
        if (staggered)
            QVERIFY2(first.waitForLine(QStringLiteral("Загрузка должностей")), qPrintable(first.err()));
        Cli second(importArgs(f.server), ordinaryUserFirst ? sysdba : user.environment());
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        Cli &refused = first.exitCode() == 1 ? first : second;
        Cli &completed = first.exitCode() == 1 ? second : first;
        VERIFY_COMPLETED(completed);
        if (staggered)
            QVERIFY2(&refused == &second, qPrintable(second.out() + second.err()));
        QCOMPARE(refused.exitCode(), 1);
        QVERIFY2(refused.err().contains(QStringLiteral("уже идёт загрузка")), qPrintable(refused.err()));
        QVERIFY2(refused.err().contains(QStringLiteral("в базу ничего не записано")), qPrintable(refused.err()));
        QVERIFY2(refused.lastPhase().isEmpty(), qPrintable(refused.err()));
        Snapshot now = snapshot(f);
        Snapshot expected = m_reference;
        QCOMPARE(now.counts.take(QStringLiteral("fb_upd")), expected.counts.take(QStringLiteral("fb_upd")));
        COMPARE_SNAPSHOTS(now, expected);
    }

    // A run that cannot take the lock that keeps other runs out does not start.
    void refusedWithoutTheLock_data()
    {
        QTest::addColumn<bool>("rootMissing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no root department") << true << "В базе данных нет корневого подразделения (FB_POD, код 1001)";
        QTest::newRow("user may not lock it") << false << "Пользователь базы данных не может заблокировать корневое";
    }
    void refusedWithoutTheLock()
    {
        QFETCH(bool, rootMissing);
        QFETCH(QString, expected);
        ImportFixture &f = earlierPeopleOnly();
        const OrdinaryUser user(f.server, rootMissing);
        if (rootMissing) {
            f.db.execute(QStringLiteral("delete from FB_POD where ID = 1001"));
            f.db.commit();
        }
        const Snapshot before = snapshot(f);
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName}, {{"Новый", "Сотрудник"}});
        RecordingHooks hooks;
        try {
            runImport(f.server.path(), user.settings(), *staging, {}, hooks);
            QFAIL("the run started");
        } catch (const AppError &error) {
            QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
            QVERIFY2(error.message().contains(QStringLiteral("в базу ничего не записано")), qPrintable(error.message()));
        }
        QVERIFY(hooks.statuses.isEmpty());
        COMPARE_SNAPSHOTS(snapshot(f), before);
        if (rootMissing) {
            f.db.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (1001, 0, ?)"),
                         {QStringLiteral("Предприятие")});
            f.db.commit();
        }
    }

    // Another program holds a row that the purge must delete: the run fails with the Russian
    // sentence and the server's text and changes nothing; once that program lets go, it runs.
    void lockAgainstPurge_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::newRow("person updated") << QStringLiteral("update FB_USR set TABNUM = '1' where LNAME = ?");
        QTest::newRow("person deleted") << QStringLiteral("delete from FB_USR where LNAME = ?");
        QTest::newRow("card updated")
            << QStringLiteral("update FB_KEY set FBLOCK = 1 where GUID = (select ID from FB_USR where LNAME = ?)");
        QTest::newRow("card deleted")
            << QStringLiteral("delete from FB_KEY where GUID = (select ID from FB_USR where LNAME = ?)");
    }
    void lockAgainstPurge()
    {
        QFETCH(QString, statement);
        ImportFixture &f = earlierPeopleOnly();
        const Snapshot before = snapshot(f);
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Key}, {{"Новый", "Сотрудник", "400-00001"}});
        ImportOptions purge;
        purge.purge = true;
        {
            Database other;
            other.connect(f.server.path(), f.server.settings());
            other.execute(statement, {QStringLiteral("Старый")});
            try {
                f.run(*staging, purge);
                QFAIL("the purge ran past a locked row");
            } catch (const AppError &error) {
                const QStringList lines = error.message().split(QLatin1Char('\n'));
                QVERIFY2(lines.size() >= 3, qPrintable(error.message()));
                QCOMPARE(lines.first(), QStringLiteral("Данные заняты другой программой, работающей с базой данных "
                                                       "(конфликт блокировок)."));
                QVERIFY2(lines.at(1).contains(QStringLiteral("conflict"), Qt::CaseInsensitive)
                             || lines.at(1).contains(QStringLiteral("deadlock"), Qt::CaseInsensitive),
                         qPrintable(error.message()));
                QVERIFY2(lines.last().contains(QStringLiteral("в базу ничего не записано")), qPrintable(error.message()));
            }
            COMPARE_SNAPSHOTS(snapshot(f), before);
            other.disconnect();
        }
        const ImportResult result = f.run(*staging, purge);
        QCOMPARE(result.totals.peopleNew, 1);
        QCOMPARE(f.rows("select LNAME from FB_USR"), QList<QStringList>({{"Новый"}}));
        QCOMPARE(f.rows("select UID from FB_KEY"), QList<QStringList>({{"400-00001"}}));
        QCOMPARE(f.count("FB_TDG") + f.count("FB_DOL"), 0);
        QCOMPARE(f.count("FB_KEY_H"), 1);
    }

    void cleanupTestCase() { m_fixture.reset(); }
};

QTEST_GUILESS_MAIN(TestRunFaults)
#include "tst_runfaults.moc"
