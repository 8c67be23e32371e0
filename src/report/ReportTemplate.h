#pragma once

#include <QByteArray>
#include <QColor>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// A report template: one page format and the bands whose text boxes the renderer lays out.
// Every length is in millimetres; font sizes are screen pixels at 96 dots per inch.
//
// The XML form, as stored with the program:
//
//   <report name="...">
//     <page width="210" height="297" orientation="portrait"
//           marginLeft="10" marginTop="10" marginRight="10" marginBottom="10"/>
//     <band type="reportTitle" height="10"> <text .../> </band>
//     <section dataset="schemeErrors">
//       <band type="columnHeader" height="6"> <text .../> ... </band>
//       <band type="data" height="13" stretch="true"> <text .../> ... </band>
//     </section>
//     <part newPage="true|false">
//       <band type="title" height="10"> <text .../> </band>
//       <section ...> ... </section> ...
//     </part>
//     <band type="pageFooter" height="6"> <text>[Page#]</text> </band>
//   </report>
//
//   <text name="..." left="" top="" width="" height=""
//         font="Arial" size="13" bold="true|false" color="#rrggbb|system:NAME"
//         background="none|#rrggbb|system:NAME" halign="left|center|right"
//         valign="top|center|bottom" frame="true|false" lineGroup="NAME">
//     text with [ds."field"] and [Page#]</text>
//
// A section prints its column header once above its first data row and its data band once per
// record; a section whose dataset has no records is left out entirely. A part groups sections
// under a title of its own: it is left out, title included, when none of its sections prints,
// and with newPage it begins on a fresh page unless nothing stands on the current one yet.
// Sections outside any part print in order with them. Boxes of a data band that share a
// lineGroup keep their paragraphs (texts between carriage returns) level: the n-th paragraph of
// each starts at the same height, however many lines an earlier one wrapped into.

struct ReportFontStyle
{
    QString family = QStringLiteral("Arial");
    double pixelSize = 13; // at 96 dpi
    bool bold = false;
};

struct TemplateBox
{
    QString name;
    QRectF rect; // mm, relative to the band's top-left corner
    ReportFontStyle font;
    QString color = QStringLiteral("#000000");
    QString background; // empty: transparent
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    bool frame = false;
    QString lineGroup; // empty: none
    QString text;
};

struct TemplateBand
{
    double height = 0; // mm
    bool stretch = false;
    QVector<TemplateBox> boxes;
};

struct TemplateSection
{
    QString dataset;
    bool hasHeader = false;
    TemplateBand header;
    TemplateBand data;
};

// Sections under an optional title; a section outside any part is a part of its own.
struct TemplatePart
{
    bool newPage = false;
    bool hasTitle = false;
    TemplateBand title;
    QVector<TemplateSection> sections;
};

struct ReportPageFormat
{
    QSizeF size{210, 297}; // mm, as oriented
    QMarginsF margins{10, 10, 10, 10};
};

struct ReportTemplate
{
    QString name;
    ReportPageFormat page;
    bool hasTitle = false;
    TemplateBand title;
    QVector<TemplatePart> parts;
    bool hasFooter = false;
    TemplateBand footer;
};

// Parses a template; a damaged one (not well-formed, unknown element or band, a missing or
// malformed number, a box outside its band) is refused with an AppError naming the fault.
ReportTemplate ParseReportTemplate(const QByteArray &xml);
// Reads and parses a template file or resource; a missing or unreadable one is an AppError.
ReportTemplate LoadReportTemplate(const QString &path);
