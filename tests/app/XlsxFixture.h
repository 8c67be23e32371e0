/*
 * Builds small .xlsx workbooks byte by byte, with no zip or XML library. writeWorkbook turns each
 * Sheet into worksheet XML through sheetXml, which names cells with columnName and escapes text
 * with escaped. It then adds the content-types, relationships and workbook parts that tie the
 * sheets together. zipStored packs every part uncompressed, writing each entry after a local
 * header and collecting a matching central-directory record. crc32, put16 and put32 supply the
 * checksum and little-endian fields those records need, and writeXlsx is the one-sheet shortcut.
 */
#pragma once

// Writes a small .xlsx workbook of text cells (inline strings, stored zip entries), enough for
// the wizard's tests to read a sheet of their own making.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <array>

namespace xlsxfixture {

// The lookup table is built once, on the first call, by the static initialiser; each entry comes
// from eight shift-and-xor steps on its index. The register starts at all ones and is inverted at
// the end, and the result is written into both the local and the central record of an entry.
inline quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Zip fields are little-endian whatever the host byte order, so every number goes through
// qToLittleEndian.
inline void put16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

inline void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Entries keep the given order. Each is stored uncompressed, so the compressed and uncompressed
// sizes are both data.size(). offset is taken before the local header is written, so the central
// record can point back at that header.
inline QByteArray zipStored(const QList<QPair<QByteArray, QByteArray>> &files)
{
    QByteArray out, central;
    for (const auto &[name, data] : files) {
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32(data);
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, 0);
        put16(out, 0); // stored
        put16(out, 0);
        put16(out, 0x21);
        put32(out, crc);
        put32(out, quint32(data.size()));
        put32(out, quint32(data.size()));
        put16(out, quint16(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, quint32(data.size()));
        put32(central, quint32(data.size()));
        put16(central, quint16(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += name;
    }
    // The central records are gathered separately and appended after all the data. The end record
    // then gives the entry count twice, the directory's size and this start offset.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint16(files.size()));
    put16(out, quint16(files.size()));
    put32(out, quint32(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// & is replaced first; otherwise the & of the &lt; and &gt; just inserted would be escaped a
// second time.
inline QString escaped(QString s)
{
    return s.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

// Letters in base 26 with no zero digit. Column 25 gives c = 26, so (26 - 1) % 26 = 25 is "Z".
// Column 26 gives c = 27: 26 % 26 = 0 prepends "A", then c = 1 adds another "A", giving "AA".
inline QString columnName(int column) // 0-based
{
    QString name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

// A worksheet of a workbook of the test's making; rows[r][c] is the text of row r + 1, column
// c + 1; empty texts make no cell.
struct Sheet
{
    QString name;
    QList<QStringList> rows;
    bool hidden = false;
};

// A row element is written even when all its texts are empty. Each cell carries its own reference,
// such as "C2" for rows[1][2], so skipped empty cells leave gaps without shifting later cells.
// Text is stored inline, so no shared-strings part is needed.
inline QByteArray sheetXml(const QList<QStringList> &rows)
{
    QString sheet = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    for (int r = 0; r < rows.size(); ++r) {
        sheet += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c].isEmpty())
                continue;
            sheet += QStringLiteral("<c r=\"%1%2\" t=\"inlineStr\"><is><t>%3</t></is></c>")
                         .arg(columnName(c)).arg(r + 1).arg(escaped(rows[r][c]));
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");
    return sheet.toUtf8();
}

// Sheet i becomes part sheet{i+1}.xml, with sheetId i+1 and relationship id rId{i+1}. The
// content-type override, the workbook entry, the relationship and the part are all made in the
// same loop step, which keeps them matched. A hidden sheet gets state="hidden". If the file cannot
// be opened, qFatal ends the run.
inline void writeWorkbook(const QString &path, const QList<Sheet> &sheets)
{
    QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    QString workbook = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>");
    QByteArray workbookRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    QList<QPair<QByteArray, QByteArray>> parts;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n
            + ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        workbook += QStringLiteral("<sheet name=\"%1\" sheetId=\"%2\"%3 r:id=\"rId%2\"/>")
                        .arg(escaped(sheets[i].name))
                        .arg(i + 1)
                        .arg(sheets[i].hidden ? QStringLiteral(" state=\"hidden\"") : QString());
        workbookRels += "<Relationship Id=\"rId" + n
            + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet" + n + ".xml\"/>";
        parts.append({"xl/worksheets/sheet" + n + ".xml", sheetXml(sheets[i].rows)});
    }
    types += "</Types>";
    workbook += QStringLiteral("</sheets></workbook>");
    workbookRels += "</Relationships>";
    // The package-level relationship that leads readers to xl/workbook.xml.
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The four fixed parts come first, then the worksheets in sheet order.
    file.write(zipStored(QList<QPair<QByteArray, QByteArray>>{{"[Content_Types].xml", types},
                                                              {"_rels/.rels", rels},
                                                              {"xl/workbook.xml", workbook.toUtf8()},
                                                              {"xl/_rels/workbook.xml.rels", workbookRels}}
                         + parts));
}

// One sheet, "Лист1".
inline void writeXlsx(const QString &path, const QList<QStringList> &rows)
{
    // One sheet, not hidden, with a fixed name.
    writeWorkbook(path, {{QStringLiteral("Лист1"), rows}});
}

} // namespace xlsxfixture
