#pragma once

#include <QDialog>
#include <memory>

class DataGrid;
class StagedSheetModel;

namespace Ui {
class StagingPreview;
}

// The preview of the staged sheet: one grid over the wizard's staging model, shown modally.
class StagingPreview : public QDialog
{
    Q_OBJECT

public:
    explicit StagingPreview(StagedSheetModel *stagingModel, QWidget *parent = nullptr);
    ~StagingPreview() override;

    DataGrid *grid() const;
    // Shows the window modally at the sheet's first row; returns when the operator closes it.
    void showData();

private:
    std::unique_ptr<Ui::StagingPreview> ui;
    StagedSheetModel *m_stagingModel;
};
