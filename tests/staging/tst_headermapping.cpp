// Headings recognised as attributes, and the header row found among a sheet's first rows.

#include "staging/HeaderMapping.h"

#include <QTest>

using Columns = QList<QPair<int, int>>;

class TestHeaderMapping : public QObject
{
    Q_OBJECT

private slots:
    // Before matching, the heading's case, blanks around and inside it, a leading "3." or "4)"
    // numbering, a trailing colon, ё against е and dots between letters are all set aside.
    void heading_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<int>("attribute");
        QTest::newRow("attribute name") << "ФАМИЛИЯ" << 1;
        QTest::newRow("lower case") << "фамилия" << 1;
        QTest::newRow("Таб. №") << "Таб. №" << 4;
        QTest::newRow("Таб.номер") << "Таб.номер" << 4;
        QTest::newRow("Табельный номер, extra blanks") << "  Табельный   номер " << 4;
        QTest::newRow("numbered") << "3. Должность" << 5;
        QTest::newRow("numbered with a bracket") << "4) Отдел" << 6;
        QTest::newRow("Служба") << "Служба" << 6;
        QTest::newRow("Подразделение with a colon") << "Подразделение:" << 6;
        // A digit that ends the heading is part of the name, not numbering, so "Свойство 3" finds
        // attribute 9.
        QTest::newRow("property keeps its number") << "Свойство 3" << 9;
        QTest::newRow("Номер пропуска") << "Номер пропуска" << 12;
        QTest::newRow("Карта") << "КАРТА" << 12;
        QTest::newRow("Действует до") << "Действует до" << 13;
        QTest::newRow("Дата окончания") << "Дата окончания" << 13;
        QTest::newRow("ё as е") << "Сумма на счете" << 16;
        QTest::newRow("е as ё") << "Сумма на счёте" << 16;
        QTest::newRow("Действует с") << "Действует с" << 14;
        QTest::newRow("Уровень доступа") << "Уровень доступа" << 15;
        QTest::newRow("ФИО") << "ФИО" << 17;
        QTest::newRow("Ф.И.О.") << "Ф.И.О." << 17;
        QTest::newRow("Ф. И. О.") << "Ф. И. О." << 17;
        QTest::newRow("Сотрудник") << "Сотрудник" << 17;
        // A filler word is dropped when other words remain, but on its own it names nothing.
        QTest::newRow("filler word") << "Должность сотрудника" << 5;
        QTest::newRow("filler word alone") << "Сотрудника" << 0;
        // The row-numbering column and bare numbers name no attribute.
        QTest::newRow("row number column") << "№ п/п" << 0;
        QTest::newRow("a number") << "1" << 0;
        QTest::newRow("unknown") << "Примечание" << 0;
        QTest::newRow("empty") << "" << 0;
        // Only a whole spelling matches: "Номер" alone is just part of "Номер пропуска".
        QTest::newRow("a part of a spelling") << "Номер" << 0;
    }
    void heading()
    {
        QFETCH(QString, heading);
        const std::optional<Attribute> attribute = attributeForHeader(heading);
        // 0 stands for no attribute found.
        QTEST(attribute ? attributeNumber(*attribute) : 0, "attribute");
    }

    // Every attribute is recognised by its own name and every spelling in the table.
    void everySpellingNamesItsAttribute()
    {
        for (Attribute attribute : allAttributes()) {
            // The first spelling is the attribute's own name, and each spelling must lead back to
            // this attribute, so a spelling shared by two attributes fails here for one of them.
            const QStringList spellings = headerSpellings(attribute);
            QCOMPARE(spellings.value(0), attributeName(attribute));
            for (const QString &s : spellings)
                QVERIFY2(attributeForHeader(s) == attribute, qPrintable(s));
        }
    }

    void proposal_data()
    {
        // Header rows and columns count from 1; header row 0 with no columns means no header was
        // found.
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<int>("headerRow");
        QTest::addColumn<Columns>("columns");
        // "Таб. №", "Отдел" and "Ключ" map to 4, 6 and 12 through their spellings.
        QTest::newRow("header on row 1")
            << QList<QStringList>{{"Фамилия", "Имя", "Отчество", "Таб. №", "Отдел", "Ключ"},
                                  {"Иванов", "Иван", "Иванович", "17", "Кадры", "012-34567"}}
            << 1 << Columns{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 12}};
        // The title row and the empty row score nothing; on row 3 "№" and the blank heading stay
        // unmapped, so only columns 2, 4 and 5 are mapped.
        QTest::newRow("title rows above the header, a gap column")
            << QList<QStringList>{{"Список сотрудников"}, {}, {"№", "ФИО", "", "Должность", "Номер пропуска"},
                                  {"1", "Иванов Иван Иванович", "", "Инженер", "012-34567"}}
            << 3 << Columns{{2, 17}, {4, 5}, {5, 12}};
        // "Карта" and "Номер карты" both name 12; column 1 keeps it and column 3 is left out.
        QTest::newRow("a repeated attribute keeps its first column")
            << QList<QStringList>{{"Карта", "Фамилия", "Номер карты"}} << 1 << Columns{{1, 12}, {2, 1}};
        QTest::newRow("a one-column header") << QList<QStringList>{{"Фамилия"}, {"Иванов"}} << 1 << Columns{{1, 1}};
        // A row where only one of three texts names an attribute is not taken as the header,
        // unlike the one-column row above.
        QTest::newRow("one match among texts is no header")
            << QList<QStringList>{{"Иванов", "Гость", "Склад"}, {"Петров", "", "Склад"}} << 0 << Columns{};
        // Row 2 names four attributes against row 1's two, so row 2 is chosen.
        QTest::newRow("the row naming most wins")
            << QList<QStringList>{{"Имя", "Отдел", "x"}, {"Фамилия", "Имя", "Отдел", "Ключ"}} << 2
            << Columns{{1, 1}, {2, 2}, {3, 6}, {4, 12}};
        // Both rows name two attributes, and the earlier row wins.
        QTest::newRow("tie: the first row") << QList<QStringList>{{"Имя", "Отдел"}, {"Ключ", "Гость"}} << 1
                                            << Columns{{1, 2}, {2, 6}};
        // Ten filler rows push the header to row 11, past the ten rows looked at.
        QTest::newRow("beyond the tenth row is not looked at")
            << (QList<QStringList>(10, QStringList{"x"}) << QStringList{"Фамилия", "Имя"}) << 0 << Columns{};
        QTest::newRow("on the tenth row")
            << (QList<QStringList>(9, QStringList{"x"}) << QStringList{"Фамилия", "Имя"}) << 10
            << Columns{{1, 1}, {2, 2}};
        QTest::newRow("no rows") << QList<QStringList>{} << 0 << Columns{};
    }
    void proposal()
    {
        QFETCH(QList<QStringList>, rows);
        const HeaderMappingProposal p = proposeMapping(rows);
        QTEST(p.headerRow, "headerRow");
        Columns columns;
        for (const MappedColumn &m : p.columns)
            columns.append({m.column, attributeNumber(m.attribute)});
        QTEST(columns, "columns");
    }

    // A mapped column conflicts with the header when its heading names another attribute or the
    // rows' numbering; a heading that names nothing known, or no header at all, is no conflict.
    void conflicts_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<Columns>("mapped");
        QTest::addColumn<Columns>("conflicts"); // column, attribute named (0: the numbering)
        QTest::addColumn<QString>("described");
        // In this sheet the header is row 2, below a title row; its five headings are what mapped
        // columns are checked against.
        const QList<QStringList> titled{{"Список сотрудников"},
                                        {"№", "ФИО", "Должность", "Примечание", "Номер пропуска"},
                                        {"1", "Мамедов Рашид Алиевич", "Водитель", "", "012-34567"}};
        // Column A's "№" is the numbering, so ФАМИЛИЯ there conflicts with named 0; B and C name
        // ФИО and ДОЛЖНОСТЬ, not the ИМЯ and ОТЧЕСТВО mapped. The text gives the column letter,
        // the heading in quotes, what it names and what was mapped, joined by "; ".
        QTest::newRow("names over №, ФИО, Должность")
            << titled << Columns{{1, 1}, {2, 2}, {3, 3}} << Columns{{1, 0}, {2, 17}, {3, 5}}
            << "A «№» — номер по порядку, сопоставлен ФАМИЛИЯ; B «ФИО» — ФИО, сопоставлен ИМЯ; "
               "C «Должность» — ДОЛЖНОСТЬ, сопоставлен ОТЧЕСТВО";
        QTest::newRow("agrees") << titled << Columns{{2, 17}, {3, 5}, {5, 12}} << Columns{} << QString();
        // "Примечание" names nothing, so any attribute may be mapped there.
        QTest::newRow("an unknown heading") << titled << Columns{{4, 7}} << Columns{} << QString();
        // Column 9 has no heading text in the header row.
        QTest::newRow("beyond the header's texts") << titled << Columns{{9, 1}} << Columns{} << QString();
        // Conflicts come out in column order though mapped as 5, 3, 3, and column 3, mapped twice,
        // is reported once with its first attribute, ПОДРАЗДЕЛЕНИЕ.
        QTest::newRow("in column order, a column once")
            << titled << Columns{{5, 1}, {3, 6}, {3, 7}} << Columns{{3, 5}, {5, 12}}
            << "C «Должность» — ДОЛЖНОСТЬ, сопоставлен ПОДРАЗДЕЛЕНИЕ; E «Номер пропуска» — КЛЮЧ, сопоставлен ФАМИЛИЯ";
        // For conflicts "№ п/п" counts as the numbering, though as a plain heading it names no
        // attribute.
        QTest::newRow("numbering spelled otherwise")
            << QList<QStringList>{{"№ п/п", "Фамилия", "Имя"}} << Columns{{1, 4}} << Columns{{1, 0}}
            << "A «№ п/п» — номер по порядку, сопоставлен ТАБЕЛЬНЫЙ НОМЕР";
        // No row here is taken as a header, so nothing can conflict.
        QTest::newRow("no header")
            << QList<QStringList>{{"1", "Иванов", "Иван"}, {"2", "Петров", "Пётр"}} << Columns{{1, 1}} << Columns{}
            << QString();
    }
    void conflicts()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(Columns, mapped);
        QList<MappedColumn> columns;
        for (const auto &[column, attribute] : mapped)
            columns.append({column, *attributeByNumber(attribute)});
        // The header is found by proposeMapping on the same rows before the mapped columns are
        // compared with it.
        const QList<HeaderConflict> found = headerConflicts(proposeMapping(rows), columns);
        Columns shown;
        for (const HeaderConflict &c : found)
            shown.append({c.column, c.named ? attributeNumber(*c.named) : 0});
        QTEST(shown, "conflicts");
        QTEST(describeConflicts(found), "described");
    }
};

QTEST_APPLESS_MAIN(TestHeaderMapping)
#include "tst_headermapping.moc"
