#pragma once

#include "import/ImportRun.h"

#include <QString>
#include <QWidget>
#include <list>
#include <memory>

class BackgroundWork;
class GridUpdatesPaused;
class Database;
class StagingPreview;
class WorkTable;
class WorkTableModel;

namespace Ui {
class ImportWizard;
}

// The wizard: four steps on four pages, owning the work tables, their binding points and the
// database connection. The spreadsheet read and the import run on a work thread.
class ImportWizard : public QWidget
{
    Q_OBJECT

public:
    explicit ImportWizard(QWidget *parent = nullptr);
    // With the templates file to list (tests use their own).
    ImportWizard(const QString &templatesPath, QWidget *parent = nullptr);
    ~ImportWizard() override;

    // The preview window, created after this one (it shows the staging model).
    void setPreviewWindow(StagingPreview *preview) { m_preview = preview; }
    WorkTableModel *stagingModel() const { return m_stagingModel; }

    void setDatabasePath(const QString &path);
    void setSpreadsheetPath(const QString &path);

    // The staging table of the last successful read; null before one and after a failed one.
    WorkTable *stagingTable() const { return m_stagingTable.get(); }
    bool isWorking() const;

signals:
    // A read or an import has ended, whether it succeeded or not.
    void workFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void initialise();
    // The buttons of the bottom bar.
    void goNext();
    void goBack();
    void closeWizard();
    void confirmAndImport();
    // The controls of the pages.
    void chooseDatabaseFile();
    void chooseSpreadsheetFile();
    void addMappingColumn();
    void applyChosenTemplate();
    void previewStaging();
    void showErrorReport();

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

    std::unique_ptr<Ui::ImportWizard> ui;
    QString m_templatesPath;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<WorkTable> m_fieldCatalog;
    std::unique_ptr<WorkTable> m_columnMap;
    std::unique_ptr<WorkTable> m_stagingTable;
    ImportResult m_run;
    WorkTableModel *m_mappingModel;
    WorkTableModel *m_attributeListModel;
    WorkTableModel *m_stagingModel;
    BackgroundWork *m_work;
    // Grids held still while the work thread uses their tables.
    std::list<GridUpdatesPaused> m_pausedWhileWorking;
    StagingPreview *m_preview = nullptr;
    bool m_wantBack = true;
    bool m_wantNext = true;
    bool m_wantDone = false;
    bool m_closeAfterWork = false;
    bool m_centred = false;
    enum class Work { None, Read, Import } m_workKind = Work::None;
};
