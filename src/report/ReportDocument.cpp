/*
 * Turns a parsed report template and its datasets into pages of positioned text boxes, and paints
 * such pages. Layout walks the template's parts and sections record by record: it fills in field
 * references, wraps each box's text with a TextMeasure and moves a cursor m_y down the page. It
 * opens a new page whenever a row would cross the footer's top, and it splits rows that cannot
 * move on whole. Text is measured at a fixed 960 dpi, independent of any screen. PaintReportPage
 * draws the stored lines at their stored positions, so a painted page keeps the line breaks found
 * during layout. RenderReport installs the font substitution before any measuring.
 */
#include "report/ReportDocument.h"

#include "base/Error.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace {

// Text is measured on an image of this resolution: fine enough that rounding inside the font
// engine does not move line breaks, and independent of any screen.
constexpr int kMeasureDpi = 960;
constexpr double kMmPerInch = 25.4;
// A frame line is one pixel at 96 dpi.
constexpr double kFrameWidthMm = kMmPerInch / 96;

// Builds a font whose size in device units equals the template's pixel size taken at 96 dpi.
// Example: pixelSize 12 is 3.175 mm; on the 960 dpi measuring image that is 120 units, and 120 *
// 72 / 960 gives 9 points. Hinting is off so glyph advances scale with the size instead of
// snapping to the device grid.
QFont deviceFont(const ReportFontStyle &style, double unitsPerMmY, int deviceDpiY)
{
    QFont font(style.family);
    font.setBold(style.bold);
    font.setHintingPreference(QFont::PreferNoHinting);
    // The device turns points into its own units at its logical resolution; choose the points
    // so that the font's pixel size at 96 dpi comes out as the same number of millimetres.
    const double sizeMm = style.pixelSize * kMmPerInch / 96;
    font.setPointSizeF(sizeMm * unitsPerMmY * 72 / deviceDpiY);
    return font;
}

// Measures texts in millimetres for one font.
class TextMeasure
{
public:
    explicit TextMeasure(const ReportFontStyle &style)
        : m_metrics(deviceFont(style, kMeasureDpi / kMmPerInch, kMeasureDpi), device())
    {
    }
    // Advances come in pixels of the 960 dpi image; multiplying by 25.4 / 960 turns them into
    // millimetres, so 96 pixels are 2.54 mm.
    double width(const QString &text) const { return m_metrics.horizontalAdvance(text) * kMmPerInch / kMeasureDpi; }
    double lineHeight() const { return m_metrics.lineSpacing() * kMmPerInch / kMeasureDpi; }

private:
    // One shared image serves every TextMeasure. Its dots per metre (37795 after rounding) give it
    // the 960 dpi that deviceFont and the conversions above assume.
    static QPaintDevice *device()
    {
        static QImage image = [] {
            QImage i(1, 1, QImage::Format_ARGB32);
            const int dotsPerMeter = int(std::lround(kMeasureDpi / 0.0254));
            i.setDotsPerMeterX(dotsPerMeter);
            i.setDotsPerMeterY(dotsPerMeter);
            return i;
        }();
        return &image;
    }
    QFontMetricsF m_metrics;
};

// Returns one TextMeasure per family, pixel size and boldness, built on first use. The hash holds
// shared pointers, so the returned reference points at a heap object and stays valid when later
// insertions reorganise the hash.
const TextMeasure &measureFor(const ReportFontStyle &style)
{
    static QHash<QString, std::shared_ptr<TextMeasure>> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(style.family).arg(style.pixelSize).arg(style.bold);
    auto &entry = cache[key];
    if (!entry)
        entry = std::make_shared<TextMeasure>(style);
    return *entry;
}

// Breaks one paragraph into lines no wider than maxWidth: at spaces where possible, inside a
// word only when the word alone is too wide.
void wrapParagraph(const QString &paragraph, const TextMeasure &measure, double maxWidth, QStringList &lines)
{
    // An empty paragraph still takes one blank line, so blank lines in the text keep their height.
    if (paragraph.isEmpty()) {
        lines.append(QString());
        return;
    }
    QString current;
    bool started = false;
    // Splitting on single spaces keeps runs of spaces: two spaces give an empty word, which joins
    // the line as an extra space.
    const QStringList words = paragraph.split(QLatin1Char(' '));
    for (const QString &word : words) {
        const QString candidate = started ? current + QLatin1Char(' ') + word : word;
        // The first word always starts a line, even when it is too wide; the loop below then cuts
        // it.
        if (!started || measure.width(candidate) <= maxWidth) {
            current = candidate;
            started = true;
        } else {
            lines.append(current);
            current = word;
        }
        // Cuts an overlong line at the longest prefix that fits, but never shorter than one
        // character, so the loop always advances. Example: if five characters fit, a ten-letter
        // word yields a five-letter line, and its last five letters stay as the current line,
        // which the next word may join.
        while (current.size() > 1 && measure.width(current) > maxWidth) {
            int fit = 1;
            while (fit < current.size() && measure.width(current.left(fit + 1)) <= maxWidth)
                ++fit;
            lines.append(current.left(fit));
            current = current.mid(fit);
        }
    }
    lines.append(current);
}

// Paragraphs are separated by carriage returns (line feeds and CR LF pairs are taken too); a
// separator at the very end closes the last paragraph rather than opening an empty one. Each
// paragraph comes back broken into its lines.
QVector<QStringList> wrapParagraphs(const QString &text, const TextMeasure &measure, double maxWidth)
{
    // CR LF is replaced before a lone CR, so a CR LF pair counts as one separator, not two.
    QString normalised = text;
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalised.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QVector<QStringList> result;
    // Empty text gives no paragraphs and so no lines, which leaves the cell at its design height.
    if (normalised.isEmpty())
        return result;
    // Only one trailing separator is dropped: text ending in two separators keeps one empty last
    // paragraph.
    if (normalised.endsWith(QLatin1Char('\n')))
        normalised.chop(1);
    const QStringList paragraphs = normalised.split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        QStringList lines;
        wrapParagraph(paragraph, measure, maxWidth, lines);
        result.append(lines);
    }
    return result;
}

// An empty name gives an invalid colour, which painting treats as no fill. Names with the system:
// prefix take the application palette at layout time. Any other name goes to QColor;
// ParseReportTemplate accepts these only as #RRGGBB.
QColor resolveColor(const QString &name)
{
    if (name.isEmpty())
        return QColor();
    if (name.startsWith(QLatin1String("system:"))) {
        const QString role = name.mid(7);
        const QPalette palette = QGuiApplication::palette();
        if (role == QLatin1String("buttonFace"))
            return palette.color(QPalette::Button);
        if (role == QLatin1String("windowText"))
            return palette.color(QPalette::WindowText);
        if (role == QLatin1String("window"))
            return palette.color(QPalette::Window);
        throw AppError(QStringLiteral("Неизвестный системный цвет в шаблоне отчета: %1").arg(name));
    }
    return QColor(name);
}

const QRegularExpression &expressionPattern()
{
    // Matches one bracketed expression with no brackets inside it; the captured text is trimmed by
    // the caller.
    static const QRegularExpression pattern(QStringLiteral("\\[([^\\[\\]]*)\\]"));
    return pattern;
}

const QRegularExpression &fieldPattern()
{
    // Matches an identifier, a dot and a non-empty double-quoted field name, with spaces allowed
    // around the whole.
    static const QRegularExpression pattern(QStringLiteral("^\\s*([A-Za-z_][A-Za-z0-9_]*)\\.\"([^\"]+)\"\\s*$"));
    return pattern;
}

// One text box of a band being laid out: where it stands in the band and the lines still to draw.
struct Cell
{
    // Points into the template's band, so the template must outlive every Cell made from it.
    const TemplateBox *box = nullptr;
    QString text;
    QStringList lines;
    double lineHeight = 0;

    // A cell's height is its design height or, when taller, its lines plus top and bottom padding.
    // Example: 3 lines of 4.5 mm give 13.5 + 2 * 0.265 = 14.03 mm.
    double neededHeight() const
    {
        const double content = lines.isEmpty() ? 0 : lines.size() * lineHeight + 2 * kReportPaddingY;
        return std::max(box->rect.height(), content);
    }
};

class Layout
{
public:
    Layout(const ReportTemplate &report, const QVector<ReportDataset> &datasets)
        : m_report(report), m_datasets(datasets)
    {
        // m_limit is the y where the page footer starts, or the bottom margin when there is no
        // footer; only the footer is placed below it.
        m_limit = report.page.size.height() - report.page.margins.bottom()
                  - (report.hasFooter ? report.footer.height : 0);
    }

    ReportDocument run()
    {
        // The first page is opened before any part, so [Page#] and the footer always have a
        // current page.
        newPage();
        for (const TemplatePart &part : m_report.parts)
            runPart(part);
        return m_document;
    }

private:
    const ReportDataset *datasetOf(const QString &name) const
    {
        // Names match case-insensitively, and the first match wins.
        for (const ReportDataset &d : m_datasets)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                return &d;
        return nullptr;
    }

    const ReportRecords *recordsOf(const QString &dataset) const
    {
        if (const ReportDataset *d = datasetOf(dataset))
            return d->records;
        throw AppError(QStringLiteral("Набор данных \"%1\" не передан в отчет").arg(dataset));
    }

    // A dataset that was not passed has no records: callers that know only some of the
    // template's datasets still get the sections they fill.
    int recordCountOf(const TemplateSection &section) const
    {
        const ReportDataset *d = datasetOf(section.dataset);
        return d && d->records ? d->records->recordCount() : 0;
    }

    // Fills in [Page#] and [dataset."field"] references.
    QString expand(const QString &text, int record) const
    {
        QString result;
        qsizetype last = 0;
        auto it = expressionPattern().globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            result += text.mid(last, match.capturedStart() - last);
            last = match.capturedEnd();
            const QString expression = match.captured(1).trimmed();
            if (expression == QLatin1String("Page#")) {
                // The current page is the last one, so the count is its 1-based number. A footer
                // placed by newPage therefore shows its own page's number.
                result += QString::number(m_document.pages.size());
                continue;
            }
            const QRegularExpressionMatch field = fieldPattern().match(expression);
            if (!field.hasMatch())
                throw AppError(QStringLiteral("Неизвестное выражение в шаблоне отчета: [%1]").arg(expression));
            const ReportRecords *records = recordsOf(field.captured(1));
            // Record -1 marks titles, column headers and footers, so any field there fails; a
            // dataset passed with null records fails the same way.
            if (!records || record < 0 || record >= records->recordCount())
                throw AppError(QStringLiteral("Поле [%1] использовано вне полосы данных своего набора").arg(expression));
            result += records->text(record, field.captured(2));
        }
        result += text.mid(last);
        return result;
    }

    QVector<Cell> cellsOf(const TemplateBand &band, int record) const
    {
        QVector<Cell> cells;
        QVector<QVector<QStringList>> paragraphs;
        for (const TemplateBox &box : band.boxes) {
            Cell cell;
            cell.box = &box;
            cell.text = expand(box.text, record);
            const TextMeasure &measure = measureFor(box.font);
            // Text wraps within the box's width less the left and right padding.
            paragraphs.append(wrapParagraphs(cell.text, measure, box.rect.width() - 2 * kReportPaddingX));
            cell.lineHeight = measure.lineHeight();
            cells.append(cell);
        }
        // Leveling works on paragraphs before they are flattened into lines, because it pads
        // between paragraphs.
        levelLineGroups(cells, paragraphs);
        for (int i = 0; i < cells.size(); ++i)
            for (const QStringList &lines : paragraphs.at(i))
                cells[i].lines += lines;
        return cells;
    }

    // Pads the paragraphs of grouped boxes with empty lines so that the n-th paragraph of every
    // box of a group starts on the same line. Boxes of a group are meant to share a font size.
    static void levelLineGroups(const QVector<Cell> &cells, QVector<QVector<QStringList>> &paragraphs)
    {
        // Groups are keyed by their lineGroup name; boxes without one are left as they are.
        QHash<QString, QVector<int>> groups;
        for (int i = 0; i < cells.size(); ++i)
            if (!cells.at(i).box->lineGroup.isEmpty())
                groups[cells.at(i).box->lineGroup].append(i);
        for (const QVector<int> &members : std::as_const(groups)) {
            qsizetype count = 0;
            for (int i : members)
                count = std::max(count, paragraphs.at(i).size());
            for (qsizetype p = 0; p < count; ++p) {
                qsizetype tallest = 0;
                for (int i : members)
                    if (p < paragraphs.at(i).size())
                        tallest = std::max(tallest, paragraphs.at(i).at(p).size());
                // A box's last paragraph needs no padding: nothing of its own follows it.
                for (int i : members)
                    if (p + 1 < paragraphs.at(i).size())
                        while (paragraphs[i][p].size() < tallest)
                            paragraphs[i][p].append(QString());
            }
        }
    }

    static double heightOf(const TemplateBand &band, const QVector<Cell> &cells)
    {
        // A fixed band keeps its design height whatever its text needs; text that overflows is
        // clipped when painted.
        if (!band.stretch || cells.isEmpty())
            return band.height;
        // A stretching band is as high as its lowest cell bottom, once each cell has grown to fit
        // its content.
        double height = 0;
        for (const Cell &cell : cells)
            height = std::max(height, cell.box->rect.top() + cell.neededHeight());
        return height;
    }

    void place(ReportBandKind kind, const QString &dataset, int record, const TemplateBand &band,
               const QVector<Cell> &cells, double top, double height)
    {
        ReportPage &page = m_document.pages.last();
        for (const Cell &cell : cells) {
            const TemplateBox &box = *cell.box;
            ReportBox out;
            out.band = kind;
            out.dataset = dataset;
            out.record = record;
            out.name = box.name;
            // In a stretching band each box reaches the row's bottom, so all cells of a row end on
            // one line; in a fixed band each box keeps its design height.
            const double boxHeight = band.stretch ? height - box.rect.top() : box.rect.height();
            // Band coordinates are relative to the left margin and to the band's top.
            out.rect = QRectF(m_report.page.margins.left() + box.rect.left(), top + box.rect.top(),
                              box.rect.width(), boxHeight);
            out.text = cell.text;
            out.lines = cell.lines;
            out.lineHeight = cell.lineHeight;
            out.font = box.font;
            out.color = resolveColor(box.color);
            out.background = resolveColor(box.background);
            out.alignment = box.hAlign | box.vAlign;
            out.frame = box.frame;
            page.boxes.append(out);
        }
    }

    void placeFixed(ReportBandKind kind, const TemplateBand &band, double top)
    {
        // Fixed bands have no record, so any field reference in them is refused by expand.
        place(kind, QString(), -1, band, cellsOf(band, -1), top, band.height);
    }

    void newPage()
    {
        ReportPage page;
        page.size = m_report.page.size;
        m_document.pages.append(page);
        m_y = m_report.page.margins.top();
        // The report title appears on the first page only; later pages start their content at the
        // top margin.
        if (m_document.pages.size() == 1 && m_report.hasTitle) {
            placeFixed(ReportBandKind::Title, m_report.title, m_y);
            m_y += m_report.title.height;
        }
        // A page whose cursor has not moved past m_contentTop counts as empty. From such a page
        // nothing is moved on to a fresh page, and no blank page is opened after it.
        m_contentTop = m_y;
        if (m_report.hasFooter)
            placeFixed(ReportBandKind::PageFooter, m_report.footer, m_limit);
    }

    void runPart(const TemplatePart &part)
    {
        int first = 0;
        // A part whose sections all lack records prints nothing, not even its title.
        while (first < part.sections.size() && recordCountOf(part.sections.at(first)) == 0)
            ++first;
        if (first == part.sections.size())
            return;
        // The forced page break is skipped while the current page has no content yet, which avoids
        // a blank page.
        if (part.newPage && m_y > m_contentTop + 1e-9)
            newPage();
        if (part.hasTitle) {
            // The title goes with the header and the first row of what follows it.
            const TemplateSection &next = part.sections.at(first);
            // Measures record 0 of the first section that has records, which is the row that will
            // come right after the title.
            const double following = (next.hasHeader ? next.header.height : 0) + heightOf(next.data, cellsOf(next.data, 0));
            if (m_y + part.title.height + following > m_limit + 1e-9 && m_y > m_contentTop)
                newPage();
            placeFixed(ReportBandKind::Title, part.title, m_y);
            m_y += part.title.height;
            // What follows the title may be split below it but never moves away from it.
            m_contentTop = m_y;
        }
        // Every section runs, including empty ones, which place nothing.
        for (const TemplateSection &section : part.sections)
            runSection(section);
    }

    void runSection(const TemplateSection &section)
    {
        const int records = recordCountOf(section);
        for (int record = 0; record < records; ++record) {
            QVector<Cell> cells = cellsOf(section.data, record);
            double height = heightOf(section.data, cells);
            // Only the first record of a section brings the column header.
            const bool withHeader = record == 0 && section.hasHeader;
            const double headerHeight = withHeader ? section.header.height : 0;
            // The column header stays with the first row; a row goes whole to a fresh page.
            if (m_y + headerHeight + height > m_limit + 1e-9 && m_y > m_contentTop)
                newPage();
            if (withHeader) {
                place(ReportBandKind::ColumnHeader, section.dataset, -1, section.header,
                      cellsOf(section.header, -1), m_y, headerHeight);
                m_y += headerHeight;
            }
            // A row that still does not fit, even on a fresh page, is split until what is left
            // fits; each split opens a new page.
            while (m_y + height > m_limit + 1e-9)
                height = placeSplit(section, record, cells);
            place(ReportBandKind::Data, section.dataset, record, section.data, cells, m_y, height);
            m_y += height;
        }
    }

    // A row higher than the room left: draws the lines that fit down to the footer, starts a new
    // page and returns the height of what is left of the row.
    double placeSplit(const TemplateSection &section, int record, QVector<Cell> &cells)
    {
        // The room runs from the cursor down to the footer's top.
        const double room = m_limit - m_y;
        QVector<Cell> head = cells;
        bool progress = false;
        for (int i = 0; i < cells.size(); ++i) {
            const Cell &cell = cells[i];
            const double usable = room - cell.box->rect.top() - 2 * kReportPaddingY;
            // Example: 20 mm of room and a box at top 0 leave 20 - 0.53 = 19.47 mm, so 4 lines of
            // 4.5 mm fit. The 1e-9 keeps an exact fit, such as 9 / 4.5, from rounding down a line.
            const int fit = usable > 0 ? std::min(int(std::floor(usable / cell.lineHeight + 1e-9)), int(cell.lines.size())) : 0;
            head[i].lines = cell.lines.mid(0, fit);
            cells[i].lines = cell.lines.mid(fit);
            progress = progress || fit > 0;
        }
        if (!progress) {
            // Not even one line fits below what is already on this page: the row moves on whole.
            if (m_y <= m_contentTop)
                throw AppError(QStringLiteral("Строка отчета не помещается на страницу"));
            newPage();
            return heightOf(section.data, cells);
        }
        // The first piece is given the full room, so it fills the page down to the footer.
        place(ReportBandKind::Data, section.dataset, record, section.data, head, m_y, room);
        newPage();
        // The rest of the row is measured again; a cell whose lines have all been placed falls
        // back to its design height.
        return heightOf(section.data, cells);
    }

    const ReportTemplate &m_report;
    const QVector<ReportDataset> &m_datasets;
    ReportDocument m_document;
    double m_y = 0;
    double m_contentTop = 0;
    double m_limit = 0;
};

} // namespace

// A static initialiser performs the insertion only once per process, however often this is called.
void RegisterReportFonts()
{
    // Substitutes only apply where the family itself is missing.
    static const bool registered = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(registered);
}

ReportDocument RenderReport(const ReportTemplate &report, const QVector<ReportDataset> &datasets)
{
    RegisterReportFonts();
    // Fonts are registered first because the substitution decides which font is measured.
    return Layout(report, datasets).run();
}

void PaintReportPage(QPainter &painter, const ReportPage &page, double unitsPerMmX, double unitsPerMmY)
{
    // Without a device, 96 dpi is assumed when choosing the point size.
    const int deviceDpiY = painter.device() ? painter.device()->logicalDpiY() : 96;
    auto toDevice = [&](const QRectF &mm) {
        return QRectF(mm.left() * unitsPerMmX, mm.top() * unitsPerMmY, mm.width() * unitsPerMmX,
                      mm.height() * unitsPerMmY);
    };
    painter.save();
    // Without antialiasing, fills and frames stay on whole device pixels; text keeps smooth edges.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const ReportBox &box : page.boxes) {
        const QRectF rect = toDevice(box.rect);
        if (box.background.isValid())
            painter.fillRect(rect, box.background);
        if (!box.lines.isEmpty()) {
            painter.save();
            // Clipping to the box hides text that overflows a fixed-height box.
            painter.setClipRect(rect, Qt::IntersectClip);
            // The font is made for this device's resolution, so its pixel size in millimetres
            // matches the one used in measuring.
            painter.setFont(deviceFont(box.font, unitsPerMmY, deviceDpiY));
            painter.setPen(box.color);
            // Lines are stacked at the measured line height rather than the painting font's own,
            // so vertical positions match the layout. Centring uses the box's middle and ignores
            // padding; bottom alignment keeps the bottom padding.
            const double block = box.lines.size() * box.lineHeight;
            double top = box.rect.top() + kReportPaddingY;
            if (box.alignment & Qt::AlignVCenter)
                top = box.rect.center().y() - block / 2;
            else if (box.alignment & Qt::AlignBottom)
                top = box.rect.bottom() - kReportPaddingY - block;
            const Qt::Alignment horizontal = box.alignment & Qt::AlignHorizontal_Mask;
            for (const QString &line : box.lines) {
                const QRectF lineRect(box.rect.left() + kReportPaddingX, top, box.rect.width() - 2 * kReportPaddingX,
                                      box.lineHeight);
                // Each line is centred vertically in its own line-height slot. TextDontClip lets
                // glyphs pass the slot, while the box's clip still bounds them.
                painter.drawText(toDevice(lineRect), int(horizontal | Qt::AlignVCenter) | Qt::TextDontClip, line);
                top += box.lineHeight;
            }
            painter.restore();
        }
        // The frame is drawn after the text, so it lies on top of it.
        if (box.frame) {
            QPen pen(Qt::black);
            // Example: at 300 dpi a millimetre is 11.81 units, so the 0.265 mm frame is about 3.1
            // units wide.
            pen.setWidthF(kFrameWidthMm * unitsPerMmY);
            pen.setJoinStyle(Qt::MiterJoin);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect);
        }
    }
    painter.restore();
}

void PaintReportPage(QPainter &painter, const ReportPage &page)
{
    QPaintDevice *device = painter.device();
    if (!device)
        throw AppError(QStringLiteral("Некуда рисовать страницу отчета"));
    // Example: a 96 dpi device gives 96 / 25.4 = 3.78 units per millimetre.
    PaintReportPage(painter, page, device->logicalDpiX() / kMmPerInch, device->logicalDpiY() / kMmPerInch);
}
