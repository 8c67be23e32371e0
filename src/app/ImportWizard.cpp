#include "ImportWizard.h"
#include "ui_ImportWizard.h"

#include "BackgroundWork.h"
#include "ButtonEdit.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "LookupDelegate.h"
#include "ReportPreview.h"
#include "StagingPreview.h"
#include "WorkTableModel.h"
#include "staging/ColumnMap.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/TemplatesFile.h"
#include "db/Database.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QThread>

namespace {
const QString kDefaultDatabase = QStringLiteral("C:\\Program Files\\VIL\\Server\\DB\\CBASE.FDB");
const QString kDatabaseFilter = QStringLiteral("*.fdb");
const QString kExcelFilter =
    QStringLiteral("Файлы Excell (*.xl* *.xlsx *.xlsm *.xltx *.xltm *.xls *.xlt *.xlm *.xlw)");

void moveToGuiThread(WorkTable *table)
{
    // Tables made on the work thread belong to the window's thread once handed over.
    if (table && !table->parent())
        table->moveToThread(QCoreApplication::instance()->thread());
}
} // namespace

ImportWizard::ImportWizard(QWidget *parent) : ImportWizard(TemplatesFile::defaultPath(), parent) {}

ImportWizard::ImportWizard(const QString &templatesPath, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ImportWizard>()), m_templatesPath(templatesPath),
      m_mappingModel(new WorkTableModel(this)), m_attributeListModel(new WorkTableModel(this)),
      m_stagingModel(new WorkTableModel(this)), m_work(new BackgroundWork(this))
{
    // Fonts of the form that this platform may lack.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    ui->setupUi(this);
    m_mappingModel->setObjectName(QStringLiteral("mappingModel"));
    m_attributeListModel->setObjectName(QStringLiteral("attributeListModel"));
    m_stagingModel->setObjectName(QStringLiteral("stagingModel"));

    // The bar is disabled, yet it must still show the current step plainly.
    QPalette nav = ui->stepList->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Text,
                                     QPalette::Base, QPalette::Window, QPalette::WindowText})
        nav.setColor(QPalette::Disabled, role, nav.color(QPalette::Active, role));
    ui->stepList->setPalette(nav);

    m_attributeListModel->setColumns({
        {QStringLiteral("ID"), QStringLiteral("ID"), true, nullptr, {}, {}},
        {QStringLiteral("NAME"), QStringLiteral("Наименование"), true, nullptr, {}, {}},
    });
    ui->mappingGrid->setModel(m_mappingModel);
    QTableView *mapView = ui->mappingGrid->view();
    mapView->setItemDelegateForColumn(1, new LookupDelegate(m_attributeListModel, 0, 1, QStringLiteral("attributeEditor"), this));
    mapView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    connect(ui->nextButton, &QPushButton::clicked, this, [this] { guarded([this] { goNext(); }); });
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { guarded([this] { closeWizard(); }); });
    connect(ui->backButton, &QPushButton::clicked, this, [this] { guarded([this] { goBack(); }); });
    connect(ui->addColumnButton, &QPushButton::clicked, this, [this] { guarded([this] { addMappingColumn(); }); });
    connect(ui->previewButton, &QPushButton::clicked, this, [this] { guarded([this] { previewStaging(); }); });
    connect(ui->doneButton, &QPushButton::clicked, this, [this] { guarded([this] { confirmAndImport(); }); });
    connect(ui->errorReportButton, &QPushButton::clicked, this, [this] { guarded([this] { showErrorReport(); }); });
    connect(ui->databasePathEdit, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { chooseDatabaseFile(); }); });
    connect(ui->spreadsheetPathEdit, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { chooseSpreadsheetFile(); }); });

    WorkProgress &progress = m_work->progress();
    connect(&progress, &WorkProgress::statusChanged, ui->phaseLabel, &QLabel::setText);
    connect(&progress, &WorkProgress::percentChanged, this, [this](int percent) {
        (m_workKind == Work::Read ? ui->readProgress : ui->importProgress)->setValue(percent);
    });
    connect(ui->matchFirstNameCheck, &QCheckBox::toggled, this, [this](bool on) { m_work->progress().setMatchFirstName(on); });
    connect(ui->matchPatronymicCheck, &QCheckBox::toggled, this, [this](bool on) { m_work->progress().setMatchPatronymic(on); });

    connect(m_work, &BackgroundWork::finished, this, [this] {
        emit workFinished();
        if (m_closeAfterWork)
            close();
    });

    guarded([this] { initialise(); });

    // Connected after creation: filling the list must not count as a choice.
    connect(ui->templateCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            guarded([this] { applyChosenTemplate(); });
    });
}

ImportWizard::~ImportWizard()
{
    // The work thread may still be using the tables and the connection: end it first.
    delete m_work;
    m_work = nullptr;
}

template <class Handler>
void ImportWizard::guarded(Handler handler)
{
    try {
        handler();
    } catch (...) {
        showFailure(std::current_exception());
    }
}

void ImportWizard::showFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled &) {
        // Stopped on the operator's request: nothing to report.
    } catch (const AppError &e) {
        Dialogs::showError(this, e.message());
    } catch (const std::exception &e) {
        Dialogs::showError(this, QString::fromLocal8Bit(e.what()));
    }
}

void ImportWizard::initialise()
{
    const TemplatesFile templates(m_templatesPath);
    ui->templateCombo->clear();
    ui->templateCombo->addItems(templates.templateNames());
    ui->templateCombo->setCurrentIndex(-1);
    if (ui->templateCombo->count() == 0)
        ui->templateCombo->hide();
    ui->startRowSpin->setValue(1);
    ui->phaseLabel->clear();
    showPage(1);
    selectStep(0);
    QString configured;
    try {
        configured = ConnectionSettings::load().database;
    } catch (const AppError &e) {
        // A broken settings file must not stop the window; the built-in path stands.
        Dialogs::showError(this, e.message());
    }
    ui->databasePathEdit->setText(configured.isEmpty() ? kDefaultDatabase : configured);
    m_fieldCatalog = createFieldCatalog();
    m_columnMap = createColumnMap();
    m_mappingModel->setTable(m_columnMap.get());
    m_attributeListModel->setTable(m_fieldCatalog.get());
    // Mapping grid: the column number is read-only, the attribute is shown by its name.
    m_mappingModel->setColumns({
        {QStringLiteral("ID"), QStringLiteral("Номер столбца в Excell"), true, nullptr, {}, {}},
        {QStringLiteral("TID"), QStringLiteral("Значение"), false, m_fieldCatalog.get(), QStringLiteral("ID"),
         QStringLiteral("NAME")},
    });
    ui->mappingGrid->view()->setColumnWidth(0, 200);
    ui->mappingGrid->view()->setColumnWidth(1, 260);
    ui->keySeparatorCombo->setCurrentIndex(0);
    applyButtons();
}

void ImportWizard::setDatabasePath(const QString &path)
{
    ui->databasePathEdit->setText(path);
}

void ImportWizard::setSpreadsheetPath(const QString &path)
{
    ui->spreadsheetPathEdit->setText(path);
}

bool ImportWizard::isWorking() const
{
    return m_work && m_work->isRunning();
}

int ImportWizard::stepIndex() const
{
    return ui->stepList->currentRow();
}

void ImportWizard::selectStep(int index)
{
    ui->stepList->setCurrentRow(index);
}

void ImportWizard::showPage(int tag)
{
    for (int i = 0; i < ui->pages->count(); ++i) {
        QWidget *page = ui->pages->widget(i);
        if (page->property("tag").toInt() == tag)
            ui->pages->setCurrentWidget(page);
    }
}

void ImportWizard::setButtons(bool back, bool next, bool done)
{
    m_wantBack = back;
    m_wantNext = next;
    m_wantDone = done;
    applyButtons();
}

void ImportWizard::applyButtons()
{
    const bool idle = !isWorking();
    ui->backButton->setEnabled(m_wantBack && idle);
    ui->nextButton->setEnabled(m_wantNext && idle);
    // A run without a staging table could only fail, possibly after purging the database.
    ui->doneButton->setEnabled(m_wantDone && idle && m_stagingTable);
    // Nothing the work thread reads may change under it.
    ui->mappingSettings->setEnabled(idle);
    ui->mappingGrid->setEnabled(idle);
    ui->previewButton->setEnabled(idle);
    ui->purgeCheck->setEnabled(idle);
}

void ImportWizard::goNext()
{
    const int i = stepIndex();
    if (i == 0) {
        if (!m_database)
            m_database = std::make_unique<Database>();
        m_database->connect(ui->databasePathEdit->text(), ConnectionSettings::load());
        if (ui->spreadsheetPathEdit->text().isEmpty()) {
            Dialogs::showMessage(this, QStringLiteral("Выберете файл Excel"));
            return;
        }
        showPage(2);
    } else if (i == 1) {
        if (m_columnMap && !m_columnMap->isEmpty()) {
            // The step advances when the read has succeeded.
            startRead();
            return;
        }
        showSummary();
    }
    if (i < 3)
        selectStep(i + 1);
}

void ImportWizard::startRead()
{
    // The old staging table goes first: after a failed read there is none.
    m_stagingTable.reset();
    const QString path = ui->spreadsheetPathEdit->text();
    const QString separator = ui->keySeparatorCombo->currentText();
    const int startRow = ui->startRowSpin->value();
    WorkTable *columnMap = m_columnMap.get();
    WorkTable *catalog = m_fieldCatalog.get();
    struct Outcome
    {
        std::unique_ptr<WorkTable> table;
        SummaryCounts counts;
    };
    auto outcome = std::make_shared<Outcome>();
    m_workKind = Work::Read;
    // The work thread reads the map; its grid must not act on it meanwhile.
    m_pausedWhileWorking.emplace_back(m_mappingModel);
    m_work->start(
        [=](WorkProgress &progress) {
            auto table = loadStagingTable(path, *columnMap, *catalog, separator, startRow, &progress);
            outcome->counts = summaryCounts(*table);
            moveToGuiThread(table.get());
            outcome->table = std::move(table);
        },
        [this, outcome](std::exception_ptr failure) {
            m_workKind = Work::None;
            m_pausedWhileWorking.clear();
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            m_stagingTable = std::move(outcome->table);
            const SummaryCounts &c = outcome->counts;
            ui->peopleCount->setText(QString::number(c.people));
            ui->cardsCount->setText(QString::number(c.cards));
            ui->departmentsCount->setText(QString::number(c.departments));
            ui->positionsCount->setText(QString::number(c.positions));
            ui->sheetDepartmentsCount->setText(ui->departmentsCount->text());
            ui->sheetPositionsCount->setText(ui->positionsCount->text());
            ui->sheetPeopleCount->setText(ui->peopleCount->text());
            ui->sheetCardsCount->setText(ui->cardsCount->text());
            m_stagingModel->setTable(m_stagingTable.get());
            showSummary();
            selectStep(2);
        });
    applyButtons();
}

void ImportWizard::showSummary()
{
    setButtons(true, false, true);
    showPage(3);
}

void ImportWizard::goBack()
{
    const int i = stepIndex();
    if (i == 0)
        return;
    showPage(i);
    selectStep(i - 1);
    setButtons(true, true, false);
    ui->readProgress->setValue(0);
}

void ImportWizard::closeWizard()
{
    close();
}

void ImportWizard::addMappingColumn()
{
    addColumn(*m_columnMap);
}

void ImportWizard::applyChosenTemplate()
{
    // A choice replaces the whole mapping, whatever was built before.
    m_columnMap.reset();
    m_columnMap = createColumnMap();
    m_mappingModel->setTable(m_columnMap.get());
    const TemplatesFile templates(m_templatesPath);
    // One reset of the grid when the fill ends, however it ends, instead of one per row.
    GridUpdatesPaused paused(m_mappingModel);
    fillFromTemplate(*m_columnMap, templates, ui->templateCombo->currentText());
}

void ImportWizard::previewStaging()
{
    if (!m_preview)
        throw AppError(QStringLiteral("Окно просмотра данных не создано"));
    m_preview->showData();
}

void ImportWizard::confirmAndImport()
{
    if (!m_stagingTable)
        throw AppError(QStringLiteral("Нет данных для загрузки: сначала прочитайте файл Excel"));
    if (!m_database)
        throw AppError(QStringLiteral("Нет соединения с базой данных"));
    bool purge = false;
    if (ui->purgeCheck->isChecked()) {
        purge = Dialogs::askYesNo(this, windowTitle(),
                                  QStringLiteral("Внимание! Вся информация по персоналу и картам доступа будет "
                                                 "удалена и загружена из источника.\nПродолжить выполнение?"));
    }
    startImport(purge);
}

void ImportWizard::startImport(bool purge)
{
    // The previous run's tables are discarded before the new run makes its own.
    m_run = ImportResult();
    Database *database = m_database.get();
    WorkTable *excelData = m_stagingTable.get();
    auto outcome = std::make_shared<ImportResult>();
    m_work->progress().setMatchFirstName(ui->matchFirstNameCheck->isChecked());
    m_work->progress().setMatchPatronymic(ui->matchPatronymicCheck->isChecked());
    m_workKind = Work::Import;
    m_pausedWhileWorking.emplace_back(m_stagingModel);
    m_work->start(
        [=](WorkProgress &progress) {
            ImportResult result = runImport(*database, excelData, purge, progress);
            for (WorkTable *t : {result.positionIDs.get(), result.departmentIDs.get(), result.rowUserIDs.get(),
                                 result.schemeErrors.get(), result.rowErrors.get()})
                moveToGuiThread(t);
            *outcome = std::move(result);
        },
        [this, outcome](std::exception_ptr failure) {
            m_workKind = Work::None;
            m_pausedWhileWorking.clear();
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            m_run = std::move(*outcome);
            ui->databaseDepartmentsCount->setText(m_run.dbDepartments);
            ui->databasePositionsCount->setText(m_run.dbPositions);
            ui->databasePeopleCount->setText(m_run.dbPeople);
            ui->databaseCardsCount->setText(m_run.dbCards);
            ui->schemeErrorsCount->setText(QString::number(m_run.schemeErrorCount()));
            ui->rowErrorsCount->setText(QString::number(m_run.rowErrorCount()));
            ui->errorReportButton->setEnabled(m_run.schemeErrorCount() > 0 || m_run.rowErrorCount() > 0);
            showPage(4);
            // Only closing is left; the step link stays where it was.
            setButtons(false, m_wantNext, false);
            ui->cancelButton->setText(QStringLiteral("Закрыть"));
        });
    applyButtons();
}

void ImportWizard::showErrorReport()
{
    showErrorReportPreview(this, m_run.schemeErrors.get(), m_run.rowErrors.get());
}

void ImportWizard::chooseDatabaseFile()
{
    const QString path = Dialogs::openFileName(this, kDatabaseFilter);
    if (!path.isEmpty())
        ui->databasePathEdit->setText(path);
}

void ImportWizard::chooseSpreadsheetFile()
{
    const QString path = Dialogs::openFileName(this, kExcelFilter);
    if (!path.isEmpty())
        ui->spreadsheetPathEdit->setText(path);
}

void ImportWizard::closeEvent(QCloseEvent *event)
{
    if (isWorking()) {
        event->ignore();
        if (m_closeAfterWork)
            return; // already asked; the window closes when the work has stopped
        if (Dialogs::askYesNo(this, windowTitle(), QStringLiteral("Прервать загрузку?"), QMessageBox::Question)) {
            m_closeAfterWork = true;
            m_work->cancel();
        }
        return;
    }
    event->accept();
}

void ImportWizard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
