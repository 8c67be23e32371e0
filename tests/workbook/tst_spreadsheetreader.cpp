/*
 * Tests the workbook reader from end to end. Each case points a SpreadsheetReader at a fixture
 * under PI_TEST_DATA, or at bytes built here, through the ReadSheet helper. It then compares cell
 * text, the used range, the sheet list, the warnings or the AppError message. Helpers in the
 * anonymous namespace use libzip to build .ods and .xlsx packages in memory, unpack archives and
 * patch header fields, so damaged or unusual files need no fixture. Each test slot reads its rows
 * from a paired _data slot, where cells are named as letters plus a row number. Refusals must
 * arrive as AppError, whose message names the file's path.
 */
#include "base/Error.h"
#include "workbook/SpreadsheetReader.h"
#include "workbook/TextReader.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Joins the compile-time fixture directory with a file name and checks nothing. A fixture that
// does not exist therefore reaches the reader, which reports it as it would any missing file.
QString Fixture(const QString &name)
{
    return QStringLiteral(PI_TEST_DATA "/") + name;
}

// Everything ReadSheet collected from one sheet. Cell text is keyed by 1-based row, then 1-based
// column. The used range is kept apart from the cells, so tests can see that filtered or empty
// cells still count toward it.
struct Sheet
{
    QMap<int, QMap<int, QString>> cells; // row -> column -> text
    // Far corner of the used range, exactly as the reader reports it rather than derived from
    // cells. Both stay zero until ReadSheet fills them.
    int lastRow = 0;
    int lastColumn = 0;
    // QMap::value returns an empty QString for an absent row or column. A cell the reader never
    // delivered therefore reads the same as one delivered empty, which the rows expecting
    // QString() rely on.
    QString text(int row, int column) const { return cells.value(row).value(column); }
};

struct Sheet;
// The default arguments live on this declaration: no column filter, the first sheet (index 0), and
// no warnings wanted.
Sheet ReadSheet(const QString &path, const QVector<int> &columns = {}, int sheetIndex = 0, QStringList *warnings = nullptr);

// Drives a SpreadsheetReader row by row into a Sheet. Row numbers must rise strictly, so every
// test also checks ordering. The used range and warnings are taken only after readRow returns
// false. Any AppError from the reader's constructor or readRow propagates to the caller unchanged.
Sheet ReadSheet(const QString &path, const QVector<int> &columns, int sheetIndex, QStringList *warnings)
{
    // sheetIndex counts from zero. chosenSheet shows that index 5 is reported to the user as sheet
    // number 6.
    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    // An empty list is passed on as is. columnFilterKeepsUsedRange shows that a non-empty list
    // limits which cells arrive, but not the used range.
    reader.setColumns(columns);
    Sheet sheet;
    // One SheetRow is reused across calls; only its number and cells are read here.
    SheetRow row;
    // Starts at 0, so the first row must be numbered 1 or more. For example, rows 1, 3, 3 pass 1
    // and 3, then throw on the second 3.
    int previous = 0;
    while (reader.readRow(row)) {
        if (row.number <= previous)
            throw AppError(QStringLiteral("rows out of order"));
        // The per-cell loop below writes into the map in delivery order, so a column repeated
        // within one row keeps its last text.
        previous = row.number;
        for (const SheetCell &cell : row.cells)
            sheet.cells[row.number][cell.column] = cell.text;
    }
    // Taken after the loop, when the reader has seen the whole sheet; rows that are only formatted
    // must not have changed these values.
    sheet.lastRow = reader.lastRow();
    sheet.lastColumn = reader.lastColumn();
    // The caller's list is assigned, not appended to. A list reused across reads therefore holds
    // only the last file's warnings, which webPageReadsOneTable depends on.
    if (warnings)
        *warnings = reader.warnings();
    return sheet;
}

// Column letters to number, "C" -> 3.
int Column(const QString &letters)
{
    // Bijective base 26: each letter adds its 1-based alphabet position to 26 times the value so
    // far. For example, "AB" gives 1*26+2 = 28, and "XFD" gives (24*26+6)*26+4 = 16384. The values
    // hold for capital Latin letters only.
    int c = 0;
    for (QChar ch : letters)
        c = c * 26 + (ch.unicode() - 'A' + 1);
    return c;
}

// Writes bytes into a file of the given name in dir; returns its path.
QString WriteBytes(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    // Returns the path even though the write's result is not looked at; an empty string only when
    // the file cannot be opened.
    const QString path = dir.filePath(name);
    QFile f(path);
    // Truncate makes a second write under the same name replace the earlier bytes rather than
    // overlay them.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

// A zip archive of the given members, as bytes.
QByteArray ZipOf(const QList<std::pair<QByteArray, QByteArray>> &members)
{
    // The archive is built on disk in a private temporary directory and then read back whole. The
    // directory is removed when dir goes out of scope, so only the returned bytes outlive the
    // call.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("archive.zip"));
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even when the path already exists.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return QByteArray();
    // Members are added in list order. ZIP_FL_OVERWRITE makes a repeated name replace the earlier
    // member. ZIP_FL_ENC_UTF_8 marks the names as UTF-8, so Cyrillic member names such as those in
    // the zip of CSVs keep their bytes.
    for (const auto &[name, data] : members) {
        // With its last argument 1, zip_source_buffer takes ownership of the buffer and frees it,
        // so the buffer must come from malloc. At least one byte is allocated so that an empty
        // member still gets a real pointer.
        void *copy = malloc(size_t(qMax<qsizetype>(data.size(), 1)));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        zip_file_add(z, name.constData(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    }
    // libzip compresses and writes the members only inside zip_close. The file can be read back
    // only after that succeeds; any failure yields an empty array.
    if (zip_close(z) != 0)
        return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// The members of a zip archive, by name, inflated.
QList<std::pair<QByteArray, QByteArray>> MembersOf(const QString &path)
{
    // Returns members in the archive's index order with their stored names. A member that cannot
    // be stat'ed, opened or read in full is skipped. An archive that will not open gives an empty
    // list.
    QList<std::pair<QByteArray, QByteArray>> members;
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return members;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        // Opens the entry only when zip_stat_index succeeded, so st is filled whenever f is not
        // null.
        zip_file_t *f = zip_stat_index(z, zip_uint64_t(i), 0, &st) == 0 ? zip_fopen_index(z, zip_uint64_t(i), 0) : nullptr;
        if (!f)
            continue;
        // Sized from the stated uncompressed size. A short read is caught by comparing zip_fread's
        // count with it, and that member is then dropped.
        QByteArray data(qsizetype(st.size), '\0');
        if (zip_fread(f, data.data(), st.size) == zip_int64_t(st.size))
            members.append({QByteArray(st.name), data});
        zip_fclose(f);
    }
    // zip_discard closes without writing, since nothing was changed.
    zip_discard(z);
    return members;
}

// Adds delta to a 32-bit field of the member's local and central headers alike (so that the
// archive stays consistent): its CRC-32 (local offset 14, central 16) or its stated inflated
// size (22, 24). False when the member is not found in both.
bool PatchMemberField(QByteArray &zip, const QByteArray &member, int localOffset, int centralOffset, quint32 delta)
{
    // Counts the matching headers. The result is true only for exactly two, one local and one
    // central. A name found more than once, or in only one of the two places, makes the caller's
    // QVERIFY fail.
    int patched = 0;
    // nameLengthAt and nameAt are offsets within a header of the name's length and of the name
    // itself: 26 and 30 in a local header, 28 and 46 in a central one. fieldAt is the offset of
    // the field to change.
    const auto patch = [&](const char *signature, int nameLengthAt, int nameAt, int fieldAt) {
        // Each search resumes four bytes after the last hit, just past the signature. Signature
        // bytes that happen to occur inside compressed data are therefore also tried, and the name
        // check rejects them.
        for (qsizetype at = zip.indexOf(signature); at >= 0; at = zip.indexOf(signature, at + 4)) {
            // A hit too close to the end to hold the whole name ends the scan, so no byte past the
            // array is read.
            if (at + nameAt + member.size() > zip.size())
                break;
            // Zip headers store 16-bit fields low byte first: the bytes 0x18 0x00 read as 24.
            const auto u16 = [&](qsizetype i) { return quint16(uchar(zip[i]) | uchar(zip[i + 1]) << 8); };
            // Both the stated length and the bytes must equal member. A longer name that starts
            // with the same characters fails on its length alone.
            if (u16(at + nameLengthAt) != member.size() || zip.mid(at + nameAt, member.size()) != member)
                continue;
            quint32 value = 0;
            std::memcpy(&value, zip.constData() + at + fieldAt, 4);
            // Unsigned addition wraps modulo 2^32. A field of 0xFFFFFFFF with delta 1 becomes 0
            // and still differs from the original.
            value += delta;
            std::memcpy(zip.data() + at + fieldAt, &value, 4);
            ++patched;
        }
    };
    // Local headers are scanned first, then the central directory; the two scans are independent
    // and add to the same count.
    patch("PK\x03\x04", 26, 30, localOffset);
    patch("PK\x01\x02", 28, 46, centralOffset);
    return patched == 2;
}

// An .ods with one sheet of the given rows (table-row elements), and optional automatic styles.
QByteArray OdsOf(const QByteArray &rows, const QByteArray &styles = QByteArray())
{
    // Builds the smallest content.xml the tests need. It declares the namespaces that the cell and
    // style snippets use, places styles verbatim inside automatic-styles, and places rows verbatim
    // inside one table. Nothing is escaped or checked.
    const QByteArray content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:automatic-styles>" +
        styles + "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Лист1\">" + rows +
        "</table:table></office:spreadsheet></office:body></office:document-content>";
    // mimetype is the first member, as OpenDocument packages require. No manifest or styles.xml is
    // added, so documents built here carry everything in content.xml.
    return ZipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
}

// An .xlsx with one sheet whose sheetData holds the given rows and whose shared strings and
// cell formats (the cellXfs element's content) are given.
QByteArray XlsxOf(const QByteArray &rows, const QByteArray &sharedStrings = QByteArray(),
                  const QByteArray &cellFormats = QByteArray())
{
    // rel serves both as the namespace of the r: prefix and as the stem of each relationship Type.
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // The package root points to xl/workbook.xml. Its one sheet's rId1 resolves through
    // workbook.xml.rels to worksheets/sheet1.xml. rId2 names sharedStrings.xml even when that
    // member is not added. rId3, pointing to styles.xml, is listed only when cell formats are
    // given.
    QList<std::pair<QByteArray, QByteArray>> members = {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook " + ns + " xmlns:r=\"" + rel + "\"><sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/>"
                            "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                       "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                                       + (cellFormats.isEmpty() ? QByteArray()
                                                                : "<Relationship Id=\"rId3\" Type=\"" + rel
                                                                      + "/styles\" Target=\"styles.xml\"/>")
                                       + "</Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"},
    };
    // Added only when given. Rows whose cells are t="s" index into it; inline-string rows need no
    // shared strings.
    if (!sharedStrings.isEmpty())
        members.append({"xl/sharedStrings.xml", "<sst " + ns + ">" + sharedStrings + "</sst>"});
    // cellFormats is placed straight inside cellXfs, so its first xf is index 0. storedNumbers
    // relies on that to select its second xf with s="1".
    if (!cellFormats.isEmpty())
        members.append({"xl/styles.xml", "<styleSheet " + ns + "><cellXfs>" + cellFormats + "</cellXfs></styleSheet>"});
    return ZipOf(members);
}

QByteArray Repeated(const QByteArray &piece, int times)
{
    // Reserves the total up front. For example, 2000 pieces of 1007 bytes is about 2 MB, built
    // with one allocation.
    QByteArray out;
    out.reserve(piece.size() * times);
    // A count of zero returns an empty array.
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Reads the first sheet only to see whether it fails. It returns the AppError message, or an empty
// string when the file reads, so a contains() check then fails and prints the empty text.
// Exceptions of any other type are not caught and reach QtTest.
QString ErrorOf(const QString &path)
{
    try {
        ReadSheet(path);
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// QtTest runs the private slots in declaration order. Each slot that has a _data twin runs once
// per row of the table that twin builds.
class TestSpreadsheetReader : public QObject
{
    Q_OBJECT

private slots:
    void displayedText_data();
    void displayedText();
    void usedRange_data();
    void usedRange();
    void firstSheetInTabOrder_data();
    void firstSheetInTabOrder();
    void columnFilterKeepsUsedRange();
    void refusedFiles_data();
    void refusedFiles();
    void generatedBadFiles_data();
    void generatedBadFiles();
    void memberIntegrity_data();
    void memberIntegrity();
    void manyRepeatedTypedTexts();
    void damagedCopiesFailCleanly_data();
    void damagedCopiesFailCleanly();
    void damagedSheetXmlFailsCleanly_data();
    void damagedSheetXmlFailsCleanly();
    void otherFormats_data();
    void otherFormats();
    void sheetList_data();
    void sheetList();
    void chosenSheet();
    void formulaResults_data();
    void formulaResults();
    void separatorDetection_data();
    void separatorDetection();
    void onlyRegularFiles_data();
    void onlyRegularFiles();
    void encodings_data();
    void encodings();
    void odsShownFromValue_data();
    void odsShownFromValue();
    void odsCellsFromValues_data();
    void odsCellsFromValues();
    void webPageReadsOneTable();
    void cellTextCapped_data();
    void cellTextCapped();
    void messagesSayWhatToDo_data();
    void messagesSayWhatToDo();
    void packageWithoutContentTypesReads();
    void inlineStrings_data();
    void inlineStrings();
    void storedNumbers_data();
    void storedNumbers();
};

// Builds rows tagged "file cell", each with the text the reader should show for that cell in
// Russian regional settings. displayedText splits the cell name into its letters and its row
// number.
void TestSpreadsheetReader::displayedText_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");

    // No-break space, the thousands separator in the expected number texts, as in 1 234,50.
    const QString nbsp = QString(QChar(0x00A0));
    // The same sheet written as .xlsx by hand and converted to .xls by another program.
    const QList<std::pair<const char *, QString>> display = {
        {"A1", QStringLiteral("Иванов")},          // shared string
        {"A2", QStringLiteral("12345")},           // integer, General
        {"A3", QStringLiteral("00042")},           // leading-zero format "00000"
        {"A4", QStringLiteral("250,5")},           // decimal comma
        {"A5", QStringLiteral("1") + nbsp + QStringLiteral("234,50")}, // "#,##0.00"
        {"A6", QStringLiteral("01.02.2010")},      // built-in 14
        {"A7", QStringLiteral("01.02.2010")},      // "dd.mm.yyyy"
        {"A8", QStringLiteral("01.02.10")},        // "dd.mm.yy"
        {"A9", QStringLiteral("фев.10")},          // built-in 17
        {"A10", QStringLiteral("01.02.2010 8:30")}, // built-in 22
        {"A11", QStringLiteral("12:00")},          // built-in 20
        {"A12", QStringLiteral("06:00:00")},       // "hh:mm:ss"
        {"A13", QStringLiteral("15%")},            // built-in 9
        {"A14", QStringLiteral("12,50%")},         // built-in 10
        {"A15", QStringLiteral("ИСТИНА")},
        {"A16", QStringLiteral("ЛОЖЬ")},
        {"A17", QStringLiteral("#ДЕЛ/0!")},        // formula with an error result
        {"A18", QStringLiteral("#Н/Д")},
        {"A19", QStringLiteral("5")},              // formula with a number result
        {"A20", QStringLiteral("ООО Ромашка")},    // formula with a text result
        {"A21", QStringLiteral("Петров")},         // rich text runs joined, phonetic run skipped
        {"A22", QStringLiteral("Сидоров")},        // inline string (.xlsx)
        {"A23", QStringLiteral("Tab\tHere")},      // _x0009_ escape
        {"A24", QStringLiteral("1234567")},        // number under the text format "@"
        {"A25", QStringLiteral("3,142")},          // "0.000" rounds
        {"A26", QStringLiteral("00123")},          // text that looks like a number
        {"A27", QStringLiteral("1,23457E+11")},    // General past 11 characters
        {"A28", QStringLiteral("ИСТИНА")},         // formula with a boolean result
        {"A29", QStringLiteral("01.01.2000")},
        {"A30", QString()},
        {"C33", QString()},                        // formatted, empty
    };
    // Each cell in display is checked in both files, so the .xlsx and .xls paths must give
    // identical text for every case listed.
    for (const char *file : {"display.xlsx", "display.xls"}) {
        for (const auto &[cell, text] : display)
            QTest::addRow("%s %s", file, cell) << QString::fromLatin1(file) << QString::fromLatin1(cell) << text;
    }
    // Written by a third program, with its own records (LABELSST, RK/NUMBER, BOOLERR, MULBLANK).
    const QList<std::pair<const char *, QString>> xlwt = {
        {"A1", QStringLiteral("Иванов")},  {"A2", QStringLiteral("00042")},
        {"A3", QStringLiteral("250,5")},   {"A4", QStringLiteral("01.02.2010")},
        {"A5", QStringLiteral("ИСТИНА")},  {"A6", QStringLiteral("15%")},
        {"A7", QStringLiteral("1") + nbsp + QStringLiteral("234,50")}, {"C7", QStringLiteral("Tab\there")},
    };
    // Tags start with the file name, so a failing row says which writer's records gave the wrong
    // text.
    for (const auto &[cell, text] : xlwt)
        QTest::addRow("xlwt.xls %s", cell) << QStringLiteral("xlwt.xls") << QString::fromLatin1(cell) << text;
    // XML unlike Excel's: prefixes, single quotes, comments, CDATA, references, omitted cell refs.
    QTest::newRow("syntax A1") << QStringLiteral("syntax.xlsx") << QStringLiteral("A1") << QStringLiteral("<Иванов & сын>");
    // Entity references and quotes in the XML must come back as plain characters.
    QTest::newRow("syntax B1") << QStringLiteral("syntax.xlsx") << QStringLiteral("B1") << QStringLiteral("A&B <ЖЖ> \"'");
    QTest::newRow("syntax C2") << QStringLiteral("syntax.xlsx") << QStringLiteral("C2") << QStringLiteral("00007");
    // Parts that inflate to far more than one read of the stream.
    QTest::newRow("long A3000") << QStringLiteral("long.xlsx") << QStringLiteral("A3000") << QStringLiteral("Сотрудник 02999");
    // Same fixture, near the end of the stream; B2999 also checks that leading zeros survive from
    // the format.
    QTest::newRow("long B2999") << QStringLiteral("long.xlsx") << QStringLiteral("B2999") << QStringLiteral("02999");
    // The 1904 date system moves serial numbers by 1462 days; ISO dates (t="d") are converted.
    QTest::newRow("1904 serial") << QStringLiteral("date1904.xlsx") << QStringLiteral("A1") << QStringLiteral("01.02.2010");
    // Both cells must give the same date, one stored as a serial number and one as an ISO date.
    QTest::newRow("1904 ISO date") << QStringLiteral("date1904.xlsx") << QStringLiteral("B1") << QStringLiteral("01.02.2010");
}

void TestSpreadsheetReader::displayedText()
{
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    // Every row reads the whole first sheet again and compares one cell.
    const Sheet sheet = ReadSheet(Fixture(file));
    // split is the index of the first digit. For "A10" it is 1, giving column "A" = 1 and row 10;
    // for "C33" it gives column 3 and row 33.
    const int split = int(cell.indexOf(QRegularExpression(QStringLiteral("[0-9]"))));
    // A cell the reader never delivered compares as empty, which is how the rows expecting an
    // empty text pass.
    QCOMPARE(sheet.text(cell.mid(split).toInt(), Column(cell.left(split))), expected);
}

// Expected lastRow and lastColumn for each fixture as the reader reports them, whichever cells
// carry text.
void TestSpreadsheetReader::usedRange_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<int>("lastColumn");
    // The range ends at the last cell with a value: formatted empty cells below or beside the data
    // (display C33, staff A9/M9, xlwt B10, staff2003 F9, tall's formatted row 70003) extend nothing.
    QTest::newRow("display.xlsx") << "display.xlsx" << 29 << 1;
    QTest::newRow("display.xls") << "display.xls" << 29 << 1;
    QTest::newRow("staff.xlsx") << "staff.xlsx" << 5 << 15;
    QTest::newRow("staff.xls") << "staff.xls" << 5 << 15;
    QTest::newRow("xlwt.xls") << "xlwt.xls" << 7 << 3;
    // 70001 is above 65536, so row numbers in this file do not fit in 16 bits.
    QTest::newRow("tall.xlsx") << "tall.xlsx" << 70001 << 2;
    QTest::newRow("date1904.xlsx") << "date1904.xlsx" << 1 << 2;
    QTest::newRow("long.xlsx") << "long.xlsx" << 3000 << 2;
    QTest::newRow("syntax.xlsx") << "syntax.xlsx" << 2 << 3; // the commented-out Z9 does not count
    // An empty cell at XFD1048576, with or without a format of its own, adds nothing; nor does a
    // formatted row or a formatted empty cell beside the value.
    QTest::newRow("farcell.xlsx") << "farcell.xlsx" << 1 << 1;
    QTest::newRow("farformat.xlsx") << "farformat.xlsx" << 1 << 1;
    // Repeated rows count, LibreOffice's million formatted empty rows do not.
    QTest::newRow("staff.ods") << "staff.ods" << 8 << 6;
    QTest::newRow("staff2003.xls") << "staff2003.xls" << 5 << 5;
    QTest::newRow("report.xls (web page)") << "report.xls" << 6 << 4;
    QTest::newRow("cp1251-semicolon.csv") << "cp1251-semicolon.csv" << 5 << 4;
    QTest::newRow("two-tables.html: one table") << "two-tables.html" << 4 << 2;
}

// Both bounds come from the reader after the whole sheet has been read; no cell text is compared.
void TestSpreadsheetReader::usedRange()
{
    QFETCH(QString, file);
    QFETCH(int, lastRow);
    QFETCH(int, lastColumn);
    const Sheet sheet = ReadSheet(Fixture(file));
    QCOMPARE(sheet.lastRow, lastRow);
    QCOMPARE(sheet.lastColumn, lastColumn);
}

void TestSpreadsheetReader::firstSheetInTabOrder_data()
{
    QTest::addColumn<QString>("file");
    // In both files the first sheet in tab order is stored second; the other sheet says
    // "НЕ ТОТ ЛИСТ" in A1 and has a value in F40.
    QTest::newRow("xlsx") << "display.xlsx";
    QTest::newRow("xls") << "display.xls";
}

void TestSpreadsheetReader::firstSheetInTabOrder()
{
    QFETCH(QString, file);
    const Sheet sheet = ReadSheet(Fixture(file));
    // Row 1, column 1 is A1.
    QCOMPARE(sheet.text(1, 1), QStringLiteral("Иванов"));
    // No row 40 at all shows that the other sheet, with its value in F40, was not the one read.
    QVERIFY(!sheet.cells.contains(40));
}

void TestSpreadsheetReader::columnFilterKeepsUsedRange()
{
    // Columns 3 and 12 are C and L; the filter takes 1-based numbers.
    const Sheet sheet = ReadSheet(Fixture(QStringLiteral("staff.xlsx")), {3, 12});
    QCOMPARE(sheet.text(2, 3), QStringLiteral("00017"));
    QCOMPARE(sheet.text(3, 12), QStringLiteral("1,2,3"));
    // No cell of any other column may be delivered, though the used range below still reaches
    // column 15.
    for (const auto &row : sheet.cells) {
        for (int column : row.keys())
            QVERIFY(column == 3 || column == 12);
    }
    QCOMPARE(sheet.lastRow, 5);
    QCOMPARE(sheet.lastColumn, 15);
}

// Each fixture must be refused with a message that contains a Russian fragment saying what the
// file is or why it cannot be read.
void TestSpreadsheetReader::refusedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("encrypted package") << "encrypted.xlsx" << "зашифрована";
    QTest::newRow("xls with a password") << "filepass.xls" << "зашифрована";
    QTest::newRow("Excel 5.0/95") << "biff5.xls" << "Excel 5.0/95";
    QTest::newRow("Excel 4.0") << "biff4.xls" << "Excel 4.0";
    QTest::newRow("Excel 4.0 workbook") << "biff4.xlw" << "книга Excel 4.0 (.xlw)";
    QTest::newRow("binary workbook") << "binary.xlsb" << "двоичная книга Excel (.xlsb)";
    QTest::newRow("cyclic sector chain") << "cyclic.xls" << "зациклена";
    QTest::newRow("sector chain out of the file") << "outofrange.xls" << "за пределы файла";
    QTest::newRow("a Word document named .xls") << "notexcel.xls" << "документ Word 97-2003 (.doc)";
    QTest::newRow("zip bomb") << "bomb.xlsx" << "недопустимо большой";
    QTest::newRow("missing file") << "no-such-file.xlsx" << "не найден";
    QTest::newRow("OpenDocument text") << "text.odt" << "текстовый документ OpenDocument (.odt)";
    QTest::newRow("encrypted .ods") << "encrypted.ods" << "зашифрована";
    // The message must quote the out-of-range style index exactly as the file gives it.
    QTest::newRow("style index past the table") << "badstyle.xlsx" << "несуществующий стиль «2000000000»";
}

void TestSpreadsheetReader::refusedFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    // Only AppError counts. A file that reads gives an empty message, which fails both checks
    // below.
    const QString error = ErrorOf(Fixture(file));
    QVERIFY2(error.contains(message), qPrintable(error));
    // Checked against the bare fixture name, which the full path in the message ends with.
    QVERIFY2(error.contains(file), qPrintable(error));
    // UTF-8 text taken as Latin-1 shows as "Ð¿Ð¾Ñ...".
    QVERIFY2(!error.contains(QChar(0x00D0)) && !error.contains(QChar(0x00D1)), qPrintable(error));
}

// Bytes that are written under an .xlsx name, so each kind must be recognised from its content
// rather than its extension.
void TestSpreadsheetReader::generatedBadFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // A real workbook is loaded so it can be cut short below.
    QFile display(Fixture(QStringLiteral("display.xlsx")));
    QVERIFY(display.open(QIODevice::ReadOnly));
    const QByteArray xlsx = display.readAll();
    QTest::newRow("empty") << QByteArray() << "пуст";
    // The length 10 is passed because the literal holds NUL bytes, which would otherwise end it
    // early.
    QTest::newRow("binary of another kind") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "не является книгой Excel";
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n%\xe2\xe3\n1 0 obj\n") << "документ PDF";
    QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi Иванов}") << "документ RTF";
    QTest::newRow("web page without a table") << QByteArray("<html><body><p>Приказ</p></body></html>") << "веб-страница без таблицы";
    QTest::newRow("other xml") << QByteArray("<?xml version=\"1.0\"?><catalog><book/></catalog>") << "XML-документ";
    // Half of a real workbook keeps its first members but loses the end of the archive.
    QTest::newRow("truncated zip") << xlsx.left(xlsx.size() / 2) << "повреждён";
    QTest::newRow("zip without a workbook")
        << QByteArray::fromHex("504b0506000000000000000000000000000000000000") << "нет книги Excel";
}

void TestSpreadsheetReader::generatedBadFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // A Cyrillic file name: the error message must carry the non-ASCII path intact.
    const QString path = dir.filePath(QStringLiteral("Сотрудники.xlsx"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closed before reading, so the bytes are on disk when the reader opens the file.
    f.close();
    const QString error = ErrorOf(path);
    QVERIFY2(error.contains(message), qPrintable(error));
    // The whole temporary path must appear, not just the file name.
    QVERIFY2(error.contains(path), qPrintable(error));
}

// The workbook's members are checked as they are inflated: a checksum or a stated size that does
// not match what inflates is damage, whichever member it is; a member stored without
// compression reads as a deflated one.
void TestSpreadsheetReader::memberIntegrity_data()
{
    // Rows choose which member of display.xlsx is changed and how; the cases are set by the
    // offsets.
    QTest::addColumn<QByteArray>("member");
    QTest::addColumn<int>("localOffset"); // of the field changed; 0: the member is stored instead
    QTest::addColumn<int>("centralOffset");
    QTest::addColumn<QString>("message");   // empty: the sheet reads as the original
    // The first sheet of the workbook is sheet2.xml.
    const QByteArray sheet = "xl/worksheets/sheet2.xml", strings = "xl/sharedStrings.xml";
    // Offset 0 means no patch: the member is rewritten uncompressed, and the sheet must read
    // exactly as from the original.
    QTest::newRow("sheet stored") << sheet << 0 << 0 << QString();
    QTest::newRow("shared strings stored") << strings << 0 << 0 << QString();
    const QString damaged = QStringLiteral("не распаковывается");
    // Adding 1 to the stored checksum, in both headers, makes it disagree with the inflated bytes.
    QTest::newRow("sheet checksum") << sheet << 14 << 16 << damaged;
    QTest::newRow("shared strings checksum") << strings << 14 << 16 << damaged;
    // The stated size is raised by 1, so what inflates is one byte short of it.
    QTest::newRow("sheet stated larger than it inflates") << sheet << 22 << 24 << damaged;
}

void TestSpreadsheetReader::memberIntegrity()
{
    QFETCH(QByteArray, member);
    QFETCH(int, localOffset);
    QFETCH(int, centralOffset);
    QFETCH(QString, message);
    const QString original = Fixture(QStringLiteral("display.xlsx"));
    // Unpacked and repacked with ZipOf, so each member has one local and one central header that
    // PatchMemberField can find by name.
    QList<std::pair<QByteArray, QByteArray>> members = MembersOf(original);
    // A count below five means MembersOf could not read the fixture, and the rest would test
    // nothing.
    QVERIFY(members.size() >= 5);
    QTemporaryDir dir;
    QString path;
    // Stored case: the archive is repacked, reopened for writing, and the member's compression is
    // switched to stored. libzip rewrites that member on zip_close.
    if (localOffset == 0) {
        path = WriteBytes(dir, QStringLiteral("Сотрудники.xlsx"), ZipOf(members));
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        QVERIFY(z);
        const zip_int64_t index = zip_name_locate(z, member.constData(), 0);
        QVERIFY(index >= 0);
        // zip_set_file_compression returns 0 on success; the member index comes from its name.
        QCOMPARE(zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
        QCOMPARE(zip_close(z), 0);
        zip_stat_t st;
        // Reopened read-only to confirm that the method really changed. Otherwise the row could
        // pass without ever reading a stored member.
        z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        QVERIFY(z);
        QCOMPARE(zip_stat(z, member.constData(), 0, &st), 0);
        zip_discard(z);
        QCOMPARE(int(st.comp_method), int(ZIP_CM_STORE));
    } else {
        // Damage case: the field is changed in the built bytes, after libzip has written them.
        QByteArray zip = ZipOf(members);
        QVERIFY(PatchMemberField(zip, member, localOffset, centralOffset, 1));
        path = WriteBytes(dir, QStringLiteral("Сотрудники.xlsx"), zip);
    }
    // An empty message means the damage must not matter: every cell is compared with the
    // original's. The original must not be empty, so that two empty reads cannot pass.
    if (message.isEmpty()) {
        const Sheet expected = ReadSheet(original), read = ReadSheet(path);
        QVERIFY(!expected.cells.isEmpty());
        QCOMPARE(read.cells, expected.cells);
        return;
    }
    // Otherwise the read must fail, and its message must carry the expected fragment and the path.
    const QString error = ErrorOf(path);
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
}

// Texts typed into cells, thousands of them, each met again in other orders and beside texts of
// the same length differing in one byte, and some met once: every cell reads its own text,
// however often the texts already read are shared.
void TestSpreadsheetReader::manyRepeatedTypedTexts()
{
    // 12000 distinct numbers over 30000 rows, so each text recurs across the sheet.
    const int distinct = 12000, rows = 30000;
    QByteArray xml;
    QList<QString> expected; // by row, two cells each
    // Two families of texts: multiples of 3 give "Отдел " and five digits, the others add a
    // trailing "a". For example, n=3 gives "Отдел 00003" and n=4 gives "Отдел 00004a".
    const auto text = [](int n) {
        return n % 3 == 0 ? QStringLiteral("Отдел %1").arg(n, 5, 10, QLatin1Char('0'))
                          : QStringLiteral("Отдел %1a").arg(n, 5, 10, QLatin1Char('0'));
    };
    for (int r = 1; r <= rows; ++r) {
        // 7919 is prime and does not divide 12000, so r*7919 mod 12000 visits all 12000 values in
        // a scrambled order before repeating. For example, r=1 gives 7919 and r=2 gives
        // 15838-12000 = 3838.
        const int n = int((qint64(r) * 7919) % distinct);
        // B is a second index, (n*31+7) mod 12000; for r=1, n=7919 gives 245496 mod 12000 = 5496.
        // Every fifth row instead gets a text built from its row number, met only once.
        const QString a = text(n), b = r % 5 == 0 ? QStringLiteral("+7 (495) %1").arg(r) : text((n * 31 + 7) % distinct);
        // Every cell is an inline string, so each repeat is written out again in the sheet XML
        // rather than shared through a table.
        xml += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" +
               a.toUtf8() + "</t></is></c><c r=\"B" + QByteArray::number(r) + "\" t=\"inlineStr\"><is><t>" + b.toUtf8() +
               "</t></is></c></row>";
        // Two entries per row: index 2*(r-1) for column A and 2*(r-1)+1 for B.
        expected << a << b;
    }
    QTemporaryDir dir;
    const QString path = WriteBytes(dir, QStringLiteral("texts.xlsx"), XlsxOf(xml));
    const Sheet sheet = ReadSheet(path);
    // All 30000 rows must be reached; a shorter read would fail here before the per-row check.
    QCOMPARE(sheet.lastRow, rows);
    // Stops at the first row whose texts differ and prints both cells, so one mismatch gives one
    // readable line.
    for (int r = 1; r <= rows; ++r) {
        if (sheet.text(r, 1) != expected[2 * (r - 1)] || sheet.text(r, 2) != expected[2 * (r - 1) + 1])
            QFAIL(qPrintable(QStringLiteral("row %1: «%2», «%3»").arg(r).arg(sheet.text(r, 1), sheet.text(r, 2))));
    }
}

void TestSpreadsheetReader::damagedCopiesFailCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xls") << "display.xls";
    QTest::newRow("xlsx") << "display.xlsx";
    QTest::newRow("xlwt") << "xlwt.xls";
    QTest::newRow("ods") << "staff.ods";
    QTest::newRow("SpreadsheetML") << "staff2003.xls";
    QTest::newRow("web page") << "report.xls";
    QTest::newRow("csv") << "cp1251-semicolon.csv";
}

// Damaged copies must either read or fail with AppError: no crash, no other exception, no
// read out of bounds (run under the sanitizers to see the last).
void TestSpreadsheetReader::damagedCopiesFailCleanly()
{
    QFETCH(QString, file);
    QFile f(Fixture(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged"));
    // Fixed seed, so every run damages the same bytes and a failure can be replayed.
    QRandomGenerator random(20240611);
    int refused = 0;
    // 300 rounds, each starting again from an intact copy.
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = original;
        // 1 to 8 bytes are overwritten with random values; positions may repeat.
        const int changes = 1 + int(random.bounded(8));
        for (int k = 0; k < changes; ++k)
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        // Every tenth round also cuts the file at a random length, which may be zero.
        if (round % 10 == 0)
            bytes.truncate(int(random.bounded(bytes.size())));
        // The same path is reused; Truncate drops any tail the previous round left.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        // A copy that still reads is acceptable. Only AppError is caught, so any other exception
        // fails the test.
        try {
            ReadSheet(path);
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            ++refused;
        }
    }
    // At least one refusal is required, so the damage actually reached the readers' error
    // handling.
    QVERIFY(refused > 0);
}

// The sheet's XML itself damaged (the package stays a valid zip, so the XML scanner sees it):
// bytes changed, markup characters inserted, the text cut short.
void TestSpreadsheetReader::damagedSheetXmlFailsCleanly_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("member");
    // Excel's own form (the scanner's fast paths) and the unusual forms (its general path).
    QTest::newRow("Excel form") << "display.xlsx" << "xl/worksheets/sheet2.xml";
    QTest::newRow("unusual syntax") << "syntax.xlsx" << "xl/worksheets/sheet1.xml";
}

void TestSpreadsheetReader::damagedSheetXmlFailsCleanly()
{
    QFETCH(QString, file);
    QFETCH(QString, member);
    const QByteArray memberName = member.toUtf8();
    QTemporaryDir dir;
    // The fixture is copied into the temporary directory so that it is never opened for writing.
    const QString source = dir.filePath(QStringLiteral("source.xlsx"));
    QVERIFY(QFile::copy(Fixture(file), source));
    QByteArray xml;
    {
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(source).constData(), ZIP_RDONLY, &error);
        QVERIFY(z);
        zip_stat_t st;
        QCOMPARE(zip_stat(z, memberName.constData(), 0, &st), 0);
        zip_file_t *f = zip_fopen(z, memberName.constData(), 0);
        QVERIFY(f);
        // Sized from the stated uncompressed size and filled by one zip_fread, which must return
        // all of it.
        xml.resize(qsizetype(st.size));
        QCOMPARE(zip_fread(f, xml.data(), st.size), zip_int64_t(st.size));
        zip_fclose(f);
        zip_discard(z);
    }
    // Characters that matter to XML markup, references and numbers; sizeof - 1 leaves out the
    // literal's closing NUL.
    const char markup[] = "<>/\"'&;=:!?[]-x0 \n";
    QRandomGenerator random(7);
    int refused = 0;
    // 400 rounds with fixed seed 7, so the damage is the same on every run.
    for (int round = 0; round < 400; ++round) {
        QByteArray damaged = xml;
        // 1 to 4 edits, each either replacing a byte or inserting one, so the text may grow.
        const int changes = 1 + int(random.bounded(4));
        for (int k = 0; k < changes; ++k) {
            const int at = int(random.bounded(damaged.size()));
            if (random.bounded(2))
                damaged[at] = markup[random.bounded(int(sizeof markup) - 1)];
            else
                damaged.insert(at, markup[random.bounded(int(sizeof markup) - 1)]);
        }
        // Every seventh round also cuts the text at a random point, possibly to nothing.
        if (round % 7 == 0)
            damaged.truncate(int(random.bounded(damaged.size())));
        const QString path = dir.filePath(QStringLiteral("damaged.xlsx"));
        // The previous damaged file is removed first, because QFile::copy does not overwrite an
        // existing file.
        QFile::remove(path);
        QVERIFY(QFile::copy(source, path));
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        QVERIFY(z);
        // With freep 0, libzip does not own damaged's buffer. It must stay alive until zip_close
        // has read it, which it does in this scope.
        zip_source_t *data = zip_source_buffer(z, damaged.constData(), zip_uint64_t(damaged.size()), 0);
        // Replaces the member by name and keeps the others, so only the sheet XML differs from the
        // source.
        QVERIFY(zip_file_add(z, memberName.constData(), data, ZIP_FL_OVERWRITE) >= 0);
        QCOMPARE(zip_close(z), 0);
        try {
            ReadSheet(path);
        } catch (const AppError &e) {
            // A refusal must still name the damaged file's path.
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
            ++refused;
        }
    }
    QVERIFY(refused > 0);
}

// Same columns as displayedText_data, so otherFormats can reuse displayedText's body.
void TestSpreadsheetReader::otherFormats_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");
    // OpenDocument: the text each cell shows, whatever value lies under it.
    const QList<std::pair<const char *, QString>> ods = {
        {"A1", QStringLiteral("Фамилия")}, {"D1", QStringLiteral("Ключ")},
        {"A2", QStringLiteral("Иванов")},  // its comment is not part of the text
        {"B2", QStringLiteral("00017")}, {"C2", QStringLiteral("01.02.2010")}, {"D2", QStringLiteral("123-45678")},
        {"E2", QString()},                 // covered by the merged D2
        {"F2", QStringLiteral("ИСТИНА")},
        {"A3", QStringLiteral("Петров")}, {"C3", QStringLiteral("5")}, {"A5", QStringLiteral("Петров")},
        {"C5", QStringLiteral("5")},       // a repeated row's repeated cell
        {"A6", QString()},
        {"A8", QStringLiteral("Сидоров  Сидор\nвторая\nстрока")},
        {"B8", QStringLiteral("Фамилияx")},
    };
    for (const auto &[cell, text] : ods)
        QTest::addRow("staff.ods %s", cell) << QStringLiteral("staff.ods") << QString::fromLatin1(cell) << text;
    // Delimited text in four encodings and three separators: values exactly as written.
    for (const char *file : {"cp1251-semicolon.csv", "utf8bom-comma.csv", "utf8-tab.txt", "utf16-tab.txt"}) {
        // The same expected texts for all four files, so encoding and separator detection must
        // both succeed for each.
        const QList<std::pair<const char *, QString>> text = {
            {"A1", QStringLiteral("Фамилия")}, {"C2", QStringLiteral("123,45678")},
            {"C3", QStringLiteral("00017")}, {"B3", QString()},
            {"D3", QStringLiteral("Ведущий \"эксперт\"; склад")},
            {"D5", QStringLiteral("Строка1\nСтрока2")},
        };
        // The tag starts with the file name, so a failure shows which encoding or separator went
        // wrong.
        for (const auto &[cell, value] : text)
            QTest::addRow("%s %s", file, cell) << QString::fromLatin1(file) << QString::fromLatin1(cell) << value;
    }
    // SpreadsheetML 2003 under an .xls name: values through the styles' number formats.
    const QList<std::pair<const char *, QString>> xml = {
        {"A2", QStringLiteral("Иванов")}, {"B2", QStringLiteral("00017")}, {"C2", QStringLiteral("01.02.2010")},
        {"D2", QStringLiteral("1234,50")}, {"E2", QStringLiteral("Иванов!")},
        {"B4", QStringLiteral("00005")},   // the number format comes from the parent style
        {"C4", QStringLiteral("Петров Пётр")}, {"E4", QStringLiteral("ИСТИНА")},
        {"A5", QStringLiteral("0,5")}, {"B5", QStringLiteral("#ДЕЛ/0!")},
    };
    // Rows for the SpreadsheetML file stored under an .xls name.
    for (const auto &[cell, text] : xml)
        QTest::addRow("staff2003.xls %s", cell) << QStringLiteral("staff2003.xls") << QString::fromLatin1(cell) << text;
    // A web page saved as .xls: cell text as a browser shows it, merged cells placed.
    const QList<std::pair<const char *, QString>> html = {
        {"A1", QStringLiteral("Фамилия")}, {"C1", QStringLiteral("Ключ и срок")}, {"D1", QString()},
        {"A2", QStringLiteral("Иванов")}, {"C2", QStringLiteral("00017")}, {"D2", QStringLiteral("01.02.2010")},
        {"A3", QString()},                 // under Иванов's rowspan
        {"B3", QStringLiteral("Второй\u00A0\u00A0ряд")}, // &nbsp; is a no-break space, never collapsed
        {"C3", QStringLiteral("A & B <C> ЖЖ «Ромашка»")},
        {"D3", QStringLiteral("\u00A0")},    // only &nbsp;
        {"B4", QStringLiteral("Пётр\nПетрович")}, {"C4", QStringLiteral("вложенная таблица")},
        {"D4", QStringLiteral("много пробелов")}, {"A6", QStringLiteral("Сидоров")},
    };
    // Rows for the web page saved under an .xls name.
    for (const auto &[cell, text] : html)
        QTest::addRow("report.xls %s", cell) << QStringLiteral("report.xls") << QString::fromLatin1(cell) << text;
    // LibreOffice's own .ods of staff.xlsx.
    QTest::newRow("lo.ods A2") << QStringLiteral("lo.ods") << QStringLiteral("A2") << QStringLiteral("Иванов");
    // Same fixture; leading zeros and a comma-separated text must come through as shown.
    QTest::newRow("lo.ods C2") << QStringLiteral("lo.ods") << QStringLiteral("C2") << QStringLiteral("00017");
    QTest::newRow("lo.ods L3") << QStringLiteral("lo.ods") << QStringLiteral("L3") << QStringLiteral("1,2,3");
}

void TestSpreadsheetReader::otherFormats()
{
    // QFETCH reads the current test function's data, so this call checks otherFormats' rows with
    // displayedText's code.
    displayedText();
}

// Sheet names in tab order with each one's hidden flag. Text formats report one visible sheet
// named after the file without its extension.
void TestSpreadsheetReader::sheetList_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<bool>>("hidden");
    QTest::newRow("xlsx") << "display.xlsx" << QStringList{"Сотрудники", "Прочее"} << QList<bool>{false, false};
    // The .xls copy must list the same names as the .xlsx.
    QTest::newRow("xls") << "display.xls" << QStringList{"Сотрудники", "Прочее"} << QList<bool>{false, false};
    QTest::newRow("ods") << "staff.ods" << QStringList{"Сотрудники", "Скрытый", "Пустой"} << QList<bool>{false, true, false};
    QTest::newRow("SpreadsheetML") << "staff2003.xls" << QStringList{"Сотрудники", "Справочник"} << QList<bool>{false, true};
    QTest::newRow("csv: one sheet named after the file") << "cp1251-semicolon.csv" << QStringList{"cp1251-semicolon"} << QList<bool>{false};
    QTest::newRow("web page") << "report.xls" << QStringList{"report"} << QList<bool>{false};
}

void TestSpreadsheetReader::sheetList()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    QFETCH(QList<bool>, hidden);
    // sheetList is static and takes only the path, with no regional settings or sheet index.
    const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(Fixture(file));
    QStringList gotNames;
    QList<bool> gotHidden;
    // Kept in two lists, so QCOMPARE reports names and hidden flags separately.
    for (const SheetInfo &s : sheets) {
        gotNames << s.name;
        gotHidden << s.hidden;
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotHidden, hidden);
}

void TestSpreadsheetReader::chosenSheet()
{
    for (const char *file : {"display.xlsx", "display.xls"}) {
        // Index 1 is the second sheet in tab order, the one firstSheetInTabOrder must not read.
        const Sheet other = ReadSheet(Fixture(QString::fromLatin1(file)), {}, 1);
        QCOMPARE(other.text(1, 1), QStringLiteral("НЕ ТОТ ЛИСТ"));
        QCOMPARE(other.text(40, 6), QStringLiteral("1"));
    }
    // A hidden sheet can still be read when chosen by its index.
    const Sheet hidden = ReadSheet(Fixture(QStringLiteral("staff.ods")), {}, 1);
    QCOMPARE(hidden.text(1, 1), QStringLiteral("НЕ ТОТ ЛИСТ"));
    // The empty third sheet gives no cells, yet the used range is reported as row 1.
    const Sheet empty = ReadSheet(Fixture(QStringLiteral("staff.ods")), {}, 2);
    QVERIFY(empty.cells.isEmpty());
    QCOMPARE(empty.lastRow, 1);
    const Sheet xml = ReadSheet(Fixture(QStringLiteral("staff2003.xls")), {}, 1);
    QCOMPARE(xml.text(1, 1), QStringLiteral("НЕ ТОТ ЛИСТ"));
    // Index 5 is past every one of these files' sheets; the message counts from 1, hence "6".
    for (const char *file : {"display.xlsx", "display.xls", "staff.ods", "staff2003.xls", "report.xls"}) {
        try {
            ReadSheet(Fixture(QString::fromLatin1(file)), {}, 5);
            // Reached only when the read did not throw.
            QFAIL("no error for a sheet that is not there");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("нет листа с номером 6")), qPrintable(e.message()));
        }
    }
}

// Each row pairs a formula cell's expected text with a fragment of the one warning expected for
// that file, or an empty fragment when no warning may appear.
void TestSpreadsheetReader::formulaResults_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning"); // empty: no warning at all
    // openpyxl: empty <v></v> is no result; the workbook asks to be recalculated.
    QTest::newRow("openpyxl text join") << "openpyxl.xlsx" << "C1" << "" << "2 ячейки с формулами";
    // Same file as the row above, so the same single warning must also carry this fragment.
    QTest::newRow("openpyxl sum") << "openpyxl.xlsx" << "D1" << "" << "результаты формул не сохранены: 2 ячейки";
    QTest::newRow("openpyxl value") << "openpyxl.xlsx" << "E1" << "Отдел кадров" << "пересчита";
    // xlwt stores no results and no recalculation id.
    QTest::newRow("xlwt text join") << "formulas-xlwt.xls" << "C1" << "" << "результаты формул не сохранены: 2 ячейки";
    QTest::newRow("xlwt sum") << "formulas-xlwt.xls" << "D1" << "" << "Откройте книгу";
    // Results of a type the formula cannot give are not shown; right ones are.
    QTest::newRow("number from a text join") << "stale.xlsx" << "B1" << "" << "3 ячейки с формулами";
    // The rows for stale.xlsx check different fragments of one warning, which counts three cells.
    QTest::newRow("text from CONCATENATE") << "stale.xlsx" << "C1" << "Иванов!" << "прочитаны как пустые";
    QTest::newRow("number from SUM") << "stale.xlsx" << "D1" << "3" << "3 ячейки";
    QTest::newRow("lookup: anything") << "stale.xlsx" << "E1" << "Иванов!" << "3 ячейки";
    QTest::newRow("shared formula's first cell") << "stale.xlsx" << "B2" << "" << "3 ячейки";
    QTest::newRow("shared formula's copy") << "stale.xlsx" << "B3" << "" << "3 ячейки";
    QTest::newRow("empty cached string") << "stale.xlsx" << "D3" << "" << "3 ячейки";
    // CR LF and a lone CR of the XML read as LF; an escaped CR (_x000D_) stays.
    QTest::newRow("line ends in XML text") << "stale.xlsx" << "C3" << "Строка1\nСтрока2\nСтрока3\r" << "3 ячейки";
    // A single cell, so the count in the warning takes its singular form.
    QTest::newRow("SpreadsheetML number from a join") << "staff2003.xls" << "C5" << "" << "1 ячейка с формулами";
    // A workbook with every result stored must give no warning at all.
    QTest::newRow("Excel's own workbook") << "display.xlsx" << "A20" << "ООО Ромашка" << "";
    QTest::newRow("ods with results") << "staff.ods" << "B8" << "Фамилияx" << "";
    // SpreadsheetML's stored result counts in both dialects: Excel's "=" and LibreOffice's "of:=".
    QTest::newRow("SpreadsheetML, Excel: text") << "formulas-excel2003.xml" << "C1" << "Иванов!" << "";
    QTest::newRow("SpreadsheetML, Excel: number") << "formulas-excel2003.xml" << "D1" << "4" << "";
    QTest::newRow("SpreadsheetML, LibreOffice: text") << "formulas-lo2003.xml" << "C1" << "Иванов!" << "";
    QTest::newRow("SpreadsheetML, LibreOffice: number") << "formulas-lo2003.xml" << "D1" << "4" << "";
}

void TestSpreadsheetReader::formulaResults()
{
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    QStringList warnings;
    // Warnings are collected over the whole first sheet, so each row for one file checks the same
    // single warning.
    const Sheet sheet = ReadSheet(Fixture(file), {}, 0, &warnings);
    const int split = int(cell.indexOf(QRegularExpression(QStringLiteral("[0-9]"))));
    QCOMPARE(sheet.text(cell.mid(split).toInt(), Column(cell.left(split))), expected);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    } else {
        // Exactly one warning, which must also name the file.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(file), qPrintable(warnings.first()));
    }
}

// Samples for DetectSeparator on text alone, with no file; each names the separator it should
// choose.
void TestSpreadsheetReader::separatorDetection_data()
{
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("separator");
    QTest::newRow("semicolons, decimal commas") << "Иванов;Иван;1,5\nПетров;Пётр;2,5\n" << ";";
    QTest::newRow("commas") << "Фамилия,Имя\nИванов,Иван\nПетров,Пётр\n" << ",";
    QTest::newRow("tabs, commas in values") << "Фамилия\tКлюч\nИванов\t1,2,3\nПетров\t4,5\n" << "\t";
    QTest::newRow("semicolons inside quotes") << "Фамилия,Должность\n\"Иванов\",\"a;b;c\"\nПетров,x\n" << ",";
    QTest::newRow("a line end inside quotes") << "a;\"x\ny,z\"\nb;c\nd;e\n" << ";";
    // A single column gives no evidence either way, and a semicolon is expected.
    QTest::newRow("one column") << "Иванов\nПетров\n" << ";";
}

void TestSpreadsheetReader::separatorDetection()
{
    QFETCH(QString, sample);
    QFETCH(QString, separator);
    // The detected character is compared as a one-character string, so a tab shows in a failure
    // message.
    QCOMPARE(QString(QLatin1Char(DetectSeparator(sample))), separator);
}

void TestSpreadsheetReader::onlyRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("directory") << "directory" << "папка, а не файл";
    QTest::newRow("pipe") << "fifo" << "не обычный файл";
    QTest::newRow("device") << "device" << "не обычный файл";
}

// A pipe would block the read forever and a device never end: both are refused unopened.
void TestSpreadsheetReader::onlyRegularFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The path carries a workbook's extension, so the refusal must come from what the path is, not
    // from its name.
    QString path = dir.filePath(QStringLiteral("Сотрудники.xlsx"));
    if (kind == u"directory")
        QVERIFY(QDir().mkpath(path));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        path = QStringLiteral("/dev/zero");
    // Both ReadSheet and the static sheetList must refuse with the same message and path.
    for (int pass = 0; pass < 2; ++pass) {
        try {
            if (pass == 0)
                ReadSheet(path);
            else
                SpreadsheetReader::sheetList(path);
            // Reached only when that pass's call returned instead of throwing.
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            QVERIFY2(e.message().contains(path), qPrintable(e.message()));
        }
    }
}

void TestSpreadsheetReader::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: the fixture itself
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning"); // empty: none
    // The same staff list, written by Python's own codecs.
    for (const char *file : {"koi8r.csv", "cp866.csv"}) {
        // Three cells per file, checked against Python-written copies of the same list with no
        // warning.
        QTest::addRow("%s A2", file) << QByteArray() << file << "A2" << "Иванов" << "";
        QTest::addRow("%s B4", file) << QByteArray() << file << "B4" << "Пётр" << "";
        QTest::addRow("%s D4", file) << QByteArray() << file << "D4" << "Начальник отдела кадров" << "";
    }
    // The Windows-1251 fixture needs no generated bytes; an empty array selects the fixture.
    QTest::newRow("Windows-1251") << QByteArray() << "cp1251-semicolon.csv" << "A2" << "Иванов" << "";
    // One broken byte leaves a file UTF-8: the byte shows as U+FFFD and is counted with its place.
    QTest::newRow("UTF-8, one broken byte: the rest") << QByteArray() << "utf8-broken.csv" << "A2" << "Иванов"
                                                      << "1 последовательность байтов в нём не UTF-8 (первая — в строке 3, столбце 1)";
    // Same file as the row above: the damaged cell shows the replacement character in place of the
    // broken byte.
    QTest::newRow("UTF-8, one broken byte: the byte") << QByteArray() << "utf8-broken.csv" << "A3"
                                                      << "\uFFFDетрова" << "показаны знаком";
    // A byte-order mark decides, however many bytes are broken.
    QTest::newRow("BOM decides") << QByteArray("\xEF\xBB\xBF\xC8\xE2\xE0\xED\xEE\xE2;1\r\n") << "bom.csv" << "A1"
                                 << "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD" << "6 последовательностей";
    // ASCII alone, even a few bytes, is never refused for its encoding.
    QTest::newRow("ASCII only") << QByteArray("Ivanov;42\n") << "ascii.csv" << "B1" << "42" << "";
    // A single byte, too little to tell any encoding apart, must still read without a warning.
    QTest::newRow("a few bytes") << QByteArray("1") << "one.csv" << "A1" << "1" << "";
    // A single Windows-1251 sign in ASCII text.
    QTest::newRow("one sign, Windows-1251") << QByteArray("\xB9;12\n") << "sign.csv" << "A1" << "№" << "";
    // One line shaped like a lock file but with no profile folder is data.
    QTest::newRow("a line like a lock file") << QByteArray("Иванов,Иван,Иванович,01.02.2024 10:00,Склад;\n") << "line.csv"
                                             << "D1" << "01.02.2024 10:00" << "";
}

// Rows with generated bytes get a file in a temporary directory named as the row says; the others
// read the fixture.
void TestSpreadsheetReader::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    // Generated files keep the row's name, so the warning and error texts refer to that name.
    const QString path = bytes.isEmpty() ? Fixture(file) : WriteBytes(dir, file, bytes);
    QStringList warnings;
    const Sheet sheet = ReadSheet(path, {}, 0, &warnings);
    const int split = int(cell.indexOf(QRegularExpression(QStringLiteral("[0-9]"))));
    QCOMPARE(sheet.text(cell.mid(split).toInt(), Column(cell.left(split))), expected);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    } else {
        // A warning is expected as exactly one entry containing the fragment.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
    }
}

void TestSpreadsheetReader::odsShownFromValue_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("expected");
    // LibreOffice under English (US) settings cached "123.45678", "0.5", "1,000.00", "5/13/2024",
    // "2/1/2010 13:30", "TRUE", "3.142", "12.50%"; Russian settings show these.
    const QString nbsp = QString(QChar(0x00A0));
    // Index r holds the text expected in row r+1, column A, of both files.
    const QStringList shown = {QStringLiteral("123,45678"), QStringLiteral("0,5"), QStringLiteral("1") + nbsp + QStringLiteral("000,00"),
                               QStringLiteral("13.05.2024"), QStringLiteral("01.02.2010"), QStringLiteral("01.02.2010 13:30"),
                               QStringLiteral("13:30"), QStringLiteral("15%"), QStringLiteral("ИСТИНА"), QStringLiteral("01.02.10"),
                               QStringLiteral("3,142"), QStringLiteral("12,50%"), QStringLiteral("-1234,5")};
    // Tags such as A1 and A13 name the checked cell of each row.
    for (int r = 0; r < shown.size(); ++r)
        QTest::addRow("A%d", r + 1) << r + 1 << shown[r];
}

// The same cells saved by LibreOffice under English and under Russian settings read alike, as
// Russian settings show them; the Russian file reads as the texts it cached.
void TestSpreadsheetReader::odsShownFromValue()
{
    QFETCH(int, row);
    QFETCH(QString, expected);
    // Both files are read whole for every row and must agree cell by cell.
    const Sheet english = ReadSheet(Fixture(QStringLiteral("locale-en.ods")));
    const Sheet russian = ReadSheet(Fixture(QStringLiteral("locale-ru.ods")));
    QCOMPARE(english.text(row, 1), expected);
    QCOMPARE(russian.text(row, 1), expected);
}

// Each row is one table cell plus the automatic styles it needs. odsCellsFromValues wraps them in
// a one-row .ods built by OdsOf.
void TestSpreadsheetReader::odsCellsFromValues_data()
{
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("styles");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("warning");
    // Date style N1 writes month, day, year with slashes; cell style ce1 applies it.
    const QByteArray dateStyle = "<number:date-style style:name=\"N1\"><number:month/><number:text>/</number:text><number:day/>"
                                 "<number:text>/</number:text><number:year/></number:date-style>"
                                 "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>";
    // N2: long textual month, then day, then long year; ce1 applies it.
    const QByteArray textMonth = "<number:date-style style:name=\"N2\"><number:month number:textual=\"true\" number:style=\"long\"/>"
                                 "<number:text> </number:text><number:day/><number:text>, </number:text><number:year number:style=\"long\"/>"
                                 "</number:date-style><style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>";
    // N3 puts the number in parentheses and maps values of 0 or more to N3P0, which has none. Only
    // -1234.5 takes the parenthesised section.
    const QByteArray negative = "<number:number-style style:name=\"N3P0\"><number:number number:decimal-places=\"2\" "
                                "number:min-integer-digits=\"1\" number:grouping=\"true\"/></number:number-style>"
                                "<number:number-style style:name=\"N3\"><number:text>(</number:text><number:number "
                                "number:decimal-places=\"2\" number:min-integer-digits=\"1\" number:grouping=\"true\"/>"
                                "<number:text>)</number:text><style:map style:condition=\"value()&gt;=0\" "
                                "style:apply-style-name=\"N3P0\"/></number:number-style>"
                                "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N3\"/>";
    // A value and no cached text: shown all the same.
    QTest::newRow("number, no text") << QByteArray("<table:table-cell office:value-type=\"float\" office:value=\"42.5\"/>")
                                     << QByteArray() << "42,5" << "";
    // A date value with no style shows in the short day.month.year form.
    QTest::newRow("date, no style: the short date") << QByteArray("<table:table-cell office:value-type=\"date\" office:date-value=\"2024-02-10\"/>")
                                                    << QByteArray() << "10.02.2024" << "";
    // The duration PT08H30M00S is 8 hours 30 minutes; without a style it shows hours, minutes and
    // seconds.
    QTest::newRow("time, no style") << QByteArray("<table:table-cell office:value-type=\"time\" office:time-value=\"PT08H30M00S\"/>")
                                    << QByteArray() << "8:30:00" << "";
    // A stored boolean shows as its Russian word.
    QTest::newRow("boolean") << QByteArray("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>")
                             << QByteArray() << "ЛОЖЬ" << "";
    // 10/2 under a month-first style is 10 February to nobody: the Russian short date.
    QTest::newRow("month-first date style") << QByteArray("<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
                                                          "office:date-value=\"2024-10-02\"><text:p>10/2/24</text:p></table:table-cell>")
                                            << dateStyle << "02.10.2024" << "";
    // The month is textual in the style, so the result keeps a month name but puts the day first.
    QTest::newRow("textual month, day first") << QByteArray("<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" "
                                                            "office:date-value=\"2024-05-13\"><text:p>May 13, 2024</text:p></table:table-cell>")
                                              << textMonth << "13 Май 2024" << "";
    // N4: hours, long minutes and an am/pm marker. The expected text drops the marker and uses the
    // 24-hour clock.
    const QByteArray twelveHours = "<number:time-style style:name=\"N4\"><number:hours/><number:text>:</number:text>"
                                   "<number:minutes number:style=\"long\"/><number:text> </number:text><number:am-pm/>"
                                   "</number:time-style><style:style style:name=\"ce1\" style:family=\"table-cell\" "
                                   "style:data-style-name=\"N4\"/>";
    // The stored time 13:30 is shown as 13:30, whatever the cached 1:30 PM says.
    QTest::newRow("12-hour clock") << QByteArray("<table:table-cell table:style-name=\"ce1\" office:value-type=\"time\" "
                                                 "office:time-value=\"PT13H30M00S\"><text:p>1:30 PM</text:p></table:table-cell>")
                                   << twelveHours << "13:30" << "";
    // A column's default cell style gives the format to cells without a style of their own.
    QTest::newRow("column default style") << QByteArray("<table:table-cell office:value-type=\"float\" office:value=\"7\"/>")
                                          << QByteArray("<number:number-style style:name=\"N5\"><number:number "
                                                        "number:decimal-places=\"0\" number:min-integer-digits=\"3\"/>"
                                                        "</number:number-style><style:style style:name=\"ce1\" "
                                                        "style:family=\"table-cell\" style:data-style-name=\"N5\"/>")
                                          << "007" << "";
    // A currency value is formatted through its number style with the Russian no-break space group
    // separator.
    QTest::newRow("negative section by a map") << QByteArray("<table:table-cell table:style-name=\"ce1\" office:value-type=\"currency\" "
                                                             "office:value=\"-1234.5\"><text:p>(1,234.50)</text:p></table:table-cell>")
                                               << negative << "(1\u00A0234,50)" << "";
    // A formula that failed: its value is 0, its error the text; shown as Russian settings name it.
    QTest::newRow("formula error") << QByteArray("<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"float\" "
                                                 "office:value=\"0\" calcext:value-type=\"error\"><text:p>#DIV/0!</text:p>"
                                                 "</table:table-cell>")
                                   << QByteArray() << "#ДЕЛ/0!" << "";
    // A value that does not read: the cached text, and the warning says so.
    QTest::newRow("unreadable value") << QByteArray("<table:table-cell office:value-type=\"float\" office:value=\"1,5\"><text:p>1.5</text:p></table:table-cell>")
                                      << QByteArray() << "1.5" << "значение не прочиталось (первая — в строке 1, столбце 1)";
}

// Builds one .ods per row, reads its first sheet and checks cell A1 together with the warnings.
void TestSpreadsheetReader::odsCellsFromValues()
{
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, styles);
    QFETCH(QString, expected);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    // Only the row tagged "column default style" adds a table-column naming ce1 as the default
    // cell style; the tag is matched by its text.
    const QByteArray columns = QTest::currentDataTag() == QByteArray("column default style")
                                   ? QByteArray("<table:table-column table:default-cell-style-name=\"ce1\"/>")
                                   : QByteArray();
    // Rows with no styles pass an empty array, which leaves automatic-styles empty.
    const QString path = WriteBytes(dir, QStringLiteral("book.ods"),
                                    OdsOf(columns + "<table:table-row>" + cell + "</table:table-row>", styles));
    QStringList warnings;
    const Sheet sheet = ReadSheet(path, {}, 0, &warnings);
    // The only cell of the only row is A1.
    QCOMPARE(sheet.text(1, 1), expected);
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
    } else {
        // When a warning is expected there must be exactly one.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
    }
}

// A page with a layout table around the data and a signature table below: the data alone is
// read, no-break spaces as they are, and the warning counts the table left out.
void TestSpreadsheetReader::webPageReadsOneTable()
{
    QStringList warnings;
    // Warnings are collected, because the test checks that the left-out table is reported.
    const Sheet sheet = ReadSheet(Fixture(QStringLiteral("two-tables.html")), {}, 0, &warnings);
    QCOMPARE(sheet.text(1, 1), QStringLiteral("Фамилия"));
    QCOMPARE(sheet.text(2, 1), QStringLiteral("Иванов"));
    // The no-break space in the number is kept, not turned into an ordinary space.
    QCOMPARE(sheet.text(2, 2), QStringLiteral("1\u00A0234,50"));
    // A cell holding only a no-break space keeps it.
    QCOMPARE(sheet.text(4, 2), QStringLiteral("\u00A0"));
    // The used range covers only the data table, not the tables around it.
    QCOMPARE(sheet.lastRow, 4);
    // No text from the layout or signature tables may reach any cell.
    for (const auto &row : sheet.cells) {
        for (const QString &text : row)
            QVERIFY2(!text.contains(QStringLiteral("Подпись")) && !text.contains(QStringLiteral("Приказ")), qPrintable(text));
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("2 таблицы с данными")) &&
                 warnings.first().contains(QStringLiteral("ещё 1 таблица не прочитана")),
             qPrintable(warnings.first()));
    // A table nested in a cell is part of that cell, not another table.
    ReadSheet(Fixture(QStringLiteral("report.xls")), {}, 0, &warnings);
    // warnings was overwritten by the read of report.xls, so an empty list means that file itself
    // gave no warning.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

// Files that build one very long cell in different ways; each is written under the row's file
// name.
void TestSpreadsheetReader::cellTextCapped_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    // 100 000 runs of 32 767 spaces would be 6.5 GB of text if the cap held per piece only.
    QTest::newRow(".ods: repeated spaces") << "spaces.ods"
        << OdsOf("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                 Repeated("<text:s text:c=\"32767\"/>", 100000) + "</text:p></table:table-cell></table:table-row>");
    // 2000 spans of 1000 characters make 2 000 000 characters, to be capped at 32767.
    QTest::newRow(".ods: spans") << "spans.ods"
        << OdsOf("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
                 Repeated("<text:span>" + QByteArray(1000, 'x') + "</text:span>", 2000) + "</text:p></table:table-cell></table:table-row>");
    // 2000 runs inside the single shared string that A1 refers to.
    QTest::newRow(".xlsx: shared string runs") << "runs.xlsx"
        << XlsxOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                  "<si>" + Repeated("<r><t>" + QByteArray(1000, 'x') + "</t></r>", 2000) + "</si>");
    // The same 2000 runs inside an inline string instead.
    QTest::newRow(".xlsx: inline string") << "inline.xlsx"
        << XlsxOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is>" + Repeated("<r><t>" + QByteArray(1000, 'x') + "</t></r>", 2000) +
                  "</is></c></row>");
    // 2000 Font elements inside a SpreadsheetML Data element.
    QTest::newRow("SpreadsheetML: spans") << "spans.xml"
        << QByteArray("<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                      "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"Лист1\"><Table><Row><Cell>"
                      "<ss:Data ss:Type=\"String\">") +
               Repeated("<Font>" + QByteArray(1000, 'x') + "</Font>", 2000) + "</ss:Data></Cell></Row></Table></Worksheet></Workbook>";
    // 2000 bold pieces inside one table cell of a page.
    QTest::newRow("web page") << "page.html"
        << "<html><body><table><tr><td>" + Repeated("<b>" + QByteArray(1000, 'x') + "</b>", 2000) + "</td></tr></table></body></html>";
    // A single CSV field of 40000 characters.
    QTest::newRow("CSV") << "long.csv" << QByteArray(40000, 'x') + "\n";
}

// However a cell's text is made up, the whole of it is capped at 32 767 characters, with a warning.
void TestSpreadsheetReader::cellTextCapped()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    // The extension in the row's file name, together with the content, decides how the file is
    // read.
    const QString path = WriteBytes(dir, file, bytes);
    QStringList warnings;
    const Sheet sheet = ReadSheet(path, {}, 0, &warnings);
    // Exactly 32767 characters: neither the whole text nor a shorter cut.
    QCOMPARE(sheet.text(1, 1).size(), 32767);
    // One warning for the one capped cell.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("в строке 1, столбце 1 длиннее 32767 символов и обрезан")),
             qPrintable(warnings.first()));
}

void TestSpreadsheetReader::messagesSayWhatToDo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Real workbooks of both kinds, cut short below to look like unfinished copies.
    QFile display(Fixture(QStringLiteral("display.xlsx")));
    QVERIFY(display.open(QIODevice::ReadOnly));
    const QByteArray xlsx = display.readAll();
    QFile xls(Fixture(QStringLiteral("display.xls")));
    QVERIFY(xls.open(QIODevice::ReadOnly));
    const QByteArray biff = xls.readAll();
    // Recognised by its content, whatever its name.
    QTest::newRow("lock file") << ".~lock.Сотрудники.xlsx#"
                               << QByteArray(",ivanov,buh-pc,13.12.2026 10:15,file:///home/ivanov/.config/libreoffice/4;")
                               << "это файл блокировки LibreOffice: выберите саму книгу";
    // The same kind of content under a .csv name: the name alone does not decide.
    QTest::newRow("lock file under another name") << "Сотрудники.csv"
                                                  << QByteArray("Иван Иванов,ivanov,buh-pc,13.12.2026 10:15,file:///C:/Users/ivanov/AppData/Roaming/LibreOffice/4;\n")
                                                  << "это файл блокировки LibreOffice";
    const QString wait = QStringLiteral("недописан или повреждён");
    const QString copying = QStringLiteral("дождитесь окончания копирования или сохранения и выберите его снова");
    // Two thirds of a workbook expects the advice to wait for copying to finish. Only 100 bytes
    // expects the "unfinished or damaged" text instead.
    QTest::newRow("workbook still being copied") << "Сотрудники.xlsx" << xlsx.left(xlsx.size() * 2 / 3) << copying;
    QTest::newRow("workbook cut at its start") << "Сотрудники.xlsx" << xlsx.left(100) << wait;
    // Half of an .xls must get the same copying advice as the .xlsx.
    QTest::newRow(".xls still being copied") << "Сотрудники.xls" << biff.left(biff.size() / 2) << copying;
    const QString copyTable = QStringLiteral("скопируйте таблицу в Excel и сохраните как .xlsx");
    // A zip with word/document.xml is refused as a word-processing document, with advice on how to
    // get a workbook.
    QTest::newRow("Word") << "Сотрудники.xlsx"
                          << ZipOf({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w:document/>"}})
                          << QStringLiteral("документ Word (.docx), а не книга: ") + copyTable;
    QTest::newRow("PDF") << "Сотрудники.xls" << QByteArray("%PDF-1.7\n%\xe2\xe3\n") << copyTable;
    // A zip of CSV members: the message lists the member names in order.
    QTest::newRow("zip of CSVs") << "Сотрудники.zip"
                                 << ZipOf({{"отдел1.csv", "Иванов;Иван\n"}, {"отдел2.csv", "Петров;Пётр\n"}})
                                 << "архив zip с файлами (отдел1.csv, отдел2.csv), а не книга: распакуйте архив и выберите один из файлов";
    // A negative row number in the sheet XML is refused, with that number quoted.
    QTest::newRow("row number -1") << "Сотрудники.xlsx" << XlsxOf("<row r=\"-1\"><c r=\"A1\"><v>1</v></c></row>")
                                   << "неверный номер строки -1";
    // Bytes that read convincingly in none of the three candidate encodings.
    QTest::newRow("no encoding convincing") << "Сотрудники.csv"
                                            << QByteArray("\x8F\x9A\xC3\x81\xB0\x90\xE4\xF7;\x8D\x83\xD5\xB2\xA9\x84\n")
                                            << "ни в одной из кодировок Windows-1251, KOI8-R, CP866";
}

// Each refusal says what the file is and what to do, in Russian, without the libraries' English.
void TestSpreadsheetReader::messagesSayWhatToDo()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = WriteBytes(dir, file, bytes);
    const QString error = ErrorOf(path);
    // The expected fragment and the full path must both appear.
    QVERIFY2(error.contains(message), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    // Whole words that would show untranslated library text; static, so the pattern is built once.
    static const QRegularExpression english(QStringLiteral("\\b(?:archive|error|zip file|Not a|Inconsistent|failed)\\b"));
    QVERIFY2(!error.contains(english), qPrintable(error));
}

// Some writers leave out the package's content types: the workbook is still a workbook, not an
// archive of files to unpack.
void TestSpreadsheetReader::packageWithoutContentTypesReads()
{
    // A minimal workbook with one inline string, whose content types are removed below.
    QByteArray bytes = XlsxOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Иванов</t></is></c></row>");
    QTemporaryDir dir;
    QString path = WriteBytes(dir, QStringLiteral("book.xlsx"), bytes);
    {
        int error = 0;
        zip_t *z = zip_open(QFile::encodeName(path).constData(), 0, &error);
        QVERIFY(z);
        // zip_delete only marks the member; zip_close then writes the archive without it.
        QVERIFY(zip_delete(z, zip_uint64_t(zip_name_locate(z, "[Content_Types].xml", 0))) == 0);
        QCOMPARE(zip_close(z), 0);
    }
    // The workbook must still read its one cell.
    QCOMPARE(ReadSheet(path).text(1, 1), QStringLiteral("Иванов"));
}

// Inline strings in every form a writer uses, the plain one among its neighbours (read without the
// general markup walk) and those that need it: each reads as the same text.
void TestSpreadsheetReader::inlineStrings_data()
{
    // Each row is one cell placed as B1 between the numeric neighbours A1 and C1, so a misread
    // also shows up in the cells around it.
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>Иванов</t></is></c>") << QStringLiteral("Иванов");
    QTest::newRow("without a reference") << QByteArray("<c t=\"inlineStr\"><is><t>Иванов</t></is></c>")
                                         << QStringLiteral("Иванов");
    QTest::newRow("with a style") << QByteArray("<c r=\"B1\" s=\"0\" t=\"inlineStr\"><is><t>Петров</t></is></c>")
                                  << QStringLiteral("Петров");
    // The escape _x0042_ stands for one character, and the expected text shows it read.
    QTest::newRow("escaped character") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>A_x0042_C</t></is></c>")
                                       << QStringLiteral("ABC");
    // Entity references are replaced by their characters.
    QTest::newRow("reference") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>A&amp;B &gt; C</t></is></c>")
                               << QStringLiteral("A&B > C");
    QTest::newRow("reference past sixteen bytes")
        << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>Общество с ограниченной &quot;Р&quot;</t></is></c>")
        << QStringLiteral("Общество с ограниченной \"Р\"");
    // CR LF inside the text reads as a single LF.
    QTest::newRow("line end past sixteen bytes")
        << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>0123456789abcdefghij\r\nk</t></is></c>")
        << QStringLiteral("0123456789abcdefghij\nk");
    // A long attribute value must not disturb the text after it.
    QTest::newRow("attribute value past sixteen bytes")
        << QByteArray("<c r=\"B1\" s=\"000000000000000000000\" t=\"inlineStr\"><is><t>Сидоров</t></is></c>")
        << QStringLiteral("Сидоров");
    QTest::newRow("greater-than sign as is") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>A > B</t></is></c>")
                                             << QStringLiteral("A > B");
    QTest::newRow("line ends") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>a\r\nb\rc\nd</t></is></c>")
                               << QStringLiteral("a\nb\nc\nd");
    QTest::newRow("space kept") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> x </t></is></c>")
                                << QStringLiteral(" x ");
    QTest::newRow("runs") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><r><t>Ива</t></r><r><t>нов</t></r></is></c>")
                          << QStringLiteral("Иванов");
    QTest::newRow("empty text") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t></t></is></c>") << QString();
    // Each invalid byte becomes its own U+FFFD.
    QTest::newRow("broken UTF-8") << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>a\xFF\xFE" "b</t></is></c>")
                                  << QStringLiteral("a\uFFFD\uFFFDb");
    // 40000 characters, cut to the 32767 cap.
    const QByteArray longText(40000, 'x');
    QTest::newRow("longer than a cell holds")
        << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>" + longText + "</t></is></c>") << QString(32767, QChar(u'x'));
    // 70000 characters, also cut to 32767.
    const QByteArray longerText(70000, 'y');
    QTest::newRow("longer than read in one piece")
        << QByteArray("<c r=\"B1\" t=\"inlineStr\"><is><t>" + longerText + "</t></is></c>") << QString(32767, QChar(u'y'));
}

void TestSpreadsheetReader::inlineStrings()
{
    QFETCH(QByteArray, cell);
    QFETCH(QString, text);
    // Row 2 follows, so the reader must find the next row correctly after the tested cell.
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\"><v>1</v></c>" + cell + "<c r=\"C1\"><v>3</v></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>next</t></is></c></row>";
    QTemporaryDir dir;
    const QString path = WriteBytes(dir, QStringLiteral("book.xlsx"), XlsxOf(rows));
    const Sheet sheet = ReadSheet(path);
    // The neighbours must read unchanged, however B1 was written.
    QCOMPARE(sheet.text(1, 1), QStringLiteral("1"));
    QCOMPARE(sheet.text(1, 2), text);
    QCOMPARE(sheet.text(1, 3), QStringLiteral("3"));
    QCOMPARE(sheet.text(2, 1), QStringLiteral("next"));
}

// Stored values from 1 to 20 digits, including 2147483648 (2^31) and values past 15 digits, plus
// one negative.
void TestSpreadsheetReader::storedNumbers_data()
{
    QTest::addColumn<QByteArray>("value");
    // Plain digits take a quicker road than other forms of a number: both must read alike.
    for (const char *digits : {"0", "7", "007", "9300", "46174", "2147483648", "123456789012345", "999999999999999",
                               "1234567890123456", "98765432109876543210"})
        QTest::newRow(digits) << QByteArray(digits);
    // A leading minus sign.
    QTest::newRow("negative") << QByteArray("-5");
}

void TestSpreadsheetReader::storedNumbers()
{
    QFETCH(QByteArray, value);
    // Column A as Excel stores it, B the same number in a form only the general parser reads;
    // both shown with the format "0", every whole digit.
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>" + value + "</v></c><c r=\"B1\" s=\"1\"><v>" + value
                            + ".0</v></c></row>";
    // Two xfs: index 0 with General and index 1 applying built-in format 1; s="1" selects the
    // second.
    const QByteArray book = XlsxOf(rows, QByteArray(), "<xf numFmtId=\"0\"/><xf numFmtId=\"1\" applyNumberFormat=\"1\"/>");
    QTemporaryDir dir;
    const QString path = WriteBytes(dir, QStringLiteral("book.xlsx"), book);
    const Sheet sheet = ReadSheet(path);
    // Not empty, so two empty texts cannot match each other.
    QVERIFY(!sheet.text(1, 1).isEmpty());
    // The plain-digit form and the ".0" form must give the same text.
    QCOMPARE(sheet.text(1, 1), sheet.text(1, 2));
    // Up to 15 digits the text must equal the integer, so "007" shows as 7 and "-5" as -5. Longer
    // values are only compared between the two columns.
    if (value.size() <= 15)
        QCOMPARE(sheet.text(1, 1), QString::number(value.toLongLong()));
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestSpreadsheetReader)
#include "tst_spreadsheetreader.moc"
