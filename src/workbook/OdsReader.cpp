/*
 * Streams one table of an OpenDocument spreadsheet row by row as a SheetSource. The constructor
 * reads styles.xml whole, then scans content.xml up to the wanted table. On the way it feeds style
 * elements to m_styles and collects each table's name and hidden flag, and it leaves the scanner
 * just inside that table's start tag. From there nextRow pulls table-row elements on demand;
 * readRowElement walks their cells, readCell turns each cell into a number or truth value with a
 * format index, or into the text it shows, and readParagraph gathers that text. Repeated rows and
 * columns are expanded within the sheet limits, with a running count of copies checked against
 * kMaxRepeatedCells.
 */
#include "OdsReader.h"

#include "FormulaResult.h"
#include "OdsStyles.h"
#include "XmlScanner.h"
#include "ZipArchive.h"
#include "base/Error.h"

#include <QHash>
#include <QIODevice>
#include <QSet>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Cells that repetition may make out of one stored cell, over the whole sheet: far beyond any
// real sheet, and it keeps a file of a few bytes from asking for billions.
constexpr qint64 kMaxRepeatedCells = 20'000'000;

const QString kContent = QStringLiteral("content.xml");

// Succeeds only when the whole range parses as an int: an empty range fails, "3x" fails because
// end stops short of e, and an out-of-range value fails through ec. A leading '-' parses, so
// callers must reject values below 1 themselves.
bool ParseCount(const char *b, const char *e, int &value)
{
    const auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && end == e && b != e;
}

// Holds the scanner and all per-sheet state between nextRow calls, so rows come out one at a time
// without loading content.xml into memory.
class OdsSheet : public SheetSource
{
public:
    OdsSheet(std::unique_ptr<ZipArchive> zip, const QString &file, int sheetIndex, QList<SheetInfo> *sheets);
    // True only while the scanner is inside the chosen table: false after the constructor for a
    // self-closing table or a listing-only call, and false again once nextRow has met the table's
    // end tag.
    bool opened() const { return m_inTable; }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    double progress() const override
    {
        // The scanner's byte count over the member size the archive reports for content.xml; 0
        // when that size is 0, which avoids a division by zero.
        return m_size > 0 ? double(m_scanner->bytesRead()) / double(m_size) : 0.0;
    }

private:
    // Never returns, so callers can use it where a value or a return would otherwise be required.
    [[noreturn]] void damaged(const QString &detail) const
    {
        throw AppError(QStringLiteral("Файл «%1» повреждён: «%2»: %3").arg(m_file, kContent, detail));
    }
    [[noreturn]] void cutShort(const QString &detail) const { throw AppError(CutShortMessage(m_file, detail)); }
    // size is the length of name, e.g. 23 for "number-columns-repeated"; an absent attribute
    // counts as 1.
    int repeatAttribute(const char *name, int size);
    QString attributeText(const char *name, int size);
    void readStylesPart();
    // The cell format index of a cell style's number format; -1 when it has none.
    int formatOf(const QString &cellStyle);
    int formatIndex(const QString &code);
    // Reads the current table-cell element into cell (column left as it is); false when it shows nothing.
    bool readCell(bool covered, const QString &rowStyle, int column, RawCell &cell, bool &formulaWithoutResult,
                  bool &isFormula);
    void readParagraph(QString &out, int depth);
    bool readRowElement(std::vector<RawCell> &cells);
    void readColumn();

    std::unique_ptr<ZipArchive> m_zip;
    QString m_file;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<XmlScanner> m_scanner;
    qint64 m_size = 0;
    bool m_inTable = false;
    int m_row = 0;            // rows consumed so far
    int m_containerDepth = 0; // row groups and header rows open inside the table
    // A stored row repeated: delivered again until the count runs out.
    std::vector<RawCell> m_repeat;
    // How many more times nextRow delivers m_repeat before it reads the next stored row.
    int m_repeatLeft = 0;
    // Copies made by repetition in both directions for the whole sheet: extra column copies in
    // readRowElement and every cell of a repeated row in nextRow.
    qint64 m_repeatedCells = 0;
    OdsStyles m_styles;
    QHash<QString, int> m_formatOfStyle; // cell style -> cell format index (-1: none)
    QHash<QString, int> m_formatIndex;   // format code -> cell format index
    std::vector<QString> m_columnStyles; // default cell style by column (0-based)
    // Set when a cell's text passed kCellMaxText; readCell resets it before each cell's content
    // and reports the cell through noteTextCut.
    bool m_cellCut = false;
    // Cells whose value could not be read, shown as the writing program cached them.
    int m_cachedTextCells = 0;
    // 1-based row and column of the first cell counted in m_cachedTextCells, quoted in the note
    // added at the table's end.
    int m_cachedRow = 0, m_cachedColumn = 0;
};

OdsSheet::OdsSheet(std::unique_ptr<ZipArchive> zip, const QString &file, int sheetIndex, QList<SheetInfo> *sheets)
    : m_zip(std::move(zip)), m_file(file)
{
    // An encrypted package lists encryption-data in its manifest; the manifest is read whole and
    // searched as bytes.
    if (m_zip->contains(QStringLiteral("META-INF/manifest.xml")) &&
        m_zip->read(QStringLiteral("META-INF/manifest.xml")).contains("encryption-data"))
        throw AppError(QStringLiteral("Книга «%1» зашифрована (защищена паролем на открытие); откройте её в "
                                      "LibreOffice Calc, снимите пароль и сохраните файл в формате .xlsx")
                           .arg(file));
    if (!m_zip->contains(kContent))
        damaged(QStringLiteral("нет содержимого документа"));
    // styles.xml is read before content.xml is opened. Styles from both parts land in the same
    // m_styles, and every style ahead of the table in content.xml is also taken before the first
    // row asks formatOf for a code.
    readStylesPart();
    m_size = m_zip->memberSize(kContent);
    m_device = m_zip->open(kContent);
    // A scanner error first checks the zip stream, so a read or decompression failure is reported
    // as such rather than as damaged XML.
    m_scanner = std::make_unique<XmlScanner>(m_device.get(), [this](const QString &detail) {
        ZipArchive::throwIfFailed(*m_device);
        damaged(detail);
    });
    XmlScanner &x = *m_scanner;
    // Names of table styles whose table-properties say display="false"; each table's style-name is
    // looked up here to mark its sheet hidden.
    QSet<QString> hiddenStyles;
    QString styleName;
    int tables = 0;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        // Clearing the name at the end of each style element stops a later table-properties from
        // being credited to a style that is already closed.
        if (token == XmlScanner::EndElement && x.nameIs("style"))
            styleName.clear();
        if (token != XmlScanner::StartElement)
            continue;
        // take consumes number styles and table-cell styles; any other style, such as one of the
        // table family, falls through to the branches below.
        if (m_styles.take(x, [this](const QString &detail) { damaged(detail); }))
            continue; // data styles and cell styles
        if (x.nameIs("style")) {
            styleName = attributeText("name", 4);
            // A self-closing style has no end tag to clear its name, so it is cleared at once.
            if (x.selfClosing())
                styleName.clear();
        } else if (x.nameIs("table-properties") && !styleName.isEmpty()) {
            if (attributeText("display", 7) == u"false")
                hiddenStyles.insert(styleName);
        } else if (x.nameIs("table")) {
            const QString name = attributeText("name", 4);
            if (sheets)
                sheets->append({name, hiddenStyles.contains(attributeText("style-name", 10))});
            // A negative sheetIndex never matches, so listing runs to the end of the document and
            // records every table. On a match the scanner stays just after the table's start tag,
            // which is where nextRow continues.
            if (tables++ == sheetIndex) {
                m_inTable = !x.selfClosing();
                if (!m_inTable)
                    return; // an empty table: no rows
                return;
            }
            // Other tables are skipped whole, so their rows never reach the style and table checks
            // above.
            x.skipElement();
        }
    }
    // The document may end early because the stream failed; that is reported before the sheet
    // counts are judged.
    ZipArchive::throwIfFailed(*m_device);
    if (tables == 0)
        throw AppError(QStringLiteral("В книге «%1» нет ни одного листа").arg(m_file));
    // For sheetIndex 3 in a book of 2 tables the message names sheet 4 and a count of 2; a
    // negative index passes here and the constructor simply returns.
    if (sheetIndex >= tables)
        throw AppError(QStringLiteral("В книге «%1» нет листа с номером %2 (листов в книге: %3)")
                           .arg(m_file)
                           .arg(sheetIndex + 1)
                           .arg(tables));
}

QString OdsSheet::attributeText(const char *name, int size)
{
    const char *b = nullptr, *e = nullptr;
    if (!m_scanner->attribute(name, size, b, e))
        return QString();
    // Entity and character references are decoded; a malformed one is reported as damage to
    // content.xml.
    return XmlScanner::decode(b, e, [this](const QString &detail) { damaged(detail); });
}

int OdsSheet::repeatAttribute(const char *name, int size)
{
    const char *b = nullptr, *e = nullptr;
    if (!m_scanner->attribute(name, size, b, e))
        return 1;
    int n = 0;
    // Zero, negative, non-numeric and overflowing counts all count as damage; the message quotes
    // at most 20 bytes of the value.
    if (!ParseCount(b, e, n) || n < 1)
        damaged(QStringLiteral("неверное число повторений «%1»").arg(QString::fromUtf8(b, int(qMin<qsizetype>(e - b, 20)))));
    return n;
}

// Appends the text of the element the scanner is on (a paragraph, span, link and so on) and of its
// children to out, up to kCellMaxText, and returns at that element's own end tag. depth counts the
// nesting; children below level 50 are skipped, not read.
void OdsSheet::readParagraph(QString &out, int depth)
{
    XmlScanner &x = *m_scanner;
    if (x.selfClosing())
        return;
    for (;;) {
        switch (x.next()) {
        case XmlScanner::Text:
            if (!x.appendText(out, kCellMaxText))
                m_cellCut = true;
            break;
        case XmlScanner::StartElement:
            // The cap holds for the cell's whole text, however it is made up.
            if (x.nameIs("s")) {
                // text:s stands for c spaces. With room 3 and c="5", three spaces are added and
                // the cut is flagged; with no room left, nothing is added.
                const int n = repeatAttribute("c", 1);
                const qsizetype room = kCellMaxText - out.size();
                if (n > room)
                    m_cellCut = true;
                if (room > 0)
                    out += QString(qMin<qsizetype>(n, room), QLatin1Char(' '));
                if (!x.selfClosing())
                    x.skipElement();
            } else if (x.nameIs("tab")) {
                if (!AppendCapped(out, u"\t"))
                    m_cellCut = true;
                if (!x.selfClosing())
                    x.skipElement();
            } else if (x.nameIs("line-break")) {
                if (!AppendCapped(out, u"\n"))
                    m_cellCut = true;
                if (!x.selfClosing())
                    x.skipElement();
            } else if (x.nameIs("note") || x.nameIs("annotation") || x.nameIs("ruby-text") || depth > 50) {
                x.skipElement(); // not shown in the cell
            } else {
                readParagraph(out, depth + 1); // spans, links, fields: their text is shown
            }
            break;
        case XmlScanner::EndElement:
            return;
        case XmlScanner::EndOfDocument:
            // cutShort throws, so this case never falls through into the loop again.
            cutShort(QStringLiteral("документ обрывается"));
        }
    }
}

// A package without styles.xml is accepted; its cells then resolve only through styles found in
// content.xml.
void OdsSheet::readStylesPart()
{
    const QString part = QStringLiteral("styles.xml");
    if (!m_zip->contains(part))
        return;
    auto device = m_zip->open(part);
    // A scanner of its own whose errors name styles.xml, checking the zip stream first as the
    // content scanner does.
    XmlScanner x(device.get(), [&](const QString &detail) {
        ZipArchive::throwIfFailed(*device);
        throw AppError(QStringLiteral("Файл «%1» повреждён: «%2»: %3").arg(m_file, part, detail));
    });
    // Used for errors inside style elements, where the stream has already read cleanly.
    const auto onError = [&](const QString &detail) {
        throw AppError(QStringLiteral("Файл «%1» повреждён: «%2»: %3").arg(m_file, part, detail));
    };
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        if (token == XmlScanner::StartElement)
            m_styles.take(x, onError);
    }
    ZipArchive::throwIfFailed(*device);
}

// Gives each distinct code one index, its position in m_xfFormats: the first new code is appended
// at the current end, and every later request for the same code gets that index back.
int OdsSheet::formatIndex(const QString &code)
{
    const auto it = m_formatIndex.constFind(code);
    if (it != m_formatIndex.constEnd())
        return *it;
    const int index = int(m_xfFormats.size());
    m_xfFormats.append(code);
    m_formatIndex.insert(code, index);
    return index;
}

// Results are cached, including -1 for a style without a number format; past 100000 cached styles,
// new ones are resolved again on each call.
int OdsSheet::formatOf(const QString &cellStyle)
{
    if (cellStyle.isEmpty())
        return -1;
    const auto it = m_formatOfStyle.constFind(cellStyle);
    if (it != m_formatOfStyle.constEnd())
        return *it;
    const QString code = m_styles.formatCode(cellStyle);
    const int index = code.isEmpty() ? -1 : formatIndex(code);
    if (m_formatOfStyle.size() < 100000)
        m_formatOfStyle.insert(cellStyle, index);
    return index;
}

namespace {
// An ISO 8601 duration ("PT12H30M00S", "-P1DT2H") as days.
bool DurationToDays(QByteArrayView text, double &days)
{
    bool negative = false;
    if (text.startsWith('-')) {
        negative = true;
        text = text.sliced(1);
    }
    if (!text.startsWith('P'))
        return false;
    // Parses the text as number-unit pairs: D before the T, then H, M and S after it.
    // "PT12H30M00S" gives 12/24 + 30/1440 + 0 = 0.520833 days, and "-P1DT2H" gives -(1 + 2/24) =
    // -1.083333. Years and months, a number without a unit, a unit on the wrong side of T, or a
    // bare "P" all give false.
    double total = 0;
    bool inTime = false, any = false;
    qsizetype i = 1;
    while (i < text.size()) {
        if (text[i] == 'T') {
            inTime = true;
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == '.'))
            ++j;
        if (j == i || j >= text.size())
            return false;
        bool ok = false;
        const double v = QByteArray(text.data() + i, j - i).toDouble(&ok);
        if (!ok)
            return false;
        const char unit = text[j];
        if (unit == 'D' && !inTime)
            total += v;
        else if (unit == 'H' && inTime)
            total += v / 24;
        else if (unit == 'M' && inTime)
            total += v / 1440;
        else if (unit == 'S' && inTime)
            total += v / 86400;
        else
            return false;
        any = true;
        i = j + 1;
    }
    if (!any)
        return false;
    days = negative ? -total : total;
    return true;
}
} // namespace

bool OdsSheet::readCell(bool covered, const QString &rowStyle, int column, RawCell &cell, bool &formulaWithoutResult,
                        bool &isFormula)
{
    // Every attribute of the cell is read before the content loop below, since after next() the
    // scanner no longer stands on the cell's start tag.
    XmlScanner &x = *m_scanner;
    const char *b = nullptr, *e = nullptr;
    isFormula = x.attribute("formula", b, e);
    const char *tb = nullptr, *te = nullptr;
    const bool typed = x.attribute("value-type", tb, te);
    const QByteArrayView valueType = typed ? QByteArrayView(tb, te - tb) : QByteArrayView();
    // A cell without value-type is treated as text.
    const bool isString = !typed || valueType == "string";
    // The value itself for every type but text: shown through the cell's number format.
    CellValue value;
    bool valueRead = false, failed = false;
    int format = -1;
    QByteArray stringValue;
    if (typed && !isString) {
        // The style that decides the format: the cell's own, else the row's default, else its
        // column's default (column is 1-based, m_columnStyles 0-based).
        QString style = attributeText("style-name", 10);
        if (style.isEmpty())
            style = rowStyle;
        if (style.isEmpty() && column >= 1 && size_t(column - 1) < m_columnStyles.size())
            style = m_columnStyles[size_t(column - 1)];
        format = formatOf(style);
        if (valueType == "float" || valueType == "percentage" || valueType == "currency") {
            if (x.attribute("value", b, e)) {
                double v = 0;
                const auto [end, ec] = std::from_chars(b, e, v);
                // Only a value that parses whole is used; otherwise valueRead stays false and the
                // cell falls back to the text stored in its paragraphs.
                if (ec == std::errc() && end == e && b != e) {
                    value = CellValue::fromNumber(v);
                    valueRead = true;
                }
                // A truth value from a formula is stored as a number; the program shows it as one.
                if (valueRead && format < 0 && isFormula &&
                    FormulaResultOfText(attributeText("formula", 7)) == FormulaResult::Boolean)
                    value = CellValue::fromBool(value.number != 0);
            }
            // A formula that failed stores 0 as its value; the error itself is the cell's text.
            if (isFormula && x.hasAttributeValue("value-type", 10, "error")) {
                // The failed flag lets the paragraph text become an error value further down,
                // instead of the stored 0.
                valueRead = false;
                failed = true;
            }
        } else if (valueType == "date") {
            double serial = 0;
            if (x.attribute("date-value", b, e) &&
                IsoDateToSerial(QString::fromLatin1(b, int(e - b)).trimmed(), false, serial)) {
                value = CellValue::fromNumber(serial);
                valueRead = true;
                if (format < 0) // no style: the short date, and the time when there is one
                    format = formatIndex(serial == std::floor(serial) ? QStringLiteral("dd.mm.yyyy")
                                                                      : QStringLiteral("dd.mm.yyyy h:mm"));
            }
        } else if (valueType == "time") {
            // A time is stored as a duration; when the cell has no number format, [h] shows
            // elapsed hours, so 1.5 days reads 36:00:00.
            double days = 0;
            if (x.attribute("time-value", b, e) && DurationToDays(QByteArrayView(b, e - b), days)) {
                value = CellValue::fromNumber(days);
                valueRead = true;
                if (format < 0)
                    format = formatIndex(QStringLiteral("[h]:mm:ss"));
            }
        } else if (valueType == "boolean") {
            if (x.attribute("boolean-value", b, e)) {
                const QByteArrayView v(b, e - b);
                // Any other spelling leaves the value unread, and the cell shows its paragraph
                // text instead.
                if (v == "true" || v == "1" || v == "false" || v == "0") {
                    value = CellValue::fromBool(v == "true" || v == "1");
                    valueRead = true;
                    format = -1; // ИСТИНА / ЛОЖЬ, as the spreadsheet program shows them
                }
            }
        }
    } else if (typed && x.attribute("string-value", b, e)) {
        // Kept undecoded; it is decoded only when the cell turns out to have no paragraph.
        stringValue = QByteArray(b, e - b); // for a cell that stores no paragraph
    }
    QString text;
    bool paragraphs = false;
    m_cellCut = false;
    if (!x.selfClosing()) {
        for (;;) {
            const auto token = x.next();
            if (token == XmlScanner::EndElement)
                break;
            if (token == XmlScanner::EndOfDocument)
                cutShort(QStringLiteral("документ обрывается внутри ячейки"));
            if (token != XmlScanner::StartElement)
                continue;
            // When a value was read, its paragraphs are only the cached display and are skipped.
            // Otherwise the paragraphs are joined with line breaks under the same cap.
            if ((x.nameIs("p") || x.nameIs("h")) && !valueRead) {
                if (paragraphs && !AppendCapped(text, u"\n"))
                    m_cellCut = true;
                paragraphs = true;
                readParagraph(text, 0);
            } else {
                x.skipElement(); // comments, drawings, detective marks; a value's cached text
            }
        }
    }
    // A formula counts as without a result when it has neither a value type nor any shown text.
    formulaWithoutResult = isFormula && !paragraphs && !typed;
    // The cell's content has been consumed even when covered, so the scanner is already past its
    // end tag when this returns.
    if (covered)
        return false; // hidden under a merged cell
    if (valueRead) {
        cell.value = value;
        cell.xf = format;
        return true;
    }
    if (isFormula && typed && !isString && !text.isEmpty() && failed) {
        cell.value = CellValue::fromError(text.trimmed());
        cell.xf = -1;
        return true;
    }
    // Decoding the string-value attribute is not capped, so the size check below also covers this
    // path.
    if (!paragraphs && !stringValue.isEmpty())
        text = XmlScanner::decode(stringValue.constBegin(), stringValue.constEnd(), [this](const QString &detail) { damaged(detail); });
    if (text.size() > kCellMaxText) {
        text.truncate(kCellMaxText);
        m_cellCut = true;
    }
    // m_row + 1 is the row being read, because nextRow advances m_row only after readRowElement
    // returns.
    if (m_cellCut)
        noteTextCut(m_file, m_row + 1, column);
    if (text.isEmpty())
        return false;
    // A typed, non-text cell reaching this point had a value that could not be read, so its cached
    // text is shown; the first such cell's position is kept for the note.
    if (typed && !isString && ++m_cachedTextCells == 1) {
        m_cachedRow = m_row + 1;
        m_cachedColumn = column;
    }
    cell.value = CellValue::fromText(text);
    cell.xf = -1;
    return true;
}

// Reads the current table-row element into cells; returns its repeat count through m_repeatLeft.
bool OdsSheet::readRowElement(std::vector<RawCell> &cells)
{
    XmlScanner &x = *m_scanner;
    // Columns are 1-based; a self-closing row has no cells and counts as unused.
    cells.clear();
    int column = 1;
    if (x.selfClosing())
        return false;
    const QString rowStyle = attributeText("default-cell-style-name", 23);
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndElement)
            break;
        if (token == XmlScanner::EndOfDocument)
            cutShort(QStringLiteral("документ обрывается внутри строки"));
        if (token != XmlScanner::StartElement)
            continue;
        const bool covered = x.nameIs("covered-table-cell");
        // Elements other than cells are skipped whole, so they do not move the column.
        if (!covered && !x.nameIs("table-cell")) {
            x.skipElement();
            continue;
        }
        // Read before readCell, which moves the scanner off this start tag.
        const int repeat = repeatAttribute("number-columns-repeated", 23);
        bool withoutResult = false, formula = false;
        RawCell cell;
        const bool shown = readCell(covered, rowStyle, column, cell, withoutResult, formula);
        // Formulas are counted even when the cell is covered or lies past the last column.
        if (formula) {
            m_formulas.formulas += 1;
            if (withoutResult)
                m_formulas.withoutResult += 1;
        }
        // Copies are clipped at the sheet's last column: at column kSheetMaxColumns - 1 a repeat
        // of 5 gives 2 copies. Each copy beyond the first adds to the sheet-wide count.
        if (shown && column <= kSheetMaxColumns) {
            const int copies = qMin(repeat, kSheetMaxColumns - column + 1);
            m_repeatedCells += copies - 1;
            if (m_repeatedCells > kMaxRepeatedCells)
                damaged(QStringLiteral("ячейки повторены недопустимо много раз"));
            for (int k = 0; k < copies; ++k) {
                cell.column = column + k;
                cells.push_back(cell);
            }
        }
        // Clamping to one past the last column keeps a huge repeat from overflowing int and makes
        // every later cell of the row fall outside the sheet.
        column = int(qMin<qint64>(qint64(column) + repeat, kSheetMaxColumns + 1));
    }
    // A row whose cells are all empty or covered reports false, so the caller only advances the
    // row number.
    return !cells.empty();
}

void OdsSheet::readColumn()
{
    XmlScanner &x = *m_scanner;
    // Repeated column styles are recorded one entry per column, up to kSheetMaxColumns entries in
    // all; columns beyond that keep no default style.
    const int repeat = repeatAttribute("number-columns-repeated", 23);
    const QString style = attributeText("default-cell-style-name", 23);
    const size_t room = size_t(kSheetMaxColumns) - qMin(m_columnStyles.size(), size_t(kSheetMaxColumns));
    m_columnStyles.insert(m_columnStyles.end(), qMin(size_t(repeat), room), style);
    if (!x.selfClosing())
        x.skipElement();
}

bool OdsSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    // A pending repeat is served before anything more is read from the document; each delivery
    // adds its cell count to the sheet-wide limit.
    if (m_repeatLeft > 0 && m_row < kSheetMaxRows) {
        --m_repeatLeft;
        m_repeatedCells += qint64(m_repeat.size());
        if (m_repeatedCells > kMaxRepeatedCells)
            damaged(QStringLiteral("строки повторены недопустимо много раз"));
        cells = m_repeat;
        row = ++m_row;
        return true;
    }
    // Clears a repeat left over once the row limit is reached.
    m_repeatLeft = 0;
    if (!m_inTable)
        return false;
    XmlScanner &x = *m_scanner;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            cutShort(QStringLiteral("документ обрывается внутри листа"));
        // Rows, cells and other elements are consumed whole elsewhere, so the only end tags met
        // here close the containers counted in m_containerDepth or, at depth 0, the table itself.
        if (token == XmlScanner::EndElement) {
            if (m_containerDepth == 0) {
                m_inTable = false; // </table:table>
                if (m_cachedTextCells > 0)
                    m_notes << QStringLiteral("В книге «%1» %2 %3 со значением показаны так, как их сохранила "
                                              "записавшая файл программа: значение не прочиталось (первая — в строке "
                                              "%4, столбце %5); проверьте их")
                                   .arg(m_file)
                                   .arg(m_cachedTextCells)
                                   .arg(PluralForm(m_cachedTextCells, "ячейка", "ячейки", "ячеек"))
                                   .arg(m_cachedRow)
                                   .arg(m_cachedColumn);
                return false;
            }
            --m_containerDepth;
            continue;
        }
        if (token != XmlScanner::StartElement)
            continue;
        if (x.nameIs("table-row")) {
            const int repeat = repeatAttribute("number-rows-repeated", 20);
            const bool used = readRowElement(cells);
            // An unused row, repeated or not, only advances the row number, clamped at
            // kSheetMaxRows; e.g. 1000 empty rows repeated move m_row by 1000 without delivering
            // anything.
            if (!used) {
                m_row = int(qMin<qint64>(qint64(m_row) + repeat, kSheetMaxRows));
                continue;
            }
            // Rows past the limit are still read and dropped, so the scan continues to the table's
            // end tag.
            if (m_row >= kSheetMaxRows)
                continue;
            row = ++m_row;
            // This delivery is the first copy; the rest come from m_repeat, clipped to the rows
            // left in the sheet.
            if (repeat > 1) {
                m_repeat = cells;
                m_repeatLeft = qMin(repeat - 1, kSheetMaxRows - m_row);
            }
            return true;
        }
        if (x.nameIs("table-column")) {
            readColumn();
            continue;
        }
        // Groups are entered, not skipped, so the rows inside them are read; a self-closing group
        // has no end tag and is not counted.
        if ((x.nameIs("table-row-group") || x.nameIs("table-header-rows") || x.nameIs("table-rows") ||
             x.nameIs("table-column-group") || x.nameIs("table-header-columns") || x.nameIs("table-columns")) &&
            !x.selfClosing()) {
            ++m_containerDepth;
            continue;
        }
        x.skipElement(); // columns, shapes, named ranges, nested tables
    }
}

} // namespace

std::unique_ptr<SheetSource> OpenOdsSheet(std::unique_ptr<ZipArchive> archive, const QString &displayName,
                                          int sheetIndex, QList<SheetInfo> *sheets)
{
    // The constructor lists the sheets even when the index is negative; only then is the sheet
    // itself dropped.
    auto sheet = std::make_unique<OdsSheet>(std::move(archive), displayName, sheetIndex, sheets);
    if (sheetIndex < 0)
        return nullptr;
    return sheet;
}
