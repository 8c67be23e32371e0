// The staged sheet as the reader fills it and the import, the preview and the counts read it.

#include "staging/StagedPerson.h"
#include "staging/StagingQueries.h"
#include "staging/TextHash.h"

#include <QTest>

class TestStagedSheet : public QObject
{
    Q_OBJECT

private slots:
    // Texts are kept whole, shared between rows of a repeating column: every kind of text must
    // come back as it went in, however many rows share it, and beside rows of other texts.
    void textsComeBackAsStored()
    {
        const QStringList texts = {
            QStringLiteral("00017"), QStringLiteral("Иванов"), QString(), QStringLiteral("café ÿ"),
            QStringLiteral("€ и 😀"), QString(3000000, QChar(0x0416)), QString(3000000, QLatin1Char('x')),
            QStringLiteral("после больших"),
        };
        // The surname and the position repeat (their texts are shared); the key does not (its
        // texts follow one another in one buffer, and a text set again replaces the row's first).
        StagedSheetBuilder builder({{1, Attribute::LastName}, {2, Attribute::Position}, {3, Attribute::Key}});
        std::vector<int> stored; // text index per row
        for (int round = 0; round < 60000; ++round) {
            for (int k = 0; k < texts.size(); ++k) {
                if (texts[k].size() > 1000 && round != 30000)
                    continue;
                builder.appendRow(int(stored.size()) + 1);
                builder.setText(Attribute::LastName, texts[k]);
                builder.setText(Attribute::Position, texts[k]);
                if (round % 7 == 0 && !texts[k].isEmpty())
                    builder.setText(Attribute::Key, QStringLiteral("прежний текст"));
                builder.setText(Attribute::Key, texts[k]);
                stored.push_back(k);
            }
        }
        const StagedSheet sheet = builder.finish();
        QCOMPARE(sheet.size(), int(stored.size()));
        for (int r = 0; r < sheet.size(); ++r) {
            const QString &expected = texts[stored[size_t(r)]];
            if (sheet.text(r, Attribute::LastName) != expected || sheet.text(r, Attribute::Position) != expected
                || sheet.text(r, Attribute::Key) != expected || sheet.text(r, Attribute::Key).isNull() != expected.isNull()
                || sheet.rowNumber(r) != r + 1)
                QFAIL(qPrintable(QStringLiteral("row %1 reads back differently").arg(r)));
        }
        QCOMPARE(sheet.values(Attribute::Key).size(), sheet.size());
        QCOMPARE(sheet.values(Attribute::Key).value(3), texts[3]);
        // An attribute the sheet does not map reads as empty text in every row.
        QCOMPARE(sheet.text(0, Attribute::Balance), QString());
        QVERIFY(sheet.values(Attribute::Balance).isEmpty());
        QVERIFY(!sheet.isMapped(Attribute::Balance));
    }

    // A repeating column of many texts, each met again far down the sheet and beside texts
    // differing only in letter case: each row reads back its own text, and each text is kept
    // once, whatever the table went through while it grew.
    void manyRepeatingTextsKeptOnce()
    {
        const int distinct = 5000;
        StagedSheetBuilder builder({{1, Attribute::LastName}});
        QStringList expected;
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < distinct; ++i) {
                const int n = (i * 7919 + round * 13) % distinct; // a different order each round
                const QString text = (n % 2 ? QStringLiteral("Фамилия %1") : QStringLiteral("фамилия %1")).arg(n / 2);
                builder.appendRow(expected.size() + 2);
                builder.setText(Attribute::LastName, text);
                expected << text;
            }
        }
        const StagedSheet sheet = builder.finish();
        for (int r = 0; r < sheet.size(); ++r) {
            if (sheet.text(r, Attribute::LastName) != expected[r])
                QFAIL(qPrintable(QStringLiteral("row %1 reads back differently").arg(r)));
        }
        const QStringList first = sheet.firstOccurrences(Attribute::LastName);
        QCOMPARE(first.size(), distinct);
        QCOMPARE(first, expected.mid(0, distinct));
    }

    // A cell handed the very string a kept text is, is known by its address. A kept text
    // replaced by an equal copy lets its characters go; a different text that the allocator
    // then places at the same address is a different text all the same.
    void repeatedStringsKnownByAddress()
    {
        StagedSheetBuilder builder({{1, Attribute::Department}});
        QStringList expected;
        const auto set = [&](const QString &text) {
            builder.appendRow(expected.size() + 2);
            builder.setText(Attribute::Department, text);
            expected << QString(text.constData(), text.size()); // a copy of its own
        };
        const auto make = [](const QString &text) { return QString(text.constData(), text.size()); };
        int reused = 0;
        for (int round = 0; round < 200; ++round) {
            const QString number = QString::number(1000 + round);
            const QString shared = make(QStringLiteral("Отдел ") + number);
            set(shared);
            set(shared); // the very same string
            QString first = make(QStringLiteral("Склад ") + number);
            set(first);
            const QString copy = make(QStringLiteral("Склад ") + number);
            set(copy); // an equal copy: the sheet keeps it instead of the first
            const QChar *address = first.constData();
            first = QString();
            const QString other = make(QStringLiteral("Цех № ") + number); // as long as the first
            if (other.constData() == address)
                ++reused;
            set(other);
        }
        QVERIFY2(reused > 0, "the allocator never reused an address: nothing was shown");
        const StagedSheet sheet = builder.finish();
        for (int r = 0; r < sheet.size(); ++r) {
            if (sheet.text(r, Attribute::Department) != expected[r])
                QFAIL(qPrintable(QStringLiteral("row %1: «%2», expected «%3»")
                                     .arg(r)
                                     .arg(sheet.text(r, Attribute::Department), expected[r])));
        }
        QCOMPARE(sheet.firstOccurrences(Attribute::Department).size(), 3 * 200);
    }

    // The run's tables of repeating texts: every text inserted is found with its own value, by
    // the very string or by an equal copy, through the table's growth; texts never inserted,
    // and those differing only in letter case or length, are not.
    void textMapFindsWhatWasInserted()
    {
        TextMap<int> map;
        QStringList texts;
        for (int i = 0; i < 3000; ++i) {
            texts << QStringLiteral("Схема %1").arg(i);
            map.insert(texts.last(), i);
        }
        QCOMPARE(map.size(), size_t(3000));
        for (int i = 0; i < texts.size(); ++i) {
            const QString copy = QString(texts[i].constData(), texts[i].size()); // another string, equal
            const int *same = map.find(texts[i]), *equal = map.find(copy);
            if (!same || !equal || *same != i || *equal != i)
                QFAIL(qPrintable(QStringLiteral("«%1» not found as inserted").arg(texts[i])));
        }
        QVERIFY(!map.find(QStringLiteral("схема 1")));
        QVERIFY(!map.find(QStringLiteral("Схема 1 ")));
        QVERIFY(!map.find(QStringLiteral("Схема 3000")));
        QVERIFY(!map.find(QString()));
        QVERIFY(!TextMap<int>().find(QStringLiteral("Схема 1")));
    }

    // Rows stay in the order and with the numbers they were read with; blank rows are rows.
    void rowsInSheetOrder()
    {
        StagedSheetBuilder builder({{3, Attribute::FirstName}});
        for (int i = 1; i <= 3; ++i) {
            builder.appendRow(i * 10);
            if (i != 2)
                builder.setText(Attribute::FirstName, QString::number(i));
        }
        const StagedSheet sheet = builder.finish();
        QCOMPARE(sheet.size(), 3);
        QCOMPARE(sheet.rowNumber(0), 10);
        QCOMPARE(sheet.rowNumber(2), 30);
        QVERIFY(!sheet.isBlank(0));
        QVERIFY(sheet.isBlank(1));
        QCOMPARE(sheet.nonBlankRows(), 2);
        QCOMPARE(sheet.person(2).firstName, QStringLiteral("3"));
        QCOMPARE(sheet.person(2).row, 30);
        QCOMPARE(summaryCounts(sheet).people, 2);
    }

    // Long texts are staged whole: the database's own lengths are checked by the import.
    void longTextsStagedWhole()
    {
        const QString department = QStringLiteral("Управление эксплуатации инженерных систем и оборудования зданий №") + "12";
        const QString position(300, QChar(u'Д'));
        StagedSheetBuilder builder({{1, Attribute::Department}, {2, Attribute::Position}});
        builder.appendRow(2);
        builder.setText(Attribute::Department, department);
        builder.setText(Attribute::Position, position);
        const StagedSheet sheet = builder.finish();
        QCOMPARE(sheet.person(0).department, department);
        QCOMPARE(sheet.person(0).position.size(), 300);
    }

    // Of values equal but for letter case the first form is kept, among many rows; values
    // equal only in their first 50 characters stay apart (the counts of step 3).
    void distinctValuesKeepTheFirstForm()
    {
        QStringList values;
        for (int i = 0; i < 100000; ++i)
            values << (i < 1000 ? QStringLiteral("ROW %1") : QStringLiteral("row %1")).arg(i % 1000);
        const QStringList distinct = distinctValues(values);
        QCOMPARE(distinct.size(), 1000);
        QVERIFY(distinct.contains(QStringLiteral("ROW 999")));
        QVERIFY(!distinct.contains(QStringLiteral("row 999")));
        const QString common(50, QChar(u'О'));
        QCOMPARE(distinctValues({common + QStringLiteral(" первый"), common + QStringLiteral(" второй")}).size(), 2);
    }

    // The distinct values of a sheet's column, whether its texts are kept once (positions) or
    // one per row (keys), are those of its texts listed row by row; a text replaced in its row
    // and a blank cell count for nothing.
    void distinctValuesOfTheSheet()
    {
        StagedSheetBuilder builder({{1, Attribute::Position}, {2, Attribute::Key}});
        const QStringList positions{"Инженер", "ИНЖЕНЕР", "Техник", "", "инженер", "Мастер", "Техник"};
        const QStringList keys{"12-1", "12-1", "7", "0A-1", "0a-1", "", "8"};
        for (int r = 0; r < positions.size(); ++r) {
            builder.appendRow(r + 2);
            if (r == 2) {
                builder.setText(Attribute::Position, QStringLiteral("Заменённая"));
                builder.setText(Attribute::Key, QStringLiteral("заменённый"));
            }
            builder.setText(Attribute::Position, positions[r]);
            builder.setText(Attribute::Key, keys[r]);
        }
        const StagedSheet sheet = builder.finish();
        QCOMPARE(distinctValues(sheet, Attribute::Position), (QStringList{"Инженер", "Мастер", "Техник"}));
        QCOMPARE(distinctValues(sheet, Attribute::Position), distinctValues(sheet.values(Attribute::Position)));
        QCOMPARE(distinctValues(sheet, Attribute::Key), distinctValues(sheet.values(Attribute::Key)));
        QCOMPARE(distinctValues(sheet, Attribute::Key).size(), 4);
        QVERIFY(distinctValues(sheet, Attribute::Department).isEmpty());
        const SummaryCounts counts = summaryCounts(sheet);
        QCOMPARE(counts.positions, 3);
        QCOMPARE(counts.cards, 4);
        QCOMPARE(counts.departments, 0);
    }

    // Where a value came from, for messages; an unmapped attribute is named alone.
    void columnLabels()
    {
        StagedSheetBuilder builder({{3, Attribute::Position}, {28, Attribute::FullName}});
        const StagedSheet sheet = builder.finish();
        QCOMPARE(sheet.columnLabel(Attribute::Position), QStringLiteral("C (ДОЛЖНОСТЬ)"));
        QCOMPARE(sheet.columnLabel(Attribute::FullName), QStringLiteral("AB (ФИО)"));
        QCOMPARE(sheet.columnLabel(Attribute::Key), QStringLiteral("КЛЮЧ"));
        QVERIFY(sheet.mapsSurname());
        QVERIFY(!StagedSheet().mapsSurname());
        QCOMPARE(StagedSheet().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStagedSheet)
#include "tst_stagedsheet.moc"
