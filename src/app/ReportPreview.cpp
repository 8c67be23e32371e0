/*
 * Shows a rendered report one page at a time in a modal dialog and sends the same rendered
 * document to printing and PDF. The constructor renders the template over the datasets once and
 * builds the toolbar. Each navigation or zoom action only changes m_page or m_zoom and calls
 * refresh, which repaints the current page into an image at screen resolution. Page setup renders
 * the document again with the new paper and margins. The free showErrorReportPreview functions
 * load the template, wrap the error records as datasets and run the dialog until it closes.
 */
#include "ReportPreview.h"

#include "Dialogs.h"
#include "base/Error.h"
#include "report/ErrorReport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Zoom percentages the zoom buttons step through; the first and last also bound setZoom.
const int kZoomSteps[] = {25, 50, 75, 100, 150, 200, 300, 400};

QString dialogTitle()
{
    return QStringLiteral("Отчет по ошибкам");
}

} // namespace

ReportPreviewDialog::ReportPreviewDialog(const ReportTemplate &report, const QVector<ReportDataset> &datasets,
                                         QWidget *parent)
    : QDialog(parent), m_template(report), m_datasets(datasets), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("reportPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setModal(true);

    // The printer starts with the template's paper size and margins in millimetres, portrait, so
    // the print and page setup dialogs open with what the preview shows.
    m_document = RenderReport(m_template, m_datasets);
    const QSizeF paper = m_template.page.size;
    m_printer->setPageLayout(QPageLayout(QPageSize(paper, QPageSize::Millimeter), QPageLayout::Portrait,
                                         m_template.page.margins, QPageLayout::Millimeter));
    m_printer->setDocName(QStringLiteral("Отчет по ошибкам добавления схем доступа"));

    m_toolBar = new QWidget(this);
    m_toolBar->setObjectName(QStringLiteral("previewToolBar"));
    auto *bar = new QHBoxLayout(m_toolBar);
    bar->setContentsMargins(4, 4, 4, 4);

    QToolButton *printButton = addButton(QStringLiteral("printButton"), QStringLiteral("Печать"), QStyle::SP_DialogApplyButton);
    printButton->setShortcut(QKeySequence::Print);
    connect(printButton, &QToolButton::clicked, this, &ReportPreviewDialog::print);
    connect(addButton(QStringLiteral("pageSetupButton"), QStringLiteral("Параметры страницы"), QStyle::SP_FileDialogDetailedView),
            &QToolButton::clicked, this, &ReportPreviewDialog::pageSetup);
    QToolButton *saveButton = addButton(QStringLiteral("savePdfButton"), QStringLiteral("Сохранить в PDF"), QStyle::SP_DialogSaveButton);
    saveButton->setShortcut(QKeySequence::Save);
    connect(saveButton, &QToolButton::clicked, this, &ReportPreviewDialog::savePdfAsked);
    bar->addSpacing(16);

    // The zoom buttons pass -1 for the icon, so addButton leaves them text-only.
    QToolButton *zoomOutButton = addButton(QStringLiteral("zoomOutButton"), QStringLiteral("Уменьшить"), -1);
    zoomOutButton->setShortcut(QKeySequence::ZoomOut);
    connect(zoomOutButton, &QToolButton::clicked, this, &ReportPreviewDialog::zoomOut);
    m_zoomLabel = new QLabel(m_toolBar);
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    // Sized for the widest value, "400 %", plus a little room, so the toolbar doesn't shift as the
    // zoom changes.
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("400 %")) + 8);
    m_zoomLabel->setAlignment(Qt::AlignCenter);
    bar->addWidget(m_zoomLabel);
    QToolButton *zoomInButton = addButton(QStringLiteral("zoomInButton"), QStringLiteral("Увеличить"), -1);
    zoomInButton->setShortcut(QKeySequence::ZoomIn);
    connect(zoomInButton, &QToolButton::clicked, this, &ReportPreviewDialog::zoomIn);
    bar->addSpacing(16);

    connect(addButton(QStringLiteral("firstPageButton"), QStringLiteral("Первая"), QStyle::SP_MediaSkipBackward),
            &QToolButton::clicked, this, [this] { showPage(1); });
    QToolButton *previousButton = addButton(QStringLiteral("previousPageButton"), QStringLiteral("Предыдущая"), QStyle::SP_MediaSeekBackward);
    previousButton->setShortcut(QKeySequence::MoveToPreviousPage);
    connect(previousButton, &QToolButton::clicked, this, [this] { showPage(m_page - 1); });
    m_pageSpin = new QSpinBox(m_toolBar);
    m_pageSpin->setObjectName(QStringLiteral("pageSpin"));
    // Without keyboard tracking the spin box signals only when typing ends, so a partly typed
    // number doesn't jump pages.
    m_pageSpin->setKeyboardTracking(false);
    bar->addWidget(m_pageSpin);
    m_pageCountLabel = new QLabel(m_toolBar);
    m_pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
    bar->addWidget(m_pageCountLabel);
    // refresh sets the spin box under a signal blocker, so this connection reacts only to the
    // operator's changes.
    connect(m_pageSpin, qOverload<int>(&QSpinBox::valueChanged), this, [this](int value) { showPage(value); });
    QToolButton *nextButton = addButton(QStringLiteral("nextPageButton"), QStringLiteral("Следующая"), QStyle::SP_MediaSeekForward);
    nextButton->setShortcut(QKeySequence::MoveToNextPage);
    connect(nextButton, &QToolButton::clicked, this, [this] { showPage(m_page + 1); });
    connect(addButton(QStringLiteral("lastPageButton"), QStringLiteral("Последняя"), QStyle::SP_MediaSkipForward),
            &QToolButton::clicked, this, [this] { showPage(pageCount()); });
    bar->addStretch(1);
    connect(addButton(QStringLiteral("closeButton"), QStringLiteral("Закрыть"), QStyle::SP_DialogCloseButton),
            &QToolButton::clicked, this, &QDialog::reject);

    // Created without a parent; setWidget below makes the scroll area its owner.
    m_pageView = new QLabel;
    m_pageView->setObjectName(QStringLiteral("pageView"));
    m_area = new QScrollArea(this);
    m_area->setObjectName(QStringLiteral("pageArea"));
    m_area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_area->setBackgroundRole(QPalette::Dark);
    m_area->setWidget(m_pageView);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_area, 1);
    // The first refresh fills the labels and button states and paints page 1 before the dialog is
    // shown.
    refresh();
}

ReportPreviewDialog::~ReportPreviewDialog() = default;

QToolButton *ReportPreviewDialog::addButton(const QString &objectName, const QString &text, int icon)
{
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(text);
    // A negative value means no icon; any other is taken as a QStyle standard pixmap, with the
    // text shown beside it.
    if (icon >= 0) {
        button->setIcon(style()->standardIcon(QStyle::StandardPixmap(icon)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    m_toolBar->layout()->addWidget(button);
    return button;
}

void ReportPreviewDialog::showPage(int number)
{
    // Numbers outside 1..pageCount are clamped, and with no pages the range is 1..1; showPage(0)
    // on a five-page report shows page 1.
    m_page = std::clamp(number, 1, std::max(1, pageCount()));
    refresh();
}

void ReportPreviewDialog::setZoom(int percent)
{
    // Out-of-range percents are pulled into 25..400; values between steps are kept as given.
    m_zoom = std::clamp(percent, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
    refresh();
}

void ReportPreviewDialog::zoomIn()
{
    // Takes the first step strictly above the current zoom, so 120 goes to 150; at 400 no step is
    // above and nothing happens.
    for (int step : kZoomSteps)
        if (step > m_zoom) {
            setZoom(step);
            return;
        }
}

void ReportPreviewDialog::zoomOut()
{
    // Walks the steps from the top for the first one below the current zoom, so 120 goes to 100;
    // at 25 nothing happens.
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < m_zoom) {
            setZoom(*it);
            return;
        }
}

// Draws the current page at the zoom, 100 % being the paper's true size at the screen's resolution.
void ReportPreviewDialog::refresh()
{
    // Clamped again because page setup can render the report to fewer pages than before.
    m_page = std::clamp(m_page, 1, std::max(1, pageCount()));
    {
        // Blocked so that setting the range and value doesn't call showPage back through
        // valueChanged.
        const QSignalBlocker blocker(m_pageSpin);
        m_pageSpin->setRange(1, std::max(1, pageCount()));
        m_pageSpin->setValue(m_page);
    }
    m_pageCountLabel->setText(QStringLiteral("из %1").arg(pageCount()));
    m_zoomLabel->setText(QStringLiteral("%1 %").arg(m_zoom));
    // The buttons are found by the object names addButton gave them in the constructor.
    findChild<QToolButton *>(QStringLiteral("zoomInButton"))->setEnabled(m_zoom < kZoomSteps[std::size(kZoomSteps) - 1]);
    findChild<QToolButton *>(QStringLiteral("zoomOutButton"))->setEnabled(m_zoom > kZoomSteps[0]);
    findChild<QToolButton *>(QStringLiteral("firstPageButton"))->setEnabled(m_page > 1);
    findChild<QToolButton *>(QStringLiteral("previousPageButton"))->setEnabled(m_page > 1);
    findChild<QToolButton *>(QStringLiteral("nextPageButton"))->setEnabled(m_page < pageCount());
    findChild<QToolButton *>(QStringLiteral("lastPageButton"))->setEnabled(m_page < pageCount());
    // An empty document shows a blank view; the code below indexes pages[m_page - 1] and needs at
    // least one page.
    if (m_document.pages.isEmpty()) {
        m_pageView->clear();
        return;
    }

    const ReportPage &page = m_document.pages.at(m_page - 1);
    // The zoom scales the screen's logical DPI: at 96 dpi and 150 % the page is drawn at 144 dpi,
    // about 5.67 pixels per millimetre, so a 210 mm width becomes 1191 pixels.
    const double dpi = logicalDpiX() * m_zoom / 100.0;
    const double unitsPerMm = dpi / 25.4;
    QImage image(QSize(int(std::lround(page.size.width() * unitsPerMm)), int(std::lround(page.size.height() * unitsPerMm))),
                 QImage::Format_RGB32);
    // The image records the same density in dots per metre (144 dpi gives 5669), matching the
    // scale it was painted at.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, unitsPerMm, unitsPerMm);
    painter.end();
    m_pageView->setPixmap(QPixmap::fromImage(image));
    m_pageView->resize(image.size());
}

void ReportPreviewDialog::printTo(QPrinter &printer)
{
    // The pages carry their margins themselves: paint from the paper's corner.
    printer.setFullPage(true);
    // Every page is printed unless a range with a positive first page was chosen, where a zero
    // last page means up to the end; a current-page choice prints m_page alone.
    int from = 1;
    int to = pageCount();
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        from = printer.fromPage();
        to = printer.toPage() > 0 ? printer.toPage() : to;
    } else if (printer.printRange() == QPrinter::CurrentPage) {
        from = to = m_page;
    }
    PaintReportPages(printer, m_document, from, to);
}

void ReportPreviewDialog::applyPageLayout(const QPageLayout &layout)
{
    // The copy is rendered before it is stored, so if RenderReport throws, the preview keeps its
    // old template, document and printer layout.
    ReportTemplate report = m_template;
    report.page.size = layout.fullRect(QPageLayout::Millimeter).size();
    report.page.margins = layout.margins(QPageLayout::Millimeter);
    m_document = RenderReport(report, m_datasets);
    m_template = report;
    m_printer->setPageLayout(layout);
    refresh();
}

void ReportPreviewDialog::saveAsPdf(const QString &path)
{
    WriteReportPdf(path, m_document);
}

void ReportPreviewDialog::print()
{
    // "Печать в файл" offers the same name and, when Qt allows it (a folder under the home
    // folder), the same folder as "Сохранить в PDF": Qt takes the folder from the current one.
    const QString oldCurrent = QDir::currentPath();
    const QFileInfo suggested(suggestedPdfPath());
    m_printer->setDocName(suggested.fileName());
    QDir::setCurrent(suggested.absolutePath());
    QPrintDialog dialog(m_printer.get(), this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, true);
    // The dialog offers page numbers only within the document.
    dialog.setMinMax(1, pageCount());
    const int answer = dialog.exec();
    // Restored as soon as the dialog closes, whether it was accepted or not.
    QDir::setCurrent(oldCurrent);
    if (answer != QDialog::Accepted)
        return;
    try {
        printTo(*m_printer);
    } catch (const AppError &error) {
        QMessageBox::critical(this, dialogTitle(), error.message());
    }
}

void ReportPreviewDialog::pageSetup()
{
    QPageSetupDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    try {
        // The page setup dialog edits m_printer in place, and its new layout drives the new
        // rendering; a cancelled dialog changes nothing.
        applyPageLayout(m_printer->pageLayout());
    } catch (const AppError &error) {
        QMessageBox::critical(this, dialogTitle(), error.message());
    }
}

QString ReportPreviewDialog::suggestedPdfPath() const
{
    // A path set by the caller wins; otherwise a default report name is suggested, built without a
    // source file or date.
    if (!m_suggestedPdfPath.isEmpty())
        return m_suggestedPdfPath;
    return Dialogs::suggestedOutputPath(QString(), QStringLiteral("Отчет по ошибкам"), QDate(), false,
                                        QStringLiteral("pdf"));
}

void ReportPreviewDialog::savePdfAsked()
{
    const QString path =
        Dialogs::saveFileNameWritable(this, QStringLiteral("Документ PDF (*.pdf)"), suggestedPdfPath());
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    try {
        saveAsPdf(path);
    } catch (const AppError &error) {
        QMessageBox::critical(this, dialogTitle(), error.message());
    }
}

void showErrorReportPreview(QWidget *parent, const QString &templatePath, const ReportRecords *schemeErrors,
                            const ReportRecords *rowErrors)
{
    ReportTemplate report;
    try {
        report = LoadErrorReportTemplate(templatePath);
    } catch (const AppError &) {
        // A missing or damaged template leaves the button without any visible effect.
        return;
    }
    // The datasets hold the caller's record pointers; exec returns only when the dialog has
    // closed, so they are used only during this call.
    ReportPreviewDialog dialog(report, {{kSchemeErrorsDataset, schemeErrors}, {kRowErrorsDataset, rowErrors}}, parent);
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
}

void showErrorReportPreview(QWidget *parent, const ReportRecords *schemeErrors, const ReportRecords *rowErrors)
{
    showErrorReportPreview(parent, ErrorReportTemplatePath(), schemeErrors, rowErrors);
}

void showErrorReportPreview(QWidget *parent, const ImportResult &result, const RunSettings &settings)
{
    // Unlike the overloads above, a failure to load the template isn't caught here and reaches the
    // caller.
    const ReportTemplate report = LoadErrorReportTemplate();
    // The datasets point into the records: they stay until the preview has gone.
    const RunReportRecords records(result, settings);
    ReportPreviewDialog dialog(report, records.datasets(), parent);
    // The suggested PDF name is built from the run's source file, its start date and whether it
    // was a dry run.
    dialog.setSuggestedPdfPath(Dialogs::suggestedOutputPath(settings.file, QStringLiteral("отчет по ошибкам"),
                                                            result.startedAt.date(), result.dryRun,
                                                            QStringLiteral("pdf")));
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    dialog.exec();
}
