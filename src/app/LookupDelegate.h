#pragma once

#include <QStyledItemDelegate>


// Edits a cell through a drop-down list of another model: the list shows the display
// column, the cell stores the key column of the chosen row.
class LookupDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    LookupDelegate(QAbstractItemModel *list, int keyColumn, int displayColumn, const QString &editorName,
                   QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    QAbstractItemModel *m_list;
    int m_keyColumn;
    int m_displayColumn;
    QString m_editorName;
};
