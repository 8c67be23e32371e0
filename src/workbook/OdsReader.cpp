#include "OdsReader.h"

#include "XmlScanner.h"
#include "ZipArchive.h"
#include "base/Error.h"

#include <QHash>
#include <QIODevice>
#include <QSet>
#include <charconv>
#include <cstring>

namespace {

// Cells that repetition may make out of one stored cell, over the whole sheet: far beyond any
// real sheet, and it keeps a file of a few bytes from asking for billions.
constexpr qint64 kMaxRepeatedCells = 20'000'000;

const QString kContent = QStringLiteral("content.xml");

bool ParseCount(const char *b, const char *e, int &value)
{
    const auto [end, ec] = std::from_chars(b, e, value);
    return ec == std::errc() && end == e && b != e;
}

class OdsSheet : public SheetSource
{
public:
    OdsSheet(std::unique_ptr<ZipArchive> zip, const QString &file, int sheetIndex, QList<SheetInfo> *sheets);
    bool opened() const { return m_inTable; }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    double progress() const override
    {
        return m_size > 0 ? double(m_scanner->bytesRead()) / double(m_size) : 0.0;
    }

private:
    [[noreturn]] void damaged(const QString &detail) const
    {
        throw AppError(QStringLiteral("Файл «%1» повреждён: «%2»: %3").arg(m_file, kContent, detail));
    }
    int repeatAttribute(const char *name, int size);
    QString attributeText(const char *name, int size);
    // Reads the current table-cell element; the text it shows, or a null string when it shows none.
    QString readCell(bool covered, bool &formulaWithoutResult, bool &isFormula);
    void readParagraph(QString &out, int depth);
    bool readRowElement(std::vector<RawCell> &cells);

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
    int m_repeatLeft = 0;
    qint64 m_repeatedCells = 0;
};

OdsSheet::OdsSheet(std::unique_ptr<ZipArchive> zip, const QString &file, int sheetIndex, QList<SheetInfo> *sheets)
    : m_zip(std::move(zip)), m_file(file)
{
    if (m_zip->contains(QStringLiteral("META-INF/manifest.xml")) &&
        m_zip->read(QStringLiteral("META-INF/manifest.xml")).contains("encryption-data"))
        throw AppError(QStringLiteral("Книга «%1» зашифрована (защищена паролем на открытие); откройте её в "
                                      "LibreOffice Calc, снимите пароль и сохраните файл в формате .xlsx")
                           .arg(file));
    if (!m_zip->contains(kContent))
        damaged(QStringLiteral("нет содержимого документа"));
    m_size = m_zip->memberSize(kContent);
    m_device = m_zip->open(kContent);
    m_scanner = std::make_unique<XmlScanner>(m_device.get(), [this](const QString &detail) {
        ZipArchive::throwIfFailed(*m_device);
        damaged(detail);
    });
    XmlScanner &x = *m_scanner;
    QSet<QString> hiddenStyles;
    QString styleName;
    int tables = 0;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            break;
        if (token == XmlScanner::EndElement && x.nameIs("style"))
            styleName.clear();
        if (token != XmlScanner::StartElement)
            continue;
        if (x.nameIs("style")) {
            styleName = attributeText("name", 4);
            if (x.selfClosing())
                styleName.clear();
        } else if (x.nameIs("table-properties") && !styleName.isEmpty()) {
            if (attributeText("display", 7) == u"false")
                hiddenStyles.insert(styleName);
        } else if (x.nameIs("table")) {
            const QString name = attributeText("name", 4);
            if (sheets)
                sheets->append({name, hiddenStyles.contains(attributeText("style-name", 10))});
            if (tables++ == sheetIndex) {
                m_inTable = !x.selfClosing();
                if (!m_inTable)
                    return; // an empty table: no rows
                return;
            }
            x.skipElement();
        }
    }
    ZipArchive::throwIfFailed(*m_device);
    if (tables == 0)
        throw AppError(QStringLiteral("В книге «%1» нет ни одного листа").arg(m_file));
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
    return XmlScanner::decode(b, e, [this](const QString &detail) { damaged(detail); });
}

int OdsSheet::repeatAttribute(const char *name, int size)
{
    const char *b = nullptr, *e = nullptr;
    if (!m_scanner->attribute(name, size, b, e))
        return 1;
    int n = 0;
    if (!ParseCount(b, e, n) || n < 1)
        damaged(QStringLiteral("неверное число повторений «%1»").arg(QString::fromUtf8(b, int(qMin<qsizetype>(e - b, 20)))));
    return n;
}

void OdsSheet::readParagraph(QString &out, int depth)
{
    XmlScanner &x = *m_scanner;
    if (x.selfClosing())
        return;
    for (;;) {
        switch (x.next()) {
        case XmlScanner::Text:
            if (out.size() < kCellMaxText)
                out += x.text();
            break;
        case XmlScanner::StartElement:
            if (x.nameIs("s")) {
                const int n = repeatAttribute("c", 1);
                out += QString(qMin(n, kCellMaxText), QLatin1Char(' '));
                if (!x.selfClosing())
                    x.skipElement();
            } else if (x.nameIs("tab")) {
                out += QLatin1Char('\t');
                if (!x.selfClosing())
                    x.skipElement();
            } else if (x.nameIs("line-break")) {
                out += QLatin1Char('\n');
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
            damaged(QStringLiteral("документ обрывается"));
        }
    }
}

QString OdsSheet::readCell(bool covered, bool &formulaWithoutResult, bool &isFormula)
{
    XmlScanner &x = *m_scanner;
    const char *b = nullptr, *e = nullptr;
    isFormula = x.attribute("formula", b, e);
    const char *tb = nullptr, *te = nullptr;
    const bool typed = x.attribute("value-type", tb, te);
    const QByteArrayView valueType = typed ? QByteArrayView(tb, te - tb) : QByteArrayView();
    // The value for a cell that stores no paragraph (files not written by an office program),
    // kept raw: office programs always write the paragraph, and decoding costs.
    QByteArray fallback;
    if (typed) {
        const char *name = valueType == "string" ? "string-value" : valueType == "date" ? "date-value"
                         : valueType == "time" ? "time-value" : valueType == "boolean" ? "boolean-value" : "value";
        if (x.attribute(name, int(std::strlen(name)), b, e))
            fallback = QByteArray(b, e - b);
    }
    QString text;
    bool paragraphs = false;
    if (!x.selfClosing()) {
        for (;;) {
            const auto token = x.next();
            if (token == XmlScanner::EndElement)
                break;
            if (token == XmlScanner::EndOfDocument)
                damaged(QStringLiteral("документ обрывается внутри ячейки"));
            if (token != XmlScanner::StartElement)
                continue;
            if (x.nameIs("p") || x.nameIs("h")) {
                if (paragraphs)
                    text += QLatin1Char('\n');
                paragraphs = true;
                readParagraph(text, 0);
            } else {
                x.skipElement(); // comments, drawings, detective marks
            }
        }
    }
    formulaWithoutResult = isFormula && !paragraphs && !typed;
    if (covered)
        return QString(); // hidden under a merged cell
    if (!paragraphs)
        text = XmlScanner::decode(fallback.constBegin(), fallback.constEnd(), [this](const QString &detail) { damaged(detail); });
    if (text.size() > kCellMaxText)
        text.truncate(kCellMaxText);
    return text;
}

// Reads the current table-row element into cells; returns its repeat count through m_repeatLeft.
bool OdsSheet::readRowElement(std::vector<RawCell> &cells)
{
    XmlScanner &x = *m_scanner;
    cells.clear();
    int column = 1;
    if (x.selfClosing())
        return false;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndElement)
            break;
        if (token == XmlScanner::EndOfDocument)
            damaged(QStringLiteral("документ обрывается внутри строки"));
        if (token != XmlScanner::StartElement)
            continue;
        const bool covered = x.nameIs("covered-table-cell");
        if (!covered && !x.nameIs("table-cell")) {
            x.skipElement();
            continue;
        }
        const int repeat = repeatAttribute("number-columns-repeated", 23);
        bool withoutResult = false, formula = false;
        const QString text = readCell(covered, withoutResult, formula);
        if (formula) {
            m_formulas.formulas += 1;
            if (withoutResult)
                m_formulas.withoutResult += 1;
        }
        if (!text.isEmpty() && column <= kSheetMaxColumns) {
            const int copies = qMin(repeat, kSheetMaxColumns - column + 1);
            m_repeatedCells += copies - 1;
            if (m_repeatedCells > kMaxRepeatedCells)
                damaged(QStringLiteral("ячейки повторены недопустимо много раз"));
            for (int k = 0; k < copies; ++k) {
                RawCell cell;
                cell.column = column + k;
                cell.xf = -1;
                cell.value = CellValue::fromText(text);
                cells.push_back(std::move(cell));
            }
        }
        column = int(qMin<qint64>(qint64(column) + repeat, kSheetMaxColumns + 1));
    }
    return !cells.empty();
}

bool OdsSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    if (m_repeatLeft > 0 && m_row < kSheetMaxRows) {
        --m_repeatLeft;
        m_repeatedCells += qint64(m_repeat.size());
        if (m_repeatedCells > kMaxRepeatedCells)
            damaged(QStringLiteral("строки повторены недопустимо много раз"));
        cells = m_repeat;
        row = ++m_row;
        return true;
    }
    m_repeatLeft = 0;
    if (!m_inTable)
        return false;
    XmlScanner &x = *m_scanner;
    for (;;) {
        const auto token = x.next();
        if (token == XmlScanner::EndOfDocument)
            damaged(QStringLiteral("документ обрывается внутри листа"));
        if (token == XmlScanner::EndElement) {
            if (m_containerDepth == 0) {
                m_inTable = false; // </table:table>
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
            if (!used) {
                m_row = int(qMin<qint64>(qint64(m_row) + repeat, kSheetMaxRows));
                continue;
            }
            if (m_row >= kSheetMaxRows)
                continue;
            row = ++m_row;
            if (repeat > 1) {
                m_repeat = cells;
                m_repeatLeft = qMin(repeat - 1, kSheetMaxRows - m_row);
            }
            return true;
        }
        if ((x.nameIs("table-row-group") || x.nameIs("table-header-rows") || x.nameIs("table-rows")) &&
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
    auto sheet = std::make_unique<OdsSheet>(std::move(archive), displayName, sheetIndex, sheets);
    if (sheetIndex < 0)
        return nullptr;
    return sheet;
}
