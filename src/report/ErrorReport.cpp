/*
 * Builds, paints and saves the PDF report over an import run. RunReportRecords makes the run's
 * five record sets from its result and settings, and datasets() hands them to the template
 * renderer by pointer. The error-only variant passes just the two error sets. PaintReportPages
 * lays rendered pages onto any paged device, and WriteReportPdf renders in memory first and then
 * replaces the target file with one write.
 */
#include "report/ErrorReport.h"

#include "base/Error.h"
#include "report/ReplacingFile.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

// The resource of a static library must be registered by hand; this sits outside any namespace
// as Q_INIT_RESOURCE requires.
static void initReportResources()
{
    Q_INIT_RESOURCE(report);
}

QString ErrorReportTemplatePath()
{
    return QStringLiteral(":/report/ErrorReport.xml");
}

ReportTemplate LoadErrorReportTemplate(const QString &path)
{
    // Registration comes before every template load, so the resource path resolves from this
    // static library.
    initReportResources();
    return LoadReportTemplate(path);
}

// Each record set is made once, from the result and settings, here; datasets() points into these
// members, which is why copying is deleted.
RunReportRecords::RunReportRecords(const ImportResult &result, const RunSettings &settings)
    : m_mark(runMarkRecords(result, settings)),
      m_settings(summaryRecords(runSettingsLines(result, settings))),
      m_totals(summaryRecords(runTotalsLines(result))),
      m_schemeErrors(schemeErrorRecords(result)),
      m_rowErrors(rowErrorRecords(result))
{
}

QVector<ReportDataset> RunReportRecords::datasets() const
{
    // The pointers stay valid only while this object lives.
    return {{kRunMarkDataset, &m_mark},
            {kRunSettingsDataset, &m_settings},
            {kRunTotalsDataset, &m_totals},
            {kSchemeErrorsDataset, &m_schemeErrors},
            {kRowErrorsDataset, &m_rowErrors}};
}

ReportDocument BuildErrorReport(const ReportTemplate &report, const ImportResult &result, const RunSettings &settings)
{
    const RunReportRecords records(result, settings);
    return RenderReport(report, records.datasets());
}

ReportDocument BuildErrorReport(const ReportTemplate &report, const ReportRecords *schemeErrors,
                                const ReportRecords *rowErrors)
{
    return RenderReport(report, {{kSchemeErrorsDataset, schemeErrors}, {kRowErrorsDataset, rowErrors}});
}

void PaintReportPages(QPagedPaintDevice &device, const ReportDocument &document, int fromPage, int toPage)
{
    // The range is clamped to the document, so 0 becomes 1 and a number past the end becomes the
    // page count. An empty document or a reversed range returns before the painter begins.
    fromPage = std::max(fromPage, 1);
    toPage = std::min(toPage, int(document.pages.size()));
    if (fromPage > toPage)
        return;
    QPainter painter;
    if (!painter.begin(&device))
        throw AppError(QStringLiteral("Не удалось начать вывод отчета"));
    for (int number = fromPage; number <= toPage; ++number) {
        // Painting starts on the device's first page, so a new page is requested only between
        // pages.
        if (number > fromPage && !device.newPage())
            throw AppError(QStringLiteral("Не удалось начать новую страницу отчета"));
        PaintReportPage(painter, document.pages.at(number - 1));
    }
    if (!painter.end())
        throw AppError(QStringLiteral("Не удалось завершить вывод отчета"));
}

void WriteReportPdf(const QString &path, const ReportDocument &document)
{
    const ReplacingFile::Describe describe = [](const QString &target, const QString &why) {
        return QStringLiteral("Не удалось записать отчет в файл %1: %2").arg(target, why);
    };
    // The target is replaced only by commit(); describe builds the message of any failure.
    ReplacingFile out(path, describe);
    // The writer does not tell a failed write: the document is made in memory and written
    // out in one checked piece.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        // The inner scope destroys the writer before the buffer is read, so the PDF is complete
        // when its bytes are taken.
        QPdfWriter writer(&pdf);
        writer.setTitle(QStringLiteral("Отчет по ошибкам добавления схем доступа"));
        writer.setCreator(QStringLiteral("personnel-import"));
        // The page size comes from the first page, or 210 x 297 mm without pages. Zero margins
        // keep the painting origin at the paper's corner, as PaintReportPages expects.
        const QSizeF size = document.pages.isEmpty() ? QSizeF(210, 297) : document.pages.first().size;
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Millimeter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        PaintReportPages(writer, document, 1, int(document.pages.size()));
    }
    // One write of the whole document, then the commit that replaces the target.
    out.write(pdf.data());
    out.commit();
}

void WriteErrorReportPdf(const QString &path, const ReportRecords *schemeErrors, const ReportRecords *rowErrors)
{
    WriteReportPdf(path, BuildErrorReport(LoadErrorReportTemplate(), schemeErrors, rowErrors));
}

void WriteErrorReportPdf(const QString &path, const ImportResult &result, const RunSettings &settings)
{
    WriteReportPdf(path, BuildErrorReport(LoadErrorReportTemplate(), result, settings));
}
