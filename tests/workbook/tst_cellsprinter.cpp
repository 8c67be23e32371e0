#include "CellsPrinter.h"
#include "base/Error.h"

#include <QtTest>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(PI_TEST_DATA "/") + name;
}

QByteArray Print(const QString &file, qsizetype limit, bool *streamed = nullptr)
{
    QByteArray out;
    CellsPrinter::print(Fixture(file), 0, [&](QByteArrayView bytes) { out.append(bytes); }, limit);
    if (streamed)
        *streamed = CellsPrinter::lastPrintStreamed();
    return out;
}

} // namespace

class TestCellsPrinter : public QObject
{
    Q_OBJECT

private slots:
    void sameOutputWhenStreamed_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *file : {"long.xlsx", "staff.xlsx", "staff.xls", "display.xlsx", "staff.ods", "staff2003.xls",
                                 "report.xls", "cp1251-semicolon.csv", "tall.xlsx",
                                 "locale-en.ods", "two-tables.html", "koi8r.csv"})
            QTest::newRow(file) << QString::fromLatin1(file);
    }
    // A sheet too large to keep is measured, then read again straight to the output: the text
    // must not change, padding and empty rows included.
    void sameOutputWhenStreamed()
    {
        QFETCH(QString, file);
        bool streamed = true;
        const QByteArray kept = Print(file, CellsPrinter::kDefaultMemoryLimit, &streamed);
        QVERIFY(!streamed);
        const QByteArray bounded = Print(file, 64, &streamed);
        QVERIFY(streamed);
        QCOMPARE(bounded, kept);
    }

    void layout()
    {
        // staff.xlsx: 5 rows of 15 columns (the formatted empty cells of rows 6-9 show nothing);
        // row 4 is empty, padded with 14 tabs.
        const QList<QByteArray> lines = Print(QStringLiteral("staff.xlsx"), CellsPrinter::kDefaultMemoryLimit).split('\n');
        QCOMPARE(lines.size(), 6); // five lines and nothing after the last newline
        QVERIFY(lines.last().isEmpty());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lines[i].count('\t'), 14);
        QCOMPARE(lines[3], QByteArray(14, '\t'));
        QVERIFY(lines[1].startsWith("Иванов\tИван\t00017\t"));
        // An empty cell at XFD1048576 adds no row and no column, with a format of its own or without.
        for (const char *file : {"farcell.xlsx", "farformat.xlsx"}) {
            QCOMPARE(Print(QString::fromLatin1(file), 1), QByteArray("Иванов\n")); // streamed
            QCOMPARE(Print(QString::fromLatin1(file), CellsPrinter::kDefaultMemoryLimit), QByteArray("Иванов\n"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCellsPrinter)
#include "tst_cellsprinter.moc"
