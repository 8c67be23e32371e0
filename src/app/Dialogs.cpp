#include "Dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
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
        return defaultButton != QMessageBox::NoButton ? defaultButton : QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void showError(QWidget *parent, const QString &text)
{
    message(parent, QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
            QMessageBox::Ok);
}

void showMessage(QWidget *parent, const QString &text)
{
    message(parent, QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
            QMessageBox::Ok);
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
        return s.fileNames.isEmpty() ? QString() : s.fileNames.dequeue();
    }
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString saveFileName(QWidget *parent, const QString &filter, const QString &suggestedPath)
{
    TestState &s = state();
    if (s.on) {
        s.filters.append(filter);
        s.folders.append(suggestedPath);
        return s.fileNames.isEmpty() ? QString() : s.fileNames.dequeue();
    }
    return QFileDialog::getSaveFileName(parent, QString(), suggestedPath, filter);
}

QString askText(QWidget *parent, const QString &title, const QString &label, const QString &initial)
{
    TestState &s = state();
    if (s.on) {
        s.shown.append({QMessageBox::Question, title, label, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok});
        return s.texts.isEmpty() ? QString() : s.texts.dequeue();
    }
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    return ok ? text : QString();
}

void setTestMode(bool on)
{
    TestState &s = state();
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
