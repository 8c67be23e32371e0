#pragma once

#include "import/ImportResult.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/RunSettings.h"

#include <QString>

#include <memory>

class QPagedPaintDevice;
class WorkTable;

// The report over a run: a first page with the run's summary (a dry run's mark, the settings,
// the totals and their breakdown), then from a fresh page the access-scheme errors and the rows
// not imported, each left out when there are none. Throws AppError when the file cannot be
// written.
void WriteErrorReportPdf(const QString &path, const ImportResult &result, const RunSettings &settings);

// The error sections alone, from the two tables (either may be null or empty): no summary page.
void WriteErrorReportPdf(const QString &path, const WorkTable *schemeErrors, const WorkTable *rowErrors);

// Dataset names under which the template sees the tables.
inline const QString kSchemeErrorsDataset = QStringLiteral("schemeErrors");
inline const QString kRowErrorsDataset = QStringLiteral("rowErrors");
inline const QString kRunMarkDataset = QStringLiteral("RunMark");
inline const QString kRunSettingsDataset = QStringLiteral("RunSettings");
inline const QString kRunTotalsDataset = QStringLiteral("RunTotals");

// Every table the report over a run shows. A preview keeps it alive as long as it shows the
// report: the datasets point into it.
class RunReportTables
{
public:
    RunReportTables(const ImportResult &result, const RunSettings &settings);
    ~RunReportTables();
    RunReportTables(RunReportTables &&) noexcept;
    RunReportTables &operator=(RunReportTables &&) noexcept;

    QVector<ReportDataset> datasets() const;
    const WorkTable *schemeErrors() const { return m_schemeErrors.get(); }
    const WorkTable *rowErrors() const { return m_rowErrors.get(); }

private:
    std::unique_ptr<WorkTable> m_mark, m_settings, m_totals, m_schemeErrors, m_rowErrors;
};

// Where the template stored with the program lives (a Qt resource).
QString ErrorReportTemplatePath();
// Reads the template; a missing or damaged one is an AppError.
ReportTemplate LoadErrorReportTemplate(const QString &path = ErrorReportTemplatePath());
// Lays the report out over a run: the summary page, then the error sections.
ReportDocument BuildErrorReport(const ReportTemplate &report, const ImportResult &result, const RunSettings &settings);
// Lays the error sections out over the two tables (either may be null), without the summary.
ReportDocument BuildErrorReport(const ReportTemplate &report, const WorkTable *schemeErrors,
                                const WorkTable *rowErrors);
// Paints the pages fromPage..toPage (1-based, inclusive) onto a paged device whose painting
// origin is the paper's corner, one page per sheet.
void PaintReportPages(QPagedPaintDevice &device, const ReportDocument &document, int fromPage, int toPage);
// Writes a prepared report to a PDF file; an AppError when the file cannot be written.
void WriteReportPdf(const QString &path, const ReportDocument &document);
