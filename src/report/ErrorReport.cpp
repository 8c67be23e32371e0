#include "report/ErrorReport.h"

#include "base/Error.h"
#include "report/RunTables.h"
#include "staging/WorkTable.h"

#include <QFile>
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
    initReportResources();
    return LoadReportTemplate(path);
}

RunReportTables::RunReportTables(const ImportResult &result, const RunSettings &settings)
    : m_mark(runMarkTable(result, settings)),
      m_settings(runSettingsTable(result, settings)),
      m_totals(runTotalsTable(result)),
      m_schemeErrors(schemeErrorTable(result)),
      m_rowErrors(rowErrorTable(result))
{
}

RunReportTables::~RunReportTables() = default;
RunReportTables::RunReportTables(RunReportTables &&) noexcept = default;
RunReportTables &RunReportTables::operator=(RunReportTables &&) noexcept = default;

QVector<ReportDataset> RunReportTables::datasets() const
{
    return {{kRunMarkDataset, m_mark.get()},
            {kRunSettingsDataset, m_settings.get()},
            {kRunTotalsDataset, m_totals.get()},
            {kSchemeErrorsDataset, m_schemeErrors.get()},
            {kRowErrorsDataset, m_rowErrors.get()}};
}

ReportDocument BuildErrorReport(const ReportTemplate &report, const ImportResult &result, const RunSettings &settings)
{
    const RunReportTables tables(result, settings);
    return RenderReport(report, tables.datasets());
}

ReportDocument BuildErrorReport(const ReportTemplate &report, const WorkTable *schemeErrors, const WorkTable *rowErrors)
{
    return RenderReport(report, {{kSchemeErrorsDataset, schemeErrors}, {kRowErrorsDataset, rowErrors}});
}

void PaintReportPages(QPagedPaintDevice &device, const ReportDocument &document, int fromPage, int toPage)
{
    fromPage = std::max(fromPage, 1);
    toPage = std::min(toPage, int(document.pages.size()));
    if (fromPage > toPage)
        return;
    QPainter painter;
    if (!painter.begin(&device))
        throw AppError(QStringLiteral("Не удалось начать вывод отчета"));
    for (int number = fromPage; number <= toPage; ++number) {
        if (number > fromPage && !device.newPage())
            throw AppError(QStringLiteral("Не удалось начать новую страницу отчета"));
        PaintReportPage(painter, document.pages.at(number - 1));
    }
    if (!painter.end())
        throw AppError(QStringLiteral("Не удалось завершить вывод отчета"));
}

void WriteReportPdf(const QString &path, const ReportDocument &document)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Не удалось записать отчет в файл %1: %2").arg(path, file.errorString()));
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Отчет по ошибкам добавления схем доступа"));
        writer.setCreator(QStringLiteral("personnel-import"));
        const QSizeF size = document.pages.isEmpty() ? QSizeF(210, 297) : document.pages.first().size;
        writer.setPageLayout(QPageLayout(QPageSize(size, QPageSize::Millimeter), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        PaintReportPages(writer, document, 1, int(document.pages.size()));
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Не удалось записать отчет в файл %1: %2").arg(path, file.errorString()));
}

void WriteErrorReportPdf(const QString &path, const WorkTable *schemeErrors, const WorkTable *rowErrors)
{
    WriteReportPdf(path, BuildErrorReport(LoadErrorReportTemplate(), schemeErrors, rowErrors));
}

void WriteErrorReportPdf(const QString &path, const ImportResult &result, const RunSettings &settings)
{
    WriteReportPdf(path, BuildErrorReport(LoadErrorReportTemplate(), result, settings));
}
