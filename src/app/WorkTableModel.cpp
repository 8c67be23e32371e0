#include "WorkTableModel.h"

#include "Dialogs.h"
#include "base/Error.h"
#include "staging/WorkTable.h"

WorkTableModel::WorkTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void WorkTableModel::setColumns(const QList<Column> &columns)
{
    beginResetModel();
    m_fixed = columns;
    bindColumns();
    endResetModel();
}

void WorkTableModel::setTable(WorkTable *table)
{
    beginResetModel();
    if (m_table)
        disconnect(m_table, nullptr, this, nullptr);
    m_table = table;
    m_rows = table ? table->recordCount() : 0;
    m_indicator = -1;
    if (table) {
        connect(table, &WorkTable::rowsAppended, this, &WorkTableModel::onRowsAppended);
        connect(table, &WorkTable::rowChanged, this, &WorkTableModel::onRowChanged);
        connect(table, &WorkTable::cursorMoved, this, [this](int row) {
            if (m_paused == 0)
                emit cursorRowChanged(row);
        });
        connect(table, &QObject::destroyed, this, &WorkTableModel::onTableDestroyed);
    }
    bindColumns();
    endResetModel();
}

void WorkTableModel::rebuildColumns()
{
    beginResetModel();
    bindColumns();
    endResetModel();
}

void WorkTableModel::bindColumns()
{
    m_columns.clear();
    if (!m_fixed.isEmpty()) {
        for (const Column &c : m_fixed)
            m_columns.append({c, m_table ? m_table->findField(c.field) : -1});
        return;
    }
    if (!m_table)
        return;
    for (int f = 0; f < m_table->fieldCount(); ++f) {
        Column c;
        c.field = m_table->field(f).name;
        c.heading = c.field;
        m_columns.append({c, f});
    }
}

void WorkTableModel::resumeUpdates()
{
    if (--m_paused > 0)
        return;
    beginResetModel();
    m_rows = m_table ? m_table->recordCount() : 0;
    bindColumns();
    endResetModel();
}

GridUpdatesPaused::GridUpdatesPaused(WorkTableModel *model) : m_model(model)
{
    if (m_model)
        m_model->pauseUpdates();
}

GridUpdatesPaused::~GridUpdatesPaused()
{
    if (m_model)
        m_model->resumeUpdates();
}

void WorkTableModel::onRowsAppended(int first, int last)
{
    Q_UNUSED(first);
    if (m_paused > 0 || last < m_rows)
        return;
    beginInsertRows({}, m_rows, last);
    m_rows = last + 1;
    endInsertRows();
    // A stored new row is the current one.
    if (m_table && m_table->cursor() >= 0)
        emit cursorRowChanged(m_table->cursor());
}

void WorkTableModel::onRowChanged(int row)
{
    if (m_paused == 0 && row < m_rows && !m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void WorkTableModel::onTableDestroyed()
{
    // The table is gone: its grids show nothing.
    beginResetModel();
    m_table = nullptr;
    m_rows = 0;
    m_indicator = -1;
    bindColumns();
    endResetModel();
}

void WorkTableModel::setMarkedRows(const QSet<int> &rows, const QColor &color, const QString &toolTip)
{
    if (rows == m_markedRows && color == m_markColor && toolTip == m_markToolTip)
        return;
    QSet<int> touched = rows;
    touched.unite(m_markedRows);
    m_markedRows = rows;
    m_markColor = color;
    m_markToolTip = toolTip;
    for (int row : std::as_const(touched)) {
        if (row >= 0 && row < rowCount() && !m_columns.isEmpty())
            emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
    }
}

void WorkTableModel::setIndicatorRow(int row)
{
    if (row == m_indicator)
        return;
    const int old = m_indicator;
    m_indicator = row;
    if (old >= 0 && old < m_rows)
        emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < m_rows)
        emit headerDataChanged(Qt::Vertical, row, row);
}

int WorkTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : m_rows;
}

int WorkTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant WorkTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid() || index.row() >= m_rows || index.column() >= m_columns.size())
        return {};
    const Bound &b = m_columns.at(index.column());
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        if (b.field < 0 || m_table->isNull(row, b.field))
            return role == Qt::EditRole ? QVariant() : QVariant(QString());
        const bool integer = m_table->field(b.field).type == WorkTable::FieldType::Integer;
        if (b.column.lookup && role == Qt::DisplayRole) {
            // A plain scan, not locate: the work thread may be reading the lookup table too,
            // and a scan only reads its cells.
            const WorkTable *lookup = b.column.lookup;
            const int key = lookup->findField(b.column.lookupKey);
            const int display = lookup->findField(b.column.lookupDisplay);
            const QString value = m_table->text(row, b.field);
            for (int r = 0; r < lookup->recordCount(); ++r) {
                if (!lookup->isNull(r, key) && lookup->text(r, key) == value)
                    return lookup->text(r, display);
            }
            return QString();
        }
        if (integer && role == Qt::EditRole)
            return m_table->integer(row, b.field);
        return m_table->text(row, b.field);
    }
    case Qt::BackgroundRole:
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

bool WorkTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_table || !index.isValid() || index.row() >= m_rows)
        return false;
    const Bound &b = m_columns.at(index.column());
    if (b.column.readOnly || b.field < 0)
        return false;
    try {
        m_table->setCursor(index.row());
        m_table->edit();
        if (!value.isValid() || (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
            m_table->setNull(b.field);
        else if (m_table->field(b.field).type == WorkTable::FieldType::Integer)
            m_table->setInteger(b.field, value.toInt());
        else
            m_table->setText(b.field, value.toString());
        m_table->post();
    } catch (const AppError &e) {
        // Called from an editor; there is no handler above it to show the failure.
        Dialogs::showError(nullptr, e.message());
        return false;
    }
    return true;
}

Qt::ItemFlags WorkTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() < m_columns.size() && !m_columns.at(index.column()).column.readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant WorkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        // Row indicator: a marker on the current row, nothing on the others.
        if (role == Qt::DisplayRole)
            return section == m_indicator ? QStringLiteral("►") : QString();
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignCenter);
        return {};
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section).column.heading;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}
