#pragma once

#include "import/ImportResult.h"
#include "report/ReportDocument.h"
#include "report/ReportTemplate.h"
#include "report/RunSettings.h"

#include <QDialog>
#include <QString>
#include <QVector>

#include <memory>

class QLabel;
class QPageLayout;
class QPrinter;
class QScrollArea;
class QSpinBox;
class QToolButton;
class QWidget;

// Builds the error report anew from the stored template and shows it in a modal, maximised
// preview with printing and PDF export; returns when the preview is closed. Does nothing
// visible when the template is missing or unreadable.
void showErrorReportPreview(QWidget *parent, const ReportRecords *schemeErrors, const ReportRecords *rowErrors);
// The same with the template read from the given path.
void showErrorReportPreview(QWidget *parent, const QString &templatePath, const ReportRecords *schemeErrors,
                            const ReportRecords *rowErrors);

// The report over a run, its summary page first, in the same preview. The template comes from
// the program; a missing or damaged one is an AppError.
void showErrorReportPreview(QWidget *parent, const ImportResult &result, const RunSettings &settings);

// The preview window: one page at a time, zoom, page navigation, printing, page setup and
// saving as PDF. Page setup lays the report out again on the chosen paper.
class ReportPreviewDialog : public QDialog
{
    Q_OBJECT

public:
    ReportPreviewDialog(const ReportTemplate &report, const QVector<ReportDataset> &datasets, QWidget *parent = nullptr);
    ~ReportPreviewDialog() override;

    const ReportDocument &document() const { return m_document; }
    int pageCount() const { return int(m_document.pages.size()); }
    int currentPage() const { return m_page; } // 1-based
    int zoomPercent() const { return m_zoom; }

    void showPage(int number);
    void setZoom(int percent);
    // Paints the printer's page range (all pages when none is chosen), paper corner as origin.
    void printTo(QPrinter &printer);
    // Lays the report out again on another paper size, orientation and margins.
    void applyPageLayout(const QPageLayout &layout);
    void saveAsPdf(const QString &path);
    // Where "Сохранить в PDF" and printing to a file offer the report first.
    void setSuggestedPdfPath(const QString &path) { m_suggestedPdfPath = path; }
    QString suggestedPdfPath() const;

private:
    void print();
    void pageSetup();
    void savePdfAsked();
    void zoomIn();
    void zoomOut();
    void refresh();
    QToolButton *addButton(const QString &objectName, const QString &text, int icon);

    ReportTemplate m_template;
    QVector<ReportDataset> m_datasets;
    ReportDocument m_document;
    std::unique_ptr<QPrinter> m_printer;
    int m_page = 1;
    int m_zoom = 100;
    QString m_suggestedPdfPath;

    QWidget *m_toolBar = nullptr;
    QSpinBox *m_pageSpin = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    QLabel *m_zoomLabel = nullptr;
    QScrollArea *m_area = nullptr;
    QLabel *m_pageView = nullptr;
};
