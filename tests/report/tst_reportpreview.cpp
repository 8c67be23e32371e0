/*
 * Checks the report preview dialog from the outside: helpers build scheme-error records for a
 * given number of people, then read back the dialog's sizes, colours and PDF page counts. Tests
 * that go through showErrorReportPreview run it inside whileModal, whose timer finds the modal
 * dialog while the call is still blocked, hands it to an inspector and rejects it, so every value
 * must be captured inside the inspector. The other tests build ReportPreviewDialog directly from
 * the loaded template and a dataset list. They then click its named tool buttons, set the page
 * spin box, print or save to PDF, or lay the pages out again.
 */
#include "RunFixture.h"
#include "app/ReportPreview.h"

#include "report/ErrorReport.h"
#include "report/RunRecords.h"
#include "report/RunSummary.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The scheme errors of a run of that many new people, one scheme not found each.
TypedRecords<RowOutcome> schemeErrors(int people)
{
    // Each person gets sheet row i + 2, key 012-(10000 + i) and person code i + 1, so no two rows
    // share a key or a code. For 3 people the rows are 2, 3 and 4, with keys 012-10000 to
    // 012-10002.
    ImportResult result;
    for (int i = 0; i < people; ++i)
        result.rows.push_back(MakeOutcome(i + 2, QStringLiteral("Иванов Иван %1").arg(i), QString(),
                                          QStringLiteral("012-%1").arg(10000 + i), RowOutcome::Person::New,
                                          RowOutcome::MatchedBy::None, i + 1, RowOutcome::Card::New,
                                          {QStringLiteral("Склад")}));
    // Totals are counted from the rows before the records are taken, so the records see a result
    // whose totals agree with its rows.
    result.totals = countOutcomes(result.rows);
    return schemeErrorRecords(result);
}

// Runs `inspect` on the modal preview once it is up, then closes it. Returns whether one came up.
bool whileModal(const std::function<void()> &call, const std::function<void(ReportPreviewDialog *)> &inspect)
{
    bool seen = false;
    // The timer fires inside the modal event loop that call() enters, so the inspector runs while
    // the dialog is still up; reject() then ends that loop and lets call() return.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<ReportPreviewDialog *>(QApplication::activeModalWidget());
        // Ticks that find no modal dialog, before it opens or after it closes, do nothing.
        if (!dialog)
            return;
        seen = true;
        inspect(dialog);
        dialog->reject();
    });
    poll.start();
    call();
    QTest::qWait(30); // let a wrongly non-modal preview show up before deciding
    poll.stop();
    // Stays false when no preview came up at all, which the broken-template test relies on.
    return seen;
}

// Counts page objects in a written PDF, or gives -1 when the file cannot be read or does not start
// with the PDF header.
int pdfPages(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF-"))
        return -1;
    // Latin-1 maps each byte to one character; the lookahead skips the /Pages tree node, so only
    // page dictionaries are counted.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

int pagePixels(const ReportPreviewDialog &dialog, double mm)
{
    // Millimetres become inches, times the dialog's logical DPI, times the zoom as a fraction. At
    // 96 DPI and 100 %, 210 mm gives 210 / 25.4 × 96 ≈ 793.7, rounded to 794, and 297 mm gives
    // about 1122.5, rounded to 1123.
    return int(std::lround(mm / 25.4 * dialog.logicalDpiX() * dialog.zoomPercent() / 100.0));
}

bool hasColour(const QImage &image, QRgb colour)
{
    // Alpha is masked off, so only red, green and blue must match exactly; a blended edge pixel of
    // a nearby shade does not count, and the scan stops at the first hit.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                return true;
    return false;
}

QVector<ReportDataset> datasets(const ReportRecords *schemes)
{
    // The scheme-errors dataset gets the given records; the row-errors dataset is listed with a
    // null pointer.
    return {{kSchemeErrorsDataset, schemes}, {kRowErrorsDataset, nullptr}};
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table of rows for the
// slot of the same name, which then runs once per row.
class TestReportPreview : public QObject
{
    Q_OBJECT

private slots:
    void opensModalMaximisedAtFullSize();
    void everyCallBuildsAnew();
    void runReportStartsWithTheSummary();
    void brokenTemplateShowsNothing_data();
    void brokenTemplateShowsNothing();
    void navigationAndZoom_data();
    void navigationAndZoom();
    void pageViewPaintsTheCurrentPage();
    void printsTheChosenRange_data();
    void printsTheChosenRange();
    void pageSetupLaysOutAgain();
    void savesPdf();
};

void TestReportPreview::opensModalMaximisedAtFullSize()
{
    const auto records = schemeErrors(3);
    bool modal = false;
    bool maximised = false;
    QString zoom;
    QSize shown;
    QSize paper;
    // Everything is read inside the inspector because the dialog exists only while the call is
    // blocked.
    const bool seen = whileModal([&] { showErrorReportPreview(nullptr, &records, nullptr); },
                                 [&](ReportPreviewDialog *dialog) {
                                     modal = dialog->isModal();
                                     maximised = dialog->windowState() & Qt::WindowMaximized;
                                     zoom = dialog->findChild<QLabel *>(QStringLiteral("zoomLabel"))->text();
                                     shown = dialog->findChild<QLabel *>(QStringLiteral("pageView"))->pixmap().size();
                                     // This is A4 paper at the dialog's own DPI and zoom; at 100 %
                                     // the pixmap must be exactly that size, so nothing is scaled
                                     // to fit the window.
                                     paper = QSize(pagePixels(*dialog, 210), pagePixels(*dialog, 297));
                                 });
    QVERIFY(seen);
    QVERIFY(modal);
    QVERIFY(maximised);
    QCOMPARE(zoom, QStringLiteral("100 %"));
    QCOMPARE(shown, paper);
}

void TestReportPreview::everyCallBuildsAnew()
{
    const auto one = schemeErrors(1);
    // One person fits on one page and 120 people fill three; the second call must lay out its own
    // records rather than show the first call's pages.
    const auto many = schemeErrors(120);
    int pages = 0;
    const auto count = [&](ReportPreviewDialog *dialog) { pages = dialog->pageCount(); };
    QVERIFY(whileModal([&] { showErrorReportPreview(nullptr, &one, nullptr); }, count));
    QCOMPARE(pages, 1);
    QVERIFY(whileModal([&] { showErrorReportPreview(nullptr, &many, nullptr); }, count));
    QCOMPARE(pages, 3);
    // The preview of a call is gone when the call returns.
    QTest::qWait(0);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<ReportPreviewDialog *>(widget));
}

void TestReportPreview::runReportStartsWithTheSummary()
{
    const ImportResult result = EveryOutcome(true);
    RunSettings settings;
    settings.file = QStringLiteral("/srv/кадры.xlsx");
    settings.dryRun = true;
    // The expected document is built from the same template, result and settings, so the page
    // count is checked against a separate layout of the same data.
    const ReportDocument expected = BuildErrorReport(LoadErrorReportTemplate(), result, settings);
    QStringList firstPage;
    int pages = 0;
    bool maximised = false;
    // This overload takes the whole run result and settings rather than ready-made records.
    QVERIFY(whileModal([&] { showErrorReportPreview(nullptr, result, settings); },
                       [&](ReportPreviewDialog *dialog) {
                           maximised = dialog->windowState() & Qt::WindowMaximized;
                           pages = dialog->pageCount();
                           // value(0) yields an empty page if the document has none, so the loop
                           // then collects nothing and the text checks below fail.
                           for (const ReportBox &box : dialog->document().pages.value(0).boxes)
                               firstPage << box.text;
                       }));
    QVERIFY(maximised);
    // The summary page, then the error sections from a fresh page.
    QVERIFY(pages >= 2);
    QCOMPARE(pages, int(expected.pages.size()));
    const QString text = firstPage.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(dryRunMark()), qPrintable(text));
    QVERIFY2(text.contains(settings.file), qPrintable(text));
    // The scheme-error heading must not appear on the first page, since the error sections start
    // on a fresh page after the summary.
    QVERIFY2(!text.contains(QStringLiteral("Схема не добавлена")), qPrintable(text));
}

void TestReportPreview::brokenTemplateShowsNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    // A truncated XML start tag, so the file exists but cannot be parsed.
    QTest::newRow("damaged") << QByteArray("<report><page width=\"210\"");
}

void TestReportPreview::brokenTemplateShowsNothing()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    // The template path is passed explicitly, so the call reads this file instead of the usual
    // template.
    const QString path = dir.filePath(QStringLiteral("ErrorReport.xml"));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const auto records = schemeErrors(1);
    const bool seen = whileModal([&] { showErrorReportPreview(nullptr, path, &records, nullptr); },
                                 [](ReportPreviewDialog *) {});
    // No modal preview may appear, and no top-level widget may be left visible afterwards.
    QVERIFY(!seen);
    for (QWidget *widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());
}

void TestReportPreview::navigationAndZoom_data()
{
    // Each row clicks the named tool buttons in order and states the page and zoom percentage that
    // must result; 120 people give three pages in every row.
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("zoom");
    QTest::newRow("opens on the first page") << QStringList() << 1 << 100;
    QTest::newRow("next") << QStringList{QStringLiteral("nextPageButton")} << 2 << 100;
    // Next on the last page keeps it at 3, and previous on the first page keeps it at 1.
    QTest::newRow("next stops at the last")
        << QStringList{QStringLiteral("lastPageButton"), QStringLiteral("nextPageButton")} << 3 << 100;
    QTest::newRow("previous from the last")
        << QStringList{QStringLiteral("lastPageButton"), QStringLiteral("previousPageButton")} << 2 << 100;
    QTest::newRow("back to the first")
        << QStringList{QStringLiteral("lastPageButton"), QStringLiteral("firstPageButton"),
                       QStringLiteral("previousPageButton")}
        << 1 << 100;
    // Two zoom-in clicks reach 200 % and one zoom-out reaches 75 %; six zoom-outs must stop at 25
    // %.
    QTest::newRow("zoom in twice") << QStringList{QStringLiteral("zoomInButton"), QStringLiteral("zoomInButton")} << 1 << 200;
    QTest::newRow("zoom out") << QStringList{QStringLiteral("zoomOutButton")} << 1 << 75;
    QTest::newRow("zoom out stops at 25")
        << QStringList(6, QStringLiteral("zoomOutButton")) << 1 << 25;
}

void TestReportPreview::navigationAndZoom()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, page);
    QFETCH(int, zoom);
    const auto records = schemeErrors(120);
    // The dialog is built directly and shown without exec(), so the test keeps control and can
    // click its buttons.
    ReportPreviewDialog dialog(LoadErrorReportTemplate(), datasets(&records));
    dialog.show();
    QCOMPARE(dialog.pageCount(), 3);
    for (const QString &name : clicks) {
        auto *button = dialog.findChild<QToolButton *>(name);
        // A missing button fails the row and names it.
        QVERIFY2(button, qPrintable(name));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QCOMPARE(dialog.currentPage(), page);
    // The spin box must follow the current page whichever button moved it.
    QCOMPARE(dialog.findChild<QSpinBox *>(QStringLiteral("pageSpin"))->value(), page);
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("pageCountLabel"))->text(), QStringLiteral("из 3"));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("zoomLabel"))->text(), QStringLiteral("%1 %").arg(zoom));
    const QSize shown = dialog.findChild<QLabel *>(QStringLiteral("pageView"))->pixmap().size();
    // The page pixmap must scale with the zoom: at 200 % and 96 DPI the width is 210 / 25.4 × 96 ×
    // 2 ≈ 1587 pixels.
    QCOMPARE(shown, QSize(pagePixels(dialog, 210), pagePixels(dialog, 297)));
}

void TestReportPreview::pageViewPaintsTheCurrentPage()
{
    const auto records = schemeErrors(120);
    ReportPreviewDialog dialog(LoadErrorReportTemplate(), datasets(&records));
    dialog.show();
    auto *spin = dialog.findChild<QSpinBox *>(QStringLiteral("pageSpin"));
    auto *view = dialog.findChild<QLabel *>(QStringLiteral("pageView"));
    // These colours are exact; hasColour ignores alpha but needs the RGB values to match pixel for
    // pixel.
    const QRgb green = qRgb(0, 128, 0);
    const QRgb red = qRgb(255, 0, 0);
    for (int page = 1; page <= 3; ++page) {
        // Setting the spin box alone must switch the page and repaint the view.
        spin->setValue(page);
        QCOMPARE(dialog.currentPage(), page);
        const QImage image = view->pixmap().toImage();
        // The green title stands on the first page only; every page has red state texts.
        QCOMPARE(hasColour(image, green), page == 1);
        QVERIFY(hasColour(image, red));
    }
}

void TestReportPreview::printsTheChosenRange_data()
{
    QTest::addColumn<int>("range"); // QPrinter::PrintRange
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("pages");
    // From and to are 0 where the range does not use them. All pages gives 3, pages 2 to 3 give 2,
    // and the current page gives 1.
    QTest::newRow("all") << int(QPrinter::AllPages) << 0 << 0 << 3;
    QTest::newRow("two to three") << int(QPrinter::PageRange) << 2 << 3 << 2;
    QTest::newRow("current page") << int(QPrinter::CurrentPage) << 0 << 0 << 1;
}

void TestReportPreview::printsTheChosenRange()
{
    QFETCH(int, range);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, pages);
    const auto records = schemeErrors(120);
    ReportPreviewDialog dialog(LoadErrorReportTemplate(), datasets(&records));
    // Page 2 is made current for the current-page row; the dialog is never shown.
    dialog.showPage(2);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    // The printer writes a PDF into the temporary folder, so pdfPages can count the printed range.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("printed.pdf")));
    printer.setPrintRange(QPrinter::PrintRange(range));
    printer.setFromTo(from, to);
    dialog.printTo(printer);
    QCOMPARE(pdfPages(printer.outputFileName()), pages);
}

void TestReportPreview::pageSetupLaysOutAgain()
{
    const auto records = schemeErrors(120);
    ReportPreviewDialog dialog(LoadErrorReportTemplate(), datasets(&records));
    dialog.showPage(3);
    // Landscape A4 with 10 mm margins leaves less height per page, so the 120 records need more
    // than three pages.
    dialog.applyPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10),
                                       QPageLayout::Millimeter));
    QVERIFY(dialog.pageCount() > 3);
    // The current page number stays 3 after the new layout.
    QCOMPARE(dialog.currentPage(), 3);
    for (const ReportPage &page : dialog.document().pages) {
        QCOMPARE(page.size, QSizeF(297, 210));
        for (const ReportBox &box : page.boxes)
            QVERIFY(box.rect.bottom() <= 200 + 1e-9);
    }
    // The page-count label must show the new count.
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("pageCountLabel"))->text(),
             QStringLiteral("из %1").arg(dialog.pageCount()));
}

void TestReportPreview::savesPdf()
{
    const auto records = schemeErrors(120);
    ReportPreviewDialog dialog(LoadErrorReportTemplate(), datasets(&records));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.pdf"));
    // Saving needs no shown dialog; the file must hold the same three pages as the preview.
    dialog.saveAsPdf(path);
    QCOMPARE(pdfPages(path), 3);
}

// Creates a QApplication, which the dialogs and pixmaps need.
QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
