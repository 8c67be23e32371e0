// Walks the wizard through its four steps on a given database and workbook, as an operator
// would, and saves a picture of every step (and of the data preview and the error report)
// for the operator's guide. Run by docs/make-screenshots; not a test.
//
//   wizard_screenshots OUT_DIR DATABASE WORKBOOK TEMPLATES
//
// A template is saved into TEMPLATES: give it a file that may change.
//
// Message boxes and file dialogs are answered through the dialog seam, so nothing waits for a
// person; the pictures are grabbed from the widgets, with or without a display.

#include "app/DataGrid.h"
#include "app/Dialogs.h"
#include "app/ImportWizard.h"
#include "app/ReportPreview.h"
#include "app/StagingPreview.h"
#include "app/StagedSheetModel.h"
#include "db/Database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <functional>

namespace {

QString g_out;

void fail(const QString &what)
{
    std::fprintf(stderr, "wizard_screenshots: %s\n", qPrintable(what));
    std::exit(1);
}

template <class T>
T *control(QWidget &window, const char *name)
{
    T *w = window.findChild<T *>(QLatin1String(name));
    if (!w)
        fail(QStringLiteral("no control named %1").arg(QLatin1String(name)));
    return w;
}

void save(QWidget *widget, const QString &name)
{
    QTest::qWait(200); // let layouts and pending paints settle
    const QString path = QDir(g_out).filePath(name);
    if (!widget->grab().save(path))
        fail(QStringLiteral("cannot write %1").arg(path));
    std::printf("%s\n", qPrintable(path));
}

void click(QWidget &window, const char *button)
{
    QTest::mouseClick(control<QAbstractButton>(window, button), Qt::LeftButton);
}

void clickAndWait(ImportWizard &wizard, const char *button)
{
    QSignalSpy finished(&wizard, &ImportWizard::workFinished);
    click(wizard, button);
    if (!finished.wait(600000))
        fail(QStringLiteral("the work started by %1 did not end").arg(QLatin1String(button)));
}

// Questions answered in advance are fine; anything else the wizard said is a failure.
void failOnMessages()
{
    for (const Dialogs::Shown &shown : Dialogs::takeShown()) {
        if (shown.icon != QMessageBox::Question)
            fail(QStringLiteral("the wizard said: %1").arg(shown.text));
    }
}

// Grabs the modal window the call opens, then closes it.
void grabModal(const std::function<void()> &open, const QString &name, const QSize &size = QSize())
{
    bool grabbed = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || grabbed)
            return;
        grabbed = true;
        if (size.isValid()) {
            modal->setWindowState(Qt::WindowNoState);
            modal->resize(size);
        }
        save(modal, name);
        modal->close();
    });
    poll.start();
    open();
    if (!grabbed)
        fail(QStringLiteral("no window came up for %1").arg(name));
}

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication app(argc, argv);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        fail(QStringLiteral("usage: wizard_screenshots OUT_DIR DATABASE WORKBOOK TEMPLATES"));
    g_out = args[1];
    QDir().mkpath(g_out);
    // Remembered settings of whoever runs this stay out of the pictures, and theirs unchanged.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + QStringLiteral("/personnel-import/wizard.ini"));
    Dialogs::setTestMode(true);

    // The pictures show a template being saved into the templates file: pass a copy.
    const QString templates = args[4];

    ImportWizard wizard(templates);
    StagingPreview preview(wizard.stagingModel());
    wizard.setPreviewWindow(&preview);
    // The window's own first size on this screen, unless a size is asked for.
    if (qEnvironmentVariableIsSet("PI_SHOT_SIZE"))
        wizard.resize(QSize(qEnvironmentVariable("PI_SHOT_SIZE").section(QLatin1Char('x'), 0, 0).toInt(),
                            qEnvironmentVariable("PI_SHOT_SIZE").section(QLatin1Char('x'), 1, 1).toInt()));
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard))
        fail(QStringLiteral("the window was not shown"));

    control<QLineEdit>(wizard, "databasePathEdit")->setText(args[2]);
    control<QLineEdit>(wizard, "spreadsheetPathEdit")->setText(args[3]);
    save(&wizard, QStringLiteral("step1-sources.png"));

    click(wizard, "nextButton");
    failOnMessages();
    // The mapping proposed from the header, as the operator first sees it.
    save(&wizard, QStringLiteral("step2-mapping.png"));

    // A column's attribute chosen from the sheet's header: the drop-down open over it.
    auto *sheet = control<QTableView>(wizard, "sheetView");
    auto *header = sheet->horizontalHeader();
    const int shownColumn = qMin(2, sheet->model()->columnCount() - 1);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(shownColumn) + 20, header->height() / 2));
    if (auto *chooser = wizard.findChild<QComboBox *>(QStringLiteral("columnAttributeChooser"))) {
        QTest::qWait(200);
        QWidget *popup = chooser->view()->window();
        QPixmap page = wizard.grab();
        QPainter painter(&page);
        painter.drawPixmap(wizard.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        painter.end();
        page.save(QDir(g_out).filePath(QStringLiteral("step2-column-header.png")));
        std::printf("%s\n", qPrintable(QDir(g_out).filePath(QStringLiteral("step2-column-header.png"))));
        chooser->hidePopup();
    }

    Dialogs::setNextText(QStringLiteral("Кадры (из заголовка)"));
    click(wizard, "saveTemplateButton");
    failOnMessages();
    save(&wizard, QStringLiteral("step2-template-saved.png"));

    clickAndWait(wizard, "nextButton");
    failOnMessages();
    save(&wizard, QStringLiteral("step3-summary.png"));
    grabModal([&] { click(wizard, "previewButton"); }, QStringLiteral("step3-preview.png"));

    // The dry run first, as an operator checks before writing; then back and the real run.
    clickAndWait(wizard, "checkButton");
    failOnMessages();
    save(&wizard, QStringLiteral("step4-dry-run.png"));
    click(wizard, "backButton");

    clickAndWait(wizard, "doneButton");
    failOnMessages();
    save(&wizard, QStringLiteral("step4-result.png"));
    if (control<QAbstractButton>(wizard, "errorReportButton")->isEnabled())
        grabModal([&] { click(wizard, "errorReportButton"); }, QStringLiteral("step4-report.png"), QSize(1000, 760));
    wizard.close();

    // A month later: three people moved to another department in the database, two people
    // there whom the sheet no longer names. The same sheet, with updates, as a dry run.
    {
        Database db;
        db.connect(args[2]);
        db.execute(QStringLiteral("update FB_USR set PODR = (select ID from FB_POD where NAME = 'Склад') where ID in "
                                  "(select first 3 ID from FB_USR where PODR = (select ID from FB_POD where NAME = "
                                  "'Бухгалтерия') order by ID)"));
        const QStringList gone[] = {{"Зайцев", "Артём", "Павлович", "200-00001"},
                                    {"Фролова", "Нина", "Петровна", "200-00002"}};
        qint64 id = 9000001;
        for (const QStringList &person : gone) {
            db.execute(QStringLiteral("insert into FB_USR (ID, LNAME, FNAME, SNAME, PODR) "
                                      "values (?, ?, ?, ?, (select ID from FB_POD where NAME = 'Склад'))"),
                       {id, person[0], person[1], person[2]});
            db.execute(QStringLiteral("insert into FB_KEY (UID, GUID, ID, FBLOCK, TIP, FLAG1, FLAG2, EXPT, FLAG3, FLAG4) "
                                      "values (?, ?, ?, 0, 1, 255, 0, 1, 0, 1)"),
                       {person[3], id, qint64(200) * 65536 + (id - 9000000)});
            ++id;
        }
        db.commit();
        db.disconnect();
    }
    ImportWizard monthEnd(templates);
    monthEnd.setPreviewWindow(&preview);
    monthEnd.resize(wizard.size());
    monthEnd.show();
    if (!QTest::qWaitForWindowExposed(&monthEnd))
        fail(QStringLiteral("the window was not shown"));
    control<QLineEdit>(monthEnd, "databasePathEdit")->setText(args[2]);
    control<QLineEdit>(monthEnd, "spreadsheetPathEdit")->setText(args[3]);
    click(monthEnd, "nextButton");
    failOnMessages();
    clickAndWait(monthEnd, "nextButton");
    failOnMessages();
    control<QAbstractButton>(monthEnd, "updateCheck")->setChecked(true);
    clickAndWait(monthEnd, "checkButton");
    failOnMessages();
    save(&monthEnd, QStringLiteral("step4-month-end.png"));
    return 0;
}
