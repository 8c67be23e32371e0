/*
 * Checks how the person index matches people by names and by personnel numbers, how it rolls back
 * to a mark, and how its integer map behaves. Each case builds its own index from options, adds
 * people with addPerson(id, last name, first name, patronymic, personnel number) and compares the
 * answers of the look-ups. findByNames returns one id or 0, while findAllByNames returns every
 * matching id in the order the people were added. mark() and undoTo() bracket a block of
 * additions, and look-ups made between them must agree with the additions that are still standing.
 * The last case runs Int64Map and std::unordered_map through the same random operations and
 * compares them.
 */
#include "base/Int64Map.h"
#include "import/PersonIndex.h"

#include <random>
#include <unordered_map>

#include <QTest>

// The person index compares names as the database's columns do: trailing blanks never count,
// letter case only where the column's collation ignores it, in every script.
class TestPersonIndex : public QObject
{
    Q_OBJECT

private slots:
    // Each row's stored names go in under id 7; the asked names must then find that person through
    // all three look-ups, or through none of them.
    void namesMatchAsTheColumnCompares_data()
    {
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QStringList>("stored");  // last, first, middle
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("found");

        // The bool after the row's name becomes caseInsensitiveNames on the index.
        const auto row = [](const char *name, bool ci, QStringList stored, QStringList asked, bool found) {
            QTest::newRow(name) << ci << stored << asked << found;
        };
        const QStringList ivanov{"Иванов", "Иван", "Иванович"};
        row("same names", false, ivanov, ivanov, true);
        row("trailing blanks", false, {"Иванов  ", "Иван", "Иванович "}, ivanov, true);
        row("leading blank counts", false, {" Иванов", "Иван", "Иванович"}, ivanov, false);
        row("another patronymic", false, ivanov, {"Иванов", "Иван", "Петрович"}, false);
        // Stored and asked names give the same text when their parts are joined, so a match has to
        // compare each part on its own.
        row("parts do not run into each other", false, {"Иванов", "Иван", ""}, {"Иванов", "", "Иван"}, false);
        row("Cyrillic case, case-sensitive", false, ivanov, {"ИВАНОВ", "ИВАН", "ИВАНОВИЧ"}, false);
        row("Cyrillic case, case-insensitive", true, ivanov, {"ИВАНОВ", "иван", "иВАНОВИЧ"}, true);
        row("Ё and ё", true, {"Ёлкин", "Пётр", ""}, {"ёЛКИН", "ПЁТР", ""}, true);
        row("Ukrainian letters", true, {"Їжак", "Ґанна", "Єва"}, {"їжак", "ґанна", "єва"}, true);
        row("Latin case", true, {"Smith", "John", ""}, {"SMITH", "john", ""}, true);
        // Under case-insensitive names, "ß" must equal "SS", so the two names match even though
        // their lengths differ.
        row("a letter that grows in upper case", true, {"Straße", "Anna", ""}, {"STRASSE", "ANNA", ""}, true);
        row("Greek case", true, {"Παπαδόπουλος", "Νίκος", ""}, {"ΠΑΠΑΔΌΠΟΥΛΟΣ", "ΝΊΚΟΣ", ""}, true);
        // Folding case must not turn the comparison into a prefix test: "Иванова" is one letter
        // longer than the stored name and must not match.
        row("case-insensitive still tells letters apart", true, ivanov, {"Иванова", "Иван", "Иванович"}, false);
        row("case-insensitive with trailing blanks", true, {"Иванов ", "Иван", ""}, {"иванов", "иван  ", ""}, true);
    }
    void namesMatchAsTheColumnCompares()
    {
        QFETCH(bool, caseInsensitive);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, asked);
        QFETCH(bool, found);

        PersonIndex::Options options;
        options.caseInsensitiveNames = caseInsensitive;
        PersonIndex index(options);
        // The personnel number is empty here because only the names are under test.
        index.addPerson(7, stored[0], stored[1], stored[2], QString());
        // 0 stands for "nobody found", which is why every id in these cases is nonzero.
        QCOMPARE(index.findByNames(asked[0], asked[1], asked[2]), found ? 7 : 0);
        QCOMPARE(index.findAllByNames(asked[0], asked[1], asked[2]), found ? std::vector<qint64>{7} : std::vector<qint64>{});
        // namesMatch asks about one known id, unlike the two searches before it.
        QCOMPARE(index.namesMatch(7, asked[0], asked[1], asked[2]), found);
    }

    // Names the options leave out of the match do not tell people apart.
    void partsLeftOutOfTheMatch()
    {
        PersonIndex::Options options;
        options.firstName = false;
        options.patronymic = false;
        PersonIndex index(options);
        index.addPerson(1, "Петров", "Пётр", "Петрович", QString());
        index.addPerson(2, "Петров", "Павел", "", QString());
        // With the first name and patronymic switched off, only the last name decides, and of the
        // two Петровs the first one added (id 1) is returned.
        QCOMPARE(index.findByNames("Петров", "Сидор", "Сидорович"), 1);
        // Both Петровs come back, in the order they were added.
        QCOMPARE(index.findAllByNames("Петров", "", ""), (std::vector<qint64>{1, 2}));
        // The last name still has to match.
        QCOMPARE(index.findByNames("Петрова", "Пётр", "Петрович"), 0);
    }

    void personnelNumbers_data()
    {
        QTest::addColumn<bool>("caseInsensitive");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << false << "т-0001" << true;
        QTest::newRow("trailing blank") << false << "т-0001 " << true;
        QTest::newRow("case, case-sensitive") << false << "Т-0001" << false;
        QTest::newRow("case, case-insensitive") << true << "Т-0001" << true;
        QTest::newRow("another number") << true << "т-0002" << false;
    }
    void personnelNumbers()
    {
        QFETCH(bool, caseInsensitive);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        PersonIndex::Options options;
        options.caseInsensitiveNumber = caseInsensitive;
        PersonIndex index(options);
        index.addPerson(3, "Сидоров", "Сидор", "", "т-0001");
        // holdersOfNumber returns a list, so a personnel number may be held by more than one
        // person.
        QCOMPARE(index.holdersOfNumber(asked), found ? std::vector<qint64>{3} : std::vector<qint64>{});
        QCOMPARE(index.findByPersonnelNumber(asked, "Сидоров", "Сидор", ""), found ? 3 : 0);
        // findByPersonnelNumber also checks the names: the same number with another last name
        // finds nobody.
        QCOMPARE(index.findByPersonnelNumber(asked, "Сидорова", "Сидор", ""), 0);
    }

    // What a refused block added is taken back; what came before stays. The personnel numbers
    // are indexed on the first look-up by one: before the additions, or only after the undo.
    void undoTakesBackTheLastAdditions_data()
    {
        QTest::addColumn<bool>("numbersAskedFirst");
        QTest::newRow("numbers asked before") << true;
        QTest::newRow("numbers asked after") << false;
    }
    void undoTakesBackTheLastAdditions()
    {
        QFETCH(bool, numbersAskedFirst);
        PersonIndex index;
        index.addPerson(1, "Орлов", "Олег", "", "1");
        if (numbersAskedFirst)
            QCOMPARE(index.holdersOfNumber("1"), std::vector<qint64>{1});
        // The mark is taken after person 1, so undoTo(mark) keeps person 1 and removes everything
        // added later.
        const int mark = index.mark();
        index.addPerson(2, "Орлов", "Олег", "", "2");
        index.addPerson(3, "Лисин", "Лев", "", "1");
        // Persons 1 and 3 share number "1"; after the undo only person 1 may still hold it.
        QCOMPARE(index.holdersOfNumber("1"), (std::vector<qint64>{1, 3}));
        // Cards added after the mark are rolled back together with the people.
        index.addCard("005-00005", 2);
        qint64 owner = 0;
        QVERIFY(index.findCard("005-00005", &owner));
        QCOMPARE(owner, 2);
        QCOMPARE(index.findAllByNames("Орлов", "Олег", ""), (std::vector<qint64>{1, 2}));
        index.undoTo(mark);
        QVERIFY(!index.findCard("005-00005", &owner));
        QCOMPARE(index.findAllByNames("Орлов", "Олег", ""), std::vector<qint64>{1});
        QVERIFY(index.holdersOfNumber("2").empty());
        QCOMPARE(index.holdersOfNumber("1"), std::vector<qint64>{1});
        QVERIFY(!index.hasPerson(2));
    }

    // The tables by id and by name are filled by the look-ups that need them: what is asked
    // between additions and undos is answered as if every addition had gone straight in.
    void lookUpsBetweenAdditionsAndUndos()
    {
        PersonIndex index;
        index.addPerson(1, "Орлов", "Олег", "", "");
        QVERIFY(index.hasPerson(1));
        index.addPerson(2, "Орлов", "Олег", "", "");
        QCOMPARE(index.findByNames("Орлов", "Олег", ""), 1);
        const int mark = index.mark();
        index.addPerson(3, "Орлов", "Олег", "", "");
        index.addPerson(2, "Лисин", "Лев", "", ""); // an id given twice: the first keeps it
        QVERIFY(index.namesMatch(2, "Орлов", "Олег", ""));
        QCOMPARE(index.findAllByNames("Орлов", "Олег", ""), (std::vector<qint64>{1, 2, 3}));
        index.undoTo(mark);
        QVERIFY(!index.hasPerson(3));
        QCOMPARE(index.findAllByNames("Орлов", "Олег", ""), (std::vector<qint64>{1, 2}));
        QVERIFY(index.findAllByNames("Лисин", "Лев", "").empty());
        // Added and taken back before anything asked for them.
        const int again = index.mark();
        index.addPerson(5, "Лисин", "Лев", "", "");
        index.undoTo(again);
        // This addition after the undo is the one that later look-ups must see.
        index.addPerson(4, "Орлов", "Олег", "", "");
        QVERIFY(!index.hasPerson(5));
        QVERIFY(index.findAllByNames("Лисин", "Лев", "").empty());
        QCOMPARE(index.findAllByNames("Орлов", "Олег", ""), (std::vector<qint64>{1, 2, 4}));
        QVERIFY(index.namesMatch(4, "Орлов", "Олег", ""));
    }

    // The index's tables against the standard map, through growth and removals, with keys
    // crowded into a few home places (ids a clock makes differ in their low bits) and the one
    // key the table keeps aside.
    void int64MapAgreesWithTheStandardMap_data()
    {
        QTest::addColumn<quint64>("spread");
        QTest::newRow("clock-like ids") << quint64(1);
        // An odd multiplier scatters the otherwise consecutive picks across the whole 64-bit
        // range.
        QTest::newRow("random keys") << quint64(0x9e3779b97f4a7c15ULL);
    }
    void int64MapAgreesWithTheStandardMap()
    {
        QFETCH(quint64, spread);
        Int64Map<qint64> map;
        std::unordered_map<quint64, qint64> expected;
        // A fixed seed makes every run perform the same sequence of operations.
        std::mt19937_64 random(7);
        // The base has its low 20 bits clear, so with spread 1 every key shares its high bits and
        // the keys differ only in the low bits where pick (below 3000) lands.
        const quint64 base = 0x00000c0ffee00000ULL;
        for (int step = 0; step < 200000; ++step) {
            const quint64 pick = random() % 3000;
            // A pick of 0, about one step in 3000, turns into the all-ones key.
            const quint64 key = pick == 0 ? ~quint64(0) : (base + pick) * spread;
            // About a third of the steps remove a key; remove must report true exactly when erase
            // removed one element.
            if (random() % 3 == 0) {
                QCOMPARE(map.remove(key), expected.erase(key) == 1);
            } else {
                // A missing key is created with value 0 and then incremented, just as the standard
                // map's operator[] does.
                map[key] += 1;
                expected[key] += 1;
            }
            // Every 1000 steps, the size and all 3000 possible keys are checked, the absent ones
            // included.
            if (step % 1000 == 0) {
                QCOMPARE(map.size(), expected.size());
                for (quint64 p = 0; p < 3000; ++p) {
                    const quint64 k = p == 0 ? ~quint64(0) : (base + p) * spread;
                    const auto found = expected.find(k);
                    const qint64 *value = map.find(k);
                    QCOMPARE(value != nullptr, found != expected.end());
                    if (value)
                        QCOMPARE(*value, found->second);
                }
            }
        }
    }
};

// The tests need no GUI, so a core application object is enough.
QTEST_GUILESS_MAIN(TestPersonIndex)
#include "tst_personindex.moc"
