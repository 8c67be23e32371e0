#pragma once

// Drives the wizard as the operator does: by the object names of its controls, with every
// message box and file dialog answered through the dialog seam.

#include "app/DataGrid.h"
#include "app/Dialogs.h"
#include "app/ImportWizard.h"
#include "app/StagingPreview.h"
#include "app/WorkTableModel.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <stdexcept>

struct WizardHarness
{
    ImportWizard wizard;
    StagingPreview preview;
    // Every change the grids' models report is checked against the rules of Qt's item models.
    QAbstractItemModelTester mappingTester;
    QAbstractItemModelTester stagingTester;

    explicit WizardHarness(const QString &templatesPath)
        : wizard(templatesPath), preview(wizard.stagingModel()),
          mappingTester(get<DataGrid>("mappingGrid")->model(), QAbstractItemModelTester::FailureReportingMode::QtTest),
          stagingTester(wizard.stagingModel(), QAbstractItemModelTester::FailureReportingMode::QtTest)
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
    WorkTableModel *mapping() { return get<DataGrid>("mappingGrid")->model(); }
    // Column numbers and attribute names shown by the mapping grid.
    QStringList mappingRows()
    {
        QStringList rows;
        WorkTableModel *m = mapping();
        for (int r = 0; r < m->rowCount(); ++r)
            rows << m->index(r, 0).data().toString() + QLatin1Char('=') + m->index(r, 1).data().toString();
        return rows;
    }
    // Presses a button that starts work on the work thread and waits for the work to end.
    bool clickAndWait(const char *button, int timeoutMs = 60000)
    {
        QSignalSpy finished(&wizard, &ImportWizard::workFinished);
        click(button);
        return finished.wait(timeoutMs);
    }
};
