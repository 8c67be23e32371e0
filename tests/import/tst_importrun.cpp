// The import run end to end against the local Firebird server, key tables of both versions.

#include "ImportFixture.h"
#include "import/RowBlock.h"
#include "import/ImportPipeline.h"

#include "base/Error.h"
#include "base/Progress.h"
#include "import/Identifiers.h"
#include "report/RunRecords.h"

#include <QDate>
#include <QtTest>
#include <algorithm>

namespace {

// Column order shared by most sheets here: last name, first name, patronymic, key. Each row
// therefore gives four cells in that order, and the key lands in the fourth column, which the key
// errors report as column D.
const QList<Attribute> kPersonAttributes{Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key};
// Read once when the test program starts. The FB_TDG rows of the first slot are expected to carry
// this year and the next as GYEAR1 and GYEAR2.
const QString kYear = QString::number(QDate::currentDate().year());
const QString kNextYear = QString::number(QDate::currentDate().year() + 1);

} // namespace

// A trigger of the installation that refuses one card, for as long as the object lives.
class RefusedCard
{
public:
    // The fixture's connection is closed while the script runs and is opened again afterwards with
    // the same path and settings, the sequence every slot here uses around DDL. The trigger
    // compares new.UID with the stored form of a key. The caller therefore passes a dashed UID
    // such as "099-00099", while a sheet may stage it as "99-99" and still be refused after
    // conversion.
    RefusedCard(ImportFixture &f, const QString &uid) : m_f(f)
    {
        m_f.db.disconnect();
        m_f.server.runScript(QStringLiteral("set term ^ ;\ncreate exception NO_SUCH_CARD 'card refused'^\n"
                                           "create trigger REFUSE_CARD for FB_KEY before insert as begin "
                                           "if (new.UID = '%1') then exception NO_SUCH_CARD; end^\ncommit^\n")
                                 .arg(uid));
        m_f.db.connect(m_f.server.path(), m_f.server.settings());
    }
    // The trigger is dropped before the exception it raises, because it depends on that exception.
    // The connection is then reopened so the fixture can serve the next slot.
    ~RefusedCard()
    {
        m_f.db.disconnect();
        m_f.server.runScript(QStringLiteral("drop trigger REFUSE_CARD;\ndrop exception NO_SUCH_CARD;\ncommit;\n"));
        m_f.db.connect(m_f.server.path(), m_f.server.settings());
    }

private:
    // Held by reference, so the object must be destroyed before the fixture. The slots ensure this
    // by keeping it a local of the slot body.
    ImportFixture &m_f;
};

// Each slot starts from clean(), which empties the tables the import writes, so a slot does not
// rely on rows left by the one before it. The fixtures themselves live across slots and keep their
// connections.
class TestImportRun : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImportFixture> m_fixture[3]; // by key-table version

    // Created on first use and kept until cleanupTestCase, one per key-table version. The slots
    // pass only 1 or 2, so the array's first entry stays empty.
    ImportFixture &fixture(int version)
    {
        if (!m_fixture[version])
            m_fixture[version] = std::make_unique<ImportFixture>(version);
        return *m_fixture[version];
    }
    // A database as fresh as a new one for the tables the import writes.
    ImportFixture &clean(int version)
    {
        ImportFixture &f = fixture(version);
        // Emptying happens at the start of a slot rather than at its end. A slot that fails
        // halfway therefore leaves its rows for the next clean() to remove.
        f.empty();
        return f;
    }
    // Returns the first outcome without checking the size. The slots that call it compare
    // rows.size() with 1 first.
    static const RowOutcome &only(const ImportResult &result)
    {
        return result.rows.front();
    }
    // Shared by the _data functions that run a slot once per key-table version. The int reaches
    // the slot through QFETCH(int, version).
    static void versions()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("key table v1") << 1;
        QTest::newRow("key table v2") << 2;
    }

private slots:
    // reset() destroys each fixture that was created and does nothing for a pointer that is still
    // empty.
    void cleanupTestCase()
    {
        for (auto &f : m_fixture)
            f.reset();
    }

    void oneRowRoad_data() { versions(); }
    // One complete row through all five phases, checked table by table against what the run should
    // write. This includes the card ID, change notice and history columns that differ between the
    // two versions.
    void oneRowRoad()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // The last argument numbers the first staged row, so this single row is reported as row 7.
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Position,
                                    Attribute::Department, Attribute::Key, Attribute::Schemes, Attribute::PersonnelNumber},
                                   {{"Иванов", "Иван", "Иванович", "Инженер", "Цех 1", "012-34567", "Общий, Склад",
                                     "115"}},
                                   7);
        RecordingHooks hooks;
        // The notice time is stored to the whole second, so the lower bound drops its
        // milliseconds. A run started at 12:00:00.400 is stamped 12:00:00.000; an untruncated
        // start would lie above that stamp, and the between check would fail.
        QDateTime runStart = QDateTime::currentDateTime();
        runStart.setTime(QTime(runStart.time().hour(), runStart.time().minute(), runStart.time().second()));
        // Default options plus hooks that record, in order, each status text the run reports and
        // the percents given under it.
        const ImportResult result = f.run(*staging, {}, &hooks);

        // One status per phase, in this order: check, positions, departments, people, keys.
        QCOMPARE(hooks.statuses, QStringList({"Проверка данных", "Загрузка должностей", "Загрузка подразделений",
                                              "Загрузка сотрудников", "Загрузка ключей"}));
        const QList<QStringList> positions = f.rows("select ID, NAME from FB_DOL");
        QCOMPARE(positions.size(), 1);
        QCOMPARE(positions[0][1], QStringLiteral("Инженер"));
        // ID 1001 is the root department that survives emptying. The new department is expected
        // directly under it.
        const QList<QStringList> departments = f.rows("select ID, PARENT, NAME from FB_POD where ID <> 1001");
        QCOMPARE(departments.size(), 1);
        QCOMPARE(departments[0].mid(1), QStringList({"1001", "Цех 1"}));

        const QList<QStringList> people =
            f.rows("select ID, FNAME, LNAME, SNAME, GUEST, DOLZ, PODR, TABNUM, DOP1, BALANCE from FB_USR");
        QCOMPARE(people.size(), 1);
        const QString personId = people[0][0];
        // DOLZ and PODR must hold the ids of the position and department just created. TABNUM
        // comes from the personnel-number column and GUEST defaults to 0. The unmapped DOP1 and
        // BALANCE read back empty.
        QCOMPARE(people[0].mid(1), QStringList({"Иван", "Иванов", "Иванович", "0", positions[0][0],
                                                departments[0][0], "115", "", ""}));
        QCOMPARE(result.rows.size(), size_t(1));
        QCOMPARE(QString::number(only(result).personId), personId);
        QCOMPARE(only(result).row, 7);
        QCOMPARE(only(result).person, RowOutcome::Person::New);
        QCOMPARE(only(result).card, RowOutcome::Card::New);
        // The schemes cell "Общий, Склад" is split at the comma and the blank after it is dropped,
        // giving two assigned names.
        QCOMPARE(only(result).schemesAssigned.list(), QStringList({"Общий", "Склад"}));
        QCOMPARE(result.positionsCreated, 1);
        QCOMPARE(result.departmentsCreated, 1);

        // One FB_TDG row per assigned scheme, ordered by TD, each carrying this year and the next.
        QCOMPARE(f.rows("select USERID, TD, GYEAR1, GRAPH1, GYEAR2 from FB_TDG order by TD"),
                 QList<QStringList>({{personId, "1", kYear, "8888", kNextYear}, {personId, "2", kYear, "8888", kNextYear}}));

        const QString cardColumns =
            QStringLiteral("UID, GUID, FBLOCK, TIP, INHEX, FLAG1, FLAG2, EXPT, FLAG3, FLAG4, ACKY");
        // INHEX is the hexadecimal form of the decimal key: 0xC8707 = 820999 = 12 × 65536 + 34567,
        // the value of 012-34567 as the key cases below express it.
        QCOMPARE(f.rows("select " + cardColumns + " from FB_KEY"),
                 QList<QStringList>({{"012-34567", personId, "0", "1", "0000000C8707", "255", "0", "1", "0", "1", ""}}));
        // With no expiry column the card gets EXPD 01.01.1900, and its GDATE is the day of the
        // run.
        QCOMPARE(f.value("select count(*) from FB_KEY where EXPD = ? and GDATE = current_date", {"01.01.1900"}),
                 QStringLiteral("1"));
        // Version 2 stores the decimal form of the key as the card's ID. It also writes one change
        // notice of type 3 with flag 1 for that ID.
        if (version == 2) {
            QCOMPARE(f.value("select ID from FB_KEY"), QStringLiteral("820999"));
            QCOMPARE(f.rows("select type_upd, id_upd, flag_upd from fb_upd"),
                     QList<QStringList>({{"3", "820999", "1"}}));
            // The notice is stamped with the time of the run, to the second.
            QCOMPARE(f.value("select count(*) from fb_upd where time_upd between ? and ? "
                             "and extract(millisecond from time_upd) = 0",
                             {runStart, QDateTime::currentDateTime()}),
                     QStringLiteral("1"));
            // The history row names the owner as last, first and patronymic joined by blanks. In
            // version 2 it also carries the card's ID.
            QCOMPARE(f.rows("select UID, USR, USR_FN, ID from FB_KEY_H where ATT = current_date"),
                     QList<QStringList>({{"012-34567", personId, "Иванов Иван Иванович", "820999"}}));
        } else {
            // Version 1 writes no change notices at all.
            QCOMPARE(f.count("fb_upd"), 0);
            QCOMPARE(f.rows("select UID, USR, USR_FN from FB_KEY_H where ATT = current_date"),
                     QList<QStringList>({{"012-34567", personId, "Иванов Иван Иванович"}}));
        }
        // Totals read from the database after the run, not counted from the sheet.
        QCOMPARE(result.dbDepartments, qint64(2)); // with the root department
        QCOMPARE(result.dbPositions, qint64(1));
        QCOMPARE(result.dbPeople, qint64(1));
        QCOMPARE(result.dbCards, qint64(1));
        QCOMPARE(result.schemeErrorCount(), 0);
        QCOMPARE(result.rowErrorCount(), 0);
    }

    // The same sheet twice: people found by key or by name, nothing stored twice; only the
    // change notices of version 2 are written again for every key row.
    void secondRunAddsNothing_data() { versions(); }
    void secondRunAddsNothing()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // Four rows covering a match by key, a second key form, a person without a key and a
        // scheme that does not exist.
        auto staging = MakeStaging(
            {Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Position, Attribute::Department, Attribute::Key,
             Attribute::Schemes},
            {{"Иванов", "Иван", "Иванович", "Инженер", "Цех 1", "012-34567", "Общий, Склад"},
             {"Петров", "Пётр", "", "инженер", "Цех 2", "820998", "Офис"},
             {"Сидоров", "Сидор", "Сидорович", "Техник", "", "", "Общий"},
             {"Кузнецов", "Олег", "", "", "Цех 1", "12-345", "Нет такой"}});
        f.run(*staging);
        const QMap<QString, int> first = f.counts();
        // "Инженер" and "инженер" count as one position, so FB_DOL holds 2 with "Техник", not 3.
        // FB_TDG holds 4: two for Иванов, one each for Петров and Сидоров, and none for Кузнецов's
        // unknown scheme. FB_KEY_H holds 3 because Сидоров has no key.
        QCOMPARE(first.value("FB_DOL"), 2);
        QCOMPARE(first.value("FB_USR"), 4);
        QCOMPARE(first.value("FB_TDG"), 4);
        QCOMPARE(first.value("FB_KEY_H"), 3);

        // The second run must leave every table count as the first run left it. The exception is
        // fb_upd in version 2, where each key row's notice is written again, so that count
        // doubles.
        const ImportResult second = f.run(*staging);
        QMap<QString, int> expected = first;
        if (version == 2)
            expected["fb_upd"] = 2 * first.value("fb_upd");
        QCOMPARE(f.counts(), expected);
        // All four people are found, Сидоров by name since he has no key. The three cards are
        // stored again as existing ones, and the unknown scheme is reported once more.
        QCOMPARE(second.totals.peopleFound, 4);
        QCOMPARE(second.totals.peopleNew, 0);
        QCOMPARE(second.totals.cardsStored, 3);
        QCOMPARE(second.totals.cardsNew, 0);
        QCOMPARE(second.schemeErrorCount(), 1);
    }

    // The six tables are emptied in order; the access schemes and the root department stay.
    void purgeDeletesSixTablesInOrder()
    {
        // Version 2, so the deleted card can also be checked among the change notices.
        ImportFixture &f = clean(2);
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Position, Attribute::Department, Attribute::Key,
                                    Attribute::Schemes},
                                   {{"Старый", "Сотрудник", "Должность", "Отдел", "001-00001", "Общий"}});
        f.run(*staging);
        // The log of deletions is set up by isql, apart from the import's connection.
        f.db.disconnect();
        // An after-delete trigger on each of the six tables appends that table's name with the
        // next value of PURGE_SEQ. PURGE_LOG therefore records the order in which rows were
        // deleted.
        QString script = QStringLiteral("set term ^ ;\ncreate table PURGE_LOG (N integer, TNAME varchar(20))^\n"
                                        "create generator PURGE_SEQ^\n");
        for (const char *table : {"FB_KEY", "FB_KEY_H", "FB_USR", "FB_DOL", "FB_POD", "FB_TDG"})
            script += QStringLiteral("create trigger PURGE_%1 for %1 after delete as begin insert into PURGE_LOG "
                                     "values (gen_id(PURGE_SEQ, 1), '%1'); end^\n")
                          .arg(QLatin1String(table));
        script += QStringLiteral("commit^\n");
        f.server.runScript(script);
        f.db.connect(f.server.path(), f.server.settings());
        const int schemes = f.count("FB_ODO");
        auto fresh = MakeStaging({Attribute::LastName}, {{"Новый"}});
        // The second argument asks for the purge; false leaves it off in the next slot.
        f.run(*fresh, true);

        // Consecutive entries of one table are folded into one. A table whose deletes were
        // interleaved with another's would appear twice and fail the comparison. Each of the six
        // tables had at least one row to delete here, so each appears.
        QList<QStringList> log = f.rows("select TNAME from PURGE_LOG order by N");
        QStringList order;
        for (const QStringList &row : log)
            if (order.isEmpty() || order.last() != row[0])
                order << row[0];
        QCOMPARE(order, QStringList({"FB_KEY", "FB_KEY_H", "FB_USR", "FB_DOL", "FB_POD", "FB_TDG"}));
        // The access schemes in FB_ODO survive the purge unchanged in number.
        QCOMPARE(f.count("FB_ODO"), schemes);
        QCOMPARE(f.rows("select LNAME from FB_USR"), QList<QStringList>({{"Новый"}}));
        QCOMPARE(f.count("FB_KEY") + f.count("FB_KEY_H") + f.count("FB_DOL") + f.count("FB_TDG"), 0);
        // Only the root department is left.
        QCOMPARE(f.rows("select ID from FB_POD"), QList<QStringList>({{"1001"}}));
        // Every card deleted is announced, as every card written is.
        QCOMPARE(f.value("select count(*) from fb_upd where id_upd = 65537 and type_upd = 3 and flag_upd = 1"),
                 QStringLiteral("2"));

        // The log triggers are dropped through the script runner with the connection closed, as
        // they were created. Later slots then delete without writing to PURGE_LOG.
        f.db.disconnect();
        QString drop;
        for (const char *table : {"FB_KEY", "FB_KEY_H", "FB_USR", "FB_DOL", "FB_POD", "FB_TDG"})
            drop += QStringLiteral("drop trigger PURGE_%1;\n").arg(QLatin1String(table));
        f.server.runScript(drop + QStringLiteral("commit;\n"));
        f.db.connect(f.server.path(), f.server.settings());
    }

    void withoutPurgeNothingIsDeleted()
    {
        // Without the purge, the second run adds to what is there: two people and two cards.
        ImportFixture &f = clean(1);
        auto staging = MakeStaging(kPersonAttributes, {{"Старый", "Сотрудник", "", "001-00001"}});
        f.run(*staging);
        auto other = MakeStaging(kPersonAttributes, {{"Новый", "Сотрудник", "", "001-00002"}});
        f.run(*other, false);
        QCOMPARE(f.count("FB_USR"), 2);
        QCOMPARE(f.count("FB_KEY"), 2);
    }

    // The purge never empties the database for a run that would write nobody.
    void purgeRefusedWithoutPeople_data()
    {
        // Each case is a sheet that would write no person: a staging table never created, a table
        // without rows, rows whose cells are all blank, or rows with no surname column.
        QTest::addColumn<QList<Attribute>>("attributes");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::newRow("no staging table") << QList<Attribute>() << QList<QStringList>();
        QTest::newRow("no rows") << QList<Attribute>{Attribute::LastName} << QList<QStringList>();
        QTest::newRow("blank rows only") << QList<Attribute>{Attribute::LastName, Attribute::Key} << QList<QStringList>{{"", ""}, {"", ""}};
        QTest::newRow("no surname column") << QList<Attribute>{Attribute::FirstName, Attribute::Key}
                                           << QList<QStringList>{{"Иван", "001-00002"}};
    }
    void purgeRefusedWithoutPeople()
    {
        QFETCH(QList<Attribute>, attributes);
        QFETCH(QList<QStringList>, rows);
        ImportFixture &f = clean(2);
        // The database first holds one person with a card; the refused purge must leave them in
        // place.
        auto staging = MakeStaging(kPersonAttributes, {{"Старый", "Сотрудник", "", "001-00001"}});
        f.run(*staging);
        const QMap<QString, int> before = f.counts();
        RecordingHooks hooks;
        ImportOptions purge;
        purge.purge = true;
        // A default-constructed sheet stands for a staging table that was never created. It is
        // used when the case gives no attributes.
        const StagedSheet notCreated;
        auto table = attributes.isEmpty() ? nullptr : MakeStaging(attributes, rows);
        try {
            // The run is expected to throw; reaching QFAIL means the purge went ahead.
            f.run(table ? *table : notCreated, purge, &hooks);
            QFAIL("the purge ran");
        } catch (const AppError &error) {
            QVERIFY2(error.message().contains(QStringLiteral("ничего не записано")), qPrintable(error.message()));
        }
        // No status means the refusal came before the first phase. The table counts must then
        // match the snapshot exactly.
        QVERIFY(hooks.statuses.isEmpty());
        QCOMPARE(f.counts(), before);
    }

    // An existing Петров holds card 012-34567; Сидоров has no card. Both carry columns the
    // sheet does not have, which a found person keeps.
    void personMatch_data()
    {
        // Each case stages one row against a database holding Петров with card 012-34567 and
        // Сидоров without a card. The found column names the surname expected to be matched; empty
        // means a new person.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("lastName");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("patronymic");
        QTest::addColumn<bool>("matchFirst");
        QTest::addColumn<bool>("matchPatronymic");
        QTest::addColumn<QString>("found"); // the person expected, empty: a new one

        // The card 012-34567 is recognised in its stored, decimal, unpadded and blank-padded
        // forms.
        QTest::newRow("key as stored") << "012-34567" << "Петров" << "Пётр" << "Петрович" << true << true << "Петров";
        QTest::newRow("key in decimal") << "820999" << "Петров" << "Пётр" << "Петрович" << true << true << "Петров";
        QTest::newRow("key unpadded") << "12-34567" << "Петров" << "Пётр" << "Петрович" << true << true << "Петров";
        QTest::newRow("key with trailing blank")
            << "012-34567 " << "Петров" << "Пётр" << "Петрович" << true << true << "Петров";
        // A convertible key that no card holds gives a new person, even with Петров's exact names.
        QTest::newRow("another key") << "012-11111" << "Петров" << "Пётр" << "Петрович" << true << true << "";
        // Held by someone else: reported, no card, and the row matches by name.
        QTest::newRow("key held by another person")
            << "012-34567" << "Сидоров" << "Сидор" << "Сидорович" << true << true << "Сидоров";
        // The names match Сидоров, but the row carries a convertible key no card holds, so a new
        // person is expected. A row with no key, or with a key that does not convert, is matched
        // by name instead.
        QTest::newRow("key of a namesake without cards")
            << "001-00001" << "Сидоров" << "Сидор" << "Сидорович" << true << true << "";
        // Without a key the row is matched by name, whether or not the stored person has a card.
        QTest::newRow("no key, person without card")
            << "" << "Сидоров" << "Сидор" << "Сидорович" << true << true << "Сидоров";
        QTest::newRow("no key, person with card") << "" << "Петров" << "Пётр" << "Петрович" << true << true << "Петров";
        // Blanks and tabs around each name are removed before comparing.
        QTest::newRow("names trimmed") << "" << " Сидоров\t" << "Сидор " << " Сидорович" << true << true << "Сидоров";
        // With matchPatronymic off, a different patronymic still matches. With it on, the same row
        // gives a new person. The first-name pairs below work the same way with matchFirstName.
        QTest::newRow("other patronymic, option off")
            << "" << "Сидоров" << "Сидор" << "Иванович" << true << false << "Сидоров";
        QTest::newRow("other patronymic, option on") << "" << "Сидоров" << "Сидор" << "Иванович" << true << true << "";
        QTest::newRow("other first name, option off")
            << "" << "Сидоров" << "Иван" << "Сидорович" << false << true << "Сидоров";
        QTest::newRow("other first name, option on") << "" << "Сидоров" << "Иван" << "Сидорович" << true << true << "";
        // The last name is compared even with both options off, so "Сидорова" gives a new person.
        QTest::newRow("other last name, both options off")
            << "" << "Сидорова" << "Сидор" << "Сидорович" << false << false << "";
        // The first name and patronymic differ, but the key finds Петров.
        QTest::newRow("key and both options off")
            << "820999" << "Петров" << "Иван" << "Иванович" << false << false << "Петров";
        QTest::newRow("key that does not convert matches by name")
            << "нет" << "Сидоров" << "Сидор" << "Сидорович" << true << true << "Сидоров";
    }
    void personMatch()
    {
        QFETCH(QString, key);
        QFETCH(QString, lastName);
        QFETCH(QString, firstName);
        QFETCH(QString, patronymic);
        QFETCH(bool, matchFirst);
        QFETCH(bool, matchPatronymic);
        QFETCH(QString, found);

        ImportFixture &f = clean(2);
        // Every column a found person must keep: guest flag, personnel number, first property and
        // balance besides names and key.
        const QList<Attribute> all{Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key, Attribute::Guest,
                              Attribute::PersonnelNumber, Attribute::Property1, Attribute::Balance};
        auto existing = MakeStaging(all, {{"Петров", "Пётр", "Петрович", "012-34567", "1", "T-1", "old", "10"},
                                          {"Сидоров", "Сидор", "Сидорович", "", "1", "T-2", "old", "20"}});
        f.run(*existing);
        // Сидоров as another program may store him, with trailing blanks the database ignores.
        f.db.execute("update FB_USR set LNAME = LNAME || '   ' where LNAME = ?", {"Сидоров"});
        f.db.commit();
        const QString personColumns =
            QStringLiteral("select ID, FNAME, LNAME, SNAME, GUEST, DOLZ, PODR, TABNUM, DOP1, BALANCE from FB_USR");
        // Snapshot of the whole person table ordered by ID, taken before the row under test runs.
        const QList<QStringList> before = f.rows(personColumns + " order by ID");

        // The staged guest flag, personnel number, property and balance all differ from the stored
        // ones. A found person whose columns were overwritten would therefore show up against the
        // snapshot.
        auto staging = MakeStaging(all, {{lastName, firstName, patronymic, key, "0", "T-9", "new", "99"}});
        ImportOptions options;
        options.matchFirstName = matchFirst;
        options.matchPatronymic = matchPatronymic;
        const ImportResult result = f.run(*staging, options);

        QCOMPARE(result.rows.size(), size_t(1));
        const QString personId = QString::number(only(result).personId);
        QCOMPARE(only(result).person, found.isEmpty() ? RowOutcome::Person::New : RowOutcome::Person::Found);
        // A new person means a third FB_USR row carrying the staged personnel number "T-9".
        if (found.isEmpty()) {
            QCOMPARE(f.count("FB_USR"), 3);
            QCOMPARE(f.value("select TABNUM from FB_USR where ID = ?", {personId}), QStringLiteral("T-9"));
        } else {
            // A found person leaves the table exactly as it was, and the matched id belongs to the
            // expected surname.
            QCOMPARE(f.rows(personColumns + " order by ID"), before);
            QCOMPARE(f.value("select trim(LNAME) from FB_USR where ID = ?", {personId}), found);
        }
    }

    // The person of the row is found by the form of key the card phase stores, in a run where
    // the card itself arrives in another form.
    void personNotFoundAgainWhenKeyIsStagedAsDecimal()
    {
        // The first run stores the cards as "012-34567" and "012-00345", converted from 820999 and
        // 12-345. The second run must find both people through those stored forms instead of
        // adding two more.
        ImportFixture &f = clean(1);
        auto staging = MakeStaging(kPersonAttributes, {{"Иванов", "Иван", "", "820999"}, {"Петров", "Пётр", "", "12-345"}});
        f.run(*staging);
        f.run(*staging);
        QCOMPARE(f.count("FB_USR"), 2);
        QCOMPARE(f.rows("select UID from FB_KEY order by UID"), QList<QStringList>({{"012-00345"}, {"012-34567"}}));
    }

    void defaults_data() { versions(); }
    void defaults()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // Three ways of giving no value: the columns missing, present and filled, or present but
        // empty. A further sheet has no such columns at all. Empty cells must behave like missing
        // columns.
        auto staging = MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Guest, Attribute::Expiry, Attribute::StartDate},
                                   {{"Без", "Полей", "", "001-00001"},
                                    {"С", "Полями", "", "001-00002", "1", "31.12.2030", "01.02.2020"},
                                    {"Пустые", "Поля", "", "001-00003", "", "", ""}});
        auto unmapped = MakeStaging(kPersonAttributes, {{"Не", "Сопоставлено", "", "001-00004"}});
        f.run(*staging);
        f.run(*unmapped);
        // For each person: GUEST, the card's FLAG3, whether EXPD equals the bound date, and
        // whether GDATE is today.
        const QString select = QStringLiteral("select u.GUEST, k.FLAG3, case when k.EXPD = ? then 1 else 0 end, "
                                              "case when k.GDATE = current_date then 1 else 0 end from FB_USR u join "
                                              "FB_KEY k on k.GUID = u.ID where u.LNAME = ?");
        // No guest flag, no expiry and no start date give 0, 0, the 1900 expiry and today's GDATE.
        QCOMPARE(f.rows(select, {"01.01.1900", "Без"}), QList<QStringList>({{"0", "0", "1", "1"}}));
        QCOMPARE(f.rows(select, {"01.01.1900", "Пустые"}), QList<QStringList>({{"0", "0", "1", "1"}}));
        QCOMPARE(f.rows(select, {"01.01.1900", "Не"}), QList<QStringList>({{"0", "0", "1", "1"}}));
        // Guest "1" sets both GUEST and the card's FLAG3. The expiry is stored as given, and GDATE
        // is not today because a start date was staged.
        QCOMPARE(f.rows(select, {"31.12.2030", "С"}), QList<QStringList>({{"1", "1", "1", "0"}}));
        // The staged start date 01.02.2020 is stored as GDATE on that one card.
        QCOMPARE(f.value("select count(*) from FB_KEY where GDATE = ?", {"01.02.2020"}), QStringLiteral("1"));
    }

    void balance_data()
    {
        // The cases say: whole numbers, zero, a comma fraction, an exponent, more than 32 bits and
        // surrounding blanks are stored. Negative values, letters, an empty cell and a full-stop
        // fraction are not.
        QTest::addColumn<QString>("balance");
        QTest::addColumn<bool>("written");
        QTest::newRow("whole") << "250" << true;
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("two decimals") << "250,00" << true;
        QTest::newRow("fraction") << "99,99" << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("negative fraction") << "-0,5" << false;
        QTest::newRow("beyond 32 bits") << "99999999999" << true;
        QTest::newRow("blanks around") << " 7 " << true;
        QTest::newRow("full stop is not the separator") << "12.5" << false;
    }
    void balance()
    {
        QFETCH(QString, balance);
        QFETCH(bool, written);
        ImportFixture &f = clean(2);
        auto staging = MakeStaging({Attribute::LastName, Attribute::Balance}, {{"Баланс", balance}});
        const ImportResult result = f.run(*staging);
        // A balance that is not stored raises no row error; the person is written without it.
        QCOMPARE(result.rowErrorCount(), 0);
        // The case column tells a NULL apart from a stored value.
        const QList<QStringList> stored =
            f.rows("select case when BALANCE is null then 0 else 1 end, BALANCE from FB_USR");
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0][0] == QLatin1String("1"), written);
        // A stored balance must read back exactly as the staged text, comma and blanks included.
        if (written)
            QCOMPARE(stored[0][1], balance);
    }

    void schemeErrors()
    {
        ImportFixture &f = clean(2);
        // Seven names, of which only "Общий" exists, so six are not found.
        const QString six = QStringLiteral("Нет1,Общий,Нет2,Нет3,Нет4,Нет5,Нет6");
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key, Attribute::Schemes},
                                   {{"Шесть", "Схем", "Нет ", "001-00001", six},
                                    {"Все", "Есть", "", "", "Общий,Склад,Офис"},
                                    {"Пробел", "", "", "", "Общий, Склад, Нет"},
                                    {"Запятая", "", "", "", "Общий,"}});
        // Expected FB_TDG rows: one for Шесть, three for Все, two for Пробел and one for Запятая,
        // so 1 + 3 + 2 + 1.
        const ImportResult result = f.run(*staging);
        // Three rows have unknown schemes. "Все" names only existing ones and gets no record, so
        // record 1 is Пробел and record 2 is Запятая.
        QCOMPARE(result.schemeErrorCount(), 3);
        const TypedRecords<RowOutcome> errors = schemeErrorRecords(result);
        // pName joins last, first and patronymic with one blank each. It keeps the staged trailing
        // blank of "Нет ".
        QCOMPARE(errors.text(0, "pName"), QStringLiteral("Шесть Схем Нет "));
        QCOMPARE(errors.text(0, "pKey"), QStringLiteral("001-00001"));
        // Each missing name is followed by a carriage return; the existing "Общий" is left out of
        // the list.
        QCOMPARE(errors.text(0, "pODO_name"), QStringLiteral("Нет1\rНет2\rНет3\rНет4\rНет5\rНет6\r"));
        // Every scheme not found has its own state line, six of them here.
        QCOMPARE(errors.text(0, "pODO_state"), QStringLiteral("Схема не добавлена\r").repeated(6));
        // Empty first name and patronymic still get their separating blanks: "Пробел" plus two
        // blanks.
        QCOMPARE(errors.text(1, "pName"), QStringLiteral("Пробел  "));
        // The reported name keeps the blank after the comma, while the existing names in the same
        // cell are still matched and assigned.
        QCOMPARE(errors.text(1, "pODO_name"), QStringLiteral(" Нет\r"));
        QCOMPARE(errors.text(1, "pODO_state"), QStringLiteral("Схема не добавлена\r"));
        // The empty piece after the trailing comma is reported as an empty name followed by a
        // carriage return.
        QCOMPARE(errors.text(2, "pODO_name"), QStringLiteral("\r"));
        // The schemes that exist are assigned all the same.
        QCOMPARE(f.count("FB_TDG"), 1 + 3 + 2 + 1);
    }

    // A scheme named twice on a row is assigned once, to a person the run adds as to one it finds.
    void schemeNamedTwice()
    {
        ImportFixture &f = clean(2);
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Key, Attribute::Schemes};
        // Найденный is stored first with Офис, so the next run finds him.
        f.run(*MakeStaging(columns, {{"Найденный", "Н", "001-00001", "Офис"}}));
        // Новый names Общий twice. Найденный names Склад twice, the second time after a blank.
        const ImportResult result = f.run(*MakeStaging(columns, {{"Новый", "Н", "001-00002", "Общий,Склад,Общий"},
                                                                 {"Найденный", "Н", "001-00001", "Склад, Склад"}}));
        QCOMPARE(result.rows[0].person, RowOutcome::Person::New);
        QCOMPARE(result.rows[1].person, RowOutcome::Person::Found);
        // Every person-scheme pair appears once. Найденный keeps Офис from the first run and gains
        // Склад once.
        QCOMPARE(f.rows("select u.LNAME, s.NAME, count(*) from FB_TDG t join FB_USR u on u.ID = t.USERID join FB_ODO s "
                        "on s.ID = t.TD group by u.LNAME, s.NAME order by u.LNAME, s.NAME"),
                 QList<QStringList>({{"Найденный", "Офис", "1"},
                                     {"Найденный", "Склад", "1"},
                                     {"Новый", "Общий", "1"},
                                     {"Новый", "Склад", "1"}}));
    }

    void keys_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("uid"); // empty: the key does not convert
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        // Each case gives the staged key and the expected UID, INHEX and ID. The rows agree with a
        // dashed key a-b having the value a × 65536 + b. For example, 12-345 gives 786432 + 345 =
        // 786777, hex C0159, UID "012-00345", and decimal 12345 is below 65536, giving
        // "000-12345".
        const struct
        {
            const char *name, *key, *uid, *hex, *dec;
        } cases[] = {
            {"dashed", "012-34567", "012-34567", "0000000C8707", "820999"},
            {"decimal", "820999", "012-34567", "0000000C8707", "820999"},
            {"unpadded", "12-345", "012-00345", "0000000C0159", "786777"},
            {"letters", "abc", "", "", ""},
            {"blanks only", "   ", "", "", ""},
            {"other separator left in", "12/345", "", "", ""},
            {"grouped digits", "820 999", "012-34567", "0000000C8707", "820999"},
            {"digits grouped by no-break space", "820\u00A0999", "012-34567", "0000000C8707", "820999"},
            {"dashed with trailing blank", "012-34567 ", "012-34567", "0000000C8707", "820999"},
            {"decimal with leading zeros", "0012345", "000-12345", "000000003039", "0012345"},
            {"second hyphen", "12-34-5", "", "", ""},
            {"letters in a dashed key", "12-3x5", "", "", ""},
            {"decimal fraction", "1,5", "", "", ""},
            {"exponent", "1e5", "", "", ""},
        };
        // Every case runs for both versions, named like "v1 dashed".
        for (int version : {1, 2})
            for (const auto &c : cases)
                QTest::addRow("v%d %s", version, c.name) << version << QString::fromUtf8(c.key) << c.uid << c.hex << c.dec;
    }
    void keys()
    {
        QFETCH(int, version);
        QFETCH(QString, key);
        QFETCH(QString, uid);
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        ImportFixture &f = clean(version);
        // The second row's key "1-1" always converts, so both people and one other card are
        // written whatever the first key. The first row is numbered 5.
        auto staging = MakeStaging(kPersonAttributes, {{"Ключ", "Проверка", "", key}, {"Следующий", "", "", "1-1"}}, 5);
        const ImportResult result = f.run(*staging);
        QCOMPARE(f.count("FB_USR"), 2);
        const QString firstOwner = QString::number(result.rows[0].personId);
        // In version 2 each stored card gets one notice.
        const int notices = version == 2 ? 1 : 0;
        if (uid.isEmpty()) {
            // An unconverted key gives one row error pointing at row 5, column D, with the staged
            // key quoted. The person is still written without a card, and only the second row's
            // 001-00001 is stored.
            QCOMPARE(result.rowErrorCount(), 1);
            const TypedRecords<RowOutcome> errors = rowErrorRecords(result);
            QCOMPARE(errors.text(0, "row"), QStringLiteral("5"));
            QCOMPARE(errors.text(0, "pName"), QStringLiteral("Ключ Проверка "));
            QCOMPARE(errors.text(0, "pKey"), key);
            QVERIFY2(errors.text(0, "reason").startsWith(QStringLiteral("Строка 5, столбец D (КЛЮЧ): «")),
                     qPrintable(errors.text(0, "reason")));
            QCOMPARE(result.rows[0].card, RowOutcome::Card::NotWritten);
            QCOMPARE(f.rows("select UID from FB_KEY"), QList<QStringList>({{"001-00001"}}));
            QCOMPARE(f.count("fb_upd"), notices);
            return;
        }
        QCOMPARE(result.rowErrorCount(), 0);
        // The converted card is stored under the first person, with the expected UID and INHEX.
        QCOMPARE(f.rows("select UID, INHEX, GUID from FB_KEY where GUID = ?", {firstOwner}),
                 QList<QStringList>({{uid, hex, firstOwner}}));
        if (version == 2) {
            // toLongLong drops leading zeros, so "0012345" is expected as ID 12345.
            const QString number = QString::number(dec.toLongLong());
            QCOMPARE(f.value("select ID from FB_KEY where GUID = ?", {firstOwner}), number);
            // Two notices, one per stored card, one of them for the first card's ID.
            QCOMPARE(f.count("fb_upd"), 2);
            QCOMPARE(f.value("select count(*) from fb_upd where id_upd = ? and type_upd = 3 and flag_upd = 1",
                             {number}),
                     QStringLiteral("1"));
        } else {
            QCOMPARE(f.count("fb_upd"), 0);
        }
    }

    void sameKeyTwice_data() { versions(); }
    void sameKeyTwice()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        auto staging =
            MakeStaging(kPersonAttributes, {{"Первый", "", "", "012-34567"}, {"Второй", "", "", "820999"}});
        const ImportResult result = f.run(*staging);
        // Both people are written, but the card is stored for the first only.
        QCOMPARE(result.totals.peopleNew, 2);
        QCOMPARE(f.rows("select UID, GUID from FB_KEY"),
                 QList<QStringList>({{"012-34567", QString::number(result.rows[0].personId)}}));
        // The card is the first person's: the second row gets none, and says whose it is.
        QCOMPARE(result.rows[1].card, RowOutcome::Card::NotWritten);
        QVERIFY2(result.rows[1].reasons.value(0).contains(QStringLiteral("Первый")), qPrintable(result.rows[1].reasons.value(0)));
        // One notice in version 2 and one history row, both for the single stored card.
        QCOMPARE(f.count("fb_upd"), version == 2 ? 1 : 0);
        QCOMPARE(f.count("FB_KEY_H"), 1);
    }

    // A card that an earlier row of the same sheet wrote for someone else: the row says whose,
    // by the name that row staged, and its person is written without the card.
    void cardOfEarlierRowsPerson_data() { versions(); }
    void cardOfEarlierRowsPerson()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        auto staging = MakeStaging(kPersonAttributes, {{"Первый", "Владелец", "", "001-00001"},
                                                      {"Второй", "Человек", "", "001-00001"}});
        const ImportResult result = f.run(*staging);
        QCOMPARE(result.totals.peopleNew, 2);
        QCOMPARE(result.rows[1].card, RowOutcome::Card::NotWritten);
        // The reason quotes the owner's last and first names as staged and the id the run gave
        // that person.
        const QString expected = QStringLiteral("карта принадлежит другому сотруднику: Первый Владелец (код %1)")
                                     .arg(result.rows[0].personId);
        QVERIFY2(result.rows[1].reasons.value(0).contains(expected), qPrintable(result.rows[1].reasons.value(0)));
        QCOMPARE(f.count("FB_KEY"), 1);
    }

    // A person who cannot be stored (a last name longer than its column) is reported and
    // skipped, and so is the card: a card is never stored without its owner.
    void cardOfPersonNotWritten_data() { versions(); }
    void cardOfPersonNotWritten()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // 150 characters, beyond the 100 that the expected reason names.
        const QString tooLong = QString(150, QChar(0x0416));
        auto staging = MakeStaging(kPersonAttributes, {{"Первый", "", "", "001-00001"},
                                                      {tooLong, "Длинный", "", "001-00002"},
                                                      {"Третий", "", "", "001-00003"}});
        const ImportResult result = f.run(*staging);
        // The first and third rows are written and the second is not.
        QCOMPARE(result.totals.peopleNew, 2);
        QCOMPARE(result.totals.peopleNotWritten, 1);
        QCOMPARE(result.rowErrorCount(), 1);
        const RowOutcome &failed = result.rows[1];
        // Without MakeStaging's third argument the first row is numbered 2, so the second staged
        // row is row 3.
        QCOMPARE(failed.row, 3);
        // name() keeps the separating blank of the empty patronymic at the end.
        QCOMPARE(failed.name(), tooLong + QStringLiteral(" Длинный "));
        QCOMPARE(failed.card, RowOutcome::Card::NotWritten);
        QVERIFY2(failed.reasons.value(0).contains(QStringLiteral("длиннее 100 символов")), qPrintable(failed.reasons.value(0)));
        // Only the cards of the two stored people, none without an owner, and one history row for
        // each.
        QCOMPARE(f.count("FB_KEY"), 2);
        QCOMPARE(f.value("select count(*) from FB_KEY where GUID = 0 or GUID is null"), QStringLiteral("0"));
        QCOMPARE(f.count("FB_KEY_H"), 2);
    }

    void apostrophes_data() { versions(); }
    void apostrophes()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // A scheme whose name holds an apostrophe, inserted with bound parameters and committed
        // before the run.
        f.db.execute("insert into FB_ODO (ID, NAME) values (?, ?)", {qint64(77), QStringLiteral("Д'Склад")});
        f.db.commit();
        // Apostrophes at the start, the end, inside and doubled, in every text column, the scheme
        // cell included.
        auto staging = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Position,
                                    Attribute::Department, Attribute::PersonnelNumber, Attribute::Property1, Attribute::Property2,
                                    Attribute::Property3, Attribute::Property4, Attribute::Balance, Attribute::Key, Attribute::Schemes},
                                   {{"О'Брайен", "Д'Арк", "'", "Мастер 'А'", "Цех '1'", "1'2", "a'", "'b", "c''",
                                     "'", "5", "001-00001", "Д'Склад, Нет'"}});
        const ImportResult result = f.run(*staging);
        QCOMPARE(result.rowErrorCount(), 0);
        QCOMPARE(f.value("select NAME from FB_DOL"), QStringLiteral("Мастер 'А'"));
        QCOMPARE(f.value("select NAME from FB_POD where ID <> 1001"), QStringLiteral("Цех '1'"));
        QCOMPARE(f.rows("select LNAME, FNAME, SNAME, TABNUM, DOP1, DOP2, DOP3, DOP4 from FB_USR"),
                 QList<QStringList>({{"О'Брайен", "Д'Арк", "'", "1'2", "a'", "'b", "c''", "'"}}));
        // "Д'Склад" matches the scheme inserted with ID 77.
        QCOMPARE(f.value("select TD from FB_TDG"), QStringLiteral("77"));
        // The missing name keeps its leading blank and its apostrophe.
        QCOMPARE(result.rows[0].schemesNotFound.list(), QStringList({" Нет'"}));
        // A second run finds the person by names with apostrophes.
        f.run(*staging);
        // Still one person after the second run.
        QCOMPARE(f.count("FB_USR"), 1);
        // The FB_TDG rows go first, then the scheme this slot added, so FB_ODO again holds only
        // the schemes it had before.
        f.db.execute("delete from FB_TDG");
        f.db.execute("delete from FB_ODO where ID = ?", {qint64(77)});
        f.db.commit();
    }

    // A card gets a history row when it has none for its owner: known by UID in version 1, by
    // ID (or UID when the card has no ID) in version 2; a NULL ATT or ID never makes it look new.
    void historyForms_data() { versions(); }
    void historyForms()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // One person with one card; the first run writes its history row.
        auto staging = MakeStaging(kPersonAttributes, {{"Иванов", "Иван", "", "012-34567"}});
        const ImportResult first = f.run(*staging);
        const QString owner = QString::number(first.rows[0].personId);
        // History is emptied, then one row for the same card and owner is inserted with ATT left
        // NULL.
        f.db.execute("delete from FB_KEY_H");
        // A history row of the same card and owner without ATT.
        if (version == 2)
            f.db.execute("insert into FB_KEY_H (UID, USR, ID) values (?, ?, ?)", {"другой", owner, qint64(820999)});
        else
            f.db.execute("insert into FB_KEY_H (UID, USR) values (?, ?)", {"012-34567", owner});
        f.db.commit();
        f.run(*staging);
        // The row without ATT counts as existing, so two runs add nothing.
        QCOMPARE(f.count("FB_KEY_H"), 1);
        f.run(*staging);
        QCOMPARE(f.count("FB_KEY_H"), 1);
        // Once that row is deleted, the next run writes one history row for the card.
        f.db.execute("delete from FB_KEY_H where ATT is null");
        f.db.commit();
        f.run(*staging);
        QCOMPARE(f.count("FB_KEY_H"), 1);
        if (version == 2) {
            // A card without ID or start date: one history row, however often the run is repeated.
            f.db.execute("insert into FB_KEY (UID, GUID) values (?, ?)", {"077-00001", owner});
            f.db.commit();
            f.run(*staging);
            f.run(*staging);
            // Two runs, and still one history row for that UID: it is found by UID because the
            // card has no ID.
            QCOMPARE(f.value("select count(*) from FB_KEY_H where UID = ?", {"077-00001"}), QStringLiteral("1"));
            // The extra card and its history are removed, so the final count sees only the first
            // card.
            f.db.execute("delete from FB_KEY where UID = ?", {"077-00001"});
            f.db.execute("delete from FB_KEY_H where UID = ?", {"077-00001"});
            f.db.commit();
        }
        // A card whose owner is no person gets no history row.
        f.db.execute("insert into FB_KEY (UID, GUID) values (?, ?)", {"099-00001", qint64(0)});
        f.db.commit();
        f.run(*staging);
        QCOMPARE(f.count("FB_KEY_H"), 1);
    }

    void countsAreDatabaseTotals()
    {
        ImportFixture &f = clean(1);
        // Two people, two positions, two departments and two cards.
        auto before = MakeStaging({Attribute::LastName, Attribute::Position, Attribute::Department, Attribute::Key},
                                  {{"А", "Д1", "П1", "1-1"}, {"Б", "Д2", "П2", "1-2"}});
        f.run(*before);
        // A row already stored: the totals are the database's, not the sheet's.
        auto again = MakeStaging({Attribute::LastName, Attribute::Key}, {{"А", "1-1"}});
        const ImportResult result = f.run(*again);
        QCOMPARE(result.totals.peopleFound, 1);
        // The departments with the root one.
        QCOMPARE(QList<qint64>({result.dbDepartments, result.dbPositions, result.dbPeople, result.dbCards}),
                 QList<qint64>({3, 2, 2, 2}));
    }

    void progress()
    {
        ImportFixture &f = clean(2);
        // Four rows, two of them without a key.
        auto staging = MakeStaging({Attribute::LastName, Attribute::Position, Attribute::Key},
                                   {{"А", "Д1", "1-1"}, {"Б", "Д2", ""}, {"В", "Д3", "1-3"}, {"Г", "Д4", ""}});
        RecordingHooks hooks;
        f.run(*staging, {}, &hooks);
        // The check and position phases report after each row: 100 / 4 = 25 per row, from 0 to
        // 100.
        QCOMPARE(hooks.percents.value("Проверка данных"), QList<double>({0, 25, 50, 75, 100}));
        QCOMPARE(hooks.percents.value("Загрузка должностей"), QList<double>({0, 25, 50, 75, 100}));
        // No department column, so that phase reports only its start.
        QCOMPARE(hooks.percents.value("Загрузка подразделений"), QList<double>({0}));
        // The four rows travel in one block.
        QCOMPARE(hooks.percents.value("Загрузка сотрудников"), QList<double>({0, 100}));
        // The keys phase also goes straight from 0 to 100, although two rows have no key.
        QCOMPARE(hooks.percents.value("Загрузка ключей"), QList<double>({0, 100}));
    }

    // The purge runs only when the checked rows write at least one person and no fewer than half
    // of the sheet's non-blank rows; otherwise nothing is deleted or written, and the refusal
    // gives both numbers. Surnames the database cannot hold: too long (LNAME holds 100) or with a
    // control character.
    void purgeRules_data()
    {
        // Each case gives the new sheet's rows and the expected part of the refusal, run against
        // two stored people.
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("refusal"); // empty: the purge runs
        // 101 characters, one more than LNAME holds.
        const QString tooLong(101, QChar(u'Ж'));
        // Both rows lack a surname, so 0 people of 2 non-blank rows.
        QTest::newRow("surnames empty") << QList<QStringList>{{"", "Иван", "", "1-1"}, {"", "Пётр", "", "1-2"}}
                                        << "сотрудников: 0 из 2 непустых строк";
        // One surname is too long and one holds U+0001, so again 0 of 2.
        QTest::newRow("no surname the database can hold")
            << QList<QStringList>{{tooLong, "Иван", "", ""}, {QStringLiteral("Ива\u0001нов"), "Иван", "", ""}}
            << "сотрудников: 0 из 2 непустых строк";
        // The fourth row is blank and not counted, so the base is 3. One writable person is fewer
        // than half of 3, which is 1.5.
        QTest::newRow("fewer than half")
            << QList<QStringList>{{"Новый", "", "", ""}, {tooLong, "", "", ""}, {tooLong + "А", "", "", ""}, {"", "", "", ""}}
            << "сотрудников: 1 из 3 непустых строк";
        // One of two is exactly half, which is enough for the purge to run.
        QTest::newRow("half") << QList<QStringList>{{"Новый", "", "", ""}, {tooLong, "", "", ""}} << QString();
    }
    void purgeRules()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, refusal);
        ImportFixture &f = clean(2);
        // Baseline: two people with cards, two positions and one shared department.
        auto old = MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Position, Attribute::Department},
                               {{"Старый", "", "", "7-7", "Должность", "Отдел"},
                                {"Прежний", "", "", "7-8", "Должность 2", "Отдел"}});
        f.run(*old);
        const QMap<QString, int> before = f.counts();
        auto staging = MakeStaging(kPersonAttributes, rows);
        RecordingHooks hooks;
        ImportOptions purge;
        purge.purge = true;
        if (refusal.isEmpty()) {
            const ImportResult result = f.run(*staging, purge, &hooks);
            // deleted counts what stood before: 2 people, 2 cards, 1 department with the root not
            // counted, and 2 positions.
            QVERIFY(result.purged);
            // What was there before the purge: two people with their cards, one department, two positions.
            QCOMPARE(QList<qint64>({result.deleted.people, result.deleted.cards, result.deleted.departments,
                                    result.deleted.positions}),
                     QList<qint64>({2, 2, 1, 2}));
            // Only the new person remains.
            QCOMPARE(f.rows("select LNAME from FB_USR"), QList<QStringList>({{"Новый"}}));
            return;
        }
        try {
            f.run(*staging, purge, &hooks);
            QFAIL("the purge ran");
        } catch (const RunFailure &failure) {
            // Refused kind. The message begins with the cancellation, includes the counts and ends
            // by saying nothing was written.
            QCOMPARE(failure.kind(), RunFailureKind::Refused);
            QVERIFY2(failure.message().startsWith(QStringLiteral("Удаление старых данных отменено")),
                     qPrintable(failure.message()));
            QVERIFY2(failure.message().contains(refusal), qPrintable(failure.message()));
            QVERIFY2(failure.message().endsWith(QStringLiteral("в базу ничего не записано.")), qPrintable(failure.message()));
        }
        // A refused purge leaves every table count as it was.
        QCOMPARE(f.counts(), before);
        // Without the purge the same rows run, writing what they can.
        const ImportResult plain = f.run(*staging);
        // The same rows run without the purge write what they can and report no purge.
        QVERIFY(!plain.purged);
    }

    // Rows that pass every check but that the database refuses (here a trigger of the
    // installation): the purge would have emptied the database for nobody, so the run is undone.
    void purgeThatWritesNobodyIsUndone()
    {
        ImportFixture &f = clean(2);
        auto old = MakeStaging(kPersonAttributes, {{"Старый", "Сотрудник", "", "7-7"}});
        f.run(*old);
        f.db.disconnect();
        // The trigger refuses any surname starting with "Отказ".
        f.server.runScript(QStringLiteral("set term ^ ;\ncreate exception NO_NEW_PEOPLE 'person refused'^\n"
                                          "create trigger REFUSE_PERSON for FB_USR before insert as begin "
                                          "if (new.LNAME starting with 'Отказ') then exception NO_NEW_PEOPLE; end^\n"
                                          "commit^\n"));
        f.db.connect(f.server.path(), f.server.settings());
        const QMap<QString, int> before = f.counts();
        // Both rows pass the checks, so the purge rule lets the run start; only the database
        // refuses them.
        auto staging = MakeStaging(kPersonAttributes, {{"Отказ1", "", "", "1-1"}, {"Отказ2", "", "", ""}});
        ImportOptions purge;
        purge.purge = true;
        try {
            f.run(*staging, purge);
            QFAIL("the run kept the purge");
        } catch (const RunFailure &failure) {
            // NothingWritten rather than Refused, because the run had begun.
            QCOMPARE(failure.kind(), RunFailureKind::NothingWritten);
            QVERIFY2(failure.message().contains(QStringLiteral("не записан ни один сотрудник")), qPrintable(failure.message()));
            QVERIFY2(failure.message().endsWith(QStringLiteral("в базу ничего не записано.")), qPrintable(failure.message()));
        }
        // Counts as before and Старый still there, so the purge deletes were undone with the rest.
        QCOMPARE(f.counts(), before);
        QCOMPARE(f.rows("select LNAME from FB_USR"), QList<QStringList>({{"Старый"}}));
        // The trigger is dropped before its exception, with the connection closed as when they
        // were created.
        f.db.disconnect();
        f.server.runScript(QStringLiteral("drop trigger REFUSE_PERSON;\ndrop exception NO_NEW_PEOPLE;\ncommit;\n"));
        f.db.connect(f.server.path(), f.server.settings());
    }

    // A sheet with no row to load is refused before the run connects, purge or not.
    void nothingToLoad_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("purge");
        // Empty and all-blank sheets, with and without the purge.
        QTest::newRow("no rows") << QList<QStringList>() << false;
        QTest::newRow("blank rows") << QList<QStringList>{{"", "", "", ""}, {"", "", "", ""}} << false;
        QTest::newRow("no rows, purge") << QList<QStringList>() << true;
    }
    void nothingToLoad()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, purge);
        ImportFixture &f = clean(2);
        auto old = MakeStaging(kPersonAttributes, {{"Старый", "Сотрудник", "", "7-7"}});
        f.run(*old);
        const QMap<QString, int> before = f.counts();
        auto staging = MakeStaging(kPersonAttributes, rows);
        RecordingHooks hooks;
        ImportOptions options;
        options.purge = purge;
        try {
            f.run(*staging, options, &hooks);
            QFAIL("the run started");
        } catch (const RunFailure &failure) {
            QCOMPARE(failure.kind(), RunFailureKind::Refused);
            // The exact message, the same with or without the purge.
            QCOMPARE(failure.message(), QStringLiteral("в листе нет строк для загрузки; в базу ничего не записано."));
        }
        // No status, so the refusal came before the first phase.
        QVERIFY(hooks.statuses.isEmpty());
        QCOMPARE(f.counts(), before);
    }

    // Long names stay whole; a name an earlier version stored cut to 50 characters is the match
    // of the one longer name of the sheet that begins with it, never of two.
    void longNames_data()
    {
        QTest::addColumn<QString>("stored"); // a department stored before the run; empty: none
        QTest::addColumn<QStringList>("departments"); // of the sheet's rows
        QTest::addColumn<QStringList>("expected");    // FB_POD's names after the run, the root aside
        QTest::addColumn<QString>("reason");          // part of the first row's reason; empty: none
        const QString common = QStringLiteral("Управление материально-технического обеспечения и ") // 50 characters
            + QStringLiteral("капитального строительства");
        // other shares the first 50 characters of common and differs after them.
        const QString other = common.left(50) + QStringLiteral("складского хозяйства и логистики");
        // The form an earlier version stored: common cut to 50 characters.
        const QString cut = common.left(50);
        // Nothing stored, so both long names are stored whole.
        QTest::newRow("two long names apart") << QString() << QStringList{common, other} << QStringList{common, other}
                                              << QString();
        // Both rows name common, which begins with the stored cut name. No new department is
        // added, and the row gets a note.
        QTest::newRow("cut name matched") << cut << QStringList{common, common} << QStringList{cut}
                                          << "в базе это название хранится обрезанным до 50 символов";
        // Two different long names begin with the cut one. Neither takes it; both are stored
        // whole, with a note.
        QTest::newRow("cut name of two names")
            << cut << QStringList{common, other} << QStringList{cut, common, other}
            << "в базе есть название, обрезанное до 50 символов";
    }
    void longNames()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, departments);
        QFETCH(QStringList, expected);
        QFETCH(QString, reason);
        // Guards the data: the first department must be longer than 50 characters.
        QCOMPARE(departments.first().size() > 50, true);
        ImportFixture &f = clean(2);
        if (!stored.isEmpty()) {
            // The cut name stored under the root with ID 5, committed before the run.
            f.db.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (5, 1001, ?)"), {stored});
            f.db.commit();
        }
        QList<QStringList> rows;
        // One person per department cell, named Сотрудник0, Сотрудник1 and so on.
        for (int i = 0; i < departments.size(); ++i)
            rows << QStringList{QStringLiteral("Сотрудник%1").arg(i), departments.at(i)};
        auto staging = MakeStaging({Attribute::LastName, Attribute::Department}, rows);
        const ImportResult result = f.run(*staging);
        QList<QStringList> names;
        for (const QString &name : expected)
            names << QStringList{name};
        // The expected names are sorted so they can be compared with the query's order by NAME.
        std::sort(names.begin(), names.end());
        QCOMPARE(f.rows("select NAME from FB_POD where ID <> 1001 order by NAME"), names);
        // Each person in the department the sheet names, or in the cut one standing for it.
        for (int i = 0; i < departments.size(); ++i) {
            const QString department = f.value(
                "select p.NAME from FB_USR u join FB_POD p on p.ID = u.PODR where u.LNAME = ?",
                {QStringLiteral("Сотрудник%1").arg(i)});
            // expected.size() is 1 only in the matched case, where each person sits in the stored
            // cut department.
            QCOMPARE(department, expected.size() == 1 ? stored : departments.at(i));
        }
        // Nothing is left out either way: the cut name is a remark on the row, not a reason.
        const QString reasons = result.rows.front().reasons.join('\n');
        // The cut name never makes a reason, so nothing is left out.
        QVERIFY2(reasons.isEmpty(), qPrintable(reasons));
        // When a note is expected, it must carry the reason text and the stored name in «».
        const QString notes = result.rows.front().notes.join('\n');
        if (reason.isEmpty())
            QVERIFY2(notes.isEmpty(), qPrintable(notes));
        else
            QVERIFY2(notes.contains(reason) && notes.contains(QStringLiteral("«%1»").arg(stored)), qPrintable(notes));
        // A second run finds what the first wrote: nothing new.
        const QMap<QString, int> before = f.counts();
        // A second run finds everything the first wrote and changes no count.
        f.run(*staging);
        QCOMPARE(f.counts(), before);
    }

    // Control characters and characters outside Windows-1251 are never stored: reported with
    // the character's code, the value left out (the person, for a name).
    void unstorableCharacters_data()
    {
        // Each case puts a value into one column; problem is part of the expected reason, empty
        // for none.
        QTest::addColumn<Attribute>("attribute");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("person"); // the person is written
        QTest::addRow("surname with U+0001") << Attribute::LastName << QStringLiteral("Ива\u0001нов")
                                             << "управляющий символ U+0001 нельзя сохранить" << false;
        QTest::addRow("surname with NUL") << Attribute::LastName << QStringLiteral("Ива") + QChar(0) + QStringLiteral("нов")
                                          << "управляющий символ U+0000 нельзя сохранить" << false;
        QTest::addRow("position with U+0007") << Attribute::Position << QStringLiteral("Инже\u0007нер")
                                              << "управляющий символ U+0007 нельзя сохранить" << true;
        QTest::addRow("property with DEL") << Attribute::Property1 << QStringLiteral("Смена\u007FА")
                                           << "управляющий символ U+007F нельзя сохранить" << true;
        // The comment above places this character outside Windows-1251; the reason quotes it along
        // with its code.
        QTest::addRow("patronymic with an emoji") << Attribute::Patronymic << QStringLiteral("Иван\U0001F600ович")
                                                  << "символ «\U0001F600» (U+1F600) нельзя сохранить" << false;
        // Tab, line feed and carriage return are accepted and stored as they are.
        QTest::addRow("tab, line feed and carriage return") << Attribute::Property1 << QStringLiteral("a\tb\nc\rd")
                                                            << QString() << true;
    }
    void unstorableCharacters()
    {
        QFETCH(Attribute, attribute);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        QFETCH(bool, person);
        ImportFixture &f = clean(2);
        // Five columns with ordinary values; the cell of the attribute under test is replaced
        // next.
        QList<Attribute> attributes{Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Position,
                                    Attribute::Property1};
        QStringList row{"Иванов", "Иван", "Иванович", "Инженер", "Смена"};
        row[attributes.indexOf(attribute)] = value;
        auto staging = MakeStaging(attributes, {row});
        const ImportResult result = f.run(*staging);
        const RowOutcome &outcome = result.rows.front();
        // A bad surname or patronymic leaves the person out. A bad position or property leaves out
        // only that value.
        QCOMPARE(outcome.person, person ? RowOutcome::Person::New : RowOutcome::Person::NotWritten);
        if (problem.isEmpty()) {
            QVERIFY2(outcome.reasons.isEmpty(), qPrintable(outcome.reasons.join('\n')));
            QCOMPARE(f.value("select DOP1 from FB_USR"), value);
            return;
        }
        // Exactly one reason, which carries the expected problem.
        QCOMPARE(outcome.reasons.size(), 1);
        QVERIFY2(outcome.reasons.first().contains(problem), qPrintable(outcome.reasons.first()));
        // The value as quoted in the reason holds no control character.
        for (const QChar c : outcome.reasons.first())
            QVERIFY2(c.unicode() >= 0x20 || c == QLatin1Char('\n'), qPrintable(outcome.reasons.first()));
        // The person exists only when the bad value was not a name.
        QCOMPARE(f.count("FB_USR"), person ? 1 : 0);
        // A bad position creates no FB_DOL row.
        QCOMPARE(f.count("FB_DOL"), attribute == Attribute::Position ? 0 : 1);
        // The person without the value: no position, or no property.
        if (attribute == Attribute::Position)
            QCOMPARE(f.rows("select DOLZ, DOP1 from FB_USR"), QList<QStringList>({{"", "Смена"}}));
        // Without the property, the position is linked and DOP1 is empty.
        if (attribute == Attribute::Property1)
            QCOMPARE(f.rows("select (select NAME from FB_DOL where ID = u.DOLZ), DOP1 from FB_USR u"),
                     QList<QStringList>({{"Инженер", ""}}));
    }

    // A stop asked in any phase, the card history included, undoes the run; asked once the commit
    // has begun, it stops nothing.
    void stopUpToTheCommit_data()
    {
        QTest::addColumn<QString>("phase"); // the stop is asked once the run reports it; empty: at the commit
        // One case per phase status, plus one for the commit.
        for (const char *phase : {"Проверка данных", "Загрузка должностей", "Загрузка подразделений",
                                  "Загрузка сотрудников", "Загрузка ключей"})
            QTest::newRow(phase) << QString::fromUtf8(phase);
        QTest::newRow("once the commit has begun") << QString();
    }
    void stopUpToTheCommit()
    {
        QFETCH(QString, phase);
        // isCancelled is true from the moment the chosen phase has been reported. In the commit
        // case it becomes true only after beginCommit has been called.
        struct StopAt : RecordingHooks
        {
            QString phase;
            bool committing = false;
            bool isCancelled() const override { return phase.isEmpty() ? committing : statuses.contains(phase); }
            // go is computed before committing is set. In the commit case isCancelled is still
            // false, so the commit proceeds; later calls return true but do not stop it. In a
            // phase case beginCommit is never reached, as the check on committing confirms.
            bool beginCommit() override
            {
                const bool go = !isCancelled();
                committing = true;
                return go;
            }
        } hooks;
        hooks.phase = phase;
        ImportFixture &f = clean(2);
        // Baseline that the purge would delete.
        auto old = MakeStaging(kPersonAttributes, {{"Старый", "", "", "7-7"}});
        f.run(*old);
        const QMap<QString, int> before = f.counts();
        // Two rows, one with a position and a department, so every phase has work.
        auto staging = MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Position, Attribute::Department},
                                   {{"Новый", "", "", "1-1", "Должность", "Отдел"}, {"Другой", "", "", "1-2", "", ""}});
        ImportOptions purge;
        purge.purge = true;
        if (phase.isEmpty()) {
            // Stopped only after the commit began: both people are written.
            const ImportResult result = f.run(*staging, purge, &hooks);
            QCOMPARE(result.totals.peopleNew, 2);
            QVERIFY(hooks.committing);
            QCOMPARE(f.rows("select LNAME from FB_USR order by LNAME"), QList<QStringList>({{"Другой"}, {"Новый"}}));
            return;
        }
        try {
            f.run(*staging, purge, &hooks);
            QFAIL("the run went on");
        } catch (const RunFailure &failure) {
            // Stopped in a phase, the failure reports an interruption.
            QVERIFY(failure.wasInterrupted());
        }
        // The last status is the chosen phase, so the run stopped within it.
        QCOMPARE(hooks.statuses.last(), phase);
        QVERIFY(!hooks.committing);
        // Counts as before, so the purge was undone as well.
        QCOMPARE(f.counts(), before);
    }

    // Stopping leaves the database as it was before the run, the purge included.
    void cancelWritesNothing()
    {
        ImportFixture &f = clean(2);
        auto old = MakeStaging(kPersonAttributes, {{"Старый", "", "", "7-7"}});
        f.run(*old);
        const QMap<QString, int> before = f.counts();
        QList<QStringList> rows;
        // Forty rows, each with its own key "1-1" to "1-40".
        for (int i = 0; i < 40; ++i)
            rows << QStringList{QStringLiteral("Ф%1").arg(i), "", "", QStringLiteral("1-%1").arg(i + 1)};
        auto staging = MakeStaging(kPersonAttributes, rows);
        RecordingHooks hooks;
        // A member of the recording hooks set to 2; the run is expected to stop during the people
        // phase.
        hooks.cancelAfterPersons = 2;
        ImportOptions options;
        options.purge = true;
        try {
            f.run(*staging, options, &hooks);
            QFAIL("the run went on");
        } catch (const RunFailure &failure) {
            QVERIFY(failure.wasInterrupted());
            // Interrupted with NothingWritten and this exact message.
            QCOMPARE(failure.kind(), RunFailureKind::NothingWritten);
            QCOMPARE(failure.message(), QStringLiteral("Загрузка прервана: в базу ничего не записано."));
        }
        // The last status reported is the people phase.
        QCOMPARE(hooks.statuses.last(), QStringLiteral("Загрузка сотрудников"));
        QCOMPARE(f.counts(), before);
        // The old person remains, so the purge was undone.
        QCOMPARE(f.rows("select LNAME from FB_USR"), QList<QStringList>({{"Старый"}}));
    }

    // Blank rows are skipped without a word; a row without a surname is reported and skipped,
    // card included.
    void rowsWithoutSurname()
    {
        ImportFixture &f = clean(2);
        // Rows: no surname but a patronymic, key and scheme; a first name only; a surname of two
        // blanks; all cells empty.
        auto staging = MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Schemes},
                                   {{"", "", "Отчество", "1-1", "Общий"},
                                    {"", "Имя", "", "", ""},
                                    {"  ", "", "", "", ""},
                                    {"", "", "", "", ""}});
        const ImportResult result = f.run(*staging);
        // Three are reported. The cell of two blanks makes its row non-blank but gives no surname;
        // only the all-empty row counts as blank.
        QCOMPARE(result.totals.peopleNotWritten, 3);
        QCOMPARE(result.totals.blankRows, 1);
        QCOMPARE(result.totals.peopleNew, 0);
        // The first row's key gets no card because its person is not written.
        QCOMPARE(result.rows[0].card, RowOutcome::Card::NotWritten);
        QVERIFY2(result.rows[1].reasons.value(0).contains(QStringLiteral("нет фамилии")),
                 qPrintable(result.rows[1].reasons.value(0)));
        // Nothing reaches the person, card or scheme tables.
        QCOMPARE(f.count("FB_USR"), 0);
        QCOMPARE(f.count("FB_KEY"), 0);
        QCOMPARE(f.count("FB_TDG"), 0);
    }

    // A card the database refuses (here a trigger of the installation) never leaves a new person
    // behind without it: the row is written as one whose key is no card, and a re-run adds nobody.
    void refusedCardConverges()
    {
        ImportFixture &f = clean(2);
        // Lives to the end of the slot; its destructor drops the trigger and exception again.
        const RefusedCard refused(f, QStringLiteral("099-00099"));
        // "99-99" converts to "099-00099", the UID the trigger refuses.
        auto staging = MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Schemes},
                                   {{"Отказ", "Карты", "", "99-99", "Общий"}, {"Другой", "", "", "1-1", "Общий"}});
        const ImportResult first = f.run(*staging);
        // Both people are new, the owner of the refused card included.
        QCOMPARE(first.totals.peopleNew, 2);
        QCOMPARE(first.rows[0].card, RowOutcome::Card::NotWritten);
        // The reason carries the exception's message text.
        QVERIFY2(first.rows[0].reasons.join(' ').contains(QStringLiteral("card refused")),
                 qPrintable(first.rows[0].reasons.join(' ')));
        QCOMPARE(first.rows[1].card, RowOutcome::Card::New);
        const QMap<QString, int> after = f.counts();
        const ImportResult second = f.run(*staging);
        QCOMPARE(second.totals.peopleNew, 0);
        QCOMPARE(second.totals.peopleFound, 2);
        // Only fb_upd may grow on the second run, through repeated notices. Its expected value is
        // taken from the live count; every other count must be unchanged.
        QMap<QString, int> expected = after;
        expected["fb_upd"] = f.count("fb_upd");
        QCOMPARE(f.counts(), expected);
        // One scheme row per person, not repeated by the second run.
        QCOMPARE(f.count("FB_TDG"), 2);
    }

    // Blocks are planned ahead of the server. When it refuses one, those planned behind it were
    // planned on people it was to add: they are planned again on what the database got instead.
    void refusedBlockReplansTheBlocksBehind()
    {
        ImportFixture &f = clean(2);
        const RefusedCard refused(f, QStringLiteral("099-00099"));
        // kMaxRows rows per block, so 3n rows make three full blocks.
        const int n = RowBlockWriter::kMaxRows; // rows a block
        QList<QStringList> rows;
        // Every row has its own key "1-i" and no scheme.
        for (int i = 1; i <= 3 * n; ++i)
            rows << QStringList{QStringLiteral("Сотрудник%1").arg(i), "Имя", "", QStringLiteral("1-%1").arg(i), ""};
        // Index 2 in the first block adds Повтор with card 5-5.
        rows[2] = QStringList{"Повтор", "Первый", "", "5-5", ""}; // first block: added...
        // Index 4, in the same block, carries the refused key.
        rows[4][3] = "99-99";                                     // ...in a block the database refuses
        // In the second block Повтор has no key, so he is found by name: he must match the person
        // the database holds after the first block was redone.
        rows[n + 2] = QStringList{"Повтор", "Первый", "", "", "Общий"};      // second block: found, given a scheme
        // In the third block, card 5-5 finds Повтор; his scheme Общий repeats the second block's.
        rows[2 * n + 4] = QStringList{"Повтор", "Первый", "", "5-5", "Общий"}; // third: found by the card
        const ImportResult result =
            f.run(*MakeStaging(kPersonAttributes + QList<Attribute>{Attribute::Schemes}, rows));
        // Every row but the two found ones adds a person, 3n − 2, the row with the refused card
        // included.
        QCOMPARE(result.totals.peopleNew, 3 * n - 2);
        QCOMPARE(result.totals.peopleFound, 2);
        QCOMPARE(result.rows[4].card, RowOutcome::Card::NotWritten);
        // Both later rows point at the person index 2 added.
        for (const int found : {n + 2, 2 * n + 4}) {
            QCOMPARE(result.rows[size_t(found)].person, RowOutcome::Person::Found);
            QCOMPARE(result.rows[size_t(found)].personId, result.rows[2].personId);
        }
        // One Повтор, one FB_TDG row for him because Общий was named twice, and no scheme row
        // pointing at a missing person.
        QCOMPARE(f.value("select count(*) from FB_USR where LNAME = 'Повтор'"), QStringLiteral("1"));
        QCOMPARE(f.value("select count(*) from FB_TDG t join FB_USR u on u.ID = t.USERID where u.LNAME = 'Повтор'"),
                 QStringLiteral("1"));
        QCOMPARE(f.value("select count(*) from FB_TDG t where not exists (select 1 from FB_USR u where u.ID = t.USERID)"),
                 QStringLiteral("0"));
        // 3n rows minus the row without a key, the refused card and the card 5-5 already stored
        // give 3n − 3.
        QCOMPARE(f.count("FB_KEY"), 3 * n - 3);
    }

    // New people who fill different optional columns still travel together: a column left empty
    // is written NULL, as leaving it out writes it, unless the column has a default, which it
    // then takes.
    void sparseColumnsShareBlocks()
    {
        ImportFixture &f = clean(2);
        f.db.disconnect();
        // DOP3 gets a default for this slot only; it is dropped at the end.
        f.server.runScript(QStringLiteral("alter table FB_USR alter DOP3 set default 'нет';\ncommit;\n"));
        f.db.connect(f.server.path(), f.server.settings());
        const QList<Attribute> columns{Attribute::LastName, Attribute::PersonnelNumber, Attribute::Property1,
                                       Attribute::Property3, Attribute::Key};
        // Two full blocks of new people.
        const int n = 2 * RowBlockWriter::kMaxRows;
        QList<QStringList> sparse, full;
        for (int i = 0; i < n; ++i) {
            // Zero-padded to two digits, so Ф02 sorts before Ф10 in order by LNAME.
            const QString name = QStringLiteral("Ф%1").arg(i, 2, 10, QLatin1Char('0'));
            const QStringList all{name, QStringLiteral("Т%1").arg(i), QStringLiteral("с%1").arg(i), "да",
                                  QStringLiteral("1-%1").arg(i + 1)};
            QStringList some = all;
            // Odd rows lose the personnel number and rows not divisible by 3 lose DOP1, so a block
            // mixes several patterns of empty columns.
            if (i % 2)
                some[1].clear();
            if (i % 3)
                some[2].clear();
            sparse << some;
            full << all;
        }
        // A process-wide count. The difference around a run gives the statements of that run.
        const quint64 beforeFull = Database::statementsExecuted();
        f.run(*MakeStaging(columns, full));
        const quint64 fullStatements = Database::statementsExecuted() - beforeFull;
        // Emptied between the runs so the sparse run adds new people again instead of finding
        // them.
        f.empty();
        const quint64 beforeSparse = Database::statementsExecuted();
        f.run(*MakeStaging(columns, sparse));
        // The same number of statements shows that rows with different empty columns did not split
        // the blocks.
        QCOMPARE(Database::statementsExecuted() - beforeSparse, fullStatements);
        QList<QStringList> expected;
        for (const QStringList &row : sparse)
            expected << QStringList{row[0], row[1], row[2], row[3]};
        QCOMPARE(f.rows("select trim(LNAME), TABNUM, DOP1, DOP3 from FB_USR order by LNAME"), expected);
        // The column with a default takes it where the row gives nothing.
        f.empty();
        // А leaves DOP3 empty and takes the default "нет"; Б gives "да".
        f.run(*MakeStaging(columns, {{"А", "", "", "", "1-1"}, {"Б", "", "", "да", "1-2"}}));
        QCOMPARE(f.rows("select trim(LNAME), TABNUM, DOP1, DOP3 from FB_USR order by LNAME"),
                 QList<QStringList>({{"А", "", "", "нет"}, {"Б", "", "", "да"}}));
        f.db.disconnect();
        // The default is removed so later slots see the table as before.
        f.server.runScript(QStringLiteral("alter table FB_USR alter DOP3 drop default;\ncommit;\n"));
        f.db.connect(f.server.path(), f.server.settings());
    }

    // A full-name column gives the parts that have no column of their own; with a purge too.
    void fullNameColumn()
    {
        ImportFixture &f = clean(2);
        // A full-name column beside its own patronymic column and a key.
        auto staging = MakeStaging({Attribute::FullName, Attribute::Patronymic, Attribute::Key},
                                   {{"Иванов Иван Иванович", "", "001-00001"},
                                    {"Петрова-Водкина Анна Сергеевна", "Отчество из столбца", "001-00002"},
                                    {"Сидоров", "", ""}});
        // With a purge too, the full name must yield a surname for the purge's count.
        ImportOptions purge;
        purge.purge = true;
        const ImportResult result = f.run(*staging, purge);
        QCOMPARE(result.totals.peopleNew, 3);
        // Иванов's patronymic column is present but empty, so the third word is not used. The
        // hyphenated surname stays one part, and a single word gives only the surname.
        QCOMPARE(f.rows("select LNAME, FNAME, SNAME from FB_USR order by LNAME"),
                 QList<QStringList>({{"Иванов", "Иван", ""},
                                     {"Петрова-Водкина", "Анна", "Отчество из столбца"},
                                     {"Сидоров", "", ""}}));
        // A second run finds them all by name or card.
        QCOMPARE(f.run(*staging).totals.peopleFound, 3);
        // The outcomes name their rows by the parts as staged, read from the sheet the result
        // keeps: the sheet the run was given may go.
        staging.reset();
        // After staging.reset() the outcome still reads its texts from the sheet the result keeps.
        const StagedTexts second = result.rows[1].texts();
        QCOMPARE(QStringList({second.lastName, second.firstName, second.patronymic, second.key}),
                 QStringList({"Петрова-Водкина", "Анна", "Отчество из столбца", "001-00002"}));
        // name() joins last, first and patronymic with blanks; the empty patronymic leaves a
        // trailing blank.
        QCOMPARE(result.rows[0].name(), QStringLiteral("Иванов Иван "));
        QCOMPARE(result.rows[2].name(), QStringLiteral("Сидоров  "));
        // No key staged, so key() is empty.
        QCOMPARE(result.rows[2].key(), QString());
    }

    // New ids stay above those already in use, however the clock stands.
    void newIdsAboveExistingOnes()
    {
        ImportFixture &f = clean(1);
        // A department id 100000000000 above the one identifierFor gives for the present moment.
        const qint64 future = identifierFor(QDateTime::currentDateTime()) + Q_INT64_C(100000000000);
        f.db.execute("insert into FB_POD (ID, PARENT, NAME) values (?, 1001, ?)", {future, QStringLiteral("Будущее")});
        f.db.commit();
        auto staging = MakeStaging({Attribute::LastName, Attribute::Position}, {{"Новый", "Новая"}});
        f.run(*staging);
        // The new person and position ids must both exceed it.
        QVERIFY(f.value("select ID from FB_USR").toLongLong() > future);
        QVERIFY(f.value("select ID from FB_DOL").toLongLong() > future);
    }
};

// Runs every private slot with a QCoreApplication and no GUI. The moc include supplies the
// Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestImportRun)
#include "tst_importrun.moc"
