// The month-end job against the local Firebird server: found people updated, the people missing
// from the sheet listed, their cards closed on request.

#include "ImportFixture.h"
#include "import/RowBlock.h"

#include "base/Error.h"

#include <QDate>
#include <QtTest>

namespace {

// Every attribute an update compares, with the names and the card.
const QList<Attribute> kFull{Attribute::LastName,  Attribute::FirstName, Attribute::Patronymic, Attribute::Key,
                             Attribute::PersonnelNumber, Attribute::Position, Attribute::Department,
                             Attribute::Property1, Attribute::Property2, Attribute::Property3, Attribute::Property4,
                             Attribute::Guest,     Attribute::Expiry,    Attribute::StartDate,  Attribute::Balance};
const QStringList kStored{"Петров", "Пётр", "Петрович", "012-34567", "100", "Инженер", "Цех 1",
                          "п1", "п2", "п3", "п4", "0", "31.12.2030", "01.01.2024", "15"};

QString yesterday()
{
    return QDate::currentDate().addDays(-1).toString(Qt::ISODate);
}

// "ATTRIBUTE: old → new" for each change, the card's marked.
QStringList changeTexts(const RowOutcome &row)
{
    QStringList texts;
    for (const AttributeChange &change : row.changes)
        texts << QStringLiteral("%1%2: %3 → %4")
                     .arg(attributeName(change.attribute), change.ofCard ? QStringLiteral(" (карта)") : QString(),
                          change.oldValue, change.newValue);
    return texts;
}

ImportOptions updating()
{
    ImportOptions options;
    options.update = true;
    return options;
}

QStringList missingNames(const ImportResult &result)
{
    QStringList names;
    for (const MissingPerson &person : result.missing)
        names << person.lastName;
    names.sort();
    return names;
}

} // namespace

class TestSync : public QObject
{
    Q_OBJECT

    std::unique_ptr<ImportFixture> m_fixture[3];

    // Creates the fixture of a key-table version on first use and keeps it for the rest of the
    // run, then empties it so every test starts from a blank database. The version (1 or 2)
    // indexes the three-slot array directly, so slot 0 is never filled.
    ImportFixture &clean(int version)
    {
        if (!m_fixture[version])
            m_fixture[version] = std::make_unique<ImportFixture>(version);
        m_fixture[version]->empty();
        return *m_fixture[version];
    }
    // Shared body for the _data functions of tests that fetch "version", so each such test runs
    // once against each key-table version.
    static void versions()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("key table v1") << 1;
        QTest::newRow("key table v2") << 2;
    }
    // The stored people of a department layout: one row per person, a card each.
    static std::unique_ptr<StagedSheet> staff(const QList<QStringList> &people)
    {
        // Each inner list must give five cells in this order: last name, first name, department,
        // key, expiry. An empty expiry cell ends up stored as 1900-01-01, as expireMissing checks
        // on Чернов's card.
        return MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Department, Attribute::Key,
                            Attribute::Expiry},
                           people);
    }

private slots:
    // Destroys every fixture that clean() created, after the last test.
    void cleanupTestCase()
    {
        for (auto &f : m_fixture)
            f.reset();
    }

    // One attribute of the sheet against what is stored: written when it differs, left alone
    // when the cell is empty, holds a staging default or the same value as the database sees it.
    void eachAttribute_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("attribute");
        QTest::addColumn<QString>("stored"); // what the first run writes for it; empty: kStored's
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("changes");
        QTest::addColumn<QString>("select"); // the stored value after the update
        QTest::addColumn<QString>("expected");
        // Adds each case twice, named "v1 …" and "v2 …". The attribute travels as an int because
        // the column is declared int, and eachAttribute turns it back with attributeByNumber.
        const auto add = [](const char *name, Attribute attribute, const QString &stored, const QString &value,
                            const QStringList &changes, const QString &select, const QString &expected) {
            for (int version : {1, 2})
                QTest::newRow(qPrintable(QStringLiteral("v%1 %2").arg(version).arg(QLatin1String(name))))
                    << version << int(attribute) << stored << value << changes << select << expected;
        };
        // Position and department are checked through their lookup tables, joined on u.DOLZ and
        // u.PODR, so the test sees the name the person ends up with rather than an id.
        const QString user = QStringLiteral("select %1 from FB_USR");
        const QString card = QStringLiteral("select %1 from FB_KEY");
        const QString position = QStringLiteral("select d.NAME from FB_USR u join FB_DOL d on d.ID = u.DOLZ");
        const QString department = QStringLiteral("select d.NAME from FB_USR u join FB_POD d on d.ID = u.PODR");
        add("position changed", Attribute::Position, "", "Мастер", {"ДОЛЖНОСТЬ: Инженер → Мастер"}, position, "Мастер");
        // "Инженер  " compares equal to the stored "Инженер": no change is reported, and the
        // stored name stays without the blanks.
        add("position with trailing blanks", Attribute::Position, "", "Инженер  ", {}, position, "Инженер");
        add("department changed", Attribute::Department, "", "Склад", {"ПОДРАЗДЕЛЕНИЕ: Цех 1 → Склад"}, department, "Склад");
        // An empty department cell leaves "Цех 1" in place instead of clearing it.
        add("department empty", Attribute::Department, "", "", {}, department, "Цех 1");
        add("personnel number changed", Attribute::PersonnelNumber, "", "200", {"ТАБЕЛЬНЫЙ НОМЕР: 100 → 200"},
            user.arg("TABNUM"), "200");
        // "100  " against the stored 100 is no change, and TABNUM keeps "100".
        add("personnel number, trailing blanks", Attribute::PersonnelNumber, "", "100  ", {}, user.arg("TABNUM"), "100");
        add("property 1 changed", Attribute::Property1, "", "новое", {"СВОЙСТВО 1: п1 → новое"}, user.arg("DOP1"), "новое");
        add("property 2 changed", Attribute::Property2, "", "новое", {"СВОЙСТВО 2: п2 → новое"}, user.arg("DOP2"), "новое");
        add("property 3 changed", Attribute::Property3, "", "новое", {"СВОЙСТВО 3: п3 → новое"}, user.arg("DOP3"), "новое");
        add("property 4 changed", Attribute::Property4, "", "новое", {"СВОЙСТВО 4: п4 → новое"}, user.arg("DOP4"), "новое");
        add("property 4 empty", Attribute::Property4, "", "", {}, user.arg("DOP4"), "п4");
        add("property 1 unchanged", Attribute::Property1, "", "п1", {}, user.arg("DOP1"), "п1");
        add("balance changed", Attribute::Balance, "", "20", {"БАЛАНС: 15 → 20"}, user.arg("BALANCE"), "20");
        // Guest is kept both on the person and on the card, so one cell yields two changes. The
        // select unions both columns, and the loop in eachAttribute expects "1" in every row it
        // returns.
        add("guest changed, person and card", Attribute::Guest, "", "1", {"ГОСТЬ: 0 → 1", "ГОСТЬ (карта): 0 → 1"},
            user.arg("GUEST") + QStringLiteral(" union all ") + card.arg("FLAG3"), "1");
        // The first run stores 1 instead of kStored's "0". If an empty cell fell back to a default
        // 0, it would show up here as a change.
        add("guest empty keeps 1, not the default 0", Attribute::Guest, "1", "", {}, user.arg("GUEST"), "1");
        add("guest unchanged", Attribute::Guest, "1", "1", {}, card.arg("FLAG3"), "1");
        // Sheet dates are dd.MM.yyyy, while the database returns ISO dates, so 31.12.2031 is
        // expected back as 2031-12-31.
        add("expiry changed", Attribute::Expiry, "", "31.12.2031", {"СРОК ДЕЙСТВИЯ (карта): 31.12.2030 → 31.12.2031"},
            card.arg("EXPD"), "2031-12-31");
        // An empty expiry must not write a default: the card keeps 2030-12-31.
        add("expiry empty, not the default 01.01.1900", Attribute::Expiry, "", "", {}, card.arg("EXPD"), "2030-12-31");
        add("start date changed", Attribute::StartDate, "", "02.02.2025",
            {"ДАТА НАЧАЛА ДЕЙСТВИЯ (карта): 01.01.2024 → 02.02.2025"}, card.arg("GDATE"), "2025-02-02");
        // An empty start date must not write today's date: the card keeps 2024-01-01.
        add("start date empty, not today", Attribute::StartDate, "", "", {}, card.arg("GDATE"), "2024-01-01");
        add("start date unchanged", Attribute::StartDate, "", "01.01.2024", {}, card.arg("GDATE"), "2024-01-01");
    }
    // Writes one full person, then runs a sheet with only the names, the card and the tested
    // attribute under --update. It checks the row is found by its card, that exactly the expected
    // change texts appear, the totals, the stored value, the row counts and the notices. A repeat
    // run must then find nothing left to change.
    void eachAttribute()
    {
        QFETCH(int, version);
        QFETCH(int, attribute);
        QFETCH(QString, stored);
        QFETCH(QString, value);
        QFETCH(QStringList, changes);
        QFETCH(QString, select);
        QFETCH(QString, expected);
        ImportFixture &f = clean(version);
        // Turns the int from the data table back into the Attribute; every value in the table
        // comes from add(), so the lookup is expected to succeed.
        const Attribute tested = *attributeByNumber(attribute);
        QStringList first = kStored;
        // The override goes into the cell at the attribute's position in kFull. For example, Guest
        // is kFull[11], so kStored's "0" there becomes "1".
        if (!stored.isEmpty())
            first[int(kFull.indexOf(tested))] = stored;
        f.run(*MakeStaging(kFull, {first}));
        // Notices left by the first run, the baseline for the count checked after the update.
        const int notices = f.count("fb_upd");

        // The names and the card, then the one attribute.
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Patronymic, Attribute::Key,
                                       tested};
        // The first four cells of kStored are last name, first name, patronymic and key, matching
        // the first four columns. So card 012-34567 identifies the stored person.
        QStringList row = kStored.mid(0, 4);
        row << value;
        auto sheet = MakeStaging(columns, {row});
        const ImportResult result = f.run(*sheet, updating());
        const RowOutcome &outcome = result.rows.front();
        QCOMPARE(outcome.person, RowOutcome::Person::Found);
        QCOMPARE(outcome.matchedBy, RowOutcome::MatchedBy::Card);
        QCOMPARE(changeTexts(outcome), changes);
        QCOMPARE(outcome.update, changes.isEmpty() ? RowOutcome::Update::Unchanged : RowOutcome::Update::Updated);
        QCOMPARE(result.totals.peopleUpdated, changes.isEmpty() ? 0 : 1);
        QCOMPARE(result.totals.peopleUnchanged, changes.isEmpty() ? 1 : 0);
        // Every row of the select is compared, which for the guest union means both the person's
        // and the card's value.
        for (const QStringList &cells : f.rows(select))
            QCOMPARE(cells.value(0), expected);
        // An update must rewrite the existing person and card, never add rows: one each before and
        // after.
        QCOMPARE(f.count("FB_USR"), 1);
        QCOMPARE(f.count("FB_KEY"), 1);
        // The card row gets its one notice in version 2, changed or not.
        QCOMPARE(f.count("fb_upd"), version == 2 ? notices + 1 : 0);

        // Run again: nothing more to change.
        const ImportResult again = f.run(*sheet, updating());
        // Compares the second run with what the first run wrote. For trailing blanks or dates, the
        // written form must compare equal to the sheet's form.
        QCOMPARE(again.rows.front().changes.size(), size_t(0));
        QCOMPARE(again.rows.front().update, RowOutcome::Update::Unchanged);
    }

    // Without --update a found person keeps every stored value, whatever the sheet says.
    void withoutUpdateNothingStoredChanges()
    {
        // The run takes no options, so --update is off.
        ImportFixture &f = clean(2);
        f.run(*MakeStaging(kFull, {kStored}));
        const QList<QStringList> before = f.rows("select * from FB_USR");
        const QList<QStringList> cardsBefore = f.rows("select UID, EXPD, GDATE, FLAG3 from FB_KEY");
        // Every cell but the names and the key differs from kStored, so any write would show in
        // the before/after comparison.
        QStringList changed{"Петров", "Пётр", "Петрович", "012-34567", "200", "Мастер", "Склад",
                            "x1", "x2", "x3", "x4", "1", "31.12.2031", "02.02.2025", "99"};
        const ImportResult result = f.run(*MakeStaging(kFull, {changed}));
        QCOMPARE(f.rows("select * from FB_USR"), before);
        QCOMPARE(f.rows("select UID, EXPD, GDATE, FLAG3 from FB_KEY"), cardsBefore);
        // NotAsked, not Unchanged: without --update the found person is not compared at all, so no
        // change texts are produced.
        QCOMPARE(result.rows.front().update, RowOutcome::Update::NotAsked);
        QVERIFY(result.rows.front().changes.empty());
        QVERIFY(!result.updating);
    }

    // A row whose name fits two stored people and has no card: nobody is updated, both count as present.
    void namesakeWithoutCardUpdatesNobody()
    {
        ImportFixture &f = clean(2);
        // Two namesakes in the same department, told apart only by their cards 111-11111 and
        // 222-22222.
        f.run(*staff({{"Сидоров", "Сидор", "Цех 1", "111-11111", ""}, {"Сидоров", "Сидор", "Цех 1", "222-22222", ""}}));
        QCOMPARE(f.count("FB_USR"), 2);
        // The sheet has no key column, so only the name can match, and it fits both stored people.
        const ImportResult result =
            f.run(*MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Department},
                               {{"Сидоров", "Сидор", "Цех 1"}, {"Сидоров", "Сидор", "Склад"}}),
                  updating());
        for (const RowOutcome &row : result.rows) {
            QVERIFY(row.changes.empty());
            QCOMPARE(row.update, RowOutcome::Update::NotAsked);
            // Exactly one reason per row: the ambiguity. The row is marked not updated rather than
            // failing the run.
            QCOMPARE(row.reasons.size(), 1);
            QVERIFY2(row.reasons.front().contains(QStringLiteral("несколько сотрудников с таким ФИО")) &&
                         row.reasons.front().endsWith(QStringLiteral("не обновлён")),
                     qPrintable(row.reasons.front()));
        }
        // The second row asked for Склад, yet both people stay in Цех 1: neither was written.
        QCOMPARE(f.rows("select distinct p.NAME from FB_USR u join FB_POD p on p.ID = u.PODR"),
                 QList<QStringList>({{"Цех 1"}}));
        // Both namesakes still count as present, so nobody is reported missing.
        QVERIFY(result.missing.empty());
    }

    // A new card without a personnel number makes a new person beside the namesake, and says so;
    // with the personnel number the same person is found and gets the new card.
    void replacedCard()
    {
        ImportFixture &f = clean(2);
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Key, Attribute::PersonnelNumber};
        f.run(*MakeStaging(columns, {{"Орлов", "Олег", "111-11111", "500"}}));
        // The first Орлов's FB_USR ID, compared with the owner of the new card and quoted in the
        // note below.
        const QString id = f.value("select ID from FB_USR");

        // New card 333-33333 with the same personnel number 500: the person is matched by number,
        // and the card is reported New.
        const ImportResult byNumber = f.run(*MakeStaging(columns, {{"Орлов", "Олег", "333-33333", "500"}}), updating());
        QCOMPARE(byNumber.rows.front().person, RowOutcome::Person::Found);
        QCOMPARE(byNumber.rows.front().matchedBy, RowOutcome::MatchedBy::PersonnelNumber);
        QCOMPARE(byNumber.rows.front().card, RowOutcome::Card::New);
        // FB_KEY.GUID holds the owning person's FB_USR ID, so the new card belongs to the first
        // Орлов.
        QCOMPARE(f.rows("select GUID from FB_KEY where UID = '333-33333'"), QList<QStringList>({{id}}));
        QCOMPARE(f.count("FB_USR"), 1);

        // With no personnel number and the unknown card 444-44444, the name alone does not pick
        // the stored Орлов. A second person is created.
        const ImportResult noNumber =
            f.run(*MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Key}, {{"Орлов", "Олег", "444-44444"}}),
                  updating());
        QCOMPARE(noNumber.rows.front().person, RowOutcome::Person::New);
        // A remark, not a shortfall: the new person and the card were written.
        QVERIFY(noNumber.rows.front().reasons.isEmpty());
        QCOMPARE(noNumber.rows.front().notes.size(), 1);
        // The note quotes the namesake's code, so whoever reads the report can spot a possible
        // duplicate.
        QVERIFY(noNumber.rows.front().notes.front().contains(QStringLiteral("с таким же ФИО (код %1)").arg(id)));
        QCOMPARE(f.count("FB_USR"), 2);
        // The stored Орлов still counts as present because of his namesake row.
        QVERIFY(noNumber.missing.empty());
    }

    // A personnel number that another person holds is not written, and the row says whose it is.
    void personnelNumberOfAnother()
    {
        ImportFixture &f = clean(2);
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Key, Attribute::PersonnelNumber};
        f.run(*MakeStaging(columns, {{"Орлов", "Олег", "111-11111", "500"}, {"Лисин", "Лев", "222-22222", "600"}}));
        // Орлов asks for personnel number 600, which Лисин already holds.
        const ImportResult result = f.run(*MakeStaging(columns, {{"Орлов", "Олег", "111-11111", "600"}}), updating());
        const RowOutcome &row = result.rows.front();
        QVERIFY(row.changes.empty());
        QCOMPARE(row.reasons.size(), 1);
        QVERIFY2(row.reasons.front().contains(QStringLiteral("уже у другого сотрудника: Лисин Лев")), qPrintable(row.reasons.front()));
        // Both stored numbers stay as they were: 500 for Орлов and 600 for Лисин.
        QCOMPARE(f.rows("select TABNUM from FB_USR order by TABNUM"), QList<QStringList>({{"500"}, {"600"}}));
    }

    // The dry run lists exactly the changes the real run then writes; a second run changes nothing.
    void dryRunEqualsRealRun_data() { versions(); }
    void dryRunEqualsRealRun()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // The second person differs from kStored only by last name (index 0) and card (index 3).
        QStringList second = kStored;
        second[0] = "Смирнов";
        second[3] = "055-55555";
        f.run(*MakeStaging(kFull, {kStored, second}));
        const QList<QStringList> before = f.rows("select * from FB_USR order by ID");
        const QMap<QString, int> counts = f.counts();

        // Cells that differ from kStored are 101, Мастер, Склад, x4, 1, 31.12.2031 and 16. Empty
        // cells for properties 1–3 and the start date must leave those values alone.
        QStringList changedFirst{"Петров", "Пётр", "Петрович", "012-34567", "101", "Мастер", "Склад",
                                 "", "", "", "x4", "1", "31.12.2031", "", "16"};
        QStringList changedSecond = second;
        changedSecond[6] = "Цех 2";
        auto sheet = MakeStaging(kFull, {changedFirst, changedSecond});
        ImportOptions dry = updating();
        dry.dryRun = true;
        const ImportResult preview = f.run(*sheet, dry);
        // The dry run must leave FB_USR and every table counted by counts() exactly as before.
        QCOMPARE(f.rows("select * from FB_USR order by ID"), before);
        QCOMPARE(f.counts(), counts);

        const ImportResult real = f.run(*sheet, updating());
        QCOMPARE(real.rows.size(), preview.rows.size());
        // Same change texts in the same order, row by row, so the preview can be trusted for what
        // will be written.
        for (size_t i = 0; i < real.rows.size(); ++i)
            QCOMPARE(changeTexts(real.rows[i]), changeTexts(preview.rows[i]));
        QCOMPARE(changeTexts(real.rows[0]),
                 QStringList({"ТАБЕЛЬНЫЙ НОМЕР: 100 → 101", "ДОЛЖНОСТЬ: Инженер → Мастер",
                              "ПОДРАЗДЕЛЕНИЕ: Цех 1 → Склад", "СВОЙСТВО 4: п4 → x4", "ГОСТЬ: 0 → 1",
                              "ГОСТЬ (карта): 0 → 1", "СРОК ДЕЙСТВИЯ (карта): 31.12.2030 → 31.12.2031", "БАЛАНС: 15 → 16"}));
        QCOMPARE(changeTexts(real.rows[1]), QStringList({"ПОДРАЗДЕЛЕНИЕ: Цех 1 → Цех 2"}));
        QCOMPARE(real.totals.peopleUpdated, 2);
        // DOP1 keeps "п1" because its cell was empty, while the changed cells are written.
        QCOMPARE(f.rows("select TABNUM, DOP1, DOP4, GUEST, BALANCE from FB_USR where LNAME = 'Петров'"),
                 QList<QStringList>({{"101", "п1", "x4", "1", "16"}}));

        const QMap<QString, int> afterReal = f.counts();
        const QList<QStringList> stored = f.rows("select * from FB_USR order by ID");
        const ImportResult again = f.run(*sheet, updating());
        QCOMPARE(again.totals.peopleUpdated, 0);
        QCOMPARE(again.totals.peopleUnchanged, 2);
        QCOMPARE(f.rows("select * from FB_USR order by ID"), stored);
        QMap<QString, int> expected = afterReal;
        // In version 2, each of the two card rows gets a notice again even though nothing changed,
        // so fb_upd grows by 2.
        if (version == 2)
            expected["fb_upd"] += 2; // the notice every card row gets
        QCOMPARE(f.counts(), expected);
    }

    // An update the database refuses is reported on its row; the other rows of its block and
    // the row's card update still go in.
    void refusedUpdate()
    {
        ImportFixture &f = clean(2);
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Key, Attribute::Property1,
                                       Attribute::Expiry};
        f.run(*MakeStaging(columns, {{"Орлов", "Олег", "111-11111", "а", "31.12.2030"},
                                     {"Лисин", "Лев", "222-22222", "а", "31.12.2030"}}));
        // The trigger is installed by a script run through the server while the fixture's
        // connection is closed, and the connection is opened again afterwards.
        f.db.disconnect();
        // The trigger raises the exception only when DOP1 becomes "запрещено", so only Орлов's
        // person update fails.
        f.server.runScript(QStringLiteral("set term ^ ;\ncreate exception NO_SUCH_VALUE 'value refused'^\n"
                                         "create trigger REFUSE_VALUE for FB_USR before update as begin "
                                         "if (new.DOP1 = 'запрещено') then exception NO_SUCH_VALUE; end^\ncommit^\n"));
        f.db.connect(f.server.path(), f.server.settings());
        const ImportResult result = f.run(*MakeStaging(columns, {{"Орлов", "Олег", "111-11111", "запрещено", "31.12.2031"},
                                                                 {"Лисин", "Лев", "222-22222", "б", "31.12.2031"}}),
                                          updating());
        // Орлов's row reports only the card change: the refused person change is not listed as
        // done.
        QCOMPARE(changeTexts(result.rows[0]), QStringList{"СРОК ДЕЙСТВИЯ (карта): 31.12.2030 → 31.12.2031"});
        QVERIFY2(result.rows[0].reasons.join(' ').contains(QStringLiteral("данные сотрудника не обновлены")) &&
                     result.rows[0].reasons.join(' ').contains(QStringLiteral("value refused")),
                 qPrintable(result.rows[0].reasons.join(' ')));
        QCOMPARE(changeTexts(result.rows[1]),
                 QStringList({"СВОЙСТВО 1: а → б", "СРОК ДЕЙСТВИЯ (карта): 31.12.2030 → 31.12.2031"}));
        // Орлов keeps DOP1 "а" but still gets the new expiry, and Лисин gets both. The failure
        // stays on its own row's person update.
        QCOMPARE(f.rows("select u.LNAME, u.DOP1, k.EXPD from FB_USR u join FB_KEY k on k.GUID = u.ID order by u.LNAME"),
                 QList<QStringList>({{"Лисин", "б", "2031-12-31"}, {"Орлов", "а", "2031-12-31"}}));
        // Drops the trigger and exception again, so later tests on the shared version-2 fixture
        // are not refused.
        f.db.disconnect();
        f.server.runScript(QStringLiteral("drop trigger REFUSE_VALUE;\ndrop exception NO_SUCH_VALUE;\ncommit;\n"));
        f.db.connect(f.server.path(), f.server.settings());
    }

    // Rows of one person in successive blocks: each compares with what the one before wrote,
    // though the later block is planned while the earlier one is still with the server.
    void successiveUpdatesOfOnePerson()
    {
        ImportFixture &f = clean(2);
        const QList<Attribute> columns{Attribute::LastName, Attribute::FirstName, Attribute::Key, Attribute::Property1};
        // One block holds kMaxRows rows, so rows 3, n+3 and 2n+3 fall in three different blocks.
        const int n = RowBlockWriter::kMaxRows; // rows a block
        QList<QStringList> rows;
        // 3n distinct people, each with their own card "1-i" and property "а".
        for (int i = 1; i <= 3 * n; ++i)
            rows << QStringList{QStringLiteral("Сотрудник%1").arg(i), "Имя", QStringLiteral("1-%1").arg(i), "а"};
        f.run(*MakeStaging(columns, rows));
        // Row 3 moves from "а" to "б". Rows n+3 and 2n+3 become the same person and card, asking
        // for "в" and then "г".
        rows[3][3] = "б";
        rows[n + 3] = QStringList{rows[3][0], "Имя", rows[3][2], "в"};
        rows[2 * n + 3] = QStringList{rows[3][0], "Имя", rows[3][2], "г"};
        const ImportResult result = f.run(*MakeStaging(columns, rows), updating());
        // Each block's change text starts from the previous block's value: а → б, б → в, в → г. A
        // later block compared with the original "а" would show up here.
        QCOMPARE(changeTexts(result.rows[3]), QStringList{"СВОЙСТВО 1: а → б"});
        QCOMPARE(changeTexts(result.rows[size_t(n + 3)]), QStringList{"СВОЙСТВО 1: б → в"});
        QCOMPARE(changeTexts(result.rows[size_t(2 * n + 3)]), QStringList{"СВОЙСТВО 1: в → г"});
        QCOMPARE(f.value("select DOP1 from FB_USR where LNAME = ?", {rows[3][0]}), QStringLiteral("г"));
    }

    // The people no row matched: among the sheet's departments, or everywhere.
    void missingPeople_data()
    {
        QTest::addColumn<bool>("everywhere");
        QTest::addColumn<QStringList>("missing");
        QTest::addColumn<int>("inScope");
        // Only Цех 1, the sheet's department, is searched: Антонов and Белов are in scope, and
        // Белов is missing. Everywhere adds Чернов from Склад and Юдин, who has no department.
        QTest::newRow("departments of the sheet") << false << QStringList{"Белов"} << 2;
        QTest::newRow("every department") << true << QStringList{"Белов", "Чернов", "Юдин"} << 4;
    }
    void missingPeople()
    {
        QFETCH(bool, everywhere);
        QFETCH(QStringList, missing);
        QFETCH(int, inScope);
        ImportFixture &f = clean(2);
        f.run(*staff({{"Антонов", "А", "Цех 1", "111-11111", ""},
                      {"Белов", "Б", "Цех 1", "222-22222", ""},
                      {"Чернов", "Ч", "Склад", "333-33333", ""}}));
        // Юдин is stored without a department or a card, so only the "everywhere" case can report
        // him.
        f.run(*MakeStaging({Attribute::LastName, Attribute::FirstName}, {{"Юдин", "Ю"}}));
        ImportOptions options;
        options.missingEverywhere = everywhere;
        // Default options apart from the scope: no update and no closing of cards.
        const ImportResult result =
            f.run(*staff({{"Антонов", "А", "Цех 1", "111-11111", ""}, {"Новиков", "Н", "Цех 1", "", ""}}), options);
        QCOMPARE(missingNames(result), missing);
        QCOMPARE(result.peopleInScope, inScope);
        // A row whose name holds a control character still means Белов: he is not missing then.
        const ImportResult garbled = f.run(*staff({{"Антонов", "А", "Цех 1", "111-11111", ""},
                                                   {QStringLiteral("Бел\u0001ов"), "Б", "Цех 1", "", ""}}),
                                           options);
        QVERIFY(!missingNames(garbled).contains(QStringLiteral("Белов")));
        // A new card beside the name makes a new person, but the stored namesake may be meant.
        const ImportResult namesake = f.run(*staff({{"Антонов", "А", "Цех 1", "111-11111", ""},
                                                    {"Белов", "Б", "Цех 1", "777-77777", ""}}),
                                            options);
        QVERIFY(!missingNames(namesake).contains(QStringLiteral("Белов")));
        QCOMPARE(namesake.rows[1].person, RowOutcome::Person::New);
        // Checks the first run's list: Белов's department and single card, and no closed cards for
        // anyone, since closing was not asked.
        for (const MissingPerson &person : result.missing) {
            if (person.lastName == QLatin1String("Белов")) {
                QCOMPARE(person.department, QStringLiteral("Цех 1"));
                QCOMPARE(person.cards, QStringList{"222-22222"});
            }
            QVERIFY(person.closed.isEmpty());
        }
        QCOMPARE(result.cardsClosed, 0);
    }

    // The missing people's valid cards end yesterday, each with its notice in version 2; nobody is
    // deleted, a card already ended stays, and a second run closes nothing more.
    void expireMissing_data() { versions(); }
    void expireMissing()
    {
        QFETCH(int, version);
        ImportFixture &f = clean(version);
        // Six people, where only Белов's card has an end date. Чернов in Склад is outside the
        // sheet's department.
        f.run(*staff({{"Антонов", "А", "Цех 1", "111-11111", ""},
                      {"Белов", "Б", "Цех 1", "222-22222", "31.12.2030"},
                      {"Громов", "Г", "Цех 1", "444-44444", ""},
                      {"Дронов", "Д", "Цех 1", "555-55555", ""},
                      {"Ершов", "Е", "Цех 1", "666-66666", ""},
                      {"Чернов", "Ч", "Склад", "333-33333", ""}}));
        // Two more cards of Белов: one ended long ago, one without an end.
        const QString owner = f.value("select ID from FB_USR where LNAME = 'Белов'");
        // Version 2 needs the card ID given explicitly in the insert, while version 1 leaves it
        // out.
        for (const auto &[uid, id, end] : {std::tuple{"222-22223", 14549 + 1, "2020-01-01"}, {"222-22224", 14549 + 2, "1900-01-01"}}) {
            if (version == 2)
                f.db.execute("insert into FB_KEY (UID, EXPD, GUID, ID) values (?, ?, ?, ?)",
                             {uid, QDate::fromString(end, Qt::ISODate), owner.toLongLong(), id});
            else
                f.db.execute("insert into FB_KEY (UID, EXPD, GUID) values (?, ?, ?)",
                             {uid, QDate::fromString(end, Qt::ISODate), owner.toLongLong()});
        }
        // Commits the hand-made cards so the import run sees them.
        f.db.commit();
        const QMap<QString, int> counts = f.counts();
        const QList<QStringList> noticesBefore = f.rows("select id_upd from fb_upd");
        // Белов is left out of the sheet; Чернов is out of scope because the sheet only has Цех 1.
        auto sheet = staff({{"Антонов", "А", "Цех 1", "111-11111", ""},
                            {"Громов", "Г", "Цех 1", "444-44444", ""},
                            {"Дронов", "Д", "Цех 1", "555-55555", ""},
                            {"Ершов", "Е", "Цех 1", "666-66666", ""}});
        ImportOptions options;
        options.expireMissing = true;
        const ImportResult result = f.run(*sheet, options);
        QCOMPARE(missingNames(result), QStringList{"Белов"});
        // The five Цех 1 people are in scope; Белов is the one to close.
        QCOMPARE(result.peopleInScope, 5);
        QCOMPARE(result.peopleToClose, 1);
        // Two cards are closed: 222-22222 (valid until 2030) and 222-22224 (no end). 222-22223
        // already ended in 2020 and keeps that date.
        QCOMPARE(result.cardsClosed, 2);
        QCOMPARE(result.missing.front().cards.size(), 3);
        QStringList closed = result.missing.front().closed;
        closed.sort();
        QCOMPARE(closed, QStringList({"222-22222", "222-22224"}));
        QCOMPARE(f.rows("select UID, EXPD from FB_KEY where UID starting with '222' order by UID"),
                 QList<QStringList>({{"222-22222", yesterday()}, {"222-22223", "2020-01-01"}, {"222-22224", yesterday()}}));
        // Чернов's card in Склад stays 1900-01-01, since he is out of scope.
        QCOMPARE(f.rows("select EXPD from FB_KEY where UID = '333-33333'"), QList<QStringList>({{"1900-01-01"}}));
        QMap<QString, int> expected = counts;
        expected["FB_KEY_H"] += 2; // the history the cards written by hand had not
        if (version == 2) {
            // The notices of the sheet's four card rows, then one per closed card.
            QList<QStringList> added = f.rows("select id_upd from fb_upd");
            for (const QStringList &notice : noticesBefore)
                added.removeOne(notice);
            std::sort(added.begin(), added.end());
            // Expected notice IDs: the four sheet card rows plus the two closed cards, six in all.
            QList<QStringList> wanted = f.rows("select ID from FB_KEY where UID in ('111-11111', '444-44444', '555-55555', "
                                               "'666-66666', '222-22222', '222-22224')");
            std::sort(wanted.begin(), wanted.end());
            QCOMPARE(added, wanted);
            expected["fb_upd"] += 6;
        }
        QCOMPARE(f.counts(), expected);

        // The cards now end yesterday, so nothing is left to close. Белов is still listed as
        // missing, and version 2 adds notices only for the four sheet card rows.
        const ImportResult again = f.run(*sheet, options);
        QCOMPARE(again.cardsClosed, 0);
        QCOMPARE(again.peopleToClose, 0);
        QCOMPARE(missingNames(again), QStringList{"Белов"});
        if (version == 2)
            expected["fb_upd"] += 4;
        QCOMPARE(f.counts(), expected);
    }

    // Closing more than the bound of the people in scope is refused with nothing written.
    void expireLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("refused");
        // Two of five people to close is 40 %. The closing goes ahead only when that share does
        // not exceed the limit: 39 refuses, 40 allows, and 0 refuses any closing.
        QTest::newRow("default 20 %, 2 of 5") << 20 << true;
        QTest::newRow("39 %") << 39 << true;
        QTest::newRow("40 %") << 40 << false;
        QTest::newRow("0 %") << 0 << true;
    }
    void expireLimit()
    {
        QFETCH(int, limit);
        QFETCH(bool, refused);
        ImportFixture &f = clean(2);
        QList<QStringList> people;
        // Cards 100-10000 to 100-10004, numbered by the list's size as it grows.
        for (const char *name : {"Антонов", "Белов", "Громов", "Дронов", "Ершов"})
            people << QStringList{QString::fromUtf8(name), "И", "Цех 1", QStringLiteral("100-%1").arg(10000 + people.size()), ""};
        f.run(*staff(people));
        const QMap<QString, int> counts = f.counts();
        const QList<QStringList> cards = f.rows("select UID, EXPD from FB_KEY order by UID");
        ImportOptions options = updating();
        options.expireMissing = true;
        options.expireLimitPercent = limit;
        // The sheet keeps Громов, Дронов and Ершов, so Антонов and Белов are the two to close.
        QList<QStringList> present = people.mid(2);
        present[0][2] = "Склад"; // an update that must go too when the run is refused
        auto sheet = staff(present);
        if (refused) {
            // A refused run throws AppError instead of returning a result. The message names the
            // share "у 2 из 5" and says nothing was written.
            try {
                f.run(*sheet, options);
                QFAIL("the closing was not refused");
            } catch (const AppError &error) {
                QVERIFY2(error.message().contains(QStringLiteral("у 2 из 5 сотрудников")), qPrintable(error.message()));
                QVERIFY2(error.message().contains(QStringLiteral("ничего не записано")), qPrintable(error.message()));
            }
            QCOMPARE(f.counts(), counts);
            QCOMPARE(f.rows("select UID, EXPD from FB_KEY order by UID"), cards);
            // FB_POD still has 2 rows, so Громов's move to Склад did not add a department before
            // the refusal.
            QCOMPARE(f.count("FB_POD"), 2);
        } else {
            // At 40 % the closing goes ahead, and both missing people's cards are closed.
            const ImportResult result = f.run(*sheet, options);
            QCOMPARE(result.cardsClosed, 2);
            QCOMPARE(result.peopleToClose, 2);
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
