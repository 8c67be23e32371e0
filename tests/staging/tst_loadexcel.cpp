/*
 * Stages spreadsheet and delimited-text fixtures through loadStagedSheet and checks the
 * StagedSheet it returns. Each test builds a ColumnMap from (column, attribute) pairs, loads a
 * file from a start row, then flattens the result into headings and rows of text keyed by the
 * sheet's row number. Besides the map, the load takes a key separator and a start row, optionally
 * a Progress object, a sheet index and a warnings list. It reports failure by throwing AppError,
 * or Cancelled when the progress object asks to stop. The checks cover which columns and rows are
 * read, refusals before a file is opened, progress order, encodings and long texts.
 */
#include "staging/ColumnMap.h"
#include "base/Error.h"
#include "base/Progress.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// PI_WORKBOOK_DATA is pasted as a string literal next to "/", so it must expand to one.
QString Fixture(const QString &name)
{
    return QStringLiteral(PI_WORKBOOK_DATA "/") + name;
}

// Mapping rows as (column, attribute); attribute 0 leaves the row without one.
using Mapping = QList<std::pair<int, int>>;

// attributeByNumber(0) gives no attribute, so 0 leaves the row unmapped; rows keep their order and
// duplicates pass through, leaving any check to the load.
ColumnMap MakeMap(const Mapping &rows)
{
    ColumnMap map;
    for (const auto &[column, attribute] : rows)
        map.append({column, attributeByNumber(attribute)});
    return map;
}

// "id" and the names of the attributes read, in map order.
QStringList Headings(const StagedSheet &sheet)
{
    QStringList headings{QStringLiteral("id")};
    for (const MappedColumn &m : sheet.mapped())
        headings << attributeName(m.attribute);
    return headings;
}

// Each row starts with the sheet's 1-based row number, then one text per mapped attribute in the
// order of sheet.mapped().
QList<QStringList> Rows(const StagedSheet &sheet)
{
    QList<QStringList> rows;
    for (int r = 0; r < sheet.size(); ++r) {
        QStringList row{QString::number(sheet.rowNumber(r))};
        for (const MappedColumn &m : sheet.mapped())
            row << sheet.text(r, m.attribute);
        rows << row;
    }
    return rows;
}

// Records every percentage reported; with cancelAfter at n it reports cancelled once more than n
// percentages have arrived, while -1 never cancels, so cancelAfter 1 turns cancelled on at the
// second report.
class RecordingProgress : public Progress
{
public:
    void setPercent(double percent) override
    {
        percents.append(percent);
        cancelled = cancelAfter >= 0 && percents.size() > cancelAfter;
    }
    bool isCancelled() const override { return cancelled; }
    QList<double> percents;
    int cancelAfter = -1;
    bool cancelled = false;
};

} // namespace

// Qt Test slots; each _data slot gives the rows for the slot of the same name.
class TestLoadExcel : public QObject
{
    Q_OBJECT

private slots:
    void stagesEveryMappedColumn_data();
    void stagesEveryMappedColumn();
    void rowRange_data();
    void rowRange();
    void refusedBeforeOpening_data();
    void refusedBeforeOpening();
    void keySeparatorDashLeavesKeys();
    void progressAndCancel();
    void rowsPast65535();
    void chosenSheetAndWarnings();
    void otherFormatsStageAlike_data();
    void otherFormatsStageAlike();
    void longTextsStagedWhole();
};

void TestLoadExcel::stagesEveryMappedColumn_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "staff.xlsx";
    QTest::newRow("xls") << "staff.xls";
}

// Columns with gaps (1, 2, 3, 5, 12, 13, 20), one column (12) under two attributes, a column
// past the used range (20) and a row without an attribute (4): every mapped column is read.
void TestLoadExcel::stagesEveryMappedColumn()
{
    QFETCH(QString, file);
    const ColumnMap map = MakeMap({{1, 1}, {2, 2}, {3, 4}, {4, 0}, {5, 5}, {12, 12}, {13, 13}, {12, 7}, {20, 8}});
    // Start row 2 makes the first staged id 2. With "," as the separator a key's commas become
    // hyphens: the cell that reads "123,45678" under СВОЙСТВО 1 is "123-45678" under КЛЮЧ, and
    // "1,2,3" becomes "1-2-3"; "00017" keeps its zeros as text.
    const StagedSheet table = loadStagedSheet(Fixture(file), map, QStringLiteral(","), 2);
    QCOMPARE(Headings(table),
             QStringList({"id", "ФАМИЛИЯ", "ИМЯ", "ТАБЕЛЬНЫЙ НОМЕР", "ДОЛЖНОСТЬ", "КЛЮЧ", "СРОК ДЕЙСТВИЯ",
                          "СВОЙСТВО 1", "СВОЙСТВО 2"}));
    // Kept whole, longer than the 50 characters earlier versions staged.
    const QString position = QStringLiteral("Ведущий инженер отдела эксплуатации систем контроля доступа.");
    const QList<QStringList> expected = {
        {"2", "Иванов", "Иван", "00017", "Инженер", "123-45678", "01.02.2010", "123,45678", ""},
        {"3", "Петров", "Пётр", "00005", position, "1-2-3", "01.02.2011", "1,2,3", ""},
        {"4", "", "", "", "", "", "", "", ""},
        {"5", "Сидоров", "", "00123", "", "012-34567", "", "012-34567", ""},
    };
    QCOMPARE(Rows(table), expected);
}

void TestLoadExcel::rowRange_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QStringList>("ids");
    // The sheet's last used row is 5, its last value (formatted empty cells below show nothing).
    QTest::newRow("from the first row") << 1 << QStringList({"1", "2", "3", "4", "5"});
    QTest::newRow("start at the last row") << 5 << QStringList({"5"});
    // A start past the last used row gives an empty table, not an error.
    QTest::newRow("start past the last row") << 6 << QStringList();
}

void TestLoadExcel::rowRange()
{
    QFETCH(int, startRow);
    QFETCH(QStringList, ids);
    // With no attribute mapped the table holds only id, and the sheet is still measured.
    const ColumnMap map = MakeMap({{1, 0}});
    const StagedSheet table = loadStagedSheet(Fixture(QStringLiteral("staff.xls")), map, QStringLiteral("-"), startRow);
    QCOMPARE(Headings(table), QStringList({"id"}));
    QStringList got;
    for (const QStringList &row : Rows(table))
        got << row.first();
    QCOMPARE(got, ids);
}

void TestLoadExcel::refusedBeforeOpening_data()
{
    QTest::addColumn<Mapping>("mapping");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("message");
    // The duplicate's message names both columns; start rows below 1 are refused with the value
    // given quoted back.
    QTest::newRow("same attribute twice") << Mapping{{1, 1}, {3, 1}} << 1 << "«ФАМИЛИЯ» сопоставлен двум столбцам (1 и 3)";
    QTest::newRow("start row 0") << Mapping{{1, 1}} << 0 << "не меньше 1 (указано 0)";
    QTest::newRow("negative start row") << Mapping{{1, 1}} << -5 << "не меньше 1 (указано -5)";
}

// The file named does not exist: the mapping's or start row's own error must come first.
void TestLoadExcel::refusedBeforeOpening()
{
    QFETCH(Mapping, mapping);
    QFETCH(int, startRow);
    QFETCH(QString, message);
    const ColumnMap map = MakeMap(mapping);
    // The fixture is missing, so a message from opening the file would lack the expected text;
    // QFAIL catches a load that throws nothing.
    try {
        loadStagedSheet(Fixture(QStringLiteral("no-such-file.xlsx")), map, QStringLiteral("-"), startRow);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

void TestLoadExcel::keySeparatorDashLeavesKeys()
{
    const ColumnMap map = MakeMap({{12, 12}});
    const StagedSheet table = loadStagedSheet(Fixture(QStringLiteral("staff.xlsx")), map, QStringLiteral("-"), 2);
    // With "-" as the separator the key keeps its commas; index 0 is sheet row 2 and index 3 is
    // row 5, since loading starts at row 2.
    QCOMPARE(table.text(0, Attribute::Key), QStringLiteral("123,45678"));
    QCOMPARE(table.text(1, Attribute::Key), QStringLiteral("1,2,3"));
    QCOMPARE(table.text(3, Attribute::Key), QStringLiteral("012-34567"));
}

// The bar moves while the sheet is scanned (by the share of the sheet's data read), never
// backwards, and ends at 100; a request to stop ends the load with no table.
void TestLoadExcel::progressAndCancel()
{
    const ColumnMap map = MakeMap({{1, 1}});
    RecordingProgress progress;
    // long.xlsx gives 3000 rows when read from row 1.
    const StagedSheet table = loadStagedSheet(Fixture(QStringLiteral("long.xlsx")), map, QStringLiteral("-"), 1, &progress);
    QCOMPARE(table.size(), 3000);
    // At least four reports are needed: 0 first, 100 last and two or more strictly between, none
    // lower than the one before.
    QVERIFY2(progress.percents.size() >= 4, qPrintable(QString::number(progress.percents.size())));
    QCOMPARE(progress.percents.first(), 0.0);
    QCOMPARE(progress.percents.last(), 100.0);
    int between = 0;
    for (int i = 1; i < progress.percents.size(); ++i) {
        QVERIFY(progress.percents[i] >= progress.percents[i - 1]);
        between += progress.percents[i] > 0 && progress.percents[i] < 100;
    }
    QVERIFY(between >= 2);

    RecordingProgress stopping;
    // cancelAfter 1 cancels at the second report; the load throws Cancelled and reports nothing
    // more, so two percentages are recorded.
    stopping.cancelAfter = 1;
    bool cancelled = false;
    try {
        loadStagedSheet(Fixture(QStringLiteral("long.xlsx")), map, QStringLiteral("-"), 1, &stopping);
    } catch (const Cancelled &) {
        cancelled = true;
    }
    QVERIFY(cancelled);
    QCOMPARE(stopping.percents.size(), 2);
}

void TestLoadExcel::rowsPast65535()
{
    const ColumnMap map = MakeMap({{1, 1}, {2, 4}});
    // Starting at row 69999 checks that row numbers above 65535 are kept; row 69999 is staged
    // though empty.
    const StagedSheet table = loadStagedSheet(Fixture(QStringLiteral("tall.xlsx")), map, QStringLiteral("-"), 69999);
    const QList<QStringList> expected = {
        {"69999", "", ""}, {"70000", "Иванов", "7"}, {"70001", "Петров", ""},
    };
    QCOMPARE(Rows(table), expected);
}

// The sheet index and the reader's warnings pass through the load.
void TestLoadExcel::chosenSheetAndWarnings()
{
    const ColumnMap map = MakeMap({{1, 1}, {6, 2}});
    // The list starts non-empty: after a load whose reader warns of nothing, "stale" must be gone,
    // so the load replaces the contents.
    QStringList warnings{QStringLiteral("stale")};
    // nullptr means no progress object, 1 is the sheet index, and the last argument receives the
    // reader's warnings.
    const StagedSheet other =
        loadStagedSheet(Fixture(QStringLiteral("display.xlsx")), map, QStringLiteral("-"), 1, nullptr, 1, &warnings);
    QCOMPARE(other.size(), 40);
    QCOMPARE(other.text(0, Attribute::LastName), QStringLiteral("НЕ ТОТ ЛИСТ"));
    QCOMPARE(other.text(39, Attribute::FirstName), QStringLiteral("1"));
    QVERIFY(warnings.isEmpty());

    const ColumnMap formulas = MakeMap({{1, 1}, {3, 2}, {5, 6}});
    const StagedSheet table =
        loadStagedSheet(Fixture(QStringLiteral("openpyxl.xlsx")), formulas, QStringLiteral("-"), 1, nullptr, 0, &warnings);
    // Column 3 reads empty here, and one warning counts the sheet's formula cells.
    QCOMPARE(Rows(table), (QList<QStringList>{{"1", "Иванов", "", "Отдел кадров"}}));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("2 ячейки с формулами")), qPrintable(warnings.first()));
}

void TestLoadExcel::otherFormatsStageAlike_data()
{
    QTest::addColumn<QString>("file");
    // The same table as semicolon-separated Windows-1251, comma-separated UTF-8 with a byte-order
    // mark, and tab-separated UTF-16.
    QTest::newRow("csv, Windows-1251") << "cp1251-semicolon.csv";
    QTest::newRow("csv, UTF-8") << "utf8bom-comma.csv";
    QTest::newRow("text, UTF-16") << "utf16-tab.txt";
}

// The delimited texts hold one table in three encodings: they stage to the same records.
void TestLoadExcel::otherFormatsStageAlike()
{
    QFETCH(QString, file);
    const ColumnMap map = MakeMap({{1, 1}, {2, 2}, {3, 12}, {4, 5}});
    const StagedSheet table = loadStagedSheet(Fixture(file), map, QStringLiteral(","), 2);
    // Fields holding a quote, a semicolon or a line break come through as plain text whatever the
    // delimiter, and the key "00017" has no comma to replace.
    const QList<QStringList> expected = {
        {"2", "Иванов", "Иван", "123-45678", "Инженер"},
        {"3", "Петров", "", "00017", "Ведущий \"эксперт\"; склад"},
        {"4", "", "", "", ""},
        {"5", "Сидоров", "Сидор", "012-34567", "Строка1\nСтрока2"},
    };
    QCOMPARE(Rows(table), expected);
}

// Texts longer than earlier versions' 50 characters are staged whole: two departments of 74
// characters that differ only at the end stay two, a position of 300 characters stays 300.
void TestLoadExcel::longTextsStagedWhole()
{
    const QString common = QStringLiteral("Управление эксплуатации зданий, сооружений и инженерных систем объекта ");
    const QString first = common + QStringLiteral("№12"), second = common + QStringLiteral("№13");
    QCOMPARE(first.size(), 74);
    // 299 "Д" followed by "Я" makes 300 characters with a different last one, so any cut would
    // change the text.
    const QString position = QString(299, QChar(u'Д')) + QStringLiteral("Я");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Header row 1 is written, so loading starts at row 2; both rows take %3, the same position.
    file.write(QStringLiteral("Фамилия;Подразделение;Должность\nИванов;%1;%3\nПетров;%2;%3\n")
                   .arg(first, second, position)
                   .toUtf8());
    file.close();
    const StagedSheet sheet =
        loadStagedSheet(path, MakeMap({{1, 1}, {2, 6}, {3, 5}}), QStringLiteral("-"), 2);
    QCOMPARE(sheet.size(), 2);
    QCOMPARE(sheet.text(0, Attribute::Department), first);
    QCOMPARE(sheet.text(1, Attribute::Department), second);
    QCOMPARE(sheet.person(0).position, position);
    // The counts are of distinct texts: two departments that differ only at the end, one position
    // shared by both rows.
    QCOMPARE(summaryCounts(sheet).departments, 2);
    QCOMPARE(summaryCounts(sheet).positions, 1);
}

// QTEST_GUILESS_MAIN builds main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestLoadExcel)
#include "tst_loadexcel.moc"
