/*
 * Gives the column-number cell an editable combo box that lists the first sheet columns by
 * caption, each item carrying its number as data. When the editor opens, the cell's value selects
 * the matching item. On commit, the typed or chosen text is parsed back into a number.
 */
#include "ColumnNumberDelegate.h"

#include "SheetColumns.h"

#include <QComboBox>
#include <QLineEdit>

ColumnNumberDelegate::ColumnNumberDelegate(std::function<int()> columnsOffered, QObject *parent)
    : QStyledItemDelegate(parent), m_columnsOffered(std::move(columnsOffered))
{}

QWidget *ColumnNumberDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("columnNumberEditor"));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The count comes from the callback, or is 26 without one. It is clamped to 1..702, so the
    // list is never empty.
    const int columns = qBound(1, m_columnsOffered ? m_columnsOffered() : 26, 702);
    for (int c = 1; c <= columns; ++c)
        combo->addItem(columnCaption(c), c);
    // A pick from the list ends the edit at once; typed text ends it with Enter or the focus.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo] {
        // commitData and closeEditor are non-const signals, so the const method casts away const
        // to emit them.
        auto *self = const_cast<ColumnNumberDelegate *>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void ColumnNumberDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *combo = static_cast<QComboBox *>(editor);
    const int column = index.data(Qt::EditRole).toInt();
    const int at = combo->findData(column);
    if (at >= 0)
        combo->setCurrentIndex(at);
    // The edit text is set even when no item matches, so a number beyond the list still shows;
    // zero or less shows blank.
    combo->setEditText(column > 0 ? columnCaption(column) : QString());
    combo->lineEdit()->selectAll();
}

void ColumnNumberDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const int column = parseColumn(static_cast<QComboBox *>(editor)->currentText());
    // A result of zero or less from parseColumn leaves the model untouched.
    if (column > 0)
        model->setData(index, column, Qt::EditRole);
}
