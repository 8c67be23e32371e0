#include "StagingPreview.h"
#include "ui_StagingPreview.h"

#include "DataGrid.h"
#include "StagedSheetModel.h"

#include <QTableView>

StagingPreview::StagingPreview(StagedSheetModel *stagingModel, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::StagingPreview>()), m_stagingModel(stagingModel)
{
    ui->setupUi(this);
    // A dialog border: fixed size, a close box, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    ui->previewGrid->setModel(stagingModel);
    ui->previewGrid->setFooterShowsCount(true);
    QTableView *view = ui->previewGrid->view();
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
}

StagingPreview::~StagingPreview() = default;

DataGrid *StagingPreview::grid() const
{
    return ui->previewGrid;
}

void StagingPreview::showData()
{
    // The window opens at the sheet's first row, wherever it was left.
    QTableView *view = ui->previewGrid->view();
    if (m_stagingModel->rowCount() > 0)
        view->setCurrentIndex(m_stagingModel->index(0, 0));
    view->scrollToTop();
    exec();
}
