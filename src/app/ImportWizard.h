#pragma once

#include "import/ImportRun.h"
#include "report/RunSettings.h"
#include "staging/ColumnMap.h"
#include "staging/HeaderMapping.h"
#include "workbook/SheetInfo.h"

#include <QString>
#include <QWidget>
#include <memory>

class AttributeListModel;
class BackgroundWork;
class ColumnMapModel;
class QLabel;
class QPushButton;
class Database;
class MappingEditor;
class SheetPreviewModel;
class StagingPreview;
class StagedSheet;
class StagedSheetModel;

namespace Ui {
class ImportWizard;
}

// The wizard: four steps on four pages, owning the work tables, their binding points and the
// database connection. Step 2 shows the sheet beside the column mapping. The spreadsheet read
// and the import run on a work thread.
class ImportWizard : public QWidget
{
    Q_OBJECT

public:
    explicit ImportWizard(QWidget *parent = nullptr);
    // With the templates file to list and to save into (tests use their own), and optionally a
    // shared one listed after it, read only.
    ImportWizard(const QString &templatesPath, QWidget *parent = nullptr);
    ImportWizard(const QString &templatesPath, const QString &sharedTemplatesPath, QWidget *parent = nullptr);
    ~ImportWizard() override;

    // The preview window, created after this one (it shows the staging model).
    void setPreviewWindow(StagingPreview *preview) { m_preview = preview; }
    StagedSheetModel *stagingModel() const { return m_stagingModel; }

    void setDatabasePath(const QString &path);
    // Also says on step 1 when the file is missing or not a spreadsheet the reader opens.
    void setSpreadsheetPath(const QString &path);

    // The staged sheet of the last successful read; null before one and after a failed one.
    const StagedSheet *stagedSheet() const { return m_staged.get(); }
    // The column map as step 2 shows it.
    const ColumnMap &columnMap() const;
    bool isWorking() const;
    // A run is committing: past the point where a cancel stops it.
    bool importCommitting() const;

signals:
    // A read or an import has ended, whether it succeeded or not.
    void workFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void initialise();
    // Tab order, Enter and the sizes of the grids' columns.
    void setUpKeyboard();
    // The button Enter presses on the page shown; drawn as the default one.
    QPushButton *pageDefaultButton() const;
    void markDefaultButton();
    void sizeSheetColumns();
    // A hand-made mapping not kept in any template: offers to save it. False when the operator
    // chose to stay (Cancel, or cancelled the template's name).
    bool offerToSaveMapping();
    bool mappingUnsaved() const;
    // The file that holds the template listed under this name: the user's first.
    QString templatesFileOf(const QString &name) const;
    // The buttons of the bottom bar.
    void goNext();
    void goBack();
    void closeWizard();
    // "Готово" and "Проверить": the purge asked about when ticked, then the run (a dry run rolled
    // back at its end).
    void confirmAndImport(bool dryRun);
    bool askExpireLimit();
    // Step 1.
    void chooseDatabaseFile();
    void chooseSpreadsheetFile();
    void checkSpreadsheetPath();
    // Step 2.
    void addMappingColumn();
    void removeMappingRows();
    void assignColumnAttribute(int column, int attributeId);
    void applyChosenTemplate();
    void saveTemplate();
    void removeTemplate();
    void chooseSheet();
    // Step 3 and 4.
    void previewStaging();
    void showErrorReport();
    void saveRunLog();

    // Runs a handler; a failure it does not catch is shown as an error and ends it.
    template <class Handler>
    void guarded(Handler handler);
    void showFailure(std::exception_ptr failure);

    int stepIndex() const;
    void selectStep(int index);
    void showPage(int tag);
    void showSummary();
    void startRead();
    void startImport(bool purge, bool dryRun);
    ImportOptions chosenOptions(bool purge, bool dryRun) const;
    // A run that did not complete: its text says what became of the database.
    void showRunFailure(std::exception_ptr failure);
    void showRunResult(const RunSettings &settings);
    // Next, Back and Done (with Check) as the step wants them; all stay off while work runs,
    // Done and Check also while there is no staging table to import, or when the purge is
    // ticked and the staged rows could not stand in for what it deletes.
    void setButtons(bool back, bool next, bool done);
    void applyButtons();

    // Reads the first rows of the sheet chosen on step 1 (unless they are shown already) and,
    // with no template chosen, proposes the mapping from its header.
    void openSheet();
    void proposeFromHeader();
    // With a template chosen: marks the mapped columns whose heading names another attribute,
    // says so and offers the header's mapping; clears all that otherwise.
    void showHeaderConflicts();
    // The header's mapping in place of the template's, the data from the row after the header.
    void useHeaderMapping();
    // The template list anew from the file, with `selected` chosen (without applying it).
    void fillTemplateList(const QString &selected);
    QString chosenTemplate() const;
    QString keySeparator() const;
    // The mapping as the run's settings name it: the template's name while its mapping stands
    // unchanged, else the mapped columns as "column=attribute name" pairs.
    QString mappingText() const;
    QString mappedColumnsText() const;
    // Marks repeated attributes in the grid and shows the map on the sheet's columns.
    void showMappingState();
    // What the reader had to say about the sheet, on step 2 and on step 3.
    void showReadWarnings(const QStringList &warnings);

    std::unique_ptr<Ui::ImportWizard> ui;
    // The user's templates file, read and saved into, and the shared one, read only; a name in
    // both is the user's.
    QString m_templatesPath;
    QString m_sharedTemplatesPath;
    // The mapping the operator said not to save, so that it is not asked about again.
    QString m_declinedMapping;
    std::unique_ptr<Database> m_database;
    MappingEditor *m_mapping;
    // The rows of the last read, as the preview shows them and the run takes them.
    std::shared_ptr<const StagedSheet> m_staged;
    // Why the staged rows may not be imported with a purge; empty when they may.
    QString m_purgeRefusal;
    // The read's side of the run's settings (file, sheet, mapping, start row, separator).
    RunSettings m_readSettings;
    // The last completed run and its settings, for the report and the log.
    ImportResult m_run;
    RunSettings m_runSettings;
    int m_expireLimitPercent = ImportOptions().expireLimitPercent;
    // The mapping right after a template was applied or saved, or the header proposed it, to tell
    // whether it still stands.
    QString m_templateMapping;
    QStringList m_sheetNames;
    // The header found among the first rows of the sheet shown (none: row 0).
    HeaderMappingProposal m_header;
    ColumnMapModel *m_mappingModel;
    AttributeListModel *m_attributeListModel;
    StagedSheetModel *m_stagingModel;
    SheetPreviewModel *m_sheetModel;
    BackgroundWork *m_work;
    StagingPreview *m_preview = nullptr;
    // The workbook whose sheets the sheet list offers, and the sheet whose first rows step 2
    // shows: file, the file's time of change (and sheet).
    QString m_listedWorkbook;
    QString m_shownSheet;
    bool m_wantBack = true;
    bool m_wantNext = true;
    bool m_wantDone = false;
    bool m_closeAfterWork = false;
    bool m_centred = false;
    // Step 4's line saying what a purge deleted.
    QLabel *m_purgedLabel = nullptr;
    int m_runsWritten = 0; // runs that committed, to tell whether one ended while a question was open
    enum class Work { None, Read, Survey, Import } m_workKind = Work::None;
};
