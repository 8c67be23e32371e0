#pragma once

#include "import/ImportResult.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/RunRecords.h"
#include "report/RunSettings.h"

#include <QString>

class QPagedPaintDevice;

// The report over a run: a first page with the run's summary (a dry run's mark, the settings,
// the totals and their breakdown), then from a fresh page the access-scheme errors and the rows
// not imported, each left out when there are none. The file is replaced whole or not at all
// (see WriteReportPdf); AppError when it cannot be written.
void WriteErrorReportPdf(const QString &path, const ImportResult &result, const RunSettings &settings);

// The error sections alone, from their records (either may be null or empty): no summary page.
void WriteErrorReportPdf(const QString &path, const ReportRecords *schemeErrors, const ReportRecords *rowErrors);

// Dataset names under which the template sees the records.
inline const QString kSchemeErrorsDataset = QStringLiteral("schemeErrors");
inline const QString kRowErrorsDataset = QStringLiteral("rowErrors");
inline const QString kRunMarkDataset = QStringLiteral("RunMark");
inline const QString kRunSettingsDataset = QStringLiteral("RunSettings");
inline const QString kRunTotalsDataset = QStringLiteral("RunTotals");

// Every record the report over a run shows, made from the run's result. A preview keeps it
// alive as long as it shows the report: the datasets point into it.
class RunReportRecords
{
public:
    RunReportRecords(const ImportResult &result, const RunSettings &settings);
    RunReportRecords(const RunReportRecords &) = delete;
    RunReportRecords &operator=(const RunReportRecords &) = delete;

    QVector<ReportDataset> datasets() const;
    const TypedRecords<RowOutcome> &schemeErrors() const { return m_schemeErrors; }
    const TypedRecords<RowOutcome> &rowErrors() const { return m_rowErrors; }

private:
    TypedRecords<QString> m_mark;
    TypedRecords<SummaryLine> m_settings, m_totals;
    TypedRecords<RowOutcome> m_schemeErrors, m_rowErrors;
};

// Where the template stored with the program lives (a Qt resource).
QString ErrorReportTemplatePath();
// Reads the template; a missing or damaged one is an AppError.
ReportTemplate LoadErrorReportTemplate(const QString &path = ErrorReportTemplatePath());
// Lays the report out over a run: the summary page, then the error sections.
ReportDocument BuildErrorReport(const ReportTemplate &report, const ImportResult &result, const RunSettings &settings);
// Lays the error sections out over their records (either may be null), without the summary.
ReportDocument BuildErrorReport(const ReportTemplate &report, const ReportRecords *schemeErrors,
                                const ReportRecords *rowErrors);
// Paints the pages fromPage..toPage (1-based, inclusive) onto a paged device whose painting
// origin is the paper's corner, one page per sheet.
void PaintReportPages(QPagedPaintDevice &device, const ReportDocument &document, int fromPage, int toPage);
// Writes a prepared report to a PDF file, which replaces the target only once it is written
// whole (a symbolic link there is replaced, not followed); an AppError when it cannot be.
void WriteReportPdf(const QString &path, const ReportDocument &document);
