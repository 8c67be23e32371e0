// Every kind of value the database cannot take, read from a real workbook into a database whose
// columns are shorter than usual: the run leaves out only what depends on the value, says where
// it was, and a second run of the same sheet adds nothing.

#include "ImportFixture.h"
#include "../app/XlsxFixture.h"

#include "staging/StagingLoad.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Sheet columns A..L.
const QList<Attribute> kColumns{Attribute::LastName, Attribute::FirstName,  Attribute::Patronymic, Attribute::PersonnelNumber,
                           Attribute::Position, Attribute::Department, Attribute::Property1,  Attribute::Guest,
                           Attribute::Key,      Attribute::Expiry,     Attribute::StartDate,  Attribute::Schemes};
// This row is the base of every case, and each value in it fits the shortened columns. A case
// replaces exactly one cell, found by the attribute's index in kColumns. The key 005-00005 and the
// two schemes are what the card and FB_TDG checks expect.
const QStringList kGoodRow{"Петров",    "Пётр",       "Петрович",   "Т-0001",    "Инженер",      "Цех 1",
                           "Смена А",   "1",          "005-00005",  "31.12.2030", "01.02.2024", "Общий, Склад"};
// The neighbour is sheet row 5, a second good person with its own key. Its empty cells must raise
// no reasons, and its being written whole shows that one bad row does not stop the rest.
const QStringList kNeighbourRow{"Соседов", "Сосед", "", "Т-0002", "Инженер", "Цех 1", "", "0", "005-00006", "", "",
                                "Общий"};
// badValue writes the title, an empty row and headings() above the data, so the good row is sheet
// row 4. readSheet starts there, and outcome.row must equal it.
const int kFirstDataRow = 4; // a title, a blank row and the header come first

// The installation's tables with shorter texts, so that every length is this database's own:
// names 30, personnel number 12, properties 20, positions and departments 40, schemes 20.
const char *kShortColumns = R"(
drop table FB_USR;
drop table FB_DOL;
drop table FB_POD;
drop table FB_ODO;
commit;
create table FB_USR (
  ID bigint not null primary key, FNAME varchar(30), LNAME varchar(30), SNAME varchar(30),
  GUEST integer default 0, DOLZ bigint, PODR bigint, TABNUM varchar(12),
  DOP1 varchar(20), DOP2 varchar(20), DOP3 varchar(20), DOP4 varchar(20), BALANCE varchar(20),
  FIO computed by (trim(coalesce(LNAME, '') || ' ' || coalesce(FNAME, '') || ' ' || coalesce(SNAME, ''))));
create table FB_DOL (ID bigint not null primary key, NAME varchar(40));
create table FB_POD (ID bigint not null primary key, PARENT bigint, NAME varchar(40));
create table FB_ODO (ID bigint not null primary key, NAME varchar(20));
create index FB_USR_LNAME on FB_USR (LNAME);
insert into FB_ODO (ID, NAME) values (1, 'Общий');
insert into FB_ODO (ID, NAME) values (2, 'Склад');
insert into FB_POD (ID, PARENT, NAME) values (1001, 0, 'Предприятие');
commit;
)";

// The script drops and recreates the tables with the shorter lengths. FB_ODO holds exactly the two
// schemes the good row names, and FB_POD holds root 1001, which empty() keeps.
void shortenColumns(const TestDatabase &server)
{
    server.runScript(QString::fromUtf8(kShortColumns));
}

// The sheet as the wizard reads it, with "-" as the key separator.
StagedSheet readSheet(const QString &path)
{
    // Sheet column c + 1 carries kColumns[c], the same layout badValue writes, so column A is the
    // surname.
    QList<MappedColumn> mapped;
    for (int c = 0; c < kColumns.size(); ++c)
        mapped.append({c + 1, kColumns[c]});
    // With "-" as the separator, "005-00005" reads as a key, while "12/345" is the case "key with
    // another separator".
    return loadStagedSheet(path, columnMapOf(mapped), QStringLiteral("-"), kFirstDataRow);
}

// The header row: the attributes' names.
QStringList headings()
{
    // These names are written as sheet row 3, just above kFirstDataRow.
    QStringList names;
    for (Attribute attribute : kColumns)
        names << attributeName(attribute);
    return names;
}

} // namespace

// One fixture per key-table version is created on first use and kept across all data rows. Each
// case calls empty() before running.
class TestBadValues : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Slot 0 is never filled, because badValue_data uses versions 1 and 2 only.
    std::unique_ptr<ImportFixture> m_fixture[3]; // by key-table version

    ImportFixture &fixture(int version)
    {
        // The fixture's own connection is closed while the script replaces the tables, then
        // reopened on the new definitions.
        if (!m_fixture[version]) {
            m_fixture[version] = std::make_unique<ImportFixture>(version);
            ImportFixture &f = *m_fixture[version];
            f.db.disconnect();
            shortenColumns(f.server);
            f.db.connect(f.server.path(), f.server.settings());
        }
        return *m_fixture[version];
    }

    // This is ImportFixture::run with default options. The first commit lets the run's own
    // connection see the holder, and the second lets the fixture's reads see the run's writes.
    ImportResult run(ImportFixture &f, const StagedSheet &sheet)
    {
        f.db.commit();
        RecordingHooks hooks;
        const ImportResult result = runImport(f.server.path(), f.server.settings(), sheet, {}, hooks);
        f.db.commit();
        return result;
    }

    // What the import writes, but the change notices, which every run writes for each card row.
    QMap<QString, int> written(ImportFixture &f)
    {
        // fb_upd grows on every run, so keeping it would make the counts before and after a second
        // run always differ.
        QMap<QString, int> counts = f.counts();
        counts.remove(QStringLiteral("fb_upd"));
        return counts;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void cleanupTestCase()
    {
        // Resetting the fixtures here disconnects each database while the test object still
        // exists.
        for (auto &f : m_fixture)
            f.reset();
    }

    // One bad value on row 4 of a sheet whose every other value is good; "Держатель Карты"
    // already holds card 012-34567 (820999 in decimal).
    void badValue_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<Attribute>("attribute");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem"); // part of the row's reason; empty: none
        QTest::addColumn<bool>("person");     // the row's person is written
        QTest::addColumn<bool>("card");       // ... and its card
        QTest::addColumn<QString>("leftOut"); // the column of FB_USR the person is written without
        QTest::addColumn<int>("schemes");     // schemes assigned to the person

        // In the length cases the limit decides: a surname of 30 letters goes in, while 31 letters
        // leaves the whole person out (person false, schemes 0). A position of 41 letters only
        // leaves DOLZ empty. "Отдел " plus 39 letters is 45 characters, over 40. "Т-00000000001"
        // is 13 characters, over 12. In the scheme case, splitting on the comma leaves " " plus 21
        // letters, which matches no scheme, so only one scheme is assigned and no reason is
        // raised.
        const struct
        {
            const char *name;
            Attribute attribute;
            QString value;
            const char *problem;
            bool person, card;
            const char *leftOut;
            int schemes;
        } cases[] = {
            {"surname at the column's length", Attribute::LastName, QString(30, QChar(u'Ж')), "", true, true, "", 2},
            {"expiry not a day of the calendar", Attribute::Expiry, "31.02.2030", "не дата", true, false, "", 2},
            {"start date not a date", Attribute::StartDate, "вчера", "не дата", true, false, "", 2},
            {"guest not a number", Attribute::Guest, "да", "не целое число", true, false, "GUEST", 2},
            {"key with a letter", Attribute::Key, "12-34a", "целыми числами через дефис", true, false, "", 2},
            {"key a word", Attribute::Key, "нет", "ни номером карты", true, false, "", 2},
            {"key of blanks", Attribute::Key, "   ", "ключ пуст", true, false, "", 2},
            {"key with another separator", Attribute::Key, "12/345", "ни номером карты", true, false, "", 2},
            {"card held by another person", Attribute::Key, "820999", "принадлежит другому сотруднику: Держатель Карты",
             true, false, "", 2},
            {"surname too long", Attribute::LastName, QString(31, QChar(u'Ж')), "длиннее 30 символов", false, false, "", 0},
            {"position too long", Attribute::Position, QString(41, QChar(u'Д')), "длиннее 40 символов", true, true, "DOLZ",
             2},
            {"department too long", Attribute::Department, "Отдел " + QString(39, QChar(u'Щ')),
             "длиннее 40 символов", true, true, "PODR", 2},
            {"personnel number too long", Attribute::PersonnelNumber, "Т-00000000001", "длиннее 12 символов", true, true,
             "TABNUM", 2},
            {"property too long", Attribute::Property1, QString(21, QChar(u'С')), "длиннее 20 символов", true, true, "DOP1",
             2},
            {"scheme name too long", Attribute::Schemes, "Общий, " + QString(21, QChar(u'С')), "", true, true, "", 1},
            {"surname outside Windows-1251", Attribute::LastName, QStringLiteral("Ли漢"), "Windows-1251", false, false, "", 0},
            {"position outside Windows-1251", Attribute::Position, QStringLiteral("Инженер ✓"), "Windows-1251", true, true,
             "DOLZ", 2},
        };
        // Every case is added twice, once per key-table version, with names such as "v1 key a
        // word".
        for (int version : {1, 2})
            for (const auto &c : cases)
                QTest::addRow("v%d %s", version, c.name)
                    << version << c.attribute << c.value << QString::fromUtf8(c.problem) << c.person << c.card
                    << QString::fromLatin1(c.leftOut) << c.schemes;
    }
    void badValue()
    {
        QFETCH(int, version);
        QFETCH(Attribute, attribute);
        QFETCH(QString, value);
        QFETCH(QString, problem);
        QFETCH(bool, person);
        QFETCH(bool, card);
        QFETCH(QString, leftOut);
        QFETCH(int, schemes);

        ImportFixture &f = fixture(version);
        f.empty();
        // The holder is imported so that "card held by another person" finds 820999 taken. In
        // every case the holder and the neighbour each add one person and one card, which is where
        // the base of 2 in the counts comes from.
        auto holder = MakeStaging({Attribute::LastName, Attribute::FirstName, Attribute::Key}, {{"Держатель", "Карты", "012-34567"}});
        f.run(*holder);

        // column is the 0-based index into kColumns and into the row, and columnName turns it into
        // the letter that the reason must quote.
        const int column = int(kColumns.indexOf(attribute));
        QStringList row = kGoodRow;
        row[column] = value;
        const QString path = m_dir.filePath(QStringLiteral("sheet.xlsx"));
        xlsxfixture::writeXlsx(path, {{"Список сотрудников"}, {}, headings(), row, kNeighbourRow});
        const StagedSheet sheet = readSheet(path);
        // The two staged rows are the case row and the neighbour; the title, blank row and header
        // lie above kFirstDataRow.
        QCOMPARE(sheet.size(), 2);

        const ImportResult first = run(f, sheet);
        const RowOutcome &outcome = first.rows.front();
        QCOMPARE(outcome.row, kFirstDataRow);
        if (problem.isEmpty()) {
            QVERIFY2(outcome.reasons.isEmpty(), qPrintable(outcome.reasons.join('\n')));
        } else {
            // The reason must be a single line that begins with the row, the column letter, the
            // attribute name and the quoted value, and then names the problem.
            QCOMPARE(outcome.reasons.size(), 1);
            const QString reason = outcome.reasons.first();
            const QString where = QStringLiteral("Строка %1, столбец %2 (%3): «%4»")
                                      .arg(kFirstDataRow)
                                      .arg(xlsxfixture::columnName(column), attributeName(attribute), value);
            QVERIFY2(reason.startsWith(where), qPrintable(reason + "\nexpected to start with " + where));
            QVERIFY2(reason.contains(problem), qPrintable(reason));
            QVERIFY2(!reason.contains('\n'), qPrintable(reason)); // a sentence of ours, no server text
        }
        // The rest of the sheet goes on: the neighbour is written whole.
        QCOMPARE(first.rows.at(1).person, RowOutcome::Person::New);
        QCOMPARE(first.rows.at(1).card, RowOutcome::Card::New);
        QVERIFY(first.rows.at(1).reasons.isEmpty());

        QCOMPARE(outcome.person, person ? RowOutcome::Person::New : RowOutcome::Person::NotWritten);
        QCOMPARE(f.count("FB_USR"), 2 + (person ? 1 : 0));
        QCOMPARE(f.count("FB_KEY"), 2 + (card ? 1 : 0));
        // No card may be written without an owner, or with the number 000-00000.
        QCOMPARE(f.value("select count(*) from FB_KEY where GUID = 0 or GUID is null or UID = ?", {"000-00000"}),
                 QStringLiteral("0"));
        // Each card row in FB_KEY has exactly one matching row in FB_KEY_H.
        QCOMPARE(f.count("FB_KEY_H"), f.count("FB_KEY"));
        if (person) {
            const QString id = QString::number(outcome.personId);
            // These are the good row's values for the five checked columns. The left-out column is
            // expected empty, except GUEST, which reads 0.
            QStringList expected{"Т-0001", "Инженер", "Цех 1", "Смена А", "1"};
            const QStringList columns{"TABNUM", "DOLZ", "PODR", "DOP1", "GUEST"};
            if (!leftOut.isEmpty())
                expected[columns.indexOf(leftOut)] = leftOut == "GUEST" ? QStringLiteral("0") : QString();
            QCOMPARE(f.rows("select u.TABNUM, (select NAME from FB_DOL where ID = u.DOLZ), "
                            "(select NAME from FB_POD where ID = u.PODR), u.DOP1, u.GUEST from FB_USR u where u.ID = ?",
                            {id}),
                     QList<QStringList>{expected});
            const QList<QStringList> cards =
                card ? QList<QStringList>{{"005-00005", "1"}} : QList<QStringList>();
            // When the card is written, the person has just 005-00005 with FLAG3 1; otherwise the
            // person has no card at all.
            QCOMPARE(f.rows("select UID, FLAG3 from FB_KEY where GUID = ?", {id}), cards);
            QCOMPARE(f.value("select count(*) from FB_TDG where USERID = ?", {id}).toInt(), schemes);
        }
        // Nothing over-long or unstorable reached a dictionary.
        QCOMPARE(f.rows("select NAME from FB_DOL"), QList<QStringList>{{"Инженер"}});
        QCOMPARE(f.rows("select NAME from FB_POD where ID <> 1001"), QList<QStringList>{{"Цех 1"}});
        // The unmatched scheme keeps the leading space it had after the comma in "Общий, ".
        if (attribute == Attribute::Schemes)
            QCOMPARE(outcome.schemesNotFound.list(), QStringList{" " + QString(21, QChar(u'С'))});
        else
            QVERIFY(outcome.schemesNotFound.isEmpty());

        // The same sheet again: the same report, nothing added.
        const QMap<QString, int> before = written(f);
        const ImportResult second = run(f, sheet);
        QCOMPARE(written(f), before);
        QStringList reasonsAgain = outcome.reasons;
        // The first run writes a person from a key case as new. The second run finds that person
        // by name, so the same reason gains ", сотрудник сопоставлен по ФИО" after "; карта не
        // записана".
        if (attribute == Attribute::Key) {
            // New the first time, found by name the second: only then does the reason say so.
            QVERIFY2(!outcome.reasons.first().contains(QStringLiteral("сопоставлен")), qPrintable(outcome.reasons.first()));
            QVERIFY2(outcome.reasons.first().endsWith(QStringLiteral("; карта не записана")),
                     qPrintable(outcome.reasons.first()));
            reasonsAgain.first().append(QStringLiteral(", сотрудник сопоставлен по ФИО"));
        }
        QCOMPARE(second.rows.front().reasons.list(), reasonsAgain);
        // A person written the first time is found the second time; one that was refused stays
        // unwritten.
        QCOMPARE(second.rows.front().person, person ? RowOutcome::Person::Found : RowOutcome::Person::NotWritten);
        QCOMPARE(second.totals.peopleNew, 0);
        QCOMPARE(second.totals.cardsNew, 0);
    }
};

QTEST_GUILESS_MAIN(TestBadValues)
#include "tst_badvalues.moc"
