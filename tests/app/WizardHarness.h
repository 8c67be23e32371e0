#pragma once

// Drives the wizard as the operator does: by the object names of its controls, with every
// message box and file dialog answered through the dialog seam.

#include "app/DataGrid.h"
#include "app/Dialogs.h"
#include "app/ImportWizard.h"
#include "app/StagingPreview.h"
#include "app/WizardSettings.h"
#include "app/GridModel.h"
#include "app/StagedSheetModel.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QStandardPaths>
#include <QFile>
#include <QTest>
#include <stdexcept>

// Every test starts from nothing remembered: the settings live in Qt's test folder and go.
inline void forgetWizardSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(WizardSettings::path());
}

struct WizardHarness
{
    ImportWizard wizard;
    StagingPreview preview;
    // Every change the grids' models report is checked against the rules of Qt's item models.
    QAbstractItemModelTester mappingTester;
    QAbstractItemModelTester stagingTester;
    QAbstractItemModelTester sheetTester;

    explicit WizardHarness(const QString &templatesPath)
        : wizard((forgetWizardSettings(), templatesPath)), preview(wizard.stagingModel()),
          mappingTester(get<DataGrid>("mappingGrid")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest),
          stagingTester(wizard.stagingModel(), QAbstractItemModelTester::FailureReportingMode::QtTest),
          sheetTester(get<QTableView>("sheetView")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
        wizard.setPreviewWindow(&preview);
        wizard.show();
        if (!QTest::qWaitForWindowExposed(&wizard))
            throw std::runtime_error("the wizard window was not shown");
    }

    template <class T>
    T *get(const char *name)
    {
        T *w = wizard.findChild<T *>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control named ") + name);
        return w;
    }
    QString text(const char *label) { return get<QLabel>(label)->text(); }
    bool enabled(const char *name) { return get<QWidget>(name)->isEnabled(); }
    // A click as the mouse gives it: a disabled button ignores it.
    void click(const char *button) { QTest::mouseClick(get<QAbstractButton>(button), Qt::LeftButton); }
    int step() { return get<QListWidget>("stepList")->currentRow(); }
    QString page() { return get<QStackedWidget>("pages")->currentWidget()->objectName(); }
    GridModel *mapping() { return get<DataGrid>("mappingGrid")->model(); }
    QTableView *mappingView() { return get<DataGrid>("mappingGrid")->view(); }
    // Column numbers and attribute names shown by the mapping grid.
    QStringList mappingRows()
    {
        QStringList rows;
        GridModel *m = mapping();
        for (int r = 0; r < m->rowCount(); ++r)
            rows << m->index(r, 0).data().toString() + QLatin1Char('=') + m->index(r, 1).data().toString();
        return rows;
    }
    // A template picked from the drop-down as the operator does: choosing the one already
    // chosen counts too. Returns false when the list has no such name.
    bool chooseTemplate(const QString &name)
    {
        auto *list = get<QComboBox>("templateCombo");
        const int index = list->findText(name);
        if (index < 0)
            return false;
        list->setCurrentIndex(index);
        emit list->activated(index);
        return true;
    }
    // Names of the widgets Tab visits from `start` (given the focus) until it comes back to it; a
    // "…" button as "<edit>/ellipsis", a grid's view as its grid's name.
    QStringList focusOrder(QWidget *start)
    {
        wizard.activateWindow();
        if (!QTest::qWaitForWindowActive(&wizard))
            return {QStringLiteral("the window did not become active")};
        start->setFocus();
        QStringList order;
        QWidget *current = start;
        for (int i = 0; i < 60; ++i) {
            order << nameOf(current);
            QTest::keyClick(current, Qt::Key_Tab);
            current = QApplication::focusWidget();
            if (!current || current == start || !wizard.isAncestorOf(current))
                break;
        }
        return order;
    }
    static QString nameOf(QWidget *w)
    {
        if (w->objectName() == QLatin1String("ellipsis"))
            return w->parentWidget()->objectName() + QStringLiteral("/ellipsis");
        if (qobject_cast<DataGrid *>(w->parentWidget()))
            return w->parentWidget()->objectName();
        return w->objectName();
    }
    // Presses a button that starts work on the work thread and waits for the work to end.
    bool clickAndWait(const char *button, int timeoutMs = 60000)
    {
        QSignalSpy finished(&wizard, &ImportWizard::workFinished);
        click(button);
        return finished.wait(timeoutMs);
    }
};
