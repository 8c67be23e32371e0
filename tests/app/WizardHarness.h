#pragma once

// Drives the wizard as the operator does: by the object names of its controls, with every
// message box and file dialog answered through the dialog seam.

#include "app/DataGrid.h"
#include "app/Dialogs.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "app/WorkTableModel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <stdexcept>

struct WizardHarness
{
    TForm1 form;
    TForm2 preview;

    explicit WizardHarness(const QString &templatesPath) : form(templatesPath), preview(form.dsRes())
    {
        form.setPreviewWindow(&preview);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            throw std::runtime_error("the wizard window was not shown");
    }

    template <class T>
    T *get(const char *name)
    {
        T *w = form.findChild<T *>(QLatin1String(name));
        if (!w)
            throw std::runtime_error(std::string("no control named ") + name);
        return w;
    }
    QString text(const char *label) { return get<QLabel>(label)->text(); }
    bool enabled(const char *name) { return get<QWidget>(name)->isEnabled(); }
    // A click as the mouse gives it: a disabled button ignores it.
    void click(const char *button) { QTest::mouseClick(get<QAbstractButton>(button), Qt::LeftButton); }
    int step() { return get<QListWidget>("dxNavBar1Group1")->currentRow(); }
    QString page() { return get<QStackedWidget>("cxPageControl1")->currentWidget()->objectName(); }
    WorkTableModel *mapping() { return get<DataGrid>("cxGrid1")->model(); }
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
        QSignalSpy finished(&form, &TForm1::workFinished);
        click(button);
        return finished.wait(timeoutMs);
    }
};
