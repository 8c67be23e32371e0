/*
 * Presents the MappingEditor's column map as a two-column grid: the sheet column number and the
 * mapped attribute. The editor owns the rows. The constructor turns the editor's append, change
 * and replace signals into this model's insert, dataChanged and reset notifications. setData
 * writes back through the editor's setters and stores nothing here. A second, fixed model lists
 * every attribute by number and name for the attribute drop-down.
 */
#include "ColumnMapModel.h"

#include "MappingEditor.h"

ColumnMapModel::ColumnMapModel(MappingEditor *editor, QObject *parent) : GridModel(parent), m_editor(editor)
{
    // Each begin/end pair brackets the editor's own change, so views never see a row count that
    // disagrees with map().
    connect(editor, &MappingEditor::rowsAboutToBeAppended, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(editor, &MappingEditor::rowsAppended, this, [this](int, int last) {
        endInsertRows();
        // A stored new row is the current one.
        emit rowToShow(last);
    });
    connect(editor, &MappingEditor::rowChanged, this,
            [this](int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); });
    connect(editor, &MappingEditor::mapAboutToBeReplaced, this, [this] { beginResetModel(); });
    connect(editor, &MappingEditor::mapReplaced, this, [this](int currentRow) {
        endResetModel();
        if (currentRow >= 0)
            emit rowToShow(currentRow);
    });
}

int ColumnMapModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_editor->rowCount();
}

int ColumnMapModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ColumnMapModel::cellData(int row, int column, int role) const
{
    // The sheet column gives the number itself for editing and its decimal text for display.
    const ColumnMapping &mapping = m_editor->map().at(row);
    if (column == 0)
        return role == Qt::EditRole ? QVariant(mapping.column) : QVariant(QString::number(mapping.column));
    // An unmapped row gives no edit value, so the editor opens blank, and it shows as an empty
    // cell.
    if (!mapping.attribute)
        return role == Qt::EditRole ? QVariant() : QVariant(QString());
    return role == Qt::EditRole ? QVariant(attributeNumber(*mapping.attribute))
                                : QVariant(attributeName(*mapping.attribute));
}

QString ColumnMapModel::heading(int column) const
{
    return column == 0 ? QStringLiteral("Номер столбца в Excell") : QStringLiteral("Значение");
}

bool ColumnMapModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount())
        return false;
    // An invalid variant and an empty string both count as a cleared cell.
    const bool empty = !value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    if (index.column() == 0) {
        // A column number cannot be cleared: the edit is refused and the cell keeps its old value.
        if (empty)
            return false;
        m_editor->setColumn(index.row(), value.toInt());
        return true;
    }
    // Clearing the attribute leaves the row unmapped instead of refusing the edit.
    m_editor->setAttribute(index.row(), empty ? std::nullopt : attributeByNumber(value.toInt()));
    return true;
}

Qt::ItemFlags ColumnMapModel::flags(const QModelIndex &index) const
{
    // Every valid cell, in both columns, is editable on top of the base flags.
    return GridModel::flags(index) | (index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

int AttributeListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kAttributeCount;
}

int AttributeListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant AttributeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= kAttributeCount || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    // The row order follows allAttributes(); a row index is a position in that list.
    const Attribute attribute = allAttributes()[size_t(index.row())];
    if (index.column() == NumberColumn)
        return attributeNumber(attribute);
    return attributeName(attribute);
}

QVariant AttributeListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == NumberColumn ? QStringLiteral("ID") : QStringLiteral("Наименование");
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
