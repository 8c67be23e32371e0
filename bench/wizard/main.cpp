// The wizard's resident memory at each step of a real run, driven offscreen as the operator
// drives it: both paths typed in, "Далее", a template mapping every column of the benchmark's
// sheet as the command line maps it (n=n, data from row 2), "Далее" (the read), optionally
// "Проверить" (a dry run), then "Готово". After each step it prints the resident size now
// (VmRSS) and the peak so far (VmHWM) from /proc/self/status; nothing is asserted.
//
// Usage: bench_wizard SHEET.xlsx DATABASE.fdb [--dry-run]
// Make both with `bench_import --setup PEOPLE FOLDER` (a fresh copy of the empty database for
// each run). The connection is the programs' own (settings file, PERSONNEL_IMPORT_DB_* variables).
#include "app/Dialogs.h"
#include "app/ImportWizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>

namespace {

long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

QElapsedTimer sinceStart;

void report(const char *step)
{
    std::printf("%-34s rss %7.1f MB  peak %7.1f MB  at %6.1f s\n", step, statusKb("VmRSS:") / 1024.0,
                statusKb("VmHWM:") / 1024.0, sinceStart.elapsed() / 1000.0);
    std::fflush(stdout);
}

template <class T>
T *child(ImportWizard &wizard, const char *name)
{
    T *w = wizard.findChild<T *>(QLatin1String(name));
    if (!w) {
        std::fprintf(stderr, "no control named %s\n", name);
        std::exit(2);
    }
    return w;
}

void click(ImportWizard &wizard, const char *button)
{
    QAbstractButton *b = child<QAbstractButton>(wizard, button);
    if (!b->isEnabled()) {
        std::fprintf(stderr, "%s is disabled\n", button);
        std::exit(2);
    }
    QTest::mouseClick(b, Qt::LeftButton);
}

void clickAndWait(ImportWizard &wizard, const char *button)
{
    QSignalSpy finished(&wizard, &ImportWizard::workFinished);
    click(wizard, button);
    if (!finished.wait(30 * 60 * 1000)) {
        std::fprintf(stderr, "%s: the work did not finish\n", button);
        std::exit(2);
    }
}

// Anything the wizard said in a message box means the step did not go as the operator's would.
void requireNothingShown(const char *step)
{
    const QList<Dialogs::Shown> shown = Dialogs::takeShown();
    if (!shown.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", step, qPrintable(shown.first().text));
        std::exit(2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_wizard SHEET.xlsx DATABASE.fdb [--dry-run]\n");
        return 2;
    }
    const bool dryRunFirst = args.contains(QStringLiteral("--dry-run"));
    sinceStart.start();

    QTemporaryDir dir;
    const QString templates = dir.filePath(QStringLiteral("sample.ini"));
    {
        QFile f(templates);
        if (!f.open(QIODevice::WriteOnly))
            return 2;
        QByteArray text = "[\xd0\xa8\xd0\x90\xd0\x91\xd0\x9b\xd0\x9e\xd0\x9d\xd0\xab]\r\n1=bench\r\n[bench]\r\n"; // [ШАБЛОНЫ]
        for (int column = 1; column <= 16; ++column)
            text += QByteArray::number(column) + '=' + QByteArray::number(column) + "\r\n";
        f.write(text);
    }
    Dialogs::setTestMode(true);
    report("started");

    ImportWizard wizard(templates);
    wizard.show();
    if (!QTest::qWaitForWindowExposed(&wizard))
        return 2;
    report("step 1 shown");

    child<QLineEdit>(wizard, "databasePathEdit")->setText(args.at(2));
    child<QLineEdit>(wizard, "spreadsheetPathEdit")->setText(args.at(1));
    click(wizard, "nextButton");
    requireNothingShown("step 1");
    report("step 2: the sheet opened");

    auto *list = child<QComboBox>(wizard, "templateCombo");
    const int index = list->findText(QStringLiteral("bench"));
    if (index < 0)
        return 2;
    list->setCurrentIndex(index);
    emit list->activated(index);
    child<QSpinBox>(wizard, "startRowSpin")->setValue(2);
    clickAndWait(wizard, "nextButton");
    requireNothingShown("step 2");
    report("step 3: the sheet read");

    if (dryRunFirst) {
        clickAndWait(wizard, "checkButton");
        requireNothingShown("dry run");
        report("after the dry run");
    }
    clickAndWait(wizard, "doneButton");
    requireNothingShown("run");
    const QString page = child<QStackedWidget>(wizard, "pages")->currentWidget()->objectName();
    report("step 4: after the run");
    if (page != QLatin1String("resultPage")) {
        std::fprintf(stderr, "the run ended on %s\n", qPrintable(page));
        return 1;
    }
    std::printf("people in the database: %s\n",
                qPrintable(child<QWidget>(wizard, "databasePeopleCount")->property("text").toString()));
    return 0;
}
