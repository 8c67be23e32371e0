#pragma once

#include "report/ReportTemplate.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

class QPainter;

// The prepared report: pages of positioned text boxes, every length in millimetres from the
// paper's top-left corner. Tests inspect it; painting draws exactly what it holds.

enum class ReportBandKind { Title, ColumnHeader, Data, PageFooter };

struct ReportBox
{
    ReportBandKind band = ReportBandKind::Data;
    QString dataset;  // the section's dataset; empty for title and footer
    int record = -1;  // the record of a data box (0-based), else -1
    QString name;     // the template box it came from
    QRectF rect;      // mm on the page
    QString text;     // the text after field references were filled in
    QStringList lines; // the text broken into the lines that are drawn, top to bottom
    double lineHeight = 0; // mm
    ReportFontStyle font;
    QColor color;
    QColor background; // invalid: transparent
    Qt::Alignment alignment;
    bool frame = false;
};

struct ReportPage
{
    QSizeF size; // mm
    QVector<ReportBox> boxes;
};

struct ReportDocument
{
    QVector<ReportPage> pages;
};

// The records a section of a template prints, one data band each; the template names their
// fields as [dataset."field"].
class ReportRecords
{
public:
    virtual ~ReportRecords() = default;
    virtual int recordCount() const = 0;
    // The text of a field of a record (0 <= record < recordCount()); an AppError naming the
    // field when these records have no such field.
    virtual QString text(int record, const QString &field) const = 0;
};

// Records presented to a template under a dataset name.
struct ReportDataset
{
    QString name;
    const ReportRecords *records = nullptr; // null: no records
};

// Inner space between a cell's frame and its text.
constexpr double kReportPaddingX = 2 * 25.4 / 96; // 2 px
constexpr double kReportPaddingY = 1 * 25.4 / 96; // 1 px

// Makes Arial fall back to the metric-compatible Liberation Sans where Arial is not installed,
// so lines break at the same places everywhere. Needs a QGuiApplication.
void RegisterReportFonts();

// Lays the template's bands out on pages over the datasets. Data rows are as high as their
// tallest cell (never lower than the cell's design height) and every cell of a row gets that
// height; rows that do not fit flow onto the next page, and a row higher than a whole page is
// split line by line. A section whose dataset is not among `datasets` prints as if it had no
// records. Unknown expressions or fields, or a field of a dataset not passed, are an AppError.
ReportDocument RenderReport(const ReportTemplate &report, const QVector<ReportDataset> &datasets);

// Paints one page so that one millimetre is unitsPerMmX by unitsPerMmY device units from the
// painter's current origin (the paper's top-left corner).
void PaintReportPage(QPainter &painter, const ReportPage &page, double unitsPerMmX, double unitsPerMmY);
// Same, at the painter device's own resolution.
void PaintReportPage(QPainter &painter, const ReportPage &page);
