#include "TForm1.h"
#include "ui_TForm1.h"

#include "BackgroundWork.h"
#include "ButtonEdit.h"
#include "DataGrid.h"
#include "Dialogs.h"
#include "LookupDelegate.h"
#include "ReportPreview.h"
#include "TForm2.h"
#include "WorkTableModel.h"
#include "staging/ColumnMap.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/TemplatesFile.h"
#include "db/Database.h"
#include "staging/StagingLoad.h"
#include "staging/StagingQueries.h"
#include "staging/StagedPerson.h"
#include "report/RunTables.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QThread>

QString AppTitle;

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

TForm1::TForm1(QWidget *parent) : TForm1(TemplatesFile::defaultPath(), parent) {}

TForm1::TForm1(const QString &templatesPath, QWidget *parent)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()), m_templatesPath(templatesPath),
      m_tdsDecExcell(new WorkTableModel(this)), m_tdsFieldVal(new WorkTableModel(this)),
      m_dsRes(new WorkTableModel(this)), m_work(new BackgroundWork(this))
{
    // Fonts of the form that this platform may lack.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    ui->setupUi(this);
    m_tdsDecExcell->setObjectName(QStringLiteral("tdsDecExcell"));
    m_tdsFieldVal->setObjectName(QStringLiteral("tdsFieldVal"));
    m_dsRes->setObjectName(QStringLiteral("dsRes"));

    // The bar is disabled, yet it must still show the current step plainly.
    QPalette nav = ui->dxNavBar1Group1->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Text,
                                     QPalette::Base, QPalette::Window, QPalette::WindowText})
        nav.setColor(QPalette::Disabled, role, nav.color(QPalette::Active, role));
    ui->dxNavBar1Group1->setPalette(nav);

    m_tdsFieldVal->setColumns({
        {QStringLiteral("ID"), QStringLiteral("ID"), true, nullptr, {}, {}},
        {QStringLiteral("NAME"), QStringLiteral("Наименование"), true, nullptr, {}, {}},
    });
    ui->cxGrid1->setModel(m_tdsDecExcell);
    QTableView *mapView = ui->cxGrid1->view();
    mapView->setItemDelegateForColumn(1, new LookupDelegate(m_tdsFieldVal, 0, 1, QStringLiteral("lkdsFieldVal"), this));
    mapView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                             | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    connect(ui->cxButton2, &QPushButton::clicked, this, [this] { guarded([this] { cxButton2Click(); }); });
    connect(ui->cxButton8, &QPushButton::clicked, this, [this] { guarded([this] { cxButton8Click(); }); });
    connect(ui->cxButton6, &QPushButton::clicked, this, [this] { guarded([this] { cxButton6Click(); }); });
    connect(ui->cxButton1, &QPushButton::clicked, this, [this] { guarded([this] { cxButton1Click(); }); });
    connect(ui->cxButton3, &QPushButton::clicked, this, [this] { guarded([this] { cxButton3Click(); }); });
    connect(ui->cxButton7, &QPushButton::clicked, this, [this] { guarded([this] { cxButton7Click(); }); });
    connect(ui->cxButton4, &QPushButton::clicked, this, [this] { guarded([this] { cxButton4Click(); }); });
    connect(ui->cxButtonEdit1, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { cxButtonEdit1PropertiesButtonClick(); }); });
    connect(ui->cxButtonEdit6, &ButtonEdit::buttonClicked, this,
            [this] { guarded([this] { cxButtonEdit6PropertiesButtonClick(); }); });

    WorkProgress &progress = m_work->progress();
    connect(&progress, &WorkProgress::statusChanged, ui->lbProc, &QLabel::setText);
    connect(&progress, &WorkProgress::percentChanged, this, [this](int percent) {
        (m_workKind == Work::Read ? ui->cxProgressBar1 : ui->prBar)->setValue(percent);
    });

    connect(m_work, &BackgroundWork::finished, this, [this] {
        emit workFinished();
        if (m_closeAfterWork)
            close();
    });

    guarded([this] { FormCreate(); });

    // Connected after creation: filling the list must not count as a choice.
    connect(ui->LIST_REPORT, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            guarded([this] { LIST_REPORTPropertiesEditValueChanged(); });
    });
}

TForm1::~TForm1()
{
    // The work thread may still be using the tables and the connection: end it first.
    delete m_work;
    m_work = nullptr;
}

template <class Handler>
void TForm1::guarded(Handler handler)
{
    try {
        handler();
    } catch (...) {
        showFailure(std::current_exception());
    }
}

void TForm1::showFailure(std::exception_ptr failure)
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

void TForm1::FormCreate()
{
    AppTitle = QStringLiteral("Загрузка данных из Excel (для 3 версии базы)");
    const TemplatesFile templates(m_templatesPath);
    ui->LIST_REPORT->clear();
    ui->LIST_REPORT->addItems(templates.templateNames());
    ui->LIST_REPORT->setCurrentIndex(-1);
    if (ui->LIST_REPORT->count() == 0)
        ui->LIST_REPORT->hide();
    ui->cxSpinEdit1->setValue(1);
    setWindowTitle(AppTitle);
    ui->lbProc->clear();
    showPage(1);
    selectStep(0);
    QString configured;
    try {
        configured = ConnectionSettings::load().database;
    } catch (const AppError &e) {
        // A broken settings file must not stop the window; the built-in path stands.
        Dialogs::showError(this, e.message());
    }
    ui->cxButtonEdit1->setText(configured.isEmpty() ? kDefaultDatabase : configured);
    FieldCatalog = createFieldCatalog();
    ColumnMap = createColumnMap();
    m_tdsDecExcell->setTable(ColumnMap.get());
    m_tdsFieldVal->setTable(FieldCatalog.get());
    // Mapping grid: the column number is read-only, the attribute is shown by its name.
    m_tdsDecExcell->setColumns({
        {QStringLiteral("ID"), QStringLiteral("Номер столбца в Excell"), true, nullptr, {}, {}},
        {QStringLiteral("TID"), QStringLiteral("Значение"), false, FieldCatalog.get(), QStringLiteral("ID"),
         QStringLiteral("NAME")},
    });
    ui->cxGrid1->view()->setColumnWidth(0, 200);
    ui->cxGrid1->view()->setColumnWidth(1, 260);
    ui->cbRz->setCurrentIndex(0);
    applyButtons();
}

void TForm1::setDatabasePath(const QString &path)
{
    ui->cxButtonEdit1->setText(path);
}

void TForm1::setSpreadsheetPath(const QString &path)
{
    ui->cxButtonEdit6->setText(path);
}

bool TForm1::isWorking() const
{
    return m_work && m_work->isRunning();
}

int TForm1::stepIndex() const
{
    return ui->dxNavBar1Group1->currentRow();
}

void TForm1::selectStep(int index)
{
    ui->dxNavBar1Group1->setCurrentRow(index);
}

void TForm1::showPage(int tag)
{
    for (int i = 0; i < ui->cxPageControl1->count(); ++i) {
        QWidget *page = ui->cxPageControl1->widget(i);
        if (page->property("tag").toInt() == tag)
            ui->cxPageControl1->setCurrentWidget(page);
    }
}

void TForm1::setButtons(bool back, bool next, bool done)
{
    m_wantBack = back;
    m_wantNext = next;
    m_wantDone = done;
    applyButtons();
}

void TForm1::applyButtons()
{
    const bool idle = !isWorking();
    ui->cxButton6->setEnabled(m_wantBack && idle);
    ui->cxButton2->setEnabled(m_wantNext && idle);
    // A run without a staging table could only fail, possibly after purging the database.
    ui->cxButton7->setEnabled(m_wantDone && idle && ExcelData);
    // Nothing the work thread reads may change under it.
    ui->cxTabControl2->setEnabled(idle);
    ui->cxGrid1->setEnabled(idle);
    ui->cxButton3->setEnabled(idle);
    ui->cxCheckBox1->setEnabled(idle);
}

void TForm1::cxButton2Click()
{
    const int i = stepIndex();
    if (i == 0) {
        if (!db)
            db = std::make_unique<Database>();
        db->connect(ui->cxButtonEdit1->text(), ConnectionSettings::load());
        if (ui->cxButtonEdit6->text().isEmpty()) {
            Dialogs::showMessage(this, QStringLiteral("Выберете файл Excel"));
            return;
        }
        showPage(2);
    } else if (i == 1) {
        if (ColumnMap && !ColumnMap->isEmpty()) {
            // The step advances when the read has succeeded.
            startRead();
            return;
        }
        showSummary();
    }
    if (i < 3)
        selectStep(i + 1);
}

void TForm1::startRead()
{
    // The old staging table goes first: after a failed read there is none.
    ExcelData.reset();
    const QString path = ui->cxButtonEdit6->text();
    const QString separator = ui->cbRz->currentText();
    const int startRow = ui->cxSpinEdit1->value();
    WorkTable *columnMap = ColumnMap.get();
    WorkTable *catalog = FieldCatalog.get();
    struct Outcome
    {
        std::unique_ptr<WorkTable> table;
        SummaryCounts counts;
    };
    auto outcome = std::make_shared<Outcome>();
    m_workKind = Work::Read;
    m_work->start(
        [=](WorkProgress &progress) {
            auto table = loadStagingTable(path, *columnMap, *catalog, separator, startRow, &progress);
            outcome->counts = summaryCounts(*table);
            moveToGuiThread(table.get());
            outcome->table = std::move(table);
        },
        [this, outcome](std::exception_ptr failure) {
            m_workKind = Work::None;
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            ExcelData = std::move(outcome->table);
            const SummaryCounts &c = outcome->counts;
            ui->lbUSER->setText(QString::number(c.people));
            ui->lbKEY->setText(QString::number(c.cards));
            ui->lbPOD->setText(QString::number(c.departments));
            ui->lbDOL->setText(QString::number(c.positions));
            ui->rExcellbPOD->setText(ui->lbPOD->text());
            ui->rExcellbDOL->setText(ui->lbDOL->text());
            ui->rExcellbUSER->setText(ui->lbUSER->text());
            ui->rExcellbKEY->setText(ui->lbKEY->text());
            m_dsRes->setTable(ExcelData.get());
            showSummary();
            selectStep(2);
        });
    applyButtons();
}

void TForm1::showSummary()
{
    setButtons(true, false, true);
    showPage(3);
}

void TForm1::cxButton6Click()
{
    const int i = stepIndex();
    if (i == 0)
        return;
    showPage(i);
    selectStep(i - 1);
    setButtons(true, true, false);
    ui->cxProgressBar1->setValue(0);
}

void TForm1::cxButton8Click()
{
    close();
}

void TForm1::cxButton1Click()
{
    addColumn(*ColumnMap);
}

void TForm1::LIST_REPORTPropertiesEditValueChanged()
{
    // A choice replaces the whole mapping, whatever was built before.
    ColumnMap.reset();
    ColumnMap = createColumnMap();
    m_tdsDecExcell->setTable(ColumnMap.get());
    const TemplatesFile templates(m_templatesPath);
    fillFromTemplate(*ColumnMap, templates, ui->LIST_REPORT->currentText());
}

void TForm1::cxButton3Click()
{
    if (!m_preview)
        throw AppError(QStringLiteral("Окно просмотра данных не создано"));
    m_preview->showData();
}

void TForm1::cxButton7Click()
{
    if (!ExcelData)
        throw AppError(QStringLiteral("Нет данных для загрузки: сначала прочитайте файл Excel"));
    if (!db)
        throw AppError(QStringLiteral("Нет соединения с базой данных"));
    bool purge = false;
    if (ui->cxCheckBox1->isChecked()) {
        purge = Dialogs::askYesNo(this, AppTitle,
                                  QStringLiteral("Внимание! Вся информация по персоналу и картам доступа будет "
                                                 "удалена и загружена из источника.\nПродолжить выполнение?"));
    }
    startImport(purge);
}

void TForm1::startImport(bool purge)
{
    m_run = ImportResult();
    // The work thread gets plain values: the rows read from the staging table here, on the
    // window's thread, and the connection's target; it opens a connection of its own.
    auto sheet = std::make_shared<StagedSheet>(stageSheet(*ExcelData, *ColumnMap));
    const QString path = db->connectedPath();
    const ConnectionSettings settings = db->connectionSettings();
    ImportOptions options;
    options.purge = purge;
    options.matchFirstName = ui->cb3->isChecked();
    options.matchPatronymic = ui->cb4->isChecked();
    auto outcome = std::make_shared<ImportResult>();
    m_workKind = Work::Import;
    m_work->start(
        [=](WorkProgress &progress) { *outcome = runImport(path, settings, *sheet, options, progress); },
        [this, outcome](std::exception_ptr failure) {
            m_workKind = Work::None;
            applyButtons();
            if (failure) {
                showFailure(failure);
                return;
            }
            m_run = std::move(*outcome);
            m_schemeErrors = schemeErrorTable(m_run);
            m_rowErrors = rowErrorTable(m_run);
            ui->rsDblbPOD->setText(m_run.dbDepartments);
            ui->rsDblbDOL->setText(m_run.dbPositions);
            ui->rsDblbUSER->setText(m_run.dbPeople);
            ui->rsDblbKEY->setText(m_run.dbCards);
            ui->cxLabel10->setText(QString::number(m_run.schemeErrorCount()));
            ui->cxLabel16->setText(QString::number(m_run.rowErrorCount()));
            ui->cxButton4->setEnabled(m_run.schemeErrorCount() > 0 || m_run.rowErrorCount() > 0);
            showPage(4);
            // Only closing is left; the step link stays where it was.
            setButtons(false, m_wantNext, false);
            ui->cxButton8->setText(QStringLiteral("Закрыть"));
        });
    applyButtons();
}

void TForm1::cxButton4Click()
{
    pReportODOError();
}

void TForm1::pReportODOError()
{
    ShowErrorReportPreview(this, m_schemeErrors.get(), m_rowErrors.get());
}

void TForm1::cxButtonEdit1PropertiesButtonClick()
{
    const QString path = Dialogs::openFileName(this, kDatabaseFilter);
    if (!path.isEmpty())
        ui->cxButtonEdit1->setText(path);
}

void TForm1::cxButtonEdit6PropertiesButtonClick()
{
    const QString path = Dialogs::openFileName(this, kExcelFilter);
    if (!path.isEmpty())
        ui->cxButtonEdit6->setText(path);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (isWorking()) {
        event->ignore();
        if (m_closeAfterWork)
            return; // already asked; the window closes when the work has stopped
        if (Dialogs::askYesNo(this, AppTitle, QStringLiteral("Прервать загрузку?"), QMessageBox::Question)) {
            m_closeAfterWork = true;
            m_work->cancel();
        }
        return;
    }
    event->accept();
}

void TForm1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
