/*
 * Sends every message box, file dialog and text prompt through one switch. In test mode a call
 * records what would have been shown and answers from queues filled beforehand; otherwise it opens
 * the real modal Qt dialog. All test data lives in one function-local static TestState, which
 * setTestMode resets as a whole and the take functions drain. saveFileNameWritable builds on
 * saveFileName: it probes the chosen folder with a real temporary file and reopens the dialog
 * until the folder can be written or the user cancels.
 */
#include "Dialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QWidget>
#include <QInputDialog>
#include <QQueue>

namespace Dialogs {
namespace {
struct TestState
{
    bool on = false;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QString> fileNames;
    QQueue<QString> texts;
    QList<Shown> shown;
    QStringList filters;
    QStringList folders;
};

TestState &state()
{
    // Created on first use and shared by every function in this file.
    static TestState s;
    return s;
}
} // namespace

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    TestState &s = state();
    if (s.on) {
        s.shown.append({icon, title, text, buttons, defaultButton});
        if (!s.answers.isEmpty())
            return s.answers.dequeue();
        // With no queued answer, the default button is the answer, or Ok when there is none;
        // askYesNo therefore gets Yes.
        return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec() returns the value of the standard button that was pressed.
    return QMessageBox::StandardButton(box.exec());
}

QString titleFor(QWidget *parent)
{
    const QString title = parent ? parent->window()->windowTitle() : QString();
    // Falls back to the application name when there is no parent or its window has no title.
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void showError(QWidget *parent, const QString &text)
{
    message(parent, QMessageBox::Critical, titleFor(parent), text, QMessageBox::Ok, QMessageBox::Ok);
}

void showMessage(QWidget *parent, const QString &text)
{
    message(parent, QMessageBox::NoIcon, titleFor(parent), text, QMessageBox::Ok, QMessageBox::Ok);
}

bool askYesNo(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon)
{
    return message(parent, icon, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

QString openFileName(QWidget *parent, const QString &filter, const QString &folder)
{
    TestState &s = state();
    if (s.on) {
        s.filters.append(filter);
        s.folders.append(folder);
        // An empty queue answers as if the dialog were cancelled.
        return s.fileNames.isEmpty() ? QString() : s.fileNames.dequeue();
    }
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString saveFileName(QWidget *parent, const QString &filter, const QString &suggestedPath)
{
    TestState &s = state();
    if (s.on) {
        s.filters.append(filter);
        // The suggested path goes into the same list as the open dialog's folders, so takeFolders
        // returns both in call order.
        s.folders.append(suggestedPath);
        return s.fileNames.isEmpty() ? QString() : s.fileNames.dequeue();
    }
    return QFileDialog::getSaveFileName(parent, QString(), suggestedPath, filter);
}

namespace {
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Uses the home folder when the platform reports no documents location.
    return documents.isEmpty() ? QDir::homePath() : documents;
}

// Why no file can be made in the folder; empty when one can.
QString whyNotWritable(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("папка не найдена");
    // A file really made there: permissions alone miss read-only mounts and network shares.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".personnel-import-XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    return QString();
}
} // namespace

QString saveFileNameWritable(QWidget *parent, const QString &filter, const QString &suggestedPath)
{
    QString suggested = suggestedPath;
    // Each pass asks again. In test mode the loop ends once the file-name queue is empty, because
    // the dialog then answers as cancelled.
    for (;;) {
        const QString path = saveFileName(parent, filter, suggested);
        if (path.isEmpty())
            return QString();
        const QString folder = QFileInfo(path).absolutePath();
        const QString reason = whyNotWritable(folder);
        if (reason.isEmpty())
            return path;
        message(parent, QMessageBox::Warning, titleFor(parent),
                QStringLiteral("В папку «%1» записать файл нельзя: %2.\nВыберите другое место; предложена папка "
                               "документов.")
                    .arg(QDir::toNativeSeparators(folder), reason),
                QMessageBox::Ok, QMessageBox::Ok);
        // Only the file name carries over to the retry; the folder becomes the documents folder.
        suggested = QDir(documentsFolder()).filePath(QFileInfo(path).fileName());
    }
}

QString suggestedOutputPath(const QString &sheetPath, const QString &what, const QDate &date, bool dryRun,
                            const QString &suffix)
{
    const QFileInfo sheet(sheetPath);
    // Example: sheet "/data/staff.v2.xlsx", what "log", an invalid date, a dry run and suffix
    // "csv" give "staff.v2 — log (проверка).csv" in /data, provided /data exists.
    QString name = sheetPath.isEmpty() ? what : QStringLiteral("%1 — %2").arg(sheet.completeBaseName(), what);
    if (date.isValid())
        name += QLatin1Char(' ') + date.toString(QStringLiteral("yyyy-MM-dd"));
    if (dryRun)
        name += QStringLiteral(" (проверка)");
    name += QLatin1Char('.') + suffix;
    // A sheet whose folder does not exist also falls back to the documents folder.
    const QString folder = sheetPath.isEmpty() || !sheet.absoluteDir().exists() ? documentsFolder()
                                                                                 : sheet.absolutePath();
    return QDir(folder).filePath(name);
}

QString askText(QWidget *parent, const QString &title, const QString &label, const QString &initial)
{
    TestState &s = state();
    if (s.on) {
        // Recorded like a question box with OK and Cancel, so takeShown lists prompts among the
        // messages.
        s.shown.append({QMessageBox::Question, title, label, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok});
        return s.texts.isEmpty() ? QString() : s.texts.dequeue();
    }
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // A cancelled dialog returns a null string, not the text that was typed.
    return ok ? text : QString();
}

void setTestMode(bool on)
{
    TestState &s = state();
    // Assigning a fresh TestState clears all queues and records, whether test mode is being
    // switched on or off.
    s = TestState();
    s.on = on;
}

bool testMode()
{
    return state().on;
}

void setNextAnswer(QMessageBox::StandardButton answer)
{
    state().answers.enqueue(answer);
}

void setNextFileName(const QString &path)
{
    state().fileNames.enqueue(path);
}

void setNextText(const QString &text)
{
    state().texts.enqueue(text);
}

QList<Shown> takeShown()
{
    // std::exchange hands back the list and leaves an empty one in its place.
    return std::exchange(state().shown, {});
}

QStringList takeFilters()
{
    return std::exchange(state().filters, {});
}

QStringList takeFolders()
{
    return std::exchange(state().folders, {});
}

} // namespace Dialogs
