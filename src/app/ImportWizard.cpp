#include "ImportWizard.h"
#include "ui_ImportWizard.h"

#include "BackgroundWork.h"
#include "ButtonEdit.h"
#include "ColumnMapModel.h"
#include "ColumnNumberDelegate.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "LookupDelegate.h"
#include "MappingEditor.h"
#include "ReportPreview.h"
#include "SheetPreview.h"
#include "StagedSheetModel.h"
#include "StagingPreview.h"
#include "WizardSettings.h"
#include "base/Error.h"
#include "db/Database.h"
#include "import/ImportPipeline.h"
#include "staging/ColumnMap.h"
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
#include <cmath>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QKeyEvent>
#include <QTableView>
#include <QThread>
#include <QToolButton>

namespace {
const QString kDefaultDatabase = QStringLiteral("C:\\Program Files\\VIL\\Server\\DB\\CBASE.FDB");
const QString kAllFiles = QStringLiteral("Все файлы (*)");
const QString kDatabaseFilter = QStringLiteral("*.fdb;;") + kAllFiles;
const QString kExcelFilter = QStringLiteral("Файлы Excell (*.xl* *.xlsx *.xlsm *.xltx *.xltm *.xls *.xlt *.xlm *.xlw);;"
                                            "Другие таблицы (*.ods *.csv *.txt *.tsv *.xml *.htm *.html);;")
    + kAllFiles;
const QString kLogFilter = QStringLiteral("Книга Excel (*.xlsx);;") + kAllFiles;
const QColor kRepeatedAttribute(248, 200, 200);
const QSize kDefaultSize(1300, 690);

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

// Without a file of its own the wizard lists the user's templates, then the shared ones, and
// saves into the user's file.
ImportWizard::ImportWizard(QWidget *parent)
    : ImportWizard(TemplatesWriter::userTemplatesPath(), TemplatesFile::sharedPath(), parent)
{
}

ImportWizard::ImportWizard(const QString &templatesPath, QWidget *parent) : ImportWizard(templatesPath, QString(), parent)
{
}

ImportWizard::ImportWizard(const QString &templatesPath, const QString &sharedTemplatesPath, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::ImportWizard>()), m_mapping(new MappingEditor(this)),
      m_mappingModel(new ColumnMapModel(m_mapping, this)), m_attributeListModel(new AttributeListModel(this)),
      m_stagingModel(new StagedSheetModel(this)), m_sheetModel(new SheetPreviewModel(this)),
      m_work(new BackgroundWork(this))
{
    m_templatesPath = templatesPath;
    m_sharedTemplatesPath = sharedTemplatesPath;
    // Fonts of the form that this platform may lack.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    ui->setupUi(this);
    // The form's design size is no choice of the caller's: the first show picks the size.
    setAttribute(Qt::WA_Resized, false);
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

    // The mapping grid: a column typed or picked by letter, the attribute from the attribute list.
    ui->mappingGrid->setModel(m_mappingModel);
    QTableView *mapView = ui->mappingGrid->view();
    mapView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mapView->setItemDelegateForColumn(
        0, new ColumnNumberDelegate([this] { return qMax(26, m_sheetModel->columnCount()); }, this));
    mapView->setItemDelegateForColumn(
        1, new LookupDelegate(m_attributeListModel, AttributeListModel::NumberColumn, AttributeListModel::NameColumn,
                              QStringLiteral("attributeEditor"), this));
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
    connect(ui->headerMappingButton, &QPushButton::clicked, this, [this] { guarded([this] { useHeaderMapping(); }); });
    connect(ui->previewButton, &QPushButton::clicked, this, [this] { guarded([this] { previewStaging(); }); });
    connect(ui->doneButton, &QPushButton::clicked, this, [this] { guarded([this] { confirmAndImport(false); }); });
    connect(ui->checkButton, &QPushButton::clicked, this, [this] { guarded([this] { confirmAndImport(true); }); });
    connect(ui->purgeCheck, &QCheckBox::toggled, this, [this] { applyButtons(); });
    connect(ui->updateCheck, &QCheckBox::toggled, this, [this] { applyButtons(); });
    connect(ui->errorReportButton, &QPushButton::clicked, this, [this] { guarded([this] { showErrorReport(); }); });
    connect(ui->saveLogButton, &QPushButton::clicked, this, [this] { guarded([this] { saveRunLog(); }); });
    connect(ui->databasePathEdit, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { chooseDatabaseFile(); }); });
    connect(ui->spreadsheetPathEdit, &QLineEdit::textEdited, ui->spreadsheetProblemLabel, &QLabel::hide);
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
        // A job that started the next one (the purge's count, then the run) ends with that one.
        if (isWorking())
            return;
        emit workFinished();
        if (m_closeAfterWork)
            close();
    });

    setUpKeyboard();
    guarded([&] { initialise(); });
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
    const WizardSettings remembered = WizardSettings::load();
    fillTemplateList(QString());
    ui->startRowSpin->setValue(remembered.startRow > 0 ? remembered.startRow : 1);
    ui->phaseLabel->clear();
    ui->proposalLabel->hide();
    ui->headerConflictLabel->hide();
    ui->headerMappingButton->hide();
    ui->spreadsheetProblemLabel->hide();
    ui->sheetWarningsLabel->hide();
    ui->readWarningsLabel->hide();
    ui->dryRunLabel->setText(dryRunMark());
    ui->dryRunLabel->hide();
    // What a purge deleted, under the dry run's mark.
    m_purgedLabel = new QLabel(ui->resultPage);
    m_purgedLabel->setObjectName(QStringLiteral("purgedLabel"));
    m_purgedLabel->setWordWrap(true);
    ui->resultPageLayout->insertWidget(ui->resultPageLayout->indexOf(ui->dryRunLabel) + 1, m_purgedLabel);
    m_purgedLabel->hide();
    ui->logSavedLabel->hide();
    ui->expireMissingCheck->hide();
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
    // The columns as wide as their headings, the attribute column as its longest name too.
    QTableView *mapView = ui->mappingGrid->view();
    mapView->resizeColumnToContents(0);
    int attributeWidth = mapView->horizontalHeader()->sectionSizeHint(1);
    for (const QString &name : attributeNames())
        attributeWidth = qMax(attributeWidth, mapView->fontMetrics().horizontalAdvance(name) + 40);
    mapView->setColumnWidth(1, attributeWidth);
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
    checkSpreadsheetPath();
}

void ImportWizard::checkSpreadsheetPath()
{
    const QString path = ui->spreadsheetPathEdit->text();
    QString problem;
    if (!path.isEmpty()) {
        try {
            // Said now, not after the connection: a file given from outside may be anything.
            checkReadable(path);
            WaitCursor wait;
            SpreadsheetReader::sheetList(path);
        } catch (const AppError &e) {
            problem = e.message();
        }
    }
    ui->spreadsheetProblemLabel->setText(problem);
    ui->spreadsheetProblemLabel->setVisible(!problem.isEmpty());
}

const ColumnMap &ImportWizard::columnMap() const
{
    return m_mapping->map();
}

bool ImportWizard::isWorking() const
{
    return m_work && m_work->isRunning();
}

bool ImportWizard::importCommitting() const
{
    return isWorking() && m_workKind == Work::Import && m_work->progress().isCommitting();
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
    const bool purgeRefused = m_staged && !m_purgeRefusal.isEmpty();
    const bool runBlocked = purgeRefused && ui->purgeCheck->isChecked();
    const bool canRun = m_wantDone && idle && m_staged && !runBlocked;
    for (QPushButton *button : {ui->doneButton, ui->checkButton}) {
        button->setEnabled(canRun);
        button->setToolTip(runBlocked ? m_purgeRefusal : QString());
    }
    // Nothing the work thread reads may change under it.
    ui->mappingSettings->setEnabled(idle);
    ui->mappingGrid->setEnabled(idle);
    ui->sheetView->setEnabled(idle);
    ui->previewButton->setEnabled(idle);
    ui->headerMappingButton->setEnabled(idle);
    // A ticked box stays free to be unticked.
    // A purge leaves nobody to update or to close.
    ui->purgeCheck->setEnabled(idle && !ui->updateCheck->isChecked() && (!purgeRefused || ui->purgeCheck->isChecked()));
    ui->updateCheck->setEnabled(idle && !ui->purgeCheck->isChecked());
    ui->expireMissingCheck->setEnabled(idle);
    ui->purgeCheck->setToolTip(purgeRefused ? m_purgeRefusal : QString());
    ui->matchGroup->setEnabled(idle);
    markDefaultButton();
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
        m_stagingModel->setSheet(nullptr);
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
    sizeSheetColumns();
}

void ImportWizard::sizeSheetColumns()
{
    // Each column as wide as its heading (letter and attribute), so that no attribute is cut.
    QHeaderView *header = ui->sheetView->horizontalHeader();
    for (int i = 0; i < header->count(); ++i)
        header->resizeSection(i, qBound(70, header->sectionSizeHint(i), 320));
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
    // Looked for whatever the mapping: a template is checked against it.
    m_header = proposeMapping(m_sheetModel->rows().leadingRows(kHeaderSearchRows));
    const HeaderMappingProposal &proposal = m_header;
    if (chosen.isEmpty()) {
        if (proposal.headerRow > 0) {
            m_mapping->replace(proposal.columns);
            // Proposed, not made by hand: nothing to offer to save yet.
            m_templateMapping = mappedColumnsText();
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
    showHeaderConflicts();
}

void ImportWizard::showHeaderConflicts()
{
    const QString chosen = chosenTemplate();
    const QList<HeaderConflict> conflicts =
        chosen.isEmpty() ? QList<HeaderConflict>() : headerConflicts(m_header, m_mapping->mapped());
    QHash<int, QString> why;
    for (const HeaderConflict &c : conflicts)
        why.insert(c.column, QStringLiteral("Заголовок «%1» — это %2, а столбец сопоставлен: %3")
                                 .arg(c.heading,
                                      c.named ? attributeName(*c.named) : QStringLiteral("номер по порядку"),
                                      attributeName(c.mapped)));
    m_sheetModel->setHeaderConflicts(why);
    const QString text =
        conflicts.isEmpty()
            ? QString()
            : QStringLiteral("Шаблон «%1» не согласуется с заголовком листа в строке %2: столбцы %3 отмечены. %4.")
                  .arg(chosen)
                  .arg(m_header.headerRow)
                  .arg(conflictColumns(conflicts), describeConflicts(conflicts));
    ui->headerConflictLabel->setText(text);
    ui->headerConflictLabel->setVisible(!text.isEmpty());
    ui->headerMappingButton->setVisible(!text.isEmpty());
}

void ImportWizard::useHeaderMapping()
{
    if (m_header.headerRow == 0)
        return;
    // The mapping is the header's now, not the template's.
    ui->templateCombo->setCurrentIndex(ui->templateCombo->count() > 0 ? 0 : -1);
    m_mapping->replace(m_header.columns);
    m_templateMapping = mappedColumnsText();
    ui->startRowSpin->setValue(m_header.headerRow + 1);
    ui->proposalLabel->setText(QStringLiteral("Столбцы сопоставлены по заголовку в строке %1: %2, данные — со строки %3.")
                                   .arg(m_header.headerRow)
                                   .arg(m_header.columns.size())
                                   .arg(m_header.headerRow + 1));
    ui->proposalLabel->show();
    showHeaderConflicts();
}

void ImportWizard::startRead()
{
    // The old staged sheet goes first: after a failed read there is none.
    m_stagingModel->setSheet(nullptr);
    m_staged.reset();
    m_purgeRefusal.clear();
    RunSettings read;
    read.file = ui->spreadsheetPathEdit->text();
    read.sheet = m_sheetNames.value(qMax(0, ui->sheetCombo->currentIndex()));
    read.mapping = mappingText();
    read.startRow = ui->startRowSpin->value();
    read.keySeparator = keySeparator();
    SheetRequest request;
    request.path = ui->spreadsheetPathEdit->text();
    request.keySeparator = keySeparator();
    request.startRow = ui->startRowSpin->value();
    request.sheetIndex = qMax(0, ui->sheetCombo->currentIndex());
    request.columns = m_mapping->map();
    const QString separator = request.keySeparator;
    const int startRow = request.startRow;
    const QString templateName = chosenTemplate();
    auto outcome = std::make_shared<StagedRead>();
    m_workKind = Work::Read;
    m_work->start(
        [=](WorkProgress &progress) { *outcome = ImportPipeline::readSheet(request, progress); },
        [this, outcome, templateName, startRow, separator, read](std::exception_ptr failure) {
            m_workKind = Work::None;
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            WizardSettings::rememberMapping(templateName, startRow, separator);
            showReadWarnings(outcome->warnings);
            m_staged = std::move(outcome->sheet);
            m_readSettings = read;
            if (!m_staged->mapsSurname())
                m_purgeRefusal = QStringLiteral("Удалить старые данные нельзя: не назначен столбец «%1» (или «%2»), "
                                                "загрузка не запишет ни одного сотрудника")
                                     .arg(attributeName(Attribute::LastName), attributeName(Attribute::FullName));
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
            m_stagingModel->setSheet(m_staged);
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
    if (i == 1 && !offerToSaveMapping())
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
    m_mapping->assign(column, attributeByNumber(attributeId));
}

QString ImportWizard::chosenTemplate() const
{
    return ui->templateCombo->currentIndex() > 0 ? ui->templateCombo->currentText() : QString();
}

void ImportWizard::fillTemplateList(const QString &selected)
{
    QStringList names;
    QStringList folded;
    for (const QString &path : {m_templatesPath, m_sharedTemplatesPath}) {
        if (path.isEmpty())
            continue;
        try {
            // The user's names first; a shared one under a name the user has is the user's.
            for (const QString &name : TemplatesFile(path).templateNames()) {
                if (folded.contains(name.toCaseFolded()))
                    continue;
                folded << name.toCaseFolded();
                names << name;
            }
        } catch (const AppError &error) {
            // A templates file that cannot be read (too large, not a file) adds no names; the
            // mapping can still be made by hand.
            Dialogs::showError(this, error.message());
        }
    }
    const QSignalBlocker blocker(ui->templateCombo);
    ui->templateCombo->clear();
    if (names.isEmpty()) {
        // The box stays where it is, saying how a template comes to be.
        ui->templateCombo->setPlaceholderText(QStringLiteral("нет шаблонов: «Сохранить шаблон…» создаст первый"));
        ui->templateCombo->setCurrentIndex(-1);
    } else {
        ui->templateCombo->setPlaceholderText(QString());
        // The empty entry: no template, the mapping is the operator's own.
        ui->templateCombo->addItem(QString());
        ui->templateCombo->addItems(names);
        ui->templateCombo->setCurrentIndex(qMax(0, names.indexOf(selected) + 1));
    }
    ui->templateCombo->setEnabled(!names.isEmpty());
    ui->removeTemplateButton->setEnabled(!chosenTemplate().isEmpty());
}

void ImportWizard::applyChosenTemplate()
{
    const QString name = chosenTemplate();
    if (name.isEmpty())
        return; // no template: the mapping stays as it is, the operator's own
    // A choice replaces the whole mapping, whatever was built before.
    const TemplatesFile templates(templatesFileOf(name));
    // What the header suggested no longer describes the mapping shown.
    ui->proposalLabel->clear();
    ui->proposalLabel->hide();
    m_mapping->replaceFromTemplate(templates, name);
    m_templateMapping = mappedColumnsText();
    showHeaderConflicts();
    if (m_mapping->mapped().isEmpty()) {
        const QString problem = templateProblem(templates, name);
        if (!problem.isEmpty())
            throw AppError(problem + QStringLiteral(". Выберите другой шаблон или сопоставьте столбцы сами."));
    }
}

QString ImportWizard::templatesFileOf(const QString &name) const
{
    if (m_sharedTemplatesPath.isEmpty() || TemplatesWriter::hasTemplate(m_templatesPath, name))
        return m_templatesPath;
    return TemplatesWriter::hasTemplate(m_sharedTemplatesPath, name) ? m_sharedTemplatesPath : m_templatesPath;
}

QString ImportWizard::mappedColumnsText() const
{
    return ::mappedColumnsText(m_mapping->mapped());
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
    // Always into the user's own file; a shared template of the same name stays behind it.
    const QString path = m_templatesPath;
    if (TemplatesWriter::hasTemplate(path, name)
        && !Dialogs::askYesNo(this, windowTitle(),
                              QStringLiteral("Шаблон «%1» уже есть. Заменить его текущим сопоставлением?").arg(name),
                              QMessageBox::Question))
        return;
    TemplatesWriter::saveTemplate(path, name, columns);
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
    if (templatesFileOf(name) != m_templatesPath)
        throw AppError(QStringLiteral("Шаблон «%1» общий для всех пользователей (файл «%2»); удалить его из списка "
                                      "может только администратор")
                           .arg(name, QDir::toNativeSeparators(m_sharedTemplatesPath)));
    if (!Dialogs::askYesNo(this, windowTitle(),
                           QStringLiteral("Удалить шаблон «%1» из файла шаблонов? Сопоставление на экране "
                                          "останется.")
                               .arg(name),
                           QMessageBox::Question))
        return;
    TemplatesWriter::removeTemplate(m_templatesPath, name);
    fillTemplateList(QString());
    // "Шаблон … сохранён" would now say something no longer true.
    ui->proposalLabel->clear();
    ui->proposalLabel->hide();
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
    showHeaderConflicts();
    sizeSheetColumns();
}

void ImportWizard::previewStaging()
{
    if (!m_preview)
        throw AppError(QStringLiteral("Окно просмотра данных не создано"));
    m_preview->showData();
}

void ImportWizard::confirmAndImport(bool dryRun)
{
    if (!m_staged)
        throw AppError(QStringLiteral("Нет данных для загрузки: сначала прочитайте файл Excel"));
    if (!m_database)
        throw AppError(QStringLiteral("Нет соединения с базой данных"));
    ImportPipeline::requireRows(*m_staged);
    if (!ui->purgeCheck->isChecked()) {
        if (ui->expireMissingCheck->isVisible() && ui->expireMissingCheck->isChecked() && !askExpireLimit())
            return;
        startImport(false, dryRun);
        return;
    }
    if (!m_purgeRefusal.isEmpty())
        throw AppError(m_purgeRefusal);
    // What the purge would delete and what the sheet would write, counted on the work thread;
    // then the question, with "Нет" (no purge) as the answer Enter gives.
    const ImportPipeline pipeline(m_database->connectedPath(), m_database->connectionSettings());
    const std::shared_ptr<const StagedSheet> sheet = m_staged;
    const ImportOptions options = chosenOptions(true, dryRun);
    auto survey = std::make_shared<PurgeSurvey>();
    m_workKind = Work::Survey;
    m_work->start([=](WorkProgress &progress) { *survey = pipeline.surveyPurge(*sheet, options, progress); },
                  [this, survey, dryRun](std::exception_ptr failure) {
                      m_workKind = Work::None;
                      applyButtons();
                      ui->phaseLabel->clear();
                      if (failure) {
                          showRunFailure(failure);
                          return;
                      }
                      if (m_closeAfterWork)
                          return; // the window is closing: nothing more to ask
                      if (!survey->allowed()) {
                          Dialogs::showError(this, RunFailure(RunFailureKind::Refused, purgeRefusal(*survey)).message());
                          return;
                      }
                      // "Нет" imports without deleting anything, as it always has.
                      const bool purge = Dialogs::message(this, QMessageBox::Warning, windowTitle(),
                                                          purgeQuestion(*survey), QMessageBox::Yes | QMessageBox::No,
                                                          QMessageBox::No)
                                         == QMessageBox::Yes;
                      guarded([&] { startImport(purge, dryRun); });
                  });
    applyButtons();
}

ImportOptions ImportWizard::chosenOptions(bool purge, bool dryRun) const
{
    ImportOptions options;
    options.purge = purge;
    options.dryRun = dryRun;
    options.matchFirstName = ui->matchFirstNameCheck->isChecked();
    options.matchPatronymic = ui->matchPatronymicCheck->isChecked();
    options.matchPersonnelNumber = ui->matchPersonnelNumberCheck->isChecked();
    options.update = ui->updateCheck->isChecked();
    // Closing is offered on the result of a dry run, for the missing people it listed.
    options.expireMissing = ui->expireMissingCheck->isVisible() && ui->expireMissingCheck->isChecked();
    options.expireLimitPercent = m_expireLimitPercent;
    return options;
}

// A closing beyond the usual bound goes ahead only when the operator agrees to the numbers the
// dry run found; the run then allows that share and no more.
bool ImportWizard::askExpireLimit()
{
    const int usual = ImportOptions().expireLimitPercent;
    m_expireLimitPercent = usual;
    if (m_run.peopleInScope == 0 || qint64(m_run.peopleToClose) * 100 <= qint64(usual) * m_run.peopleInScope)
        return true;
    const double percent = double(m_run.peopleToClose) * 100.0 / double(m_run.peopleInScope);
    if (!Dialogs::askYesNo(this, windowTitle(),
                           QStringLiteral("Карты будут закрыты у %1 из %2 сотрудников подразделений из листа (%3 %), "
                                          "это больше обычных %4 %.\nЗакрыть их карты?")
                               .arg(m_run.peopleToClose)
                               .arg(m_run.peopleInScope)
                               .arg(QString::number(percent, 'f', 1))
                               .arg(usual)))
        return false;
    m_expireLimitPercent = qMin(100, int(std::ceil(percent)));
    return true;
}

void ImportWizard::startImport(bool purge, bool dryRun)
{
    // The work thread gets plain values: the rows staged after the read and the connection's
    // target; it opens a connection of its own.
    const std::shared_ptr<const StagedSheet> sheet = m_staged;
    const QString path = m_database->connectedPath();
    const ImportPipeline pipeline(path, m_database->connectionSettings());
    const ImportOptions options = chosenOptions(purge, dryRun);

    RunSettings settings = m_readSettings;
    applyOptions(settings, options);
    settings.database = path;

    auto outcome = std::make_shared<ImportResult>();
    m_workKind = Work::Import;
    // The progress is on the settings page: a run started from a dry run's result shows it there.
    showPage(3);
    ui->importProgress->setValue(0);
    m_work->start([=](WorkProgress &progress) { *outcome = pipeline.run(sheet, options, progress); },
                  [this, outcome, settings](std::exception_ptr failure) {
                      m_workKind = Work::None;
                      applyButtons();
                      if (failure) {
                          // The phase the run stopped in is no longer running.
                          ui->phaseLabel->clear();
                          ui->importProgress->setValue(0);
                          showRunFailure(failure);
                          return;
                      }
                      m_run = std::move(*outcome);
                      if (!m_run.dryRun)
                          ++m_runsWritten;
                      showRunResult(settings);
                      if (m_closeAfterWork && !m_run.dryRun)
                          // Closing was asked for while the run was committing: it is written.
                          Dialogs::showMessage(this, QStringLiteral("Загрузка уже записана в базу данных."));
                  });
    applyButtons();
}

void ImportWizard::showRunFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const RunFailure &e) {
        // Its text says what became of the database; an interruption is no error.
        if (e.wasInterrupted())
            Dialogs::showMessage(this, e.message());
        else
            Dialogs::showError(this, e.message());
    } catch (...) {
        showFailure(std::current_exception());
    }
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
    ui->peopleUpdatedCount->setText(m_run.updating ? QString::number(t.peopleUpdated) : QStringLiteral("—"));
    ui->peopleUnchangedCount->setText(m_run.updating ? QString::number(t.peopleUnchanged) : QStringLiteral("—"));
    ui->peopleMissingCount->setText(QString::number(m_run.missing.size()));
    ui->peopleMissingCount->setToolTip(QStringLiteral("Из %1 сотрудников подразделений из листа; закрыто карт: %2")
                                           .arg(m_run.peopleInScope)
                                           .arg(m_run.cardsClosed));
    ui->expireMissingCheck->setChecked(false);
    ui->expireMissingCheck->setText(
        QStringLiteral("Закрыть &карты отсутствующих (%1 сотрудников с действующими картами)").arg(m_run.peopleToClose));
    ui->expireMissingCheck->setVisible(m_run.dryRun && m_run.peopleToClose > 0);
    ui->schemeErrorsCount->setText(QString::number(m_run.schemeErrorCount()));
    // Rows whose person was not written apart from those where only the card or a value was.
    const ReportedRows reported = countReportedRows(m_run);
    ui->rowsPersonNotWrittenCount->setText(QString::number(reported.personNotWritten));
    ui->rowsCardNotWrittenCount->setText(QString::number(reported.cardNotWritten));
    ui->rowsValuesNotWrittenCount->setText(QString::number(reported.valuesNotWritten));
    ui->errorReportButton->setEnabled(m_run.schemeErrorCount() > 0 || m_run.rowErrorCount() > 0);
    ui->dryRunLabel->setVisible(m_run.dryRun);
    m_purgedLabel->setText(m_run.purged ? QStringLiteral("Удалено старых данных: сотрудников %1, карт %2, "
                                                         "подразделений %3, должностей %4")
                                              .arg(m_run.deleted.people)
                                              .arg(m_run.deleted.cards)
                                              .arg(m_run.deleted.departments)
                                              .arg(m_run.deleted.positions)
                                        : QString());
    m_purgedLabel->setVisible(m_run.purged);
    ui->logSavedLabel->clear();
    ui->logSavedLabel->hide();
    showPage(4);
    if (m_run.dryRun) {
        // Nothing was written: back to the settings or the mapping, check again, or run.
        setButtons(true, false, true);
    } else {
        // Only closing is left; the step link stays where it was.
        setButtons(false, false, false);
        ui->cancelButton->setText(QStringLiteral("&Закрыть"));
    }
}

void ImportWizard::showErrorReport()
{
    showErrorReportPreview(this, m_run, m_runSettings);
}

void ImportWizard::saveRunLog()
{
    const QString suggested = Dialogs::suggestedOutputPath(m_runSettings.file, QStringLiteral("журнал загрузки"),
                                                           m_run.startedAt.date(), m_run.dryRun, QStringLiteral("xlsx"));
    QString path = Dialogs::saveFileNameWritable(this, kLogFilter, suggested);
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
        setSpreadsheetPath(path);
}

void ImportWizard::closeEvent(QCloseEvent *event)
{
    if (isWorking()) {
        event->ignore();
        if (m_closeAfterWork)
            return; // already asked; the window closes when the work has stopped
        if (importCommitting()) {
            // Past stopping: the window closes once the run has written.
            m_closeAfterWork = true;
            Dialogs::showMessage(this, QStringLiteral("Загрузка уже записывается в базу данных; окно закроется, "
                                                      "когда запись закончится."));
            return;
        }
        const int writtenBefore = m_runsWritten;
        if (!Dialogs::askYesNo(this, windowTitle(), QStringLiteral("Прервать загрузку?"), QMessageBox::Question))
            return;
        // The answer may come after the run has ended, or has begun to commit.
        if (!isWorking()) {
            if (m_runsWritten != writtenBefore)
                Dialogs::showMessage(this, QStringLiteral("Загрузка уже закончилась и записана в базу данных; "
                                                          "прерывать нечего."));
            close();
            return;
        }
        if (importCommitting()) {
            m_closeAfterWork = true; // the run's end says it is written
            return;
        }
        m_closeAfterWork = true;
        m_work->cancel();
        return;
    }
    if (!offerToSaveMapping()) {
        event->ignore();
        return;
    }
    WizardSettings::rememberLayout(saveGeometry(), ui->mappingSplitter->saveState());
    event->accept();
}

bool ImportWizard::mappingUnsaved() const
{
    // Made or changed by hand: not what a template, a save or the header gave, nor what the
    // operator already said not to keep.
    if (m_mapping->mapped().isEmpty() || !m_mapping->duplicateRows().isEmpty())
        return false;
    const QString current = mappedColumnsText();
    return current != m_templateMapping && current != m_declinedMapping;
}

bool ImportWizard::offerToSaveMapping()
{
    if (!mappingUnsaved())
        return true;
    const QMessageBox::StandardButton answer = Dialogs::message(
        this, QMessageBox::Question, windowTitle(),
        QStringLiteral("Сопоставление столбцов составлено вручную и не сохранено в шаблон. Сохранить его как шаблон?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::No) {
        m_declinedMapping = mappedColumnsText();
        return true;
    }
    try {
        saveTemplate();
    } catch (...) {
        showFailure(std::current_exception());
        return false;
    }
    // A cancelled name leaves the mapping unsaved: stay.
    return !mappingUnsaved();
}

void ImportWizard::setUpKeyboard()
{
    // Tab leaves the grids instead of moving from cell to cell.
    ui->mappingGrid->view()->setTabKeyNavigation(false);
    ui->sheetView->setTabKeyNavigation(false);
    // Top to bottom, left to right on each page, the ellipsis buttons after their edits, then
    // the bottom bar.
    const QList<QWidget *> order{static_cast<QWidget *>(ui->databasePathEdit),
                                 ui->databasePathEdit->button(),
                                 ui->spreadsheetPathEdit,
                                 ui->spreadsheetPathEdit->button(),
                                 ui->startRowSpin,
                                 ui->sheetCombo,
                                 ui->keySeparatorCombo,
                                 ui->templateCombo,
                                 ui->addColumnButton,
                                 ui->removeColumnButton,
                                 ui->saveTemplateButton,
                                 ui->removeTemplateButton,
                                 ui->headerMappingButton,
                                 ui->mappingGrid->view(),
                                 ui->sheetView,
                                 ui->purgeCheck,
                                 ui->updateCheck,
                                 ui->previewButton,
                                 ui->matchFirstNameCheck,
                                 ui->matchPatronymicCheck,
                                 ui->matchPersonnelNumberCheck,
                                 ui->errorReportButton,
                                 ui->saveLogButton,
                                 ui->expireMissingCheck,
                                 ui->nextButton,
                                 ui->backButton,
                                 ui->cancelButton,
                                 ui->checkButton,
                                 ui->doneButton};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));
    connect(ui->pages, &QStackedWidget::currentChanged, this, &ImportWizard::markDefaultButton);
    markDefaultButton();
}

QPushButton *ImportWizard::pageDefaultButton() const
{
    const QWidget *page = ui->pages->currentWidget();
    if (page == ui->sourcesPage || page == ui->mappingPage)
        return ui->nextButton;
    if (page == ui->summaryPage)
        return ui->checkButton; // a dry run first: Enter alone never writes into the database
    // The result: after a dry run the real run, after a real run closing.
    return ui->doneButton->isEnabled() ? ui->doneButton : ui->cancelButton;
}

void ImportWizard::markDefaultButton()
{
    QPushButton *chosen = pageDefaultButton();
    for (QPushButton *button : {ui->nextButton, ui->checkButton, ui->doneButton, ui->cancelButton})
        button->setDefault(button == chosen);
}

void ImportWizard::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        // A focused button is pressed by Enter as by Space; elsewhere the page's default one.
        // (Not "auto default" buttons: outside a dialog they lose the default mark to the focus.)
        auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
        if (!button || !isAncestorOf(button))
            button = pageDefaultButton();
        if (button->isVisible() && button->isEnabled())
            button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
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
    const WizardSettings remembered = WizardSettings::load();
    if (!remembered.splitterState.isEmpty())
        ui->mappingSplitter->restoreState(remembered.splitterState);
    if (!remembered.windowGeometry.isEmpty() && restoreGeometry(remembered.windowGeometry))
        return;
    if (QScreen *s = screen(); s && !testAttribute(Qt::WA_Resized)) {
        // Wide enough for the mapping beside six columns of the sheet on a 1366×768 screen,
        // never larger than the screen.
        const QRect available = s->availableGeometry();
        resize(kDefaultSize.boundedTo(available.size() - QSize(16, 40)).expandedTo(minimumSizeHint()));
    }
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
