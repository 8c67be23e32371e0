#pragma once

#include <QDialog>
#include <memory>

class DataGrid;
class WorkTableModel;

namespace Ui {
class StagingPreview;
}

// The preview of the staging table: one grid over the wizard's staging model, shown modally.
class StagingPreview : public QDialog
{
    Q_OBJECT

public:
    explicit StagingPreview(WorkTableModel *stagingModel, QWidget *parent = nullptr);
    ~StagingPreview() override;

    DataGrid *grid() const;
    // Makes the columns anew from the fields of the table behind the staging model, then shows the window
    // modally; returns when the operator closes it.
    void showData();

private:
    std::unique_ptr<Ui::StagingPreview> ui;
    WorkTableModel *m_stagingModel;
};
