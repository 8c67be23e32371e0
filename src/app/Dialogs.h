#pragma once

#include <QDate>
#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box and file dialog of the wizard goes through here, so that tests can answer
// them in advance instead of blocking on a modal window.
namespace Dialogs {

// A message as it was (or would have been) shown.
struct Shown
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton);

// The application's default error display: the error's text, an error icon and OK.
void showError(QWidget *parent, const QString &text);
// A plain message with OK, captioned with the application's name.
void showMessage(QWidget *parent, const QString &text);
// Yes/No question; Yes is the default button.
bool askYesNo(QWidget *parent, const QString &title, const QString &text,
              QMessageBox::Icon icon = QMessageBox::NoIcon);

// The one open-file dialog, opened in the folder given: returns the chosen file's full path, or
// empty text when cancelled. The filter uses Qt's syntax ("Description (*.a *.b)" entries
// separated by ";;").
QString openFileName(QWidget *parent, const QString &filter, const QString &folder = QString());

// The one save-file dialog, opened on the suggested path (folder and file name): returns the
// chosen full path, or empty text when cancelled. Replacing a file is confirmed in the dialog.
QString saveFileName(QWidget *parent, const QString &filter, const QString &suggestedPath);

// The save-file dialog for a file the program writes: a chosen folder that cannot be written is
// said with the reason, and the dialog opens again in the user's documents folder under the same
// file name, until a writable place is chosen or the dialog is cancelled (empty text).
QString saveFileNameWritable(QWidget *parent, const QString &filter, const QString &suggestedPath);

// Where a file made from a run is offered: beside the sheet (in the documents folder when there
// is no sheet), named "<sheet> — <what> <yyyy-MM-dd>" with " (проверка)" after a dry run, and
// the suffix. The date is that of the run.
QString suggestedOutputPath(const QString &sheetPath, const QString &what, const QDate &date, bool dryRun,
                            const QString &suffix);

// The title of message boxes opened over this widget: its window's title, else the program's name.
QString titleFor(QWidget *parent);

// A one-line text asked for; a null string when cancelled.
QString askText(QWidget *parent, const QString &title, const QString &label, const QString &initial = QString());

// For tests: no real window is ever shown. Each message takes the next queued answer, or its
// default button when none is queued; each file dialog, open or save, takes the next queued
// file name, or is cancelled. Everything shown is recorded.
void setTestMode(bool on);
bool testMode();
void setNextAnswer(QMessageBox::StandardButton answer);
void setNextFileName(const QString &path);
// The next askText returns this (a null string: cancelled); unqueued, it is cancelled.
void setNextText(const QString &text);
QList<Shown> takeShown();
// Filters the file dialog was opened with, oldest first; cleared by the call.
QStringList takeFilters();
// Folders the open-file dialog was opened in, and paths the save-file dialog suggested, oldest
// first; cleared by the call.
QStringList takeFolders();

} // namespace Dialogs
