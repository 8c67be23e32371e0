#pragma once

#include "GridModel.h"

#include <memory>

class StagedSheet;

// The staged sheet as the preview shows it: the sheet's row number ("id"), then one column per
// mapped attribute in map order, each value whole as staged. Shows nothing without a sheet.
class StagedSheetModel : public GridModel
{
    Q_OBJECT

public:
    using GridModel::GridModel;

    void setSheet(std::shared_ptr<const StagedSheet> sheet);
    const StagedSheet *sheet() const { return m_sheet.get(); }
    bool hasTable() const override { return m_sheet != nullptr; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;

protected:
    QVariant cellData(int row, int column, int role) const override;
    QString heading(int column) const override;

private:
    std::shared_ptr<const StagedSheet> m_sheet;
};
