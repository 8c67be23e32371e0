#include "ImportWizard.h"
#include "ui_ImportWizard.h"

#include "BackgroundWork.h"
#include "ButtonEdit.h"
#include "ColumnNumberDelegate.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "LookupDelegate.h"
#include "MappingEditor.h"
#include "ReportPreview.h"
#include "SheetPreview.h"
#include "StagingPreview.h"
#include "WizardSettings.h"
#include "WorkTableModel.h"
#include "base/Error.h"
#include "db/Database.h"
#include "staging/ColumnMap.h"
#include "staging/FieldCatalog.h"
#include "staging/HeaderMapping.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"
#include "staging/StagedPerson.h"
#include "report/RunLog.h"
#include "report/RunSummary.h"
#include "staging/TemplatesFile.h"
#include "staging/TemplatesWriter.h"
#include "workbook/SpreadsheetReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QKeyEvent>
#include <QTableView>
#include <QThread>

namespace {
const QString kDefaultDatabase = QStringLiteral("C:\\Program Files\\VIL\\Server\\DB\\CBASE.FDB");
const QString kAllFiles = QStringLiteral("Все файлы (*)");
const QString kDatabaseFilter = QStringLiteral("*.fdb;;") + kAllFiles;
const QString kExcelFilter = QStringLiteral("Файлы Excell (*.xl* *.xlsx *.xlsm *.xltx *.xltm *.xls *.xlt *.xlm *.xlw);;"
                                            "Другие таблицы (*.ods *.csv *.txt *.tsv *.xml *.htm *.html);;")
    + kAllFiles;
const QString kLogFilter = QStringLiteral("Книга Excel (*.xlsx);;") + kAllFiles;
const QColor kRepeatedAttribute(248, 200, 200);
const QString kCancelledRun = QStringLiteral("Загрузка прервана: в базу ничего не записано.");

void moveToGuiThread(WorkTable *table)
{
    // Tables made on the work thread belong to the window's thread once handed over.
    if (table && !table->parent())
        table->moveToThread(QCoreApplication::instance()->thread());
}

// A copy of a small table for the work thread, which then touches nothing the window uses.
std::shared_ptr<WorkTable> copyForWork(const WorkTable &table)
{
    auto copy = std::make_shared<WorkTable>();
    for (int f = 0; f < table.fieldCount(); ++f) {
        const WorkTable::Field &field = table.field(f);
        if (field.type == WorkTable::FieldType::Integer)
            copy->addIntegerField(field.name);
        else
            copy->addTextField(field.name, field.maxLength);
    }
    copy->create();
    for (int r = 0; r < table.recordCount(); ++r) {
        copy->append();
        for (int f = 0; f < table.fieldCount(); ++f) {
            if (table.isNull(r, f))
                copy->setNull(f);
            else if (table.field(f).type == WorkTable::FieldType::Integer)
                copy->setInteger(f, table.integer(r, f));
            else
                copy->setText(f, table.text(r, f));
        }
        copy->post();
    }
    return copy;
}

// The folder a file dialog opens in: that of the path typed, when it exists.
QString folderOf(const QString &path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    const QDir folder = info.isDir() ? QDir(path) : info.absoluteDir();
    return folder.exists() ? folder.absolutePath() : QString();
}

// Before the mapping step: the spreadsheet must be there and readable.
void checkReadable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(QStringLiteral("Файл «%1» не найден. Проверьте путь к файлу Excel.").arg(path));
    if (!info.isFile())
        throw AppError(QStringLiteral("«%1» — это не файл. Выберите файл Excel.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Файл «%1» не удаётся прочитать: %2").arg(path, file.errorString()));
}

class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

ImportWizard::ImportWizard(QWidget *parent) : ImportWizard(QString(), parent) {}

ImportWizard::ImportWizard(const QString &templatesPath, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ImportWizard>()), m_mapping(new MappingEditor(this)),
      m_mappingModel(new WorkTableModel(this)), m_attributeListModel(new WorkTableModel(this)),
      m_stagingModel(new WorkTableModel(this)), m_sheetModel(new SheetPreviewModel(this)),
      m_work(new BackgroundWork(this))
{
    // Fonts of the form that this platform may lack.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    ui->setupUi(this);
    m_mappingModel->setObjectName(QStringLiteral("mappingModel"));
    m_attributeListModel->setObjectName(QStringLiteral("attributeListModel"));
    m_stagingModel->setObjectName(QStringLiteral("stagingModel"));
    m_sheetModel->setObjectName(QStringLiteral("sheetModel"));

    // The bar is disabled, yet it must still show the current step plainly.
    QPalette nav = ui->stepList->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Text, QPalette::Base,
                                     QPalette::Window, QPalette::WindowText})
        nav.setColor(QPalette::Disabled, role, nav.color(QPalette::Active, role));
    ui->stepList->setPalette(nav);

    // The mapping grid: a column typed or picked by letter, the attribute from the catalogue.
    m_attributeListModel->setColumns({
        {QStringLiteral("ID"), QStringLiteral("ID"), true, nullptr, {}, {}},
        {QStringLiteral("NAME"), QStringLiteral("Наименование"), true, nullptr, {}, {}},
    });
    ui->mappingGrid->setModel(m_mappingModel);
    QTableView *mapView = ui->mappingGrid->view();
    mapView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mapView->setItemDelegateForColumn(
        0, new ColumnNumberDelegate([this] { return qMax(26, m_sheetModel->columnCount()); }, this));
    mapView->setItemDelegateForColumn(
        1, new LookupDelegate(m_attributeListModel, 0, 1, QStringLiteral("attributeEditor"), this));
    mapView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Delete on the grid (not in a cell being edited) removes the selected rows.
    mapView->installEventFilter(this);

    // The sheet beside it, with a drop-down of the attributes in each column's header.
    auto *header = new AttributeHeaderView(attributeNames(), ui->sheetView);
    ui->sheetView->setHorizontalHeader(header);
    ui->sheetView->setModel(m_sheetModel);
    ui->sheetView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->sheetView->setSelectionMode(QAbstractItemView::NoSelection);
    ui->sheetView->verticalHeader()->setDefaultSectionSize(ui->sheetView->fontMetrics().height() + 6);
    header->setDefaultSectionSize(130);
    ui->mappingSplitter->setStretchFactor(0, 0);
    ui->mappingSplitter->setStretchFactor(1, 1);
    ui->mappingSplitter->setSizes({420, 660});
    connect(header, &AttributeHeaderView::attributeChosen, this, [this](int column, int attributeId) {
        guarded([this, column, attributeId] { assignColumnAttribute(column, attributeId); });
    });

    connect(m_mapping, &MappingEditor::tableReplaced, m_mappingModel, &WorkTableModel::setTable);
    connect(m_mapping, &MappingEditor::changed, this, &ImportWizard::showMappingState);
    connect(ui->startRowSpin, qOverload<int>(&QSpinBox::valueChanged), m_sheetModel, &SheetPreviewModel::setStartRow);
    // The key separator is any one character.
    ui->keySeparatorCombo->setInsertPolicy(QComboBox::NoInsert);
    ui->keySeparatorCombo->lineEdit()->setMaxLength(1);

    connect(ui->nextButton, &QPushButton::clicked, this, [this] { guarded([this] { goNext(); }); });
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { guarded([this] { closeWizard(); }); });
    connect(ui->backButton, &QPushButton::clicked, this, [this] { guarded([this] { goBack(); }); });
    connect(ui->addColumnButton, &QPushButton::clicked, this, [this] { guarded([this] { addMappingColumn(); }); });
    connect(ui->removeColumnButton, &QPushButton::clicked, this, [this] { guarded([this] { removeMappingRows(); }); });
    connect(ui->saveTemplateButton, &QPushButton::clicked, this, [this] { guarded([this] { saveTemplate(); }); });
    connect(ui->removeTemplateButton, &QPushButton::clicked, this, [this] { guarded([this] { removeTemplate(); }); });
    connect(ui->previewButton, &QPushButton::clicked, this, [this] { guarded([this] { previewStaging(); }); });
    connect(ui->doneButton, &QPushButton::clicked, this, [this] { guarded([this] { confirmAndImport(false); }); });
    connect(ui->checkButton, &QPushButton::clicked, this, [this] { guarded([this] { confirmAndImport(true); }); });
    connect(ui->purgeCheck, &QCheckBox::toggled, this, [this] { applyButtons(); });
    connect(ui->errorReportButton, &QPushButton::clicked, this, [this] { guarded([this] { showErrorReport(); }); });
    connect(ui->saveLogButton, &QPushButton::clicked, this, [this] { guarded([this] { saveRunLog(); }); });
    connect(ui->databasePathEdit, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { chooseDatabaseFile(); }); });
    connect(ui->spreadsheetPathEdit, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { chooseSpreadsheetFile(); }); });
    // A choice, even of the template already chosen, puts the template's mapping in.
    connect(ui->templateCombo, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { applyChosenTemplate(); }); });
    connect(ui->templateCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { ui->removeTemplateButton->setEnabled(!chosenTemplate().isEmpty()); });
    connect(ui->sheetCombo, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded([this] { chooseSheet(); }); });

    WorkProgress &progress = m_work->progress();
    connect(&progress, &WorkProgress::statusChanged, ui->phaseLabel, &QLabel::setText);
    connect(&progress, &WorkProgress::percentChanged, this, [this](int percent) {
        (m_workKind == Work::Read ? ui->readProgress : ui->importProgress)->setValue(percent);
    });

    connect(m_work, &BackgroundWork::finished, this, [this] {
        emit workFinished();
        if (m_closeAfterWork)
            close();
    });

    // Without a file of its own the wizard reads the one found beside the program or in the
    // user's folder, and creates one in the user's folder when there is none.
    QString readPath = templatesPath;
    QString newPath = templatesPath;
    if (templatesPath.isEmpty()) {
        readPath = TemplatesFile::defaultPath();
        newPath = TemplatesWriter::userTemplatesPath();
    }
    guarded([&] { initialise(readPath, newPath); });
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

void ImportWizard::initialise(const QString &templatesPath, const QString &newTemplatesPath)
{
    m_templatesPath = templatesPath;
    m_newTemplatesPath = newTemplatesPath;
    const WizardSettings remembered = WizardSettings::load();
    fillTemplateList(QString());
    ui->startRowSpin->setValue(remembered.startRow > 0 ? remembered.startRow : 1);
    ui->phaseLabel->clear();
    ui->proposalLabel->hide();
    ui->sheetWarningsLabel->hide();
    ui->readWarningsLabel->hide();
    ui->dryRunLabel->setText(dryRunMark());
    ui->dryRunLabel->hide();
    ui->logSavedLabel->hide();
    // One sheet until the workbook says it has more.
    ui->sheetLabel->hide();
    ui->sheetCombo->hide();
    showPage(1);
    selectStep(0);
    QString configured;
    try {
        configured = ConnectionSettings::load().database;
    } catch (const AppError &e) {
        // A broken settings file must not stop the window; the built-in path stands.
        Dialogs::showError(this, e.message());
    }
    QString database = remembered.databasePath;
    if (database.isEmpty())
        database = configured.isEmpty() ? kDefaultDatabase : configured;
    ui->databasePathEdit->setText(database);
    m_fieldCatalog = createFieldCatalog();
    m_mappingModel->setTable(m_mapping->table());
    m_attributeListModel->setTable(m_fieldCatalog.get());
    // Mapping grid: the column as typed or picked, the attribute shown by its name.
    m_mappingModel->setColumns({
        {QStringLiteral("ID"), QStringLiteral("Номер столбца в Excell"), false, nullptr, {}, {}},
        {QStringLiteral("TID"), QStringLiteral("Значение"), false, m_fieldCatalog.get(), QStringLiteral("ID"),
         QStringLiteral("NAME")},
    });
    ui->mappingGrid->view()->setColumnWidth(0, 150);
    ui->mappingGrid->view()->setColumnWidth(1, 240);
    ui->keySeparatorCombo->setCurrentIndex(0);
    if (!remembered.keySeparator.isEmpty()) {
        const int known = ui->keySeparatorCombo->findText(remembered.keySeparator);
        if (known >= 0)
            ui->keySeparatorCombo->setCurrentIndex(known);
        else
            ui->keySeparatorCombo->setEditText(remembered.keySeparator);
    }
    applyButtons();
    showMappingState();
    // The template of the last read, when the file still has it.
    if (!remembered.templateName.isEmpty() && ui->templateCombo->findText(remembered.templateName) > 0) {
        ui->templateCombo->setCurrentIndex(ui->templateCombo->findText(remembered.templateName));
        applyChosenTemplate();
    }
}

void ImportWizard::setDatabasePath(const QString &path)
{
    ui->databasePathEdit->setText(path);
}

void ImportWizard::setSpreadsheetPath(const QString &path)
{
    ui->spreadsheetPathEdit->setText(path);
}

WorkTable *ImportWizard::columnMap() const
{
    return m_mapping->table();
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
    // A run without a staging table could only fail, possibly after purging the database; so
    // could a purge with no row to stand in for what it deletes.
    const bool purgeRefused = m_stagingTable && !m_purgeRefusal.isEmpty();
    const bool runBlocked = purgeRefused && ui->purgeCheck->isChecked();
    const bool canRun = m_wantDone && idle && m_stagingTable && !runBlocked;
    for (QPushButton *button : {ui->doneButton, ui->checkButton}) {
        button->setEnabled(canRun);
        button->setToolTip(runBlocked ? m_purgeRefusal : QString());
    }
    // Nothing the work thread reads may change under it.
    ui->mappingSettings->setEnabled(idle);
    ui->mappingGrid->setEnabled(idle);
    ui->sheetView->setEnabled(idle);
    ui->previewButton->setEnabled(idle);
    // A ticked box stays free to be unticked.
    ui->purgeCheck->setEnabled(idle && (!purgeRefused || ui->purgeCheck->isChecked()));
    ui->purgeCheck->setToolTip(purgeRefused ? m_purgeRefusal : QString());
    ui->matchGroup->setEnabled(idle);
}

void ImportWizard::goNext()
{
    const int i = stepIndex();
    if (i == 0) {
        if (!m_database)
            m_database = std::make_unique<Database>();
        m_database->connect(ui->databasePathEdit->text(), ConnectionSettings::load());
        const QString spreadsheet = ui->spreadsheetPathEdit->text();
        if (spreadsheet.isEmpty()) {
            Dialogs::showMessage(this, QStringLiteral("Выберете файл Excel"));
            return;
        }
        // A file that cannot be read is said here, not after the mapping has been made.
        checkReadable(spreadsheet);
        openSheet();
        WizardSettings::rememberSources(ui->databasePathEdit->text(), folderOf(spreadsheet));
        showPage(2);
    } else if (i == 1) {
        keySeparator(); // a bad separator stops here
        if (m_mapping->rowCount() > 0) {
            // The step advances when the read has succeeded.
            startRead();
            return;
        }
        // Nothing mapped, nothing read: what an earlier read left is not this mapping's data.
        m_stagingModel->setTable(nullptr);
        m_stagingTable.reset();
        m_staged.reset();
        showSummary();
    }
    if (i < 3)
        selectStep(i + 1);
}

QString ImportWizard::keySeparator() const
{
    const QString separator = ui->keySeparatorCombo->currentText();
    if (separator.size() != 1)
        throw AppError(QStringLiteral("Разделитель ключа — это один символ; укажите его в поле «Разделитель ключа»"));
    return separator;
}

void ImportWizard::openSheet()
{
    const QString path = ui->spreadsheetPathEdit->text();
    const QFileInfo info(path);
    const QString workbook = info.absoluteFilePath() + QLatin1Char('\n')
        + info.lastModified().toString(Qt::ISODateWithMs);
    WaitCursor wait;
    if (workbook != m_listedWorkbook) {
        // Another file: its sheets, the first chosen as the program always did; hidden ones
        // are offered too, marked, since a hidden first sheet is what is read by default.
        const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(path);
        const QSignalBlocker blocker(ui->sheetCombo);
        ui->sheetCombo->clear();
        m_sheetNames.clear();
        for (const SheetInfo &sheet : sheets)
            m_sheetNames << sheet.name;
        for (const SheetInfo &sheet : sheets)
            ui->sheetCombo->addItem(sheet.hidden ? QStringLiteral("%1 (скрытый)").arg(sheet.name) : sheet.name);
        ui->sheetCombo->setCurrentIndex(0);
        ui->sheetLabel->setVisible(sheets.size() > 1);
        ui->sheetCombo->setVisible(sheets.size() > 1);
        m_listedWorkbook = workbook;
    }
    const int sheetIndex = qMax(0, ui->sheetCombo->currentIndex());
    const QString shown = workbook + QLatin1Char('\n') + QString::number(sheetIndex);
    // The same sheet as before keeps the operator's mapping.
    if (shown == m_shownSheet)
        return;
    const SheetPreviewRows rows = readSheetPreview(path, sheetIndex);
    m_sheetModel->setRows(rows);
    m_sheetModel->setStartRow(ui->startRowSpin->value());
    m_shownSheet = shown;
    ui->sheetView->scrollToTop();
    showReadWarnings(rows.warnings);
    proposeFromHeader();
}

void ImportWizard::showReadWarnings(const QStringList &warnings)
{
    const QString text = warnings.isEmpty() ? QString() : warnings.join(QLatin1Char('\n'));
    for (QLabel *label : {ui->sheetWarningsLabel, ui->readWarningsLabel}) {
        label->setText(text);
        label->setVisible(!text.isEmpty());
    }
}

void ImportWizard::proposeFromHeader()
{
    const QString chosen = chosenTemplate();
    QString note;
    if (chosen.isEmpty()) {
        const HeaderMappingProposal proposal = proposeMapping(m_sheetModel->rows().leadingRows(kHeaderSearchRows));
        if (proposal.headerRow > 0) {
            m_mapping->replace(proposal.columns);
            ui->startRowSpin->setValue(proposal.headerRow + 1);
            note = QStringLiteral("Строка %1 похожа на заголовок: по ней сопоставлено столбцов: %2, данные — со "
                                  "строки %3. Проверьте сопоставление; любой столбец можно изменить.")
                       .arg(proposal.headerRow)
                       .arg(proposal.columns.size())
                       .arg(proposal.headerRow + 1);
        } else {
            note = QStringLiteral("В первых %1 строках заголовок не найден: сопоставьте столбцы сами или "
                                  "выберите шаблон.")
                       .arg(kHeaderSearchRows);
        }
    }
    ui->proposalLabel->setText(note);
    ui->proposalLabel->setVisible(!note.isEmpty());
}

void ImportWizard::startRead()
{
    // The old staging table goes first: after a failed read there is none.
    m_stagingModel->setTable(nullptr);
    m_stagingTable.reset();
    m_staged.reset();
    m_purgeRefusal.clear();
    RunSettings read;
    read.file = ui->spreadsheetPathEdit->text();
    read.sheet = m_sheetNames.value(qMax(0, ui->sheetCombo->currentIndex()));
    read.mapping = mappingText();
    read.startRow = ui->startRowSpin->value();
    read.keySeparator = keySeparator();
    const QString path = ui->spreadsheetPathEdit->text();
    const QString separator = keySeparator();
    const int startRow = ui->startRowSpin->value();
    const int sheetIndex = qMax(0, ui->sheetCombo->currentIndex());
    const QString templateName = chosenTemplate();
    const std::shared_ptr<WorkTable> columnMap = copyForWork(*m_mapping->table());
    const std::shared_ptr<WorkTable> catalog = copyForWork(*m_fieldCatalog);
    struct Outcome
    {
        std::unique_ptr<WorkTable> table;
        std::shared_ptr<const StagedSheet> staged;
        SummaryCounts counts;
        QStringList warnings;
    };
    auto outcome = std::make_shared<Outcome>();
    m_workKind = Work::Read;
    m_work->start(
        [=](WorkProgress &progress) {
            auto table = loadStagingTable(path, *columnMap, *catalog, separator, startRow, &progress, sheetIndex,
                                          &outcome->warnings);
            outcome->counts = summaryCounts(*table);
            // The rows as a run takes them; staged here, a run starts at once.
            outcome->staged = std::make_shared<const StagedSheet>(stageSheet(*table, *columnMap));
            moveToGuiThread(table.get());
            outcome->table = std::move(table);
        },
        [this, outcome, templateName, startRow, separator, read](std::exception_ptr failure) {
            m_workKind = Work::None;
            m_pausedWhileWorking.clear();
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            WizardSettings::rememberMapping(templateName, startRow, separator);
            showReadWarnings(outcome->warnings);
            m_stagingTable = std::move(outcome->table);
            m_staged = std::move(outcome->staged);
            m_readSettings = read;
            if (!m_staged->mapsSurname())
                m_purgeRefusal = QStringLiteral("Удалить старые данные нельзя: не назначен столбец «%1» (или «%2»), "
                                                "загрузка не запишет ни одного сотрудника")
                                     .arg(Attr::LastName, Attr::FullName);
            else if (m_staged->nonBlankRows() == 0)
                m_purgeRefusal = QStringLiteral("Удалить старые данные нельзя: в прочитанных строках нет ни одного "
                                                "сотрудника");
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
    // From a dry run's result to the run's settings; the step link stays on "Результат".
    if (ui->pages->currentWidget() == ui->resultPage) {
        showSummary();
        return;
    }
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
    m_mapping->addColumn();
}

void ImportWizard::removeMappingRows()
{
    QList<int> rows;
    QTableView *view = ui->mappingGrid->view();
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty() && view->currentIndex().isValid())
        rows << view->currentIndex().row();
    const int next = rows.isEmpty() ? -1 : *std::min_element(rows.begin(), rows.end());
    m_mapping->removeRows(rows);
    // The row after the removed ones becomes current, so that Delete can go on.
    if (next >= 0 && m_mappingModel->rowCount() > 0)
        view->setCurrentIndex(m_mappingModel->index(qMin(next, m_mappingModel->rowCount() - 1), 1));
}

void ImportWizard::assignColumnAttribute(int column, int attributeId)
{
    m_mapping->assign(column, attributeId);
}

QString ImportWizard::chosenTemplate() const
{
    return ui->templateCombo->currentIndex() > 0 ? ui->templateCombo->currentText() : QString();
}

void ImportWizard::fillTemplateList(const QString &selected)
{
    QStringList names;
    try {
        names = TemplatesFile(m_templatesPath).templateNames();
    } catch (const AppError &error) {
        // A templates file that cannot be read (too large, not a file) leaves the list empty;
        // the mapping can still be made by hand.
        Dialogs::showError(this, error.message());
    }
    const QSignalBlocker blocker(ui->templateCombo);
    ui->templateCombo->clear();
    // The empty entry: no template, the mapping is the operator's own.
    ui->templateCombo->addItem(QString());
    ui->templateCombo->addItems(names);
    ui->templateCombo->setCurrentIndex(qMax(0, names.indexOf(selected) + 1));
    ui->templateCombo->setVisible(!names.isEmpty());
    ui->templateLabel->setVisible(!names.isEmpty());
    ui->removeTemplateButton->setVisible(!names.isEmpty());
    ui->removeTemplateButton->setEnabled(!chosenTemplate().isEmpty());
}

void ImportWizard::applyChosenTemplate()
{
    const QString name = chosenTemplate();
    if (name.isEmpty())
        return; // no template: the mapping stays as it is, the operator's own
    // A choice replaces the whole mapping, whatever was built before.
    const TemplatesFile templates(m_templatesPath);
    // One reset of the grid when the fill ends, however it ends, instead of one per row.
    GridUpdatesPaused paused(m_mappingModel);
    m_mapping->replaceFromTemplate(templates, name);
    m_templateMapping = mappedColumnsText();
}

QString ImportWizard::mappedColumnsText() const
{
    QStringList pairs;
    for (const MappedColumn &column : m_mapping->mapped())
        pairs << QStringLiteral("%1=%2").arg(column.column).arg(attributeNames().value(column.attributeId - 1));
    return pairs.join(QLatin1Char(','));
}

QString ImportWizard::mappingText() const
{
    const QString columns = mappedColumnsText();
    const QString name = chosenTemplate();
    return !name.isEmpty() && columns == m_templateMapping ? name : columns;
}

void ImportWizard::saveTemplate()
{
    const QList<MappedColumn> columns = m_mapping->mapped();
    if (columns.isEmpty())
        throw AppError(QStringLiteral("Ни одному столбцу не выбран атрибут: сохранять в шаблон нечего"));
    if (!m_mapping->duplicateRows().isEmpty())
        throw AppError(QStringLiteral("Один атрибут выбран для нескольких столбцов (они отмечены красным); "
                                      "оставьте его одному столбцу и сохраните шаблон снова"));
    const QString answer =
        Dialogs::askText(this, QStringLiteral("Сохранить шаблон"), QStringLiteral("Имя шаблона:"), chosenTemplate());
    if (answer.isNull())
        return; // cancelled
    const QString name = answer.trimmed();
    const QString path = QFile::exists(m_templatesPath) ? m_templatesPath : m_newTemplatesPath;
    if (TemplatesWriter::hasTemplate(path, name)
        && !Dialogs::askYesNo(this, windowTitle(),
                              QStringLiteral("Шаблон «%1» уже есть. Заменить его текущим сопоставлением?").arg(name),
                              QMessageBox::Question))
        return;
    TemplatesWriter::saveTemplate(path, name, columns);
    m_templatesPath = path;
    m_templateMapping = mappedColumnsText();
    // The list as the file now has it; the saved template is the one chosen.
    fillTemplateList(name);
    if (chosenTemplate().isEmpty()) {
        // Listed under another letter case: choose that entry.
        for (int i = 1; i < ui->templateCombo->count(); ++i) {
            if (ui->templateCombo->itemText(i).compare(name, Qt::CaseInsensitive) == 0)
                ui->templateCombo->setCurrentIndex(i);
        }
    }
    ui->proposalLabel->setText(
        QStringLiteral("Шаблон «%1» сохранён в файле «%2».").arg(name, QDir::toNativeSeparators(path)));
    ui->proposalLabel->show();
}

void ImportWizard::removeTemplate()
{
    const QString name = chosenTemplate();
    if (name.isEmpty())
        return;
    if (!Dialogs::askYesNo(this, windowTitle(),
                           QStringLiteral("Удалить шаблон «%1» из файла шаблонов? Сопоставление на экране "
                                          "останется.")
                               .arg(name),
                           QMessageBox::Question))
        return;
    TemplatesWriter::removeTemplate(m_templatesPath, name);
    fillTemplateList(QString());
}

void ImportWizard::chooseSheet()
{
    // Another sheet is another table: its own first rows and, without a template, its own header.
    openSheet();
}

void ImportWizard::showMappingState()
{
    m_mappingModel->setMarkedRows(
        m_mapping->duplicateRows(), kRepeatedAttribute,
        QStringLiteral("Этот атрибут выбран и для другого столбца; каждый атрибут выбирают один раз"));
    m_sheetModel->setMapping(m_mapping->attributesOfColumns(), attributeNames(), m_mapping->duplicateColumns());
}

void ImportWizard::previewStaging()
{
    if (!m_preview)
        throw AppError(QStringLiteral("Окно просмотра данных не создано"));
    m_preview->showData();
}

void ImportWizard::confirmAndImport(bool dryRun)
{
    if (!m_stagingTable || !m_staged)
        throw AppError(QStringLiteral("Нет данных для загрузки: сначала прочитайте файл Excel"));
    if (!m_database)
        throw AppError(QStringLiteral("Нет соединения с базой данных"));
    bool purge = false;
    if (ui->purgeCheck->isChecked()) {
        if (!m_purgeRefusal.isEmpty())
            throw AppError(m_purgeRefusal);
        purge = Dialogs::askYesNo(this, windowTitle(),
                                  QStringLiteral("Внимание! Вся информация по персоналу и картам доступа будет "
                                                 "удалена и загружена из источника.\nПродолжить выполнение?"));
    }
    startImport(purge, dryRun);
}

void ImportWizard::startImport(bool purge, bool dryRun)
{
    // The work thread gets plain values: the rows staged after the read and the connection's
    // target; it opens a connection of its own.
    const std::shared_ptr<const StagedSheet> sheet = m_staged;
    const QString path = m_database->connectedPath();
    const ConnectionSettings connection = m_database->connectionSettings();
    ImportOptions options;
    options.purge = purge;
    options.dryRun = dryRun;
    options.matchFirstName = ui->matchFirstNameCheck->isChecked();
    options.matchPatronymic = ui->matchPatronymicCheck->isChecked();
    options.matchPersonnelNumber = ui->matchPersonnelNumberCheck->isChecked();

    RunSettings settings = m_readSettings;
    applyOptions(settings, options);
    settings.database = path;

    auto outcome = std::make_shared<ImportResult>();
    m_workKind = Work::Import;
    m_pausedWhileWorking.emplace_back(m_stagingModel);
    // The progress is on the settings page: a run started from a dry run's result shows it there.
    showPage(3);
    ui->importProgress->setValue(0);
    m_work->start(
        [=](WorkProgress &progress) { *outcome = runImport(path, connection, *sheet, options, progress); },
        [this, outcome, settings](std::exception_ptr failure) {
            m_workKind = Work::None;
            m_pausedWhileWorking.clear();
            applyButtons();
            if (failure) {
                try {
                    std::rethrow_exception(failure);
                } catch (const Cancelled &) {
                    Dialogs::showMessage(this, kCancelledRun);
                } catch (const AppError &e) {
                    // The run is one transaction: whatever failed, nothing of it stays.
                    QString text = e.message();
                    if (!text.contains(QStringLiteral("ничего не записано")))
                        text += QStringLiteral("\nЗагрузка не выполнена: в базу ничего не записано.");
                    Dialogs::showError(this, text);
                } catch (const std::exception &e) {
                    Dialogs::showError(this, QString::fromLocal8Bit(e.what())
                                             + QStringLiteral("\nЗагрузка не выполнена: в базу ничего не записано."));
                }
                return;
            }
            m_run = std::move(*outcome);
            showRunResult(settings);
        });
    applyButtons();
}

void ImportWizard::showRunResult(const RunSettings &settings)
{
    m_runSettings = settings;
    m_runSettings.when = m_run.startedAt;
    ui->databaseDepartmentsCount->setText(QString::number(m_run.dbDepartments));
    ui->databasePositionsCount->setText(QString::number(m_run.dbPositions));
    ui->databasePeopleCount->setText(QString::number(m_run.dbPeople));
    ui->databaseCardsCount->setText(QString::number(m_run.dbCards));
    const ImportTotals &t = m_run.totals;
    ui->peopleNewCount->setText(QString::number(t.peopleNew));
    ui->peopleFoundCount->setText(QString::number(t.peopleFound));
    ui->peopleNotWrittenCount->setText(QString::number(t.peopleNotWritten));
    ui->cardsNewCount->setText(QString::number(t.cardsNew));
    ui->cardsStoredCount->setText(QString::number(t.cardsStored));
    ui->cardsNotWrittenCount->setText(QString::number(t.cardsNotWritten));
    ui->blankRowsCount->setText(QString::number(t.blankRows));
    const FoundBy found = countFoundBy(m_run);
    ui->peopleFoundCount->setToolTip(QStringLiteral("По ФИО: %1, по карте: %2, по табельному номеру: %3")
                                         .arg(found.names)
                                         .arg(found.card)
                                         .arg(found.personnelNumber));
    ui->schemeErrorsCount->setText(QString::number(m_run.schemeErrorCount()));
    ui->rowErrorsCount->setText(QString::number(m_run.rowErrorCount()));
    ui->errorReportButton->setEnabled(m_run.schemeErrorCount() > 0 || m_run.rowErrorCount() > 0);
    ui->dryRunLabel->setVisible(m_run.dryRun);
    ui->logSavedLabel->clear();
    ui->logSavedLabel->hide();
    showPage(4);
    if (m_run.dryRun) {
        // Nothing was written: back to the settings or the mapping, check again, or run.
        setButtons(true, false, true);
    } else {
        // Only closing is left; the step link stays where it was.
        setButtons(false, false, false);
        ui->cancelButton->setText(QStringLiteral("Закрыть"));
    }
}

void ImportWizard::showErrorReport()
{
    showErrorReportPreview(this, m_run, m_runSettings);
}

void ImportWizard::saveRunLog()
{
    const QFileInfo sheet(m_runSettings.file);
    const QString suggested = QDir(folderOf(m_runSettings.file))
                                  .filePath(sheet.completeBaseName() + QStringLiteral(" — журнал загрузки.xlsx"));
    QString path = Dialogs::saveFileName(this, kLogFilter, suggested);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".xlsx");
    writeRunLog(path, m_run, m_runSettings);
    ui->logSavedLabel->setText(QStringLiteral("Журнал загрузки записан: %1").arg(QDir::toNativeSeparators(path)));
    ui->logSavedLabel->show();
}

void ImportWizard::chooseDatabaseFile()
{
    const QString path = Dialogs::openFileName(this, kDatabaseFilter, folderOf(ui->databasePathEdit->text()));
    if (!path.isEmpty())
        ui->databasePathEdit->setText(path);
}

void ImportWizard::chooseSpreadsheetFile()
{
    QString folder = folderOf(ui->spreadsheetPathEdit->text());
    if (folder.isEmpty())
        folder = folderOf(WizardSettings::load().spreadsheetFolder);
    const QString path = Dialogs::openFileName(this, kExcelFilter, folder);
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

bool ImportWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->mappingGrid->view() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        guarded([this] { removeMappingRows(); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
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
