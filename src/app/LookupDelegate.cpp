/*
 * Lets a view edit a cell through a combo box whose items come from a separate list model.
 * createEditor builds the combo over that model and shows only the display column. setEditorData
 * selects the list row whose key-column value equals the cell's edit value, and setModelData
 * writes that row's key back into the cell, so the cell holds the key, never the shown text.
 * Choosing an item commits and closes the editor at once.
 */
#include "LookupDelegate.h"

#include <QComboBox>
#include <QHeaderView>
#include <QTableView>

LookupDelegate::LookupDelegate(QAbstractItemModel *list, int keyColumn, int displayColumn,
                               const QString &editorName, QObject *parent)
    : QStyledItemDelegate(parent), m_list(list), m_keyColumn(keyColumn), m_displayColumn(displayColumn),
      m_editorName(editorName)
{
}

QWidget *LookupDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(m_editorName);
    // The list is a one-column table with its heading, as the form's lookup list shows it.
    auto *listView = new QTableView(combo);
    combo->setView(listView);
    combo->setModel(m_list);
    combo->setModelColumn(m_displayColumn);
    for (int c = 0; c < m_list->columnCount(); ++c)
        listView->setColumnHidden(c, c != m_displayColumn);
    listView->verticalHeader()->hide();
    listView->horizontalHeader()->setStretchLastSection(true);
    listView->setSelectionBehavior(QAbstractItemView::SelectRows);
    listView->setShowGrid(false);
    listView->setMinimumWidth(260);
    combo->setMaxVisibleItems(16);
    // A choice from the list ends the edit at once.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] {
        // The delegate's signals are emitted from a lambda made in a const method, so const is
        // cast away to reach them; commitData comes before closeEditor so the value is written
        // while the editor still exists.
        auto *self = const_cast<LookupDelegate *>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void LookupDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const QVariant key = index.data(Qt::EditRole);
    int found = -1;
    // An invalid cell value skips the search and leaves found at -1, which clears the combo's
    // selection; when keys repeat, the first matching row wins.
    for (int r = 0; key.isValid() && r < m_list->rowCount(); ++r) {
        if (m_list->index(r, m_keyColumn).data(Qt::EditRole) == key) {
            found = r;
            break;
        }
    }
    combo->setCurrentIndex(found);
}

void LookupDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const int row = combo->currentIndex();
    if (row < 0)
        return; // nothing chosen: the cell keeps its value
    model->setData(index, m_list->index(row, m_keyColumn).data(Qt::EditRole), Qt::EditRole);
}
