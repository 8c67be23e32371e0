#pragma once

#include <QStyledItemDelegate>
#include <functional>

// Edits a sheet column number: typed as a number or as letters, or picked from a list of the
// sheet's columns ("A (1)", "B (2)", ...). Text that names no column leaves the cell as it was.
class ColumnNumberDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `columnsOffered` tells how many columns the list offers when the editor opens.
    ColumnNumberDelegate(std::function<int()> columnsOffered, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    std::function<int()> m_columnsOffered;
};
