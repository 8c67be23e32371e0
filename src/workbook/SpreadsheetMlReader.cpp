/*
 * Reads one worksheet of a SpreadsheetML (XML spreadsheet) workbook as a SheetSource. The
 * constructor opens the file, converting a file whose declaration names Windows-1251 to UTF-8 in
 * memory first. It then scans the workbook, turning each Styles element into number format codes
 * and listing the worksheets it passes, and stops just inside the chosen worksheet's Table.
 * nextRow continues the same XmlScanner row by row and hands each Cell to readCell, which fills
 * the value, the format index and the formula counts. Only a Styles element met before the chosen
 * worksheet is read, since the constructor returns at that worksheet.
 */
#include "SpreadsheetMlReader.h"

#include "FormulaResult.h"
#include "XmlScanner.h"
#include "base/Cp1251.h"
#include "base/Error.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <charconv>

namespace {

// A declared single-byte encoding means reading the file whole to convert it.
constexpr qint64 kMaxConvertedSize = 256ll * 1024 * 1024;

// True only when the whole range is a decimal integer that fits int: "42" gives 42, while "", "4x"
// and "99999999999" give false.
bool ParseIndex(const char *b, const char *e, int &value)
{
    const auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && end == e && b != e;
}

// The scanner and the device it reads are owned here, and the scanner's position carries over from
// the constructor to nextRow.
class SpreadsheetMlSheet : public SheetSource
{
public:
    SpreadsheetMlSheet(const QString &path, const QString &file, int sheetIndex, QList<SheetInfo> *sheets);
    // True while the constructor's scan stopped inside a non-empty Table of the chosen worksheet.
    bool opened() const { return m_inTable; }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    // For a converted file m_size is the size of the UTF-8 buffer, so the ratio compares like with
    // like.
    double progress() const override { return m_size > 0 ? double(m_scanner->bytesRead()) / double(m_size) : 0.0; }
    int statedLastRow() const override { return m_statedRows; }

private:
    // Also serves as the scanner's error callback, so malformed XML reaches the operator in this
    // form.
    [[noreturn]] void damaged(const QString &detail) const
    {
        throw AppError(QStringLiteral("Файл «%1» повреждён: %2").arg(m_file, detail));
    }
    // For a document that ends inside the table, where a half-copied file is the likely case.
    [[noreturn]] void cutShort(const QString &detail) const { throw AppError(CutShortMessage(m_file, detail)); }
    QString attributeText(const char *name, int size);
    void readStyles();
    void readCell(std::vector<RawCell> &cells, int &column, int rowStyle);

    QString m_file;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<XmlScanner> m_scanner;
    qint64 m_size = 0;
    // Filled by readStyles in document order of the Style elements.
    QHash<QString, int> m_styleIndex; // ss:ID -> index into m_xfFormats
    // The index of the style with ID "Default", used for a cell with neither its own nor its row's
    // style; -1 when there is none, which formatCode shows as "General".
    int m_defaultStyle = -1;
    bool m_inTable = false;
    // The last row number read; a Row without Index is numbered m_row + 1.
    int m_row = 0;
    // ExpandedRowCount of the chosen Table, 0 when absent or unparsable.
    int m_statedRows = 0;
};

SpreadsheetMlSheet::SpreadsheetMlSheet(const QString &path, const QString &file, int sheetIndex,
                                       QList<SheetInfo> *sheets)
    : m_file(file)
{
    auto device = std::make_unique<QFile>(path);
    if (!device->open(QIODevice::ReadOnly))
        throw AppError(OpenFailureMessage(path, file));
    m_size = device->size();
    // Only the first 512 bytes, lowercased, are searched, and only up to the first "?>"; a file
    // without such a declaration there is read as it stands.
    const QByteArray head = device->peek(512).toLower();
    const qsizetype declEnd = head.indexOf("?>");
    const QByteArray declaration = declEnd > 0 ? head.left(declEnd) : QByteArray();
    if (declaration.contains("windows-1251") || declaration.contains("cp1251")) {
        // The conversion holds the whole file and its UTF-8 copy in memory at once, hence the size
        // limit.
        if (m_size > kMaxConvertedSize)
            throw AppError(QStringLiteral("Файл «%1» слишком велик для таблицы XML в кодировке Windows-1251").arg(file));
        QByteArray utf8 = Cp1251::decode(device->readAll()).toUtf8();
        m_size = utf8.size();
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(utf8);
        buffer->open(QIODevice::ReadOnly);
        m_device = std::move(buffer);
    } else {
        m_device = std::move(device);
    }
    m_scanner = std::make_unique<XmlScanner>(m_device.get(), [this](const QString &detail) { damaged(detail); });
    XmlScanner &x = *m_scanner;
    int worksheets = 0;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        if (token != XmlScanner::StartElement)
            continue;
        if (x.nameIs("Styles")) {
            readStyles();
        } else if (x.nameIs("Date1904")) {
            m_date1904 = true;
        } else if (x.nameIs("Worksheet")) {
            SheetInfo info;
            info.name = attributeText("Name", 4);
            // worksheets counts every Worksheet met; the chosen one is the zero-based
            // sheetIndex-th. A negative index matches none, so the scan runs to the end and lists
            // all sheets.
            if (worksheets++ == sheetIndex) {
                // The chosen sheet is listed without reading its options, so its hidden flag stays
                // false.
                if (sheets)
                    sheets->append(info);
                // Rows come from the worksheet's Table.
                if (x.selfClosing())
                    return;
                for (;;) {
                    const auto t = x.next();
                    if (t == XmlScanner::EndOfDocument)
                        damaged(QStringLiteral("документ обрывается"));
                    // Every other child is read or skipped whole, so an end element here is the
                    // worksheet's own end.
                    if (t == XmlScanner::EndElement)
                        return; // a worksheet without a table
                    if (t != XmlScanner::StartElement)
                        continue;
                    if (x.nameIs("Table")) {
                        const char *b = nullptr, *e = nullptr;
                        if (x.attribute("ExpandedRowCount", b, e))
                            ParseIndex(b, e, m_statedRows);
                        // A self-closing Table holds no rows, so the sheet is opened but empty.
                        m_inTable = !x.selfClosing();
                        return;
                    }
                    x.skipElement();
                }
            }
            // Skipped, but its options say whether it is hidden.
            if (!x.selfClosing()) {
                // Depth counts nesting inside the skipped worksheet; its Table is skipped whole,
                // so only the options are walked.
                int depth = 1;
                bool inVisible = false;
                while (depth > 0) {
                    const auto t = x.next();
                    if (t == XmlScanner::EndOfDocument)
                        damaged(QStringLiteral("документ обрывается"));
                    if (t == XmlScanner::StartElement) {
                        if (x.nameIs("Table")) {
                            x.skipElement();
                            continue;
                        }
                        inVisible = x.nameIs("Visible");
                        if (!x.selfClosing())
                            ++depth;
                    } else if (t == XmlScanner::EndElement) {
                        inVisible = false;
                        --depth;
                    } else if (t == XmlScanner::Text && inVisible) {
                        // Both hidden kinds mark the sheet hidden; any other text, such as a
                        // visible state, leaves it shown.
                        info.hidden = x.text().trimmed().startsWith(QLatin1String("SheetHidden")) ||
                                      x.text().trimmed().startsWith(QLatin1String("SheetVeryHidden"));
                    }
                }
            }
            if (sheets)
                sheets->append(info);
        }
    }
    // The end of the document is reached only when listing, or when the index lies past the last
    // sheet.
    if (worksheets == 0)
        throw AppError(QStringLiteral("В книге «%1» нет ни одного листа").arg(m_file));
    // Example: sheetIndex 3 in a book of 2 sheets reports sheet number 4 with 2 sheets in the
    // book.
    if (sheetIndex >= worksheets)
        throw AppError(QStringLiteral("В книге «%1» нет листа с номером %2 (листов в книге: %3)")
                           .arg(m_file)
                           .arg(sheetIndex + 1)
                           .arg(worksheets));
}

// Empty when the attribute is absent; entity and encoding errors in the value go to damaged.
QString SpreadsheetMlSheet::attributeText(const char *name, int size)
{
    const char *b = nullptr, *e = nullptr;
    if (!m_scanner->attribute(name, size, b, e))
        return QString();
    return XmlScanner::decode(b, e, [this](const QString &detail) { damaged(detail); });
}

// Styles are collected first and resolved after, because a Parent may name a style defined later
// in the element.
void SpreadsheetMlSheet::readStyles()
{
    XmlScanner &x = *m_scanner;
    if (x.selfClosing())
        return;
    struct Style
    {
        QString parent;
        QString format;
        bool hasFormat = false;
    };
    QHash<QString, Style> styles;
    // Keeps the first position of each ID, so a repeated ID keeps its index while its later fields
    // overwrite the earlier ones.
    QStringList order;
    QString current;
    int depth = 1;
    while (depth > 0) {
        const auto t = x.next();
        if (t == XmlScanner::EndOfDocument)
            damaged(QStringLiteral("документ обрывается в стилях"));
        if (t == XmlScanner::EndElement) {
            --depth;
            continue;
        }
        if (t != XmlScanner::StartElement)
            continue;
        if (x.nameIs("Style")) {
            current = attributeText("ID", 2);
            if (!styles.contains(current))
                order.append(current);
            styles[current].parent = attributeText("Parent", 6);
        } else if (x.nameIs("NumberFormat") && !current.isEmpty()) {
            styles[current].format = attributeText("Format", 6);
            styles[current].hasFormat = true;
        }
        if (!x.selfClosing())
            ++depth;
    }
    for (const QString &id : order) {
        // A style without a number format of its own takes its parent's.
        QString format;
        QString at = id;
        // Follows Parent links at most 20 hops, which ends a cycle; with no format found, the code
        // becomes "General". Example: s21 without a format whose Parent s20 has Format "Fixed"
        // gets "0.00".
        for (int hops = 0; hops < 20 && styles.contains(at); ++hops) {
            if (styles[at].hasFormat) {
                format = styles[at].format;
                break;
            }
            at = styles[at].parent;
        }
        // Each style gets its own index even when codes repeat, so m_xfFormats matches
        // m_styleIndex one to one.
        m_styleIndex.insert(id, int(m_xfFormats.size()));
        m_xfFormats.append(SpreadsheetMlFormatCode(format));
    }
    m_defaultStyle = m_styleIndex.value(QStringLiteral("Default"), -1);
}

// column holds the next column a cell without Index takes; it is advanced past this cell and its
// merged span.
void SpreadsheetMlSheet::readCell(std::vector<RawCell> &cells, int &column, int rowStyle)
{
    XmlScanner &x = *m_scanner;
    const char *b = nullptr, *e = nullptr;
    if (x.attribute("Index", b, e)) {
        int index = 0;
        // Index may not go back: after a cell at column 3 with MergeAcross 1, column is 5, and
        // Index 4 is damage.
        if (!ParseIndex(b, e, index) || index < column || index > kSheetMaxColumns)
            damaged(QStringLiteral("строка %1: неверный номер ячейки «%2»")
                        .arg(m_row)
                        .arg(QString::fromUtf8(b, int(qMin<qsizetype>(e - b, 20)))));
        column = index;
    }
    int mergeAcross = 0;
    if (x.attribute("MergeAcross", b, e))
        ParseIndex(b, e, mergeAcross);
    RawCell cell;
    cell.column = column;
    const QString styleId = attributeText("StyleID", 7);
    // A cell's own StyleID must exist; without one, the row's style applies, then Default.
    const bool ownStyle = !styleId.isEmpty();
    if (ownStyle) {
        const auto it = m_styleIndex.constFind(styleId);
        if (it == m_styleIndex.constEnd())
            damaged(QStringLiteral("строка %1: нет стиля «%2»").arg(m_row).arg(styleId.left(40)));
        cell.xf = *it;
    } else {
        cell.xf = rowStyle >= 0 ? rowStyle : m_defaultStyle;
    }
    const QString formula = attributeText("Formula", 7);
    bool hasData = false;
    if (!x.selfClosing()) {
        for (;;) {
            const auto t = x.next();
            if (t == XmlScanner::EndOfDocument)
                cutShort(QStringLiteral("документ обрывается внутри ячейки"));
            if (t == XmlScanner::EndElement)
                break;
            if (t != XmlScanner::StartElement)
                continue;
            // Only Data carries the value; other children are skipped whole.
            if (!x.nameIs("Data")) {
                x.skipElement(); // comments, smart tags
                continue;
            }
            // With several Data elements the last one sets the value.
            hasData = true;
            const QString type = attributeText("Type", 4);
            bool cut = false;
            const QString text = x.readElementText(kCellMaxText, cut);
            if (cut)
                noteTextCut(m_file, m_row, cell.column);
            if (type == u"Number") {
                bool ok = false;
                const double v = text.trimmed().toDouble(&ok);
                cell.value = ok ? CellValue::fromNumber(v) : CellValue::fromText(text);
            } else if (type == u"DateTime") {
                double serial = 0;
                // Converted to a serial day number in the workbook's date system, as set by
                // Date1904 earlier in the scan.
                cell.value = IsoDateToSerial(text.trimmed(), m_date1904, serial) ? CellValue::fromNumber(serial)
                                                                                  : CellValue::fromText(text);
            } else if (type == u"Boolean") {
                cell.value = CellValue::fromBool(text.trimmed() == u"1" || text.trimmed().compare(u"true", Qt::CaseInsensitive) == 0);
            } else if (type == u"Error") {
                cell.value = CellValue::fromError(text.trimmed());
            } else {
                cell.value = CellValue::fromText(text);
            }
        }
    }
    // A formula without Data counts as having no result; one whose stored type contradicts what
    // the formula gives is counted and read as empty.
    if (!formula.isEmpty()) {
        ++m_formulas.formulas;
        if (!hasData) {
            ++m_formulas.withoutResult;
        } else if (ResultContradicts(FormulaResultOfText(formula), cell.value.type)) {
            ++m_formulas.wrongType;
            cell.value = CellValue();
        }
    }
    // MergeAcross 2 on a cell at column 4 moves the next cell to column 7; a negative or
    // unparsable span counts as 0.
    column += 1 + qMax(0, mergeAcross);
    // A formatted empty cell extends the used range, as in the other formats.
    if (!cell.value.isEmpty() || ownStyle || !formula.isEmpty()) {
        if (cell.column <= kSheetMaxColumns)
            cells.push_back(std::move(cell));
    }
}

// Continues the scanner from the Table the constructor stopped in.
bool SpreadsheetMlSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    if (!m_inTable)
        return false;
    XmlScanner &x = *m_scanner;
    for (;;) {
        const auto t = x.next();
        if (t == XmlScanner::EndOfDocument)
            cutShort(QStringLiteral("документ обрывается внутри листа"));
        if (t == XmlScanner::EndElement) {
            // Every other child is read or skipped whole, so this end element closes the Table,
            // and later calls return false at once.
            m_inTable = false; // </Table>
            return false;
        }
        if (t != XmlScanner::StartElement)
            continue;
        if (!x.nameIs("Row")) {
            x.skipElement(); // columns
            continue;
        }
        const char *b = nullptr, *e = nullptr;
        int number = m_row + 1;
        // Index must grow: with m_row 5, Index 5 is damage and Index 9 leaves rows 6 to 8 out.
        if (x.attribute("Index", b, e) && (!ParseIndex(b, e, number) || number <= m_row || number > kSheetMaxRows))
            damaged(QStringLiteral("неверный номер строки «%1»").arg(QString::fromUtf8(b, int(qMin<qsizetype>(e - b, 20)))));
        // Catches a row without Index that would follow row kSheetMaxRows.
        if (number > kSheetMaxRows)
            damaged(QStringLiteral("строк больше, чем помещается на лист"));
        m_row = number;
        int rowStyle = -1;
        // An unknown row StyleID gives -1, so its cells fall back to Default.
        if (const QString style = attributeText("StyleID", 7); !style.isEmpty())
            rowStyle = m_styleIndex.value(style, -1);
        if (!x.selfClosing()) {
            int column = 1;
            for (;;) {
                const auto c = x.next();
                if (c == XmlScanner::EndOfDocument)
                    cutShort(QStringLiteral("документ обрывается внутри строки %1").arg(m_row));
                if (c == XmlScanner::EndElement)
                    break;
                if (c != XmlScanner::StartElement)
                    continue;
                if (x.nameIs("Cell"))
                    readCell(cells, column, rowStyle);
                else
                    x.skipElement();
            }
        }
        // A row that keeps no cells is not returned, and the loop reads the next Row.
        if (!cells.empty()) {
            row = m_row;
            return true;
        }
    }
}

} // namespace

// Named formats map to fixed codes, and any other text is taken as a format code itself; empty
// means "General".
QString SpreadsheetMlFormatCode(const QString &format)
{
    static const QHash<QString, QString> named = {
        {QStringLiteral("General"), QStringLiteral("General")},
        {QStringLiteral("General Number"), QStringLiteral("General")},
        {QStringLiteral("General Date"), QStringLiteral("dd.mm.yyyy h:mm")},
        {QStringLiteral("Long Date"), QStringLiteral("[$-F800]dddd, mmmm dd, yyyy")},
        {QStringLiteral("Medium Date"), QStringLiteral("dd.mmm.yy")},
        {QStringLiteral("Short Date"), QStringLiteral("dd.mm.yyyy")},
        {QStringLiteral("Long Time"), QStringLiteral("[$-F400]h:mm:ss AM/PM")},
        {QStringLiteral("Medium Time"), QStringLiteral("h:mm AM/PM")},
        {QStringLiteral("Short Time"), QStringLiteral("h:mm")},
        {QStringLiteral("Currency"), QStringLiteral("#,##0.00\\ \"₽\"")},
        {QStringLiteral("Euro Currency"), QStringLiteral("#,##0.00\\ \"€\"")},
        {QStringLiteral("Fixed"), QStringLiteral("0.00")},
        {QStringLiteral("Standard"), QStringLiteral("#,##0.00")},
        {QStringLiteral("Percent"), QStringLiteral("0.00%")},
        {QStringLiteral("Scientific"), QStringLiteral("0.00E+00")},
        {QStringLiteral("Yes/No"), QStringLiteral("\"Да\";\"Да\";\"Нет\"")},
        {QStringLiteral("True/False"), QStringLiteral("\"ИСТИНА\";\"ИСТИНА\";\"ЛОЖЬ\"")},
        {QStringLiteral("On/Off"), QStringLiteral("\"Вкл\";\"Вкл\";\"Выкл\"")},
    };
    if (format.isEmpty())
        return QStringLiteral("General");
    return named.value(format, format);
}

std::unique_ptr<SheetSource> OpenSpreadsheetMlSheet(const QString &path, const QString &displayName, int sheetIndex,
                                                    QList<SheetInfo> *sheets)
{
    // With a negative index the sheet is still built to fill the list and is then dropped.
    auto sheet = std::make_unique<SpreadsheetMlSheet>(path, displayName, sheetIndex, sheets);
    if (sheetIndex < 0)
        return nullptr;
    return sheet;
}
