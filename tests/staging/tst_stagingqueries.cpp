/*
 * Checks the helpers that the import and the preview apply to staged values: the defaults a staged
 * row gives for unmapped or empty cells, splitting a list into items, case folding, numeric and
 * balance checks under regional settings, the sorted distinct lists and the summary counts. The
 * staging helper builds a small sheet from rows of strings. personValue picks the field of a
 * staged person that an attribute names, so the data-driven cases can compare one attribute at a
 * time. Each slot with a _data partner runs once for each row added there.
 */
#include "staging/StagedPerson.h"
#include "staging/StagingQueries.h"

#include <QDate>
#include <QTest>

namespace {
// A staged sheet of these attributes (in columns 1, 2, ...), rows numbered from 1.
StagedSheet staging(const QList<Attribute> &attributes, const QList<QStringList> &rows)
{
    // Attributes go into columns 1, 2, ... in the order given, so an attribute's index in the list
    // is also the index of its cell in each row of strings.
    QList<MappedColumn> mapped;
    for (int i = 0; i < attributes.size(); ++i)
        mapped.append({i + 1, attributes[i]});
    StagedSheetBuilder builder(mapped);
    int row = 1;
    for (const QStringList &values : rows) {
        builder.appendRow(row++);
        // A row shorter than the attribute list stages empty text for its missing cells, because
        // QList::value returns a default-constructed QString past the end.
        for (int i = 0; i < attributes.size(); ++i)
            builder.setText(attributes[i], values.value(i));
    }
    return builder.finish();
}

// The value of an attribute as the import takes it from a staged row.
QString personValue(const StagedPerson &p, Attribute attribute)
{
    // Only the four attributes the default cases use are handled. Any other attribute yields "?",
    // which matches no expected value, so a case added for an unlisted attribute fails instead of
    // passing.
    switch (attribute) {
    case Attribute::Guest:
        return p.guest;
    case Attribute::Expiry:
        return p.expiry;
    case Attribute::StartDate:
        return p.startDate;
    case Attribute::LastName:
        // The surname as staged, which the "not trimmed" case expects back with its blanks intact.
        return p.stagedLastName;
    default:
        return QStringLiteral("?");
    }
}
} // namespace

class TestStagingQueries : public QObject
{
    Q_OBJECT

private slots:
    // Each case stages one cell. With mapped false, the cell goes under Position instead, so the
    // attribute under test is absent and its default shows: an unmapped Guest reads "0", an
    // unmapped Expiry "01.01.1900", and an empty StartDate today's date as dd.MM.yyyy. A Guest of
    // one blank is kept and not replaced by "0".
    void excelValueDefaults_data()
    {
        QTest::addColumn<Attribute>("attribute");
        QTest::addColumn<bool>("mapped");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("expected");
        QTest::newRow("guest set") << Attribute::Guest << true << "1" << "1";
        QTest::newRow("guest empty") << Attribute::Guest << true << "" << "0";
        QTest::newRow("guest unmapped") << Attribute::Guest << false << "" << "0";
        QTest::newRow("guest blank kept") << Attribute::Guest << true << " " << " ";
        QTest::newRow("expiry unmapped") << Attribute::Expiry << false << "" << "01.01.1900";
        QTest::newRow("expiry set") << Attribute::Expiry << true << "01.02.2010" << "01.02.2010";
        QTest::newRow("start empty is today")
            << Attribute::StartDate << true << "" << QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        QTest::newRow("last name empty") << Attribute::LastName << true << "" << "";
        QTest::newRow("not trimmed") << Attribute::LastName << true << " Иванов " << " Иванов ";
    }
    void excelValueDefaults()
    {
        QFETCH(Attribute, attribute);
        QFETCH(bool, mapped);
        QFETCH(QString, cell);
        QFETCH(QString, expected);
        // The unmapped case still stages the same cell under Position, so the sheet has exactly
        // one row in every case and person(0) exists.
        const StagedSheet t = mapped ? staging({attribute}, {{cell}}) : staging({Attribute::Position}, {{cell}});
        QCOMPARE(personValue(t.person(0), attribute), expected);
    }

    void firstNotEmpty()
    {
        // Only a truly empty first value falls back to the second; a single blank counts as filled
        // and is returned unchanged.
        QCOMPARE(::firstNotEmpty(QString(), QStringLiteral("0")), QStringLiteral("0"));
        QCOMPARE(::firstNotEmpty(QStringLiteral(" "), QStringLiteral("0")), QStringLiteral(" "));
    }

    // listItem counts items from 1. Position 0 and positions past the end give empty text, empty
    // items between or after separators stay empty items, and blanks around an item are not
    // trimmed.
    void listItems_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("middle") << "a,b,c" << 2 << "b";
        QTest::newRow("empty between") << "a,,c" << 2 << "";
        QTest::newRow("trailing separator") << "a,b," << 3 << "";
        QTest::newRow("single") << "abc" << 1 << "abc";
        QTest::newRow("zero") << "a,b,c" << 0 << "";
        QTest::newRow("beyond") << "a,b,c" << 4 << "";
        QTest::newRow("leading blank kept") << "a, b" << 2 << " b";
        QTest::newRow("empty list") << "" << 1 << "";
    }
    void listItems()
    {
        QFETCH(QString, list);
        QFETCH(int, n);
        QFETCH(QString, expected);
        QCOMPARE(::listItem(QStringLiteral(","), list, n), expected);
    }

    // A trailing separator adds an empty last item, so "a,b," counts 3. The empty list counts as
    // one item, in line with listItem returning empty text for item 1 of "".
    void listCount_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("expected");
        QTest::newRow("three") << "a,b,c" << 3;
        QTest::newRow("trailing") << "a,b," << 3;
        QTest::newRow("empty") << "" << 1;
    }
    void listCount()
    {
        QFETCH(QString, list);
        QFETCH(int, expected);
        QCOMPARE(::listCount(list, QLatin1Char(',')), expected);
    }

    // Positions and departments are found by their whole name, letter case ignored.
    void namesMatchWholeIgnoringCase()
    {
        // Folding removes letter case only and keeps length and blanks, so a prefix or a trailing
        // blank still compares unequal to the whole name.
        QCOMPARE(foldCase(QStringLiteral("ИНЖЕНЕР")), foldCase(QStringLiteral("Инженер")));
        QVERIFY(foldCase(QStringLiteral("Инж")) != foldCase(QStringLiteral("Инженер")));
        QVERIFY(foldCase(QStringLiteral("Инженер ")) != foldCase(QStringLiteral("Инженер")));
    }

    // The separator column replaces the decimal separator of the Russian settings, so the same
    // text passes under one and fails under the other: "12.5" fails with a comma and passes with a
    // dot, and "12,5" the other way round. Surrounding blanks are accepted; a tab, digits grouped
    // by a blank, letters and 1e400 are not.
    void numeric_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<bool>("expected");
        const QChar comma(QLatin1Char(','));
        const QChar dot(QLatin1Char('.'));
        QTest::newRow("int") << "12" << comma << true;
        QTest::newRow("negative") << "-12" << comma << true;
        QTest::newRow("decimal with blanks") << " 12,5 " << comma << true;
        QTest::newRow("exponent") << "1e3" << comma << true;
        QTest::newRow("bare exponent") << "1E" << comma << true;
        QTest::newRow("lone comma") << "," << comma << true;
        QTest::newRow("other separator") << "12.5" << comma << false;
        QTest::newRow("grouped") << "1 000" << comma << false;
        QTest::newRow("letters") << "12a" << comma << false;
        QTest::newRow("empty") << "" << comma << false;
        QTest::newRow("tab") << "\t12" << comma << false;
        QTest::newRow("too large") << "1e400" << comma << false;
        QTest::newRow("dot region") << "12.5" << dot << true;
        QTest::newRow("dot region comma") << "12,5" << dot << false;
    }
    void numeric()
    {
        QFETCH(QString, text);
        QFETCH(QChar, separator);
        QFETCH(bool, expected);
        // The Russian preset is copied and only its decimal separator is changed, so every other
        // setting stays as in the preset.
        RegionalSettings settings = RegionalSettings::russian();
        settings.decimalSeparator = separator;
        QCOMPARE(::isNumeric(text, settings), expected);
    }

    // BALANCE is written for a number of 0 or more, whichever form it takes.
    void balanceWritten_data()
    {
        // The text must read as a number of 0 or more under the Russian settings. "-0" passes
        // because it equals zero, while "-1" and "-0,5" fail. Sixteen digits pass, but four
        // hundred nines and 1e400 fail like any value beyond the range of a double. Arabic-Indic
        // digits, blank grouping and a dot separator fail.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        QTest::newRow("zero") << "0" << true;
        QTest::newRow("digits") << "1250" << true;
        QTest::newRow("leading zeros") << "007" << true;
        QTest::newRow("fifteen digits") << "123456789012345" << true;
        QTest::newRow("sixteen digits") << "1234567890123456" << true;
        QTest::newRow("four hundred digits") << QString(400, QLatin1Char('9')) << false;
        QTest::newRow("negative") << "-1" << false;
        QTest::newRow("negative zero") << "-0" << true;
        QTest::newRow("plus") << "+5" << true;
        QTest::newRow("fraction") << "12,5" << true;
        QTest::newRow("negative fraction") << "-0,5" << false;
        QTest::newRow("blanks around") << " 12 " << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("negative exponent") << "5e-2" << true;
        QTest::newRow("beyond the range") << "1e400" << false;
        QTest::newRow("grouped") << "1 000" << false;
        QTest::newRow("other separator") << "12.5" << false;
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢") << false;
        QTest::newRow("word") << "много" << false;
        QTest::newRow("empty") << "" << false;
    }
    void balanceWritten()
    {
        QFETCH(QString, text);
        QFETCH(bool, written);
        QCOMPARE(::balanceWritten(text, RegionalSettings::russian()), written);
    }

    void uniqueListKeepsFirstFormSorted()
    {
        // The rows are Б, а, А, blank, Б. Values equal but for case collapse to the form met
        // first, so а is kept over А, the blank row adds nothing, and the sorted result puts а
        // before Б.
        const StagedSheet t = staging({Attribute::Position},
                                      {{QStringLiteral("Б")}, {QStringLiteral("а")}, {QStringLiteral("А")}, {QString()},
                                       {QStringLiteral("Б")}});
        const QStringList list = distinctValues(t.values(Attribute::Position));
        QCOMPARE(list, (QStringList{QStringLiteral("а"), QStringLiteral("Б")}));
        // The staged values themselves stay as read, in sheet order.
        QCOMPARE(t.values(Attribute::Position).value(2), QStringLiteral("А"));
        // Key is not mapped in this sheet, so it has no values and its distinct list is empty.
        QVERIFY(distinctValues(t.values(Attribute::Key)).isEmpty());
    }

    void uniqueListCollatesRussian()
    {
        // The collation ignores letter case, so абрикос sorts before Ель. It places ё before ж, so
        // ёлка sorts before Жук, and Январь comes last.
        const StagedSheet t = staging({Attribute::Department},
                                      {{QStringLiteral("Январь")}, {QStringLiteral("ёлка")}, {QStringLiteral("Жук")},
                                       {QStringLiteral("абрикос")}, {QStringLiteral("Ель")}});
        const QStringList list = distinctValues(t.values(Attribute::Department));
        QCOMPARE(list.size(), 5);
        QVERIFY(list.indexOf(QStringLiteral("абрикос")) < list.indexOf(QStringLiteral("Ель")));
        QVERIFY(list.indexOf(QStringLiteral("ёлка")) < list.indexOf(QStringLiteral("Жук")));
        QCOMPARE(list.last(), QStringLiteral("Январь"));
    }

    void summaryCountsIgnoreBlankRows()
    {
        QList<QStringList> rows;
        // Eight full rows: departments cycle through three names, all share one position, and the
        // keys run from 012-00000 to 012-00007.
        for (int i = 0; i < 8; ++i)
            rows.append({QStringLiteral("Отдел %1").arg(i % 3), QStringLiteral("Должность"),
                         QStringLiteral("012-%1").arg(i, 5, 10, QLatin1Char('0'))});
        // Two rows with every cell empty, which must not count as people.
        rows.append({QString(), QString(), QString()});
        rows.append({QString(), QString(), QString()});
        // A row with a cell filled is somebody's row, whatever the cell.
        rows.append({QString(), QString(), QStringLiteral("012-99999")});
        // A key met again counts once, whatever its letter case.
        rows.append({QString(), QString(), QStringLiteral("012-00003")});
        rows.append({QString(), QString(), QStringLiteral("Карта-А")});
        rows.append({QString(), QString(), QStringLiteral("карта-а")});
        const StagedSheet t = staging({Attribute::Department, Attribute::Position, Attribute::Key}, rows);
        // Fourteen rows: people is 12, the 8 full rows plus 4 with only a key. Cards is 10: the 8
        // keys, plus 012-99999, plus one for Карта-А and карта-а together. 012-00003 repeats a key
        // from a full row and adds nothing.
        const SummaryCounts c = summaryCounts(t);
        // Blank rows are no people.
        QCOMPARE(c.people, 12);
        QCOMPARE(c.departments, 3);
        QCOMPARE(c.positions, 1);
        QCOMPARE(c.cards, 10);
    }

    void trimControl()
    {
        // Tabs, CR, LF and blanks go from both ends, and an all-blank text becomes empty. The
        // no-break space is kept.
        QCOMPARE(::trimControl(QStringLiteral("\t 012-34567 \r\n")), QStringLiteral("012-34567"));
        QCOMPARE(::trimControl(QStringLiteral("   ")), QString());
        QCOMPARE(::trimControl(QStringLiteral("a\u00A0")), QStringLiteral("a\u00A0")); // no-break space stays
    }
};

QTEST_GUILESS_MAIN(TestStagingQueries)
#include "tst_stagingqueries.moc"
