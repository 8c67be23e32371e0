/*
 * Reads a report template from XML into a ReportTemplate, checking structure and values as it
 * goes. At the first problem it throws an AppError naming the reader's current line.
 * ParseReportTemplate expects a report root whose first child is the page element; the page's
 * printable width then bounds every band's boxes. After it come bare sections (each wrapped in a
 * part of its own), part elements holding an optional title band and their sections, and at most
 * one report title band and one page footer band. Each reader is called with the XML reader on its
 * element's start tag, and it consumes everything up to that element's end.
 */
#include "report/ReportTemplate.h"

#include "base/Error.h"

#include <QFile>
#include <QXmlStreamReader>

#include <cmath>

namespace {

[[noreturn]] void refuse(const QXmlStreamReader &xml, const QString &what)
{
    // Being noreturn, it lets flag and alignment end without a return statement.
    throw AppError(QStringLiteral("Шаблон отчета поврежден (строка %1): %2").arg(xml.lineNumber()).arg(what));
}

QString attribute(const QXmlStreamReader &xml, const QString &name)
{
    return xml.attributes().value(name).toString();
}

// A missing required attribute is refused, while a missing optional one gives the fallback. A
// present value must parse as a finite, non-negative number, so "-1" and "abc" are refused. Zero
// passes here, and callers check it where it matters.
double number(const QXmlStreamReader &xml, const QString &name, bool required, double fallback = 0)
{
    if (!xml.attributes().hasAttribute(name)) {
        if (required)
            refuse(xml, QStringLiteral("у элемента <%1> нет атрибута %2").arg(xml.name().toString(), name));
        return fallback;
    }
    bool ok = false;
    const double value = attribute(xml, name).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        refuse(xml, QStringLiteral("атрибут %1 = \"%2\" не является неотрицательным числом").arg(name, attribute(xml, name)));
    return value;
}

// Only the exact words true and false are accepted; "1" or "True" are refused.
bool flag(const QXmlStreamReader &xml, const QString &name, bool fallback)
{
    if (!xml.attributes().hasAttribute(name))
        return fallback;
    const QString value = attribute(xml, name);
    if (value == QLatin1String("true"))
        return true;
    if (value == QLatin1String("false"))
        return false;
    refuse(xml, QStringLiteral("атрибут %1 = \"%2\": ожидается true или false").arg(name, value));
}

bool isColorName(const QString &name)
{
    if (name.startsWith(QLatin1String("system:"))) {
        const QString role = name.mid(7);
        return role == QLatin1String("buttonFace") || role == QLatin1String("windowText") || role == QLatin1String("window");
    }
    // Besides the three palette roles that resolveColor knows, only the #RRGGBB form is accepted.
    // The length check turns away other forms QColor would take, such as named colours or #RGB.
    return name.size() == 7 && name.startsWith(QLatin1Char('#')) && QColor::isValidColorName(name);
}

QString color(const QXmlStreamReader &xml, const QString &name, const QString &fallback)
{
    if (!xml.attributes().hasAttribute(name))
        return fallback;
    const QString value = attribute(xml, name);
    // For the background, none means transparent and comes back as an empty name.
    if (name == QLatin1String("background") && value == QLatin1String("none"))
        return QString();
    if (!isColorName(value))
        refuse(xml, QStringLiteral("атрибут %1 = \"%2\" не является цветом").arg(name, value));
    return value;
}

Qt::Alignment alignment(const QXmlStreamReader &xml, const QString &name, bool horizontal)
{
    // A missing attribute reads as empty, which gives left or top.
    const QString value = attribute(xml, name);
    if (value.isEmpty())
        return horizontal ? Qt::AlignLeft : Qt::AlignTop;
    // center serves both directions; left and right are horizontal only, and top and bottom are
    // vertical only.
    if (value == QLatin1String("center"))
        return horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
    if (horizontal && value == QLatin1String("left"))
        return Qt::AlignLeft;
    if (horizontal && value == QLatin1String("right"))
        return Qt::AlignRight;
    if (!horizontal && value == QLatin1String("top"))
        return Qt::AlignTop;
    if (!horizontal && value == QLatin1String("bottom"))
        return Qt::AlignBottom;
    refuse(xml, QStringLiteral("атрибут %1 = \"%2\" не является выравниванием").arg(name, value));
}

TemplateBox readBox(QXmlStreamReader &xml, const TemplateBand &band, double bandWidth)
{
    TemplateBox box;
    box.name = attribute(xml, QStringLiteral("name"));
    box.rect = QRectF(number(xml, QStringLiteral("left"), true), number(xml, QStringLiteral("top"), true),
                      number(xml, QStringLiteral("width"), true), number(xml, QStringLiteral("height"), true));
    // Without a font attribute, the family keeps the default of a new TemplateBox; the size
    // likewise falls back to that default.
    box.font.family = xml.attributes().hasAttribute(QStringLiteral("font")) ? attribute(xml, QStringLiteral("font"))
                                                                          : box.font.family;
    box.font.pixelSize = number(xml, QStringLiteral("size"), false, box.font.pixelSize);
    box.font.bold = flag(xml, QStringLiteral("bold"), false);
    box.color = color(xml, QStringLiteral("color"), box.color);
    box.background = color(xml, QStringLiteral("background"), QString());
    box.hAlign = alignment(xml, QStringLiteral("halign"), true);
    box.vAlign = alignment(xml, QStringLiteral("valign"), false);
    box.frame = flag(xml, QStringLiteral("frame"), false);
    box.lineGroup = attribute(xml, QStringLiteral("lineGroup"));
    // A box must end up with a family and a positive size; a size of 0 passes number() and is
    // refused here.
    if (box.font.family.isEmpty() || box.font.pixelSize <= 0)
        refuse(xml, QStringLiteral("у текста \"%1\" не задан шрифт").arg(box.name));
    // A small tolerance: lengths are stored rounded to hundredths of a millimetre.
    const double eps = 0.005;
    // Example: a band 190 mm wide accepts a box ending at 190.004 mm and refuses one ending at
    // 190.01 mm.
    if (box.rect.width() <= 0 || box.rect.height() <= 0 || box.rect.right() > bandWidth + eps
        || box.rect.bottom() > band.height + eps)
        refuse(xml, QStringLiteral("текст \"%1\" выходит за пределы своей полосы").arg(box.name));
    // The element's text becomes the box text; any child element inside it is a reader error and
    // is refused.
    box.text = xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml.hasError())
        refuse(xml, xml.errorString());
    return box;
}

// Reads one <band> element (the reader stands on its start) with its text boxes.
TemplateBand readBand(QXmlStreamReader &xml, double bandWidth)
{
    TemplateBand band;
    // The height is read before the boxes because readBox checks each box against it.
    band.height = number(xml, QStringLiteral("height"), true);
    band.stretch = flag(xml, QStringLiteral("stretch"), false);
    // Every child must be a text element; the loop ends at the band's end tag.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("text"))
            refuse(xml, QStringLiteral("неизвестный элемент <%1> в полосе").arg(xml.name().toString()));
        band.boxes.append(readBox(xml, band, bandWidth));
    }
    return band;
}

void readPage(QXmlStreamReader &xml, ReportTemplate &report)
{
    ReportPageFormat page;
    // Width and height are given for portrait, and landscape swaps them: 210 by 297 with landscape
    // becomes 297 by 210.
    page.size = QSizeF(number(xml, QStringLiteral("width"), true), number(xml, QStringLiteral("height"), true));
    const QString orientation = attribute(xml, QStringLiteral("orientation"));
    if (orientation == QLatin1String("landscape"))
        page.size.transpose();
    else if (!orientation.isEmpty() && orientation != QLatin1String("portrait"))
        refuse(xml, QStringLiteral("неизвестная ориентация страницы \"%1\"").arg(orientation));
    page.margins = QMarginsF(number(xml, QStringLiteral("marginLeft"), true), number(xml, QStringLiteral("marginTop"), true),
                             number(xml, QStringLiteral("marginRight"), true),
                             number(xml, QStringLiteral("marginBottom"), true));
    // The margins must leave a positive printable width and height.
    if (page.margins.left() + page.margins.right() >= page.size.width()
        || page.margins.top() + page.margins.bottom() >= page.size.height())
        refuse(xml, QStringLiteral("поля страницы больше самой страницы"));
    report.page = page;
    // Any content inside the page element is skipped.
    xml.skipCurrentElement();
}

TemplateSection readSection(QXmlStreamReader &xml, double bandWidth)
{
    TemplateSection section;
    section.dataset = attribute(xml, QStringLiteral("dataset"));
    if (section.dataset.isEmpty())
        refuse(xml, QStringLiteral("у раздела не указан набор данных"));
    bool hasData = false;
    while (xml.readNextStartElement()) {
        const QString type = attribute(xml, QStringLiteral("type"));
        if (xml.name() != QLatin1String("band"))
            refuse(xml, QStringLiteral("неизвестный элемент <%1> в разделе").arg(xml.name().toString()));
        // A column header is allowed once and only before the data band. Exactly one data band is
        // allowed, and any band after it is refused.
        if (type == QLatin1String("columnHeader") && !section.hasHeader && !hasData) {
            section.header = readBand(xml, bandWidth);
            section.hasHeader = true;
        } else if (type == QLatin1String("data") && !hasData) {
            section.data = readBand(xml, bandWidth);
            hasData = true;
        } else {
            refuse(xml, QStringLiteral("полоса \"%1\" здесь не допускается").arg(type));
        }
    }
    if (!hasData)
        refuse(xml, QStringLiteral("в разделе \"%1\" нет полосы данных").arg(section.dataset));
    return section;
}

TemplatePart readPart(QXmlStreamReader &xml, double bandWidth)
{
    TemplatePart part;
    part.newPage = flag(xml, QStringLiteral("newPage"), false);
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("section")) {
            part.sections.append(readSection(xml, bandWidth));
        } else if (xml.name() == QLatin1String("band") && attribute(xml, QStringLiteral("type")) == QLatin1String("title")
                   && !part.hasTitle && part.sections.isEmpty()) {
            // A part title is accepted only once and only before the part's first section.
            part.title = readBand(xml, bandWidth);
            part.hasTitle = true;
        } else if (xml.name() == QLatin1String("band")) {
            refuse(xml, QStringLiteral("полоса \"%1\" здесь не допускается").arg(attribute(xml, QStringLiteral("type"))));
        } else {
            refuse(xml, QStringLiteral("неизвестный элемент <%1> в части отчета").arg(xml.name().toString()));
        }
    }
    // A part holding only a title is refused.
    if (part.sections.isEmpty())
        refuse(xml, QStringLiteral("в части отчета нет ни одного раздела"));
    return part;
}

} // namespace

ReportTemplate ParseReportTemplate(const QByteArray &text)
{
    QXmlStreamReader xml(text);
    ReportTemplate report;
    // readNextStartElement returns false both for an empty document and for a parse error, and the
    // message tells the two apart.
    if (!xml.readNextStartElement())
        refuse(xml, xml.hasError() ? xml.errorString() : QStringLiteral("пустой шаблон"));
    if (xml.name() != QLatin1String("report"))
        refuse(xml, QStringLiteral("корневой элемент должен быть <report>"));
    report.name = attribute(xml, QStringLiteral("name"));
    bool hasPage = false;
    while (xml.readNextStartElement()) {
        const auto element = xml.name();
        // The page element must be the first child. A second one falls through to the
        // unknown-element refusal.
        if (element == QLatin1String("page") && !hasPage) {
            readPage(xml, report);
            hasPage = true;
            continue;
        }
        if (!hasPage)
            refuse(xml, QStringLiteral("описание страницы <page> должно идти первым"));
        // Bands span the printable width: the page width minus both side margins.
        const double bandWidth = report.page.size.width() - report.page.margins.left() - report.page.margins.right();
        if (element == QLatin1String("section")) {
            // A bare section becomes a part of its own, with no title and no forced page break.
            TemplatePart part;
            part.sections.append(readSection(xml, bandWidth));
            report.parts.append(part);
        } else if (element == QLatin1String("part")) {
            report.parts.append(readPart(xml, bandWidth));
        } else if (element == QLatin1String("band")) {
            const QString type = attribute(xml, QStringLiteral("type"));
            // The report title and the page footer are each allowed once; any other band type at
            // this level is refused.
            if (type == QLatin1String("reportTitle") && !report.hasTitle) {
                report.title = readBand(xml, bandWidth);
                report.hasTitle = true;
            } else if (type == QLatin1String("pageFooter") && !report.hasFooter) {
                report.footer = readBand(xml, bandWidth);
                report.hasFooter = true;
            } else {
                refuse(xml, QStringLiteral("полоса \"%1\" здесь не допускается").arg(type));
            }
        } else {
            refuse(xml, QStringLiteral("неизвестный элемент <%1>").arg(element.toString()));
        }
    }
    // The loop also stops on a parse error, so its end alone does not prove that the root closed
    // properly.
    if (xml.hasError())
        refuse(xml, xml.errorString());
    // Nothing may follow the root element.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.hasError())
            refuse(xml, xml.errorString());
        if (xml.isStartElement())
            refuse(xml, QStringLiteral("лишний элемент после <report>"));
    }
    // A report root with no children reaches here without a page.
    if (!hasPage)
        refuse(xml, QStringLiteral("нет описания страницы <page>"));
    // room is the printable height. The title plus the footer, and each part title plus the
    // footer, must stay below it, so some height is left for data rows on the first page and below
    // any part title.
    const double room = report.page.size.height() - report.page.margins.top() - report.page.margins.bottom();
    if ((report.hasTitle ? report.title.height : 0) + (report.hasFooter ? report.footer.height : 0) >= room)
        refuse(xml, QStringLiteral("заголовок и подвал не оставляют места для данных"));
    for (const TemplatePart &part : report.parts)
        if (part.hasTitle && part.title.height + (report.hasFooter ? report.footer.height : 0) >= room)
            refuse(xml, QStringLiteral("заголовок части отчета и подвал не оставляют места для данных"));
    return report;
}

ReportTemplate LoadReportTemplate(const QString &path)
{
    QFile file(path);
    // Failures to open and to read are reported separately, each with the path and the file's own
    // error text.
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось открыть шаблон отчета %1: %2").arg(path, file.errorString()));
    const QByteArray text = file.readAll();
    // readAll gives no status of its own, so the file's error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Не удалось прочитать шаблон отчета %1: %2").arg(path, file.errorString()));
    return ParseReportTemplate(text);
}
