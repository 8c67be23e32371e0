#pragma once

#include "import/ImportRun.h"

#include <QString>
#include <QWidget>
#include <memory>

class BackgroundWork;
class Database;
class TForm2;
class WorkTable;
class WorkTableModel;

namespace Ui {
class TForm1;
}

// The main window's title, also the caption of its questions; cleared when the program ends.
extern QString AppTitle;

// The wizard: four steps on four pages, owning the work tables, their binding points and the
// database connection. The spreadsheet read and the import run on a work thread.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    // With the templates file to list (tests use their own).
    TForm1(const QString &templatesPath, QWidget *parent = nullptr);
    ~TForm1() override;

    // The preview window, created after this one (it shows dsRes).
    void setPreviewWindow(TForm2 *preview) { m_preview = preview; }
    WorkTableModel *dsRes() const { return m_dsRes; }

    void setDatabasePath(const QString &path);
    void setSpreadsheetPath(const QString &path);

    // The staging table of the last successful read; null before one and after a failed one.
    WorkTable *excelData() const { return ExcelData.get(); }
    bool isWorking() const;

signals:
    // A read or an import has ended, whether it succeeded or not.
    void workFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void cxButton2Click();
    void FormCreate();
    void cxButton8Click();
    void cxButton6Click();
    void cxButton1Click();
    void cxButton3Click();
    void cxButton7Click();
    void pReportODOError();
    void cxButtonEdit1PropertiesButtonClick();
    void cxButtonEdit6PropertiesButtonClick();
    void cxButton4Click();
    void LIST_REPORTPropertiesEditValueChanged();

    // Runs a handler; a failure it does not catch is shown as an error and ends it.
    template <class Handler>
    void guarded(Handler handler);
    void showFailure(std::exception_ptr failure);

    int stepIndex() const;
    void selectStep(int index);
    void showPage(int tag);
    void showSummary();
    void startRead();
    void startImport(bool purge);
    // Next, Back and Done as the step wants them; all three stay off while work runs, and Done
    // also while there is no staging table to import.
    void setButtons(bool back, bool next, bool done);
    void applyButtons();

    std::unique_ptr<Ui::TForm1> ui;
    QString m_templatesPath;
    std::unique_ptr<Database> db;
    std::unique_ptr<WorkTable> FieldCatalog;
    std::unique_ptr<WorkTable> ColumnMap;
    std::unique_ptr<WorkTable> ExcelData;
    ImportResult m_run;
    std::unique_ptr<WorkTable> m_schemeErrors, m_rowErrors; // the run's outcomes as the report shows them
    WorkTableModel *m_tdsDecExcell;
    WorkTableModel *m_tdsFieldVal;
    WorkTableModel *m_dsRes;
    BackgroundWork *m_work;
    TForm2 *m_preview = nullptr;
    bool m_wantBack = true;
    bool m_wantNext = true;
    bool m_wantDone = false;
    bool m_closeAfterWork = false;
    bool m_centred = false;
    enum class Work { None, Read, Import } m_workKind = Work::None;
};
