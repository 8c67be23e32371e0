/*
 * Reads one worksheet of an Office Open XML workbook from a zip archive and hands its cells to the
 * caller row by row. Construction follows the package relationships from the start part to the
 * workbook and lists its worksheets. It then loads the shared-string table and the number formats
 * of the cell styles before opening a streaming scanner on the chosen sheet's part. Each nextRow
 * call advances that scanner to the next row holding cells or a format of its own, and readCell
 * turns each <c> element into a RawCell, using the scanner's fast path when it can. Damage of any
 * kind is thrown as an AppError naming the file and, inside the sheet, its part.
 */
#include "XlsxReader.h"

#include "FormulaResult.h"
#include "workbook/numfmt/NumberFormat.h"
#include "XmlScanner.h"
#include "ZipArchive.h"
#include "base/Error.h"

#include <QDate>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QVector>
#include <QXmlStreamReader>
#include <charconv>
#include <cstring>

namespace {

// Bounds of a sheet; ParseCellRef stops as soon as a running value passes them, so a long
// reference cannot overflow int.
constexpr int kMaxRows = kSheetMaxRows;
constexpr int kMaxColumns = kSheetMaxColumns;

// Always throws; each damage report in this file goes through it, so the message leads with the
// file's name.
[[noreturn]] void Damaged(const QString &file, const QString &detail)
{
    throw AppError(QStringLiteral("Файл «%1» повреждён: %2").arg(file, detail));
}

// One relationship of a .rels part; ReadRelationships never stores external ones.
struct Relationship
{
    QString id, type, target;
};

// Resolves a relationship target against the folder of the part that names it.
QString ResolveTarget(const QString &baseFolder, const QString &target)
{
    // A leading slash makes the target package-absolute. Example: base "xl/" with
    // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", while "/xl/styles.xml" gives
    // "xl/styles.xml".
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : baseFolder + target;
    QStringList out;
    for (const QString &piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A ".." at the package root is dropped instead of leaving the package.
        if (piece == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
        } else if (piece != QLatin1String(".")) {
            out.append(piece);
        }
    }
    return out.join(QLatin1Char('/'));
}

// Folder with its trailing slash, or empty for a part at the root, so it can be prefixed directly
// to a name.
QString FolderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

QString RelsPathOf(const QString &part)
{
    // Example: "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a root part "a.xml" gives
    // "_rels/a.xml.rels".
    return FolderOf(part) + QStringLiteral("_rels/") + part.mid(FolderOf(part).size()) + QStringLiteral(".rels");
}

void CheckXml(const QXmlStreamReader &xml, const QIODevice &device, const QString &file, const QString &part)
{
    // Checked first: a failed read of the member explains broken XML better than the parser's
    // position does.
    ZipArchive::throwIfFailed(device);
    if (xml.hasError())
        Damaged(file, QStringLiteral("ошибка XML в «%1», строка %2, столбец %3")
                          .arg(part)
                          .arg(xml.lineNumber())
                          .arg(xml.columnNumber()));
}

// A part without a .rels member has no relationships, so an empty list is returned rather than an
// error.
QVector<Relationship> ReadRelationships(const ZipArchive &zip, const QString &relsPath, const QString &file)
{
    QVector<Relationship> rels;
    if (!zip.contains(relsPath))
        return rels;
    auto device = zip.open(relsPath);
    QXmlStreamReader xml(device.get());
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
            const auto a = xml.attributes();
            // External targets lie outside the package and cannot be opened from it.
            if (a.value(QLatin1String("TargetMode")) == u"External")
                continue;
            rels.append({a.value(QLatin1String("Id")).toString(), a.value(QLatin1String("Type")).toString(),
                         a.value(QLatin1String("Target")).toString()});
        }
    }
    CheckXml(xml, *device, file, relsPath);
    return rels;
}

// Compares only the last segment of the type URI, so any URI ending in "/" plus that segment
// matches.
bool TypeIs(const QString &type, QLatin1String last)
{
    return type.endsWith(QLatin1Char('/') + last);
}

// XML Schema booleans: only "1" and "true" count, anything else reads as false.
bool XmlTrue(QStringView v)
{
    return v == u"1" || v == u"true";
}

// The same test on raw scanner bytes.
bool XmlTrue(const char *b, const char *e)
{
    const QByteArrayView v(b, e - b);
    return v == "1" || v == "true";
}

// Succeeds only when the whole non-empty range is a decimal int; trailing bytes, overflow or an
// empty range fail.
bool ParseInt(const char *b, const char *e, int &value)
{
    const auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && end == e && b != e;
}

// Most stored numbers are a few plain digits (numbers, dates, codes): read without the general
// parser. Up to 15 digits a double holds the value exactly, as the parser would give it.
bool WholeNumber(const char *b, const char *e, double &value)
{
    // Over 15 digits the general parser takes over, which also keeps n far from qint64 overflow.
    if (b == e || e - b > 15)
        return false;
    qint64 n = 0;
    for (const char *p = b; p != e; ++p) {
        // Signs, points and exponents fall back to the general parser.
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    value = double(n);
    return true;
}

// Text of a <si> or <is> element: <t> directly or in <r> runs; phonetic <rPh> runs skipped.
QString ReadStringItem(XmlScanner &x, bool &cut)
{
    QString text;
    cut = false;
    if (x.selfClosing())
        return text;
    // Depth counts open elements from the item itself, so the loop ends at the item's own end tag;
    // <t> and <rPh> are consumed whole and do not count.
    int depth = 1;
    while (depth > 0) {
        switch (x.next()) {
        case XmlScanner::StartElement:
            if (x.nameIs("t")) {
                // Runs join into one text, capped as a whole once its escapes (seven characters
                // for one) are decoded.
                bool runCut = false;
                // The budget shrinks by what earlier runs gave, so an item of many runs stays
                // bounded before decoding.
                text += x.readElementText(7 * kCellMaxText - text.size(), runCut);
                cut = cut || runCut;
            } else if (x.nameIs("rPh")) {
                x.skipElement();
            } else if (!x.selfClosing()) {
                // Other containers such as <r> are entered so that their <t> children are reached.
                ++depth;
            }
            break;
        case XmlScanner::EndElement: --depth; break;
        case XmlScanner::EndOfDocument: return text;
        default: break;
        }
    }
    // Escapes are decoded over the joined text, and only then is the result cut to the cell limit.
    text = DecodeOoxmlEscapes(text);
    if (text.size() > kCellMaxText) {
        text.truncate(kCellMaxText);
        cut = true;
    }
    return text;
}

// "AB12" -> column 28, row 12. Either part may be missing; returns false on garbage.
bool ParseCellRef(const char *p, const char *end, int &column, int &row)
{
    // Letters accumulate in base 26 with A=1, so "AB" is 1*26+2=28. A reference of letters only
    // leaves row 0; one of digits only leaves column 0.
    int col = 0, r = 0;
    while (p < end && *p == '$')
        ++p;
    for (; p < end; ++p) {
        const char ch = *p;
        if (ch >= 'A' && ch <= 'Z')
            col = col * 26 + (ch - 'A' + 1);
        else if (ch >= 'a' && ch <= 'z')
            col = col * 26 + (ch - 'a' + 1);
        else
            break;
        // Checked after each letter, so a long run of letters stops before int overflow.
        if (col > kMaxColumns)
            return false;
    }
    if (p < end && *p == '$')
        ++p;
    for (; p < end; ++p) {
        const char ch = *p;
        // Anything after the digits, or between letters and digits other than one $, is rejected.
        if (ch < '0' || ch > '9')
            return false;
        r = r * 10 + (ch - '0');
        if (r > kMaxRows)
            return false;
    }
    column = col;
    row = r;
    return true;
}

// For attributes read by QXmlStreamReader; on failure toInt leaves value at 0, which readStyles
// uses as the id of an unreadable numFmtId.
bool ParseInt(QStringView text, int &value)
{
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// ISO 8601 date (t="d" cells) to a serial day number of the workbook's date system.
bool IsoToSerial(const QString &iso, bool date1904, double &serial)
{
    // Only the part before "T" must be a valid ISO date; a time part adds a fraction of a day.
    const QString datePart = iso.section(QLatin1Char('T'), 0, 0);
    const QString timePart = iso.contains(QLatin1Char('T')) ? iso.section(QLatin1Char('T'), 1) : QString();
    const QDate date = QDate::fromString(datePart, Qt::ISODate);
    if (!date.isValid())
        return false;
    double days;
    if (date1904) {
        // 1904 system: 1 January 1904 is day 0.
        days = double(QDate(1904, 1, 1).daysTo(date));
    } else {
        // 1900 system: 30 December 1899 is day 0. Example: 1 March 1900 lies 61 days later, serial
        // 61; 28 February 1900 lies 60 days later, less one, serial 59.
        days = double(QDate(1899, 12, 30).daysTo(date));
        if (date < QDate(1900, 3, 1))
            days -= 1; // the serial numbering counts a 29 February 1900 that never was
    }
    if (!timePart.isEmpty()) {
        QString t = timePart;
        // A zone suffix is cut off, not applied: "10:30:00+03:00" reads as 10:30:00.
        const int zone = t.indexOf(QRegularExpression(QStringLiteral("[Zz+-]")));
        if (zone >= 0)
            t.truncate(zone);
        const QStringList hms = t.split(QLatin1Char(':'));
        // Hours and minutes are required; seconds are optional and may be fractional.
        if (hms.size() < 2)
            return false;
        bool ok1 = false, ok2 = false, ok3 = true;
        const double h = hms[0].toDouble(&ok1), m = hms[1].toDouble(&ok2);
        const double s = hms.size() > 2 ? hms[2].toDouble(&ok3) : 0;
        if (!ok1 || !ok2 || !ok3)
            return false;
        // Example: 12:00:00 adds 43200/86400 = 0.5 of a day.
        days += (h * 3600 + m * 60 + s) / 86400.0;
    }
    serial = days;
    return true;
}

// Texts typed into cells repeat down a sheet (names, departments, dates as text): each short
// one is decoded once and its text shared by the cells that repeat it, as a shared-string table
// would have it. Recent texts by their bytes' hash, two places for each hash: a text seen again
// keeps the first place, and others take turns in the second. A text is kept only once it has
// been met twice: texts met once (phone numbers, keys) only note their hash in a small table,
// so that they do not walk the places, which are far larger than the processor's caches.
class RecentTexts
{
public:
    // Returns the text for bytes [begin, end), calling decode only when no kept place matches.
    // decode must give the text those bytes stand for, since its result is reused for any later
    // identical bytes.
    template <typename Decode>
    QString text(const char *begin, const char *end, Decode &&decode)
    {
        const size_t length = size_t(end - begin);
        // Longer texts are never kept, which keeps each place's copy within its array and its
        // one-byte length in range.
        if (length > kMaxBytes)
            return decode();
        // Eight bytes a step: the texts are a dozen or two bytes long.
        quint64 hash = 0xcbf29ce484222325ULL ^ length;
        size_t at = 0;
        for (; at + 8 <= length; at += 8) {
            quint64 word = 0;
            std::memcpy(&word, begin + at, 8);
            hash = (hash ^ word) * 0xbf58476d1ce4e5b9ULL;
            hash ^= hash >> 31;
        }
        quint64 tail = 0;
        // Copies the remaining 0 to 7 bytes; the rest of tail stays zero.
        std::memcpy(&tail, begin + at, length - at);
        hash = (hash ^ tail) * 0x94d049bb133111ebULL;
        hash ^= hash >> 33;
        hash *= 0xff51afd7ed558ccdULL;
        hash ^= hash >> 33;
        // The top 12 bits choose one of 4096 pairs, so pair runs 0, 2, ..., 8190 within the 8192
        // places.
        const size_t pair = size_t(hash >> 52) * 2;
        for (size_t way = 0; way < 2; ++way) {
            // The stored hash is compared first so that a miss never touches the larger Place.
            if (m_hashes[pair + way] != hash)
                continue;
            const Place &place = m_places[pair + way];
            // Equal hashes are confirmed by length and bytes, so a collision only costs a decode.
            if (place.length == length && std::memcmp(place.bytes, begin, length) == 0) {
                if (way == 1) { // seen again: it keeps the first place
                    std::swap(m_places[pair], m_places[pair + 1]);
                    std::swap(m_hashes[pair], m_hashes[pair + 1]);
                }
                return m_places[pair].text;
            }
        }
        // Slot by the low 13 bits. A first meeting only records the hash there; another text
        // landing on the same slot overwrites it, and the first text must then be met twice again.
        quint64 &noted = m_metOnce[size_t(hash) & (kMetOnce - 1)];
        if (noted != hash) {
            noted = hash;
            return decode();
        }
        // Second meeting: the text evicts whatever held the pair's second place, leaving the first
        // place to the text last seen again.
        Place &place = m_places[pair + 1];
        m_hashes[pair + 1] = hash;
        place.text = decode();
        place.length = quint8(length);
        std::memcpy(place.bytes, begin, length);
        return place.text;
    }

private:
    // Fits the quint8 length and stays below the 0xff that marks an empty place.
    static constexpr size_t kMaxBytes = 95;
    static constexpr size_t kPlaces = 2 * 4096;
    static constexpr size_t kMetOnce = 8192; // a power of two
    struct Place
    {
        // No real length reaches 0xff, so an empty place never matches.
        quint8 length = 0xff; // none yet
        char bytes[kMaxBytes];
        QString text;
    };
    // Kept apart from the places so that a probe reads eight bytes per way before any Place.
    std::vector<quint64> m_hashes = std::vector<quint64>(kPlaces); // by place; read before the place
    std::vector<Place> m_places = std::vector<Place>(kPlaces);
    std::vector<quint64> m_metOnce = std::vector<quint64>(kMetOnce);
};

// Owns the archive, the open sheet member and the scanner reading it. The scanner's error handler
// uses m_device, so these members live and die together.
class XlsxSheet : public SheetSource
{
public:
    XlsxSheet(std::unique_ptr<ZipArchive> zip, const QString &file, int sheetIndex, QList<SheetInfo> *sheets)
        : m_zip(std::move(zip)), m_file(file)
    {
        openWorkbook(sheetIndex, sheets);
    }
    // False when construction only listed the sheets; OpenXlsxSheet then returns null.
    bool opened() const { return m_scanner != nullptr; }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    double progress() const override
    {
        // Share of the sheet member the scanner has consumed; 0 before a sheet is opened or when
        // its size is not positive.
        return m_sheetSize > 0 && m_scanner ? double(m_scanner->bytesRead()) / double(m_sheetSize) : 0.0;
    }
    // Last row from the sheet's <dimension>: 0 until nextRow has read it, or when none is given.
    int statedLastRow() const override { return m_statedLastRow; }

private:
    void openWorkbook(int sheetIndex, QList<SheetInfo> *sheets);
    void readSharedStrings(const QString &part);
    void readStyles(const QString &part);
    // taken: the cell already read by the scanner's fast path, or null to read it here.
    void readCell(std::vector<RawCell> &cells, int row, const XmlScanner::Cell *taken);
    // Always throws, naming the sheet's part.
    [[noreturn]] void sheetDamaged(const QString &detail)
    {
        Damaged(m_file, QStringLiteral("лист «%1»: %2").arg(m_sheetPart, detail));
    }

    std::unique_ptr<ZipArchive> m_zip;
    QString m_file;
    QVector<QString> m_shared;
    // Shorter than m_shared when its last strings were not cut; an index past its end means not
    // cut.
    std::vector<bool> m_sharedCut; // by shared string: its text was cut to the cell's limit
    QString m_sheetPart;
    qint64 m_sheetSize = 0;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<XmlScanner> m_scanner;
    QByteArray m_value; // the current cell's <v>, reused
    RecentTexts m_recentTexts; // of the cells' own texts
    // readCell caps it at 100000 entries.
    QHash<int, FormulaResult> m_sharedFormulas; // shared formula index -> what its master gives
    // Number of the last <row> read; each new row number must rise above it.
    int m_lastRow = 0;
    int m_statedLastRow = 0;
    // Set once the sheet has been read to its end, so later nextRow calls return false at once.
    bool m_done = false;
};

// Runs the setup in order: start part, workbook, its relationships, the worksheet list, then the
// shared strings and styles the cells need, and last the scanner. A negative sheetIndex stops
// after the list and leaves m_scanner null.
void XlsxSheet::openWorkbook(int sheetIndex, QList<SheetInfo> *sheets)
{
    // The package's start part names the workbook.
    QString workbookPart;
    for (const Relationship &r : ReadRelationships(*m_zip, QStringLiteral("_rels/.rels"), m_file)) {
        if (TypeIs(r.type, QLatin1String("officeDocument"))) {
            workbookPart = ResolveTarget(QString(), r.target);
            break;
        }
    }
    // Without a start relationship the usual path is assumed.
    if (workbookPart.isEmpty())
        workbookPart = QStringLiteral("xl/workbook.xml");
    // A .bin workbook, or a missing XML one beside xl/workbook.bin, is the binary format and gets
    // its own message before the generic one.
    if (workbookPart.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive) ||
        (!m_zip->contains(workbookPart) && m_zip->contains(QStringLiteral("xl/workbook.bin"))))
        throw AppError(QStringLiteral("Файл «%1» — двоичная книга Excel (.xlsb); такой формат не поддерживается: "
                                      "откройте её в Excel и сохраните файл в формате .xlsx")
                           .arg(m_file));
    if (!m_zip->contains(workbookPart))
        throw AppError(QStringLiteral("Файл «%1» — архив zip, в котором нет книги Excel; если это выгрузка из другой "
                                      "программы, откройте её в Excel или LibreOffice Calc и сохраните файл в "
                                      "формате .xlsx")
                           .arg(m_file));

    // Sheet order is the order of <sheet> elements; the part behind each is found by relationship.
    struct Listed
    {
        QString name, id;
        bool hidden = false;
    };
    QVector<Listed> listed;
    {
        auto device = m_zip->open(workbookPart);
        QXmlStreamReader xml(device.get());
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"workbookPr") {
                // Chooses the 1900 or 1904 day numbering that IsoToSerial uses for t="d" cells.
                m_date1904 = XmlTrue(xml.attributes().value(QLatin1String("date1904")));
            } else if (xml.name() == u"calcPr") {
                // Written by programs that leave the results to the spreadsheet program.
                m_formulas.recalculationAsked = XmlTrue(xml.attributes().value(QLatin1String("fullCalcOnLoad")));
            } else if (xml.name() == u"sheet") {
                Listed sheet;
                for (const QXmlStreamAttribute &a : xml.attributes()) {
                    // The relationship id is the namespaced id attribute, while name and state
                    // must carry no namespace; a namespaced attribute with either of those names
                    // is ignored.
                    if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                        sheet.id = a.value().toString();
                    else if (a.name() == u"name" && a.namespaceUri().isEmpty())
                        sheet.name = a.value().toString();
                    else if (a.name() == u"state" && a.namespaceUri().isEmpty())
                        sheet.hidden = a.value() == u"hidden" || a.value() == u"veryHidden";
                }
                listed.append(sheet);
            }
        }
        CheckXml(xml, *device, m_file, workbookPart);
    }
    // Targets in the workbook's relationships resolve against the workbook's own folder.
    const QVector<Relationship> rels = ReadRelationships(*m_zip, RelsPathOf(workbookPart), m_file);
    const QString folder = FolderOf(workbookPart);
    QString sharedPart, stylesPart;
    QHash<QString, Relationship> byId;
    for (const Relationship &r : rels) {
        // Where ids repeat, the later relationship replaces the earlier one in byId.
        byId.insert(r.id, r);
        if (TypeIs(r.type, QLatin1String("sharedStrings")))
            sharedPart = ResolveTarget(folder, r.target);
        else if (TypeIs(r.type, QLatin1String("styles")))
            stylesPart = ResolveTarget(folder, r.target);
    }
    // Worksheets in the workbook's order; chart and dialog sheets have no cells.
    QStringList parts;
    // Sheets whose relationship is missing or not a worksheet get no list entry, so sheetIndex
    // counts worksheets only.
    for (const Listed &sheet : listed) {
        const auto it = byId.constFind(sheet.id);
        if (it == byId.constEnd() || !TypeIs(it->type, QLatin1String("worksheet")))
            continue;
        parts.append(ResolveTarget(folder, it->target));
        if (sheets)
            sheets->append({sheet.name, sheet.hidden});
    }
    if (parts.isEmpty())
        throw AppError(QStringLiteral("В книге «%1» нет ни одного рабочего листа").arg(m_file));
    if (sheetIndex < 0)
        return; // the list was all that was asked
    // The message numbers sheets from 1: index 2 in a book of two worksheets reports sheet 3 of 2.
    if (sheetIndex >= parts.size())
        throw AppError(QStringLiteral("В книге «%1» нет листа с номером %2 (листов в книге: %3)")
                           .arg(m_file)
                           .arg(sheetIndex + 1)
                           .arg(parts.size()));
    m_sheetPart = parts[sheetIndex];
    // A shared-string or styles part that is named but absent is treated as not given.
    if (!sharedPart.isEmpty() && m_zip->contains(sharedPart))
        readSharedStrings(sharedPart);
    if (!stylesPart.isEmpty() && m_zip->contains(stylesPart))
        readStyles(stylesPart);
    m_sheetSize = m_zip->memberSize(m_sheetPart);
    m_device = m_zip->open(m_sheetPart);
    // The scanner calls this on malformed XML, and it must throw.
    m_scanner = std::make_unique<XmlScanner>(m_device.get(), [this](const QString &detail) {
        // A failed inflate or an over-large member explains broken XML better than the XML does.
        ZipArchive::throwIfFailed(*m_device);
        sheetDamaged(detail);
    });
}

// Each <si> becomes one entry in document order, so a cell's s index is its position in m_shared.
void XlsxSheet::readSharedStrings(const QString &part)
{
    // As large as the sheet in workbooks of unique texts, so it takes the sheet's scanner too.
    auto device = m_zip->open(part);
    // Captures device by reference, which holds because the scanner does not outlive this
    // function.
    XmlScanner x(device.get(), [&](const QString &detail) {
        ZipArchive::throwIfFailed(*device);
        Damaged(m_file, QStringLiteral("«%1»: %2").arg(part, detail));
    });
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        if (token != XmlScanner::StartElement)
            continue;
        if (x.nameIs("sst")) {
            int count = 0;
            const char *b = nullptr, *e = nullptr;
            // The declared count is a hint only; a crafted huge one must not reserve memory.
            if (x.attribute("uniqueCount", b, e) && ParseInt(b, e, count) && count > 0)
                m_shared.reserve(qMin(count, 1 << 20));
        } else if (x.nameIs("si")) {
            bool cut = false;
            m_shared.append(ReadStringItem(x, cut));
            if (cut) {
                // m_sharedCut grows only when a string is cut, and only far enough to cover it.
                if (m_sharedCut.size() < size_t(m_shared.size()))
                    m_sharedCut.resize(size_t(m_shared.size()), false);
                m_sharedCut[size_t(m_shared.size() - 1)] = true;
            }
        }
    }
    // A failed or truncated member shows here, once the scanner has reached its end.
    ZipArchive::throwIfFailed(*device);
}

// Builds m_xfFormats with one format code for each <xf> of cellXfs in order, so a cell's s
// attribute indexes it directly. Custom <numFmt> codes take precedence over the built-in code with
// the same id.
void XlsxSheet::readStyles(const QString &part)
{
    QHash<int, QString> custom;
    QVector<int> xfIds;
    auto device = m_zip->open(part);
    QXmlStreamReader xml(device.get());
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"numFmt") {
                const auto a = xml.attributes();
                int id = 0;
                if (ParseInt(a.value(QLatin1String("numFmtId")), id))
                    custom.insert(id, DecodeOoxmlEscapes(a.value(QLatin1String("formatCode")).toString()));
            } else if (xml.name() == u"cellXfs") {
                // Only <xf> elements inside cellXfs are cell formats; those elsewhere are left
                // out.
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == u"xf") {
                int id = 0;
                // A missing or unreadable numFmtId leaves id 0.
                ParseInt(xml.attributes().value(QLatin1String("numFmtId")), id);
                xfIds.append(id);
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs") {
            inCellXfs = false;
        }
    }
    CheckXml(xml, *device, m_file, part);
    m_xfFormats.reserve(xfIds.size());
    for (int id : xfIds)
        m_xfFormats.append(custom.contains(id) ? custom.value(id) : NumberFormatter::builtinFormatCode(id));
}

// A fast-path inline text then needs no cap before decoding: it never exceeds the budget
// ReadStringItem applies, so both paths cut the same texts.
static_assert(XmlScanner::kMaxTakenText <= 7 * kCellMaxText, "a taken inline text is never cut before decoding");

// Parses one <c> into a RawCell appended to cells, or drops it when it is empty and unstyled.
// Attributes come from taken or from the scanner. Values come from taken, from the scanner's
// direct <v> bytes, or from walking the children; only that last route sees <f>.
void XlsxSheet::readCell(std::vector<RawCell> &cells, int row, const XmlScanner::Cell *taken)
{
    XmlScanner &x = *m_scanner;
    RawCell cell;
    int refRow = row;
    const char *rb = nullptr, *re = nullptr, *sb = nullptr, *se = nullptr, *tb = nullptr, *te = nullptr;
    if (taken) {
        rb = taken->r, re = taken->rEnd, sb = taken->s, se = taken->sEnd, tb = taken->t, te = taken->tEnd;
    } else {
        x.attribute("r", rb, re);
        x.attribute("s", sb, se);
        x.attribute("t", tb, te);
    }
    // A cell without r follows the previous one, and the first such cell of a row is in column 1.
    if (!rb || rb == re) {
        cell.column = cells.empty() ? 1 : cells.back().column + 1;
    } else if (!ParseCellRef(rb, re, cell.column, refRow) || cell.column < 1 || (refRow != 0 && refRow != row)) {
        sheetDamaged(QStringLiteral("неверная ссылка на ячейку «%1»").arg(QString::fromUtf8(rb, re - rb)));
    }
    if (cell.column > kMaxColumns)
        sheetDamaged(QStringLiteral("столбец за пределами листа"));
    // Columns must strictly rise within a row, so a repeated column is damage too.
    if (!cells.empty() && cell.column <= cells.back().column)
        sheetDamaged(QStringLiteral("ячейки строки %1 идут не по порядку").arg(row));
    if (sb && sb != se) {
        // An index past the table is damage, not a reason to grow anything to its size.
        if (!ParseInt(sb, se, cell.xf) || cell.xf < 0 ||
            (cell.xf > 0 && !m_xfFormats.isEmpty() && cell.xf >= m_xfFormats.size()))
            sheetDamaged(QStringLiteral("ячейка в строке %1 ссылается на несуществующий стиль «%2» (стилей в книге: %3)")
                             .arg(row)
                             .arg(QString::fromUtf8(sb, int(qMin<qsizetype>(se - sb, 20))))
                             .arg(m_xfFormats.size()));
        if (m_xfFormats.isEmpty())
            cell.xf = 0; // no styles part: every cell has the default format
    }
    char type = 'n'; // n, s, b, e, d, i (inlineStr), t (str)
    if (tb) {
        const auto is = [tb, te](const char *name, size_t size) {
            return size_t(te - tb) == size && std::memcmp(tb, name, size) == 0;
        };
        // Unknown t values keep type n and are parsed as numbers.
        if (te - tb == 1 && (*tb == 's' || *tb == 'b' || *tb == 'e' || *tb == 'd'))
            type = *tb;
        else if (is("inlineStr", 9)) type = 'i';
        else if (is("str", 3)) type = 't';
    }

    // The value's bytes: straight from the scanner's buffer on the fast path, else gathered.
    const char *vb = nullptr, *ve = nullptr;
    QByteArray &raw = m_value;
    bool hasValue = false, hasFormula = false, hasInline = false;
    FormulaResult formulaKind = FormulaResult::Any;
    QString inlineText;
    const char *valueBegin = nullptr, *valueEnd = nullptr;
    if (taken) {
        // On the fast path the value bytes are read where they lie, without a copy.
        if (taken->v) {
            vb = taken->v;
            ve = taken->vEnd;
            hasValue = true;
        } else if (taken->text) {
            // As ReadStringItem reads one plain <t>: short enough never to be cut on the way.
            inlineText = m_recentTexts.text(taken->text, taken->textEnd, [taken] {
                return DecodeOoxmlEscapes(QString::fromUtf8(taken->text, taken->textEnd - taken->text));
            });
            if (inlineText.size() > kCellMaxText) {
                inlineText.truncate(kCellMaxText);
                noteTextCut(m_file, row, cell.column);
            }
            hasInline = true;
        }
    } else if (x.takeValueAndEnd(valueBegin, valueEnd)) {
        vb = valueBegin;
        ve = valueEnd;
        hasValue = true;
    } else if (!x.selfClosing()) {
        // m_value is reused from cell to cell, so its buffer is not reallocated for each.
        raw.truncate(0);
        for (;;) {
            const auto token = x.next();
            if (token == XmlScanner::StartElement) {
                if (x.nameIs("v")) {
                    x.readElementBytes(raw);
                    hasValue = true;
                } else if (x.nameIs("is")) {
                    bool cut = false;
                    inlineText = ReadStringItem(x, cut);
                    hasInline = true;
                    if (cut)
                        noteTextCut(m_file, row, cell.column);
                } else if (x.nameIs("f")) {
                    hasFormula = true;
                    const char *ab = nullptr, *ae = nullptr;
                    // The si of a shared formula: the master carries the text, and later cells
                    // only carry t="shared" with the same si.
                    int shared = -1;
                    if (x.attribute("t", ab, ae) && QByteArrayView(ab, ae - ab) == "shared" &&
                        x.attribute("si", ab, ae))
                        ParseInt(ab, ae, shared);
                    const QString formula = x.readElementText();
                    if (!formula.trimmed().isEmpty()) {
                        formulaKind = FormulaResultOfText(formula);
                        // Only masters record their kind, and the map stops taking new entries at
                        // 100000.
                        if (shared >= 0 && m_sharedFormulas.size() < 100000)
                            m_sharedFormulas.insert(shared, formulaKind);
                    } else if (shared >= 0) {
                        // A follower takes its master's kind, or Any when the master was not seen.
                        formulaKind = m_sharedFormulas.value(shared, FormulaResult::Any);
                    }
                } else {
                    x.skipElement();
                }
            } else if (token == XmlScanner::EndElement) {
                break; // </c>
            } else if (token == XmlScanner::EndOfDocument) {
                sheetDamaged(QStringLiteral("документ обрывается"));
            }
        }
        // Pointed at only now: a second <v> could have moved the bytes.
        vb = raw.constData();
        ve = vb + raw.size();
    }

    // An empty <v> stores no result, as a missing one.
    if (hasValue && vb == ve)
        hasValue = false;
    // t="inlineStr" always yields text, empty when no <is> was read; for other types an <is>
    // counts only when there is no value.
    if (type == 'i' || (hasInline && !hasValue)) {
        cell.value = CellValue::fromText(std::move(inlineText));
    } else if (!hasValue) {
        // No cached value: an empty cell, kept when a formula or a format makes it used.
        if (hasFormula) {
            ++m_formulas.formulas;
            ++m_formulas.withoutResult;
            cells.push_back(std::move(cell));
        } else if (cell.xf != 0) {
            cells.push_back(std::move(cell));
        }
        return;
    } else if (type == 's') {
        int index = -1;
        // Example: <v> 3 </v> reads index 3, which must be below the table size.
        const QByteArrayView digits = QByteArrayView(vb, ve - vb).trimmed();
        if (!ParseInt(digits.data(), digits.data() + digits.size(), index) || index < 0 || index >= m_shared.size())
            sheetDamaged(QStringLiteral("нет общей строки номер %1").arg(QString::fromUtf8(vb, ve - vb)));
        cell.value = CellValue::fromText(m_shared[index]);
        if (size_t(index) < m_sharedCut.size() && m_sharedCut[size_t(index)])
            noteTextCut(m_file, row, cell.column);
    } else if (type == 'n') {
        double number = 0;
        // Plain digits take the fast path. Otherwise from_chars must consume all of the trimmed
        // bytes, so "1.5E3" reads 1500, while "12abc" or a blank value is damage.
        if (!WholeNumber(vb, ve, number)) {
            const QByteArrayView text = QByteArrayView(vb, ve - vb).trimmed();
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (ec != std::errc() || end != text.data() + text.size() || text.isEmpty())
                sheetDamaged(QStringLiteral("в ячейке строки %1 не число: «%2»").arg(row).arg(QString::fromUtf8(vb, ve - vb)));
        }
        cell.value = CellValue::fromNumber(number);
    } else if (const QString v = QString::fromUtf8(vb, ve - vb); type == 't') {
        QString text = DecodeOoxmlEscapes(v);
        if (text.size() > kCellMaxText) {
            text.truncate(kCellMaxText);
            noteTextCut(m_file, row, cell.column);
        }
        cell.value = CellValue::fromText(std::move(text));
    } else if (type == 'b') {
        // Anything but "1" or "true" reads as false.
        cell.value = CellValue::fromBool(v.trimmed() == u"1" || v.trimmed() == u"true");
    } else if (type == 'e') {
        cell.value = CellValue::fromError(v.trimmed());
    } else {
        // Type d: an ISO date becomes a serial number, and one that cannot be read is kept as
        // text.
        double serial = 0;
        cell.value = IsoToSerial(v.trimmed(), m_date1904, serial) ? CellValue::fromNumber(serial)
                                                                   : CellValue::fromText(v);
    }
    if (hasFormula) {
        ++m_formulas.formulas;
        // When the stored value's type contradicts what the formula text can give, the formula is
        // still counted but the value is cleared.
        if (ResultContradicts(formulaKind, cell.value.type)) {
            // A result the formula cannot give was stored by a program that did not compute it.
            ++m_formulas.wrongType;
            cell.value = CellValue();
        }
    }
    cells.push_back(std::move(cell));
}

// Scans forward to the next <row> that yields cells or carries its own format, filling row and
// cells. Returns false once the sheet is read to its end, and on every call after that.
bool XlsxSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    if (m_done)
        return false;
    XmlScanner &x = *m_scanner;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        if (token != XmlScanner::StartElement)
            continue;
        if (!x.nameIs("row")) {
            // The dimension is honoured only before the first row. Example: ref "A1:D250" parses
            // "D250" after the colon, stating last row 250; a lone "B7" is read whole.
            if (x.nameIs("dimension") && m_lastRow == 0) {
                const char *b = nullptr, *e = nullptr;
                if (x.attribute("ref", b, e)) {
                    const char *colon = static_cast<const char *>(std::memchr(b, ':', size_t(e - b)));
                    int column = 0, stated = 0;
                    if (ParseCellRef(colon ? colon + 1 : b, e, column, stated))
                        m_statedLastRow = stated;
                }
            }
            continue;
        }
        // A row without r follows the previous one.
        int number = m_lastRow + 1;
        const char *b = nullptr, *e = nullptr;
        if (x.attribute("r", b, e) && !ParseInt(b, e, number))
            sheetDamaged(QStringLiteral("неверный номер строки «%1»").arg(QString::fromUtf8(b, e - b)));
        // Rows must lie in 1..kMaxRows and strictly rise, so callers receive them in order.
        if (number < 1 || number > kMaxRows)
            sheetDamaged(QStringLiteral("неверный номер строки %1").arg(number));
        if (number <= m_lastRow)
            sheetDamaged(QStringLiteral("строки идут не по порядку (строка %1 после строки %2)").arg(number).arg(m_lastRow));
        m_lastRow = number;
        // A row formatted as a whole, or with a height of its own, extends the used range.
        const bool ownFormat = (x.attribute("customFormat", b, e) && XmlTrue(b, e)) ||
                               (x.attribute("customHeight", b, e) && XmlTrue(b, e));
        if (!x.selfClosing()) {
            XmlScanner::Cell taken;
            for (;;) {
                // takeCell hands over a whole cell when the scanner can read it directly;
                // otherwise the next token is walked here.
                if (x.takeCell(taken)) {
                    readCell(cells, number, &taken);
                    continue;
                }
                const auto t = x.next();
                if (t == XmlScanner::StartElement) {
                    if (x.nameIs("c"))
                        readCell(cells, number, nullptr);
                    else
                        x.skipElement();
                } else if (t == XmlScanner::EndElement) {
                    break; // </row>
                } else if (t == XmlScanner::EndOfDocument) {
                    sheetDamaged(QStringLiteral("документ обрывается внутри строки %1").arg(number));
                }
            }
        }
        // A row with no kept cells and no format of its own is skipped, and the scan goes on.
        if (!cells.empty() || ownFormat) {
            row = number;
            return true;
        }
    }
    // A failed read of the member surfaces as an error rather than as a short sheet.
    ZipArchive::throwIfFailed(*m_device);
    m_done = true;
    return false;
}

} // namespace

// Entry to the ISO date conversion for code outside this file.
bool IsoDateToSerial(const QString &iso, bool date1904, double &serial)
{
    return IsoToSerial(iso, date1904, serial);
}

// Replaces each _xHHHH_ with the character of code HHHH, so "a_x0041_b" gives "aAb". A sequence
// whose four characters are not hex stays as written.
QString DecodeOoxmlEscapes(const QString &text)
{
    // Most texts have no underscore at all: one search for it settles them.
    const qsizetype underscore = text.indexOf(u'_');
    if (underscore < 0 || !QStringView(text).sliced(underscore).contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        // i + 6 < n keeps the closing underscore inside the text; after a match i moves to that
        // underscore and the loop's ++i steps past it.
        if (text[i] == u'_' && i + 6 < n && text[i + 1] == u'x' && text[i + 6] == u'_') {
            bool ok = false;
            const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
            if (ok) {
                out.append(QChar(code));
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

// Returns null when sheetIndex is negative, after sheets has been filled; errors arrive as
// AppError thrown by the constructor.
std::unique_ptr<SheetSource> OpenXlsxSheet(std::unique_ptr<ZipArchive> archive, const QString &displayName,
                                           int sheetIndex, QList<SheetInfo> *sheets)
{
    auto sheet = std::make_unique<XlsxSheet>(std::move(archive), displayName, sheetIndex, sheets);
    if (!sheet->opened())
        return nullptr;
    return sheet;
}
