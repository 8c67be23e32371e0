#pragma once

#include "GridModel.h"

class MappingEditor;

// The mapping grid: the sheet column (typed or picked by letter) and the attribute, shown by
// its name and stored as its number.
class ColumnMapModel : public GridModel
{
    Q_OBJECT

public:
    explicit ColumnMapModel(MappingEditor *editor, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    QVariant cellData(int row, int column, int role) const override;
    QString heading(int column) const override;

private:
    MappingEditor *m_editor;
};

// The attribute drop-down's list: the number (hidden) and the name under "Наименование".
class AttributeListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;
    enum Column { NumberColumn, NameColumn };

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};
