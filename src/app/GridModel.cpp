/*
 * Supplies the behaviour shared by the grid models. Subclasses provide cellData and heading; data
 * adds the background and tooltip of marked rows and the odd-row stripe, and headerData adds the
 * vertical header's current-row marker. The marker row is set from outside through
 * setIndicatorRow, and both setters emit signals only for rows that exist.
 */
#include "GridModel.h"

void GridModel::setMarkedRows(const QSet<int> &rows, const QColor &color, const QString &toolTip)
{
    if (rows == m_markedRows && color == m_markColor && toolTip == m_markToolTip)
        return;
    // Rows that lose their mark must repaint too: old {1, 3} and new {3, 5} touch {1, 3, 5}.
    QSet<int> touched = rows;
    touched.unite(m_markedRows);
    m_markedRows = rows;
    m_markColor = color;
    m_markToolTip = toolTip;
    const int columns = columnCount();
    for (int row : std::as_const(touched)) {
        // Rows outside the current row count stay in the set but are not signalled.
        if (row >= 0 && row < rowCount() && columns > 0)
            emit dataChanged(index(row, 0), index(row, columns - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
    }
}

void GridModel::setIndicatorRow(int row)
{
    if (row == m_indicator)
        return;
    const int old = m_indicator;
    m_indicator = row;
    // Both the old and the new header sections are refreshed; −1, or any row out of range, emits
    // nothing for that side.
    if (old >= 0 && old < rowCount())
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount())
        emit headerDataChanged(Qt::Vertical, row, row);
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cellData(row, index.column(), role);
    case Qt::BackgroundRole:
        // A mark takes precedence over the stripe. The stripe falls on zero-based odd rows (the
        // second, fourth and so on), and only when a valid colour was set.
        if (m_markedRows.contains(row))
            return m_markColor;
        if (m_oddRowColor.isValid() && row % 2 == 1)
            return m_oddRowColor;
        return {};
    case Qt::ToolTipRole:
        return m_markedRows.contains(row) ? QVariant(m_markToolTip) : QVariant();
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Row indicator: a marker on the current row, nothing on the others.
        if (role == Qt::DisplayRole)
            return section == m_indicator ? QStringLiteral("►") : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return heading(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
