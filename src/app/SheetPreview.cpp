/*
 * Reads the first rows of a sheet into a text table, shows them in a table model coloured by the
 * current column mapping, and lets the operator pick a column's attribute from a drop-down opened
 * on its header. readSheetPreview fills SheetPreviewRows once. SheetPreviewModel keeps those rows
 * and is separately given the mapping, the header conflicts and the start row, emitting only the
 * notifications each change needs. AttributeHeaderView reads a column's attribute id back through
 * AttributeIdRole and emits attributeChosen with a 1-based column and an id, 0 meaning none.
 */
#include "SheetPreview.h"

#include "SheetColumns.h"
#include "workbook/SpreadsheetReader.h"

#include <QBrush>
#include <QColor>
#include <QTimer>

namespace {
const QColor kMappedColumn(214, 233, 255);
const QColor kDuplicateColumn(248, 200, 200);
const QColor kConflictColumn(255, 214, 140);
const QColor kAboveStartRow(236, 236, 236);
const QColor kAboveStartText(140, 140, 140);
// Sheets that format whole rows report cells far to the right; the view stops somewhere.
constexpr int kMaxShownColumns = 702; // "ZZ"
} // namespace

QList<QStringList> SheetPreviewRows::leadingRows(int count) const
{
    // Row numbers are 1-based sheet rows; rows not read leave empty lists, so leadingRows(3) with
    // rows 1 and 3 read gives an empty second entry.
    QList<QStringList> leading(count);
    for (const Row &row : rows) {
        if (row.number >= 1 && row.number <= count)
            leading[row.number - 1] = row.texts;
    }
    return leading;
}

SheetPreviewRows readSheetPreview(const QString &path, int sheetIndex, int rowLimit)
{
    SheetPreviewRows preview;
    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    SheetRow row;
    // The limit counts only rows with shown text; rows whose cells are all empty or lie beyond the
    // shown columns are skipped and don't count.
    while (preview.rows.size() < rowLimit && reader.readRow(row)) {
        SheetPreviewRows::Row shown;
        shown.number = row.number;
        for (const SheetCell &cell : row.cells) {
            if (cell.text.isEmpty() || cell.column < 1 || cell.column > kMaxShownColumns)
                continue;
            // Padding keeps each text at the index of its column minus one; a row with a cell in
            // column 4 alone gets three empty strings before it.
            while (shown.texts.size() < cell.column)
                shown.texts.append(QString());
            shown.texts[cell.column - 1] = cell.text;
        }
        if (shown.texts.isEmpty())
            continue;
        preview.columns = qMax(preview.columns, int(shown.texts.size()));
        preview.rows.append(shown);
    }
    preview.warnings = reader.warnings();
    return preview;
}

SheetPreviewModel::SheetPreviewModel(QObject *parent) : QAbstractTableModel(parent) {}

void SheetPreviewModel::setRows(const SheetPreviewRows &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void SheetPreviewModel::setMapping(const QHash<int, QList<int>> &attributesOfColumn, const QStringList &attributeNames,
                                   const QSet<int> &duplicateColumns)
{
    // The column count depends on the mapping, so it is taken before and after; going from 10 to
    // 12 announces columns 10 and 11 as inserted.
    const int before = shownColumns();
    m_attributes = attributesOfColumn;
    m_names = attributeNames;
    m_duplicates = duplicateColumns;
    const int after = shownColumns();
    // A mapped column right of the data widens the view; an unmapped one narrows it again.
    if (after > before) {
        beginInsertColumns({}, before, after - 1);
        endInsertColumns();
    } else if (after < before) {
        beginRemoveColumns({}, after, before - 1);
        endRemoveColumns();
    }
    // Headers and cell backgrounds both show the mapping, so both are announced for every
    // remaining column.
    if (after > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, after - 1);
        if (!m_rows.rows.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, after - 1), {Qt::BackgroundRole});
    }
}

void SheetPreviewModel::setHeaderConflicts(const QHash<int, QString> &whyByColumn)
{
    // Unchanged conflicts emit nothing.
    if (whyByColumn == m_conflicts)
        return;
    m_conflicts = whyByColumn;
    if (columnCount() > 0) {
        emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        if (!m_rows.rows.isEmpty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
    }
}

void SheetPreviewModel::setStartRow(int row)
{
    if (row == m_startRow)
        return;
    m_startRow = row;
    if (!m_rows.rows.isEmpty() && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

int SheetPreviewModel::shownColumns() const
{
    // A column with at least one attribute counts even when no row has text there; the result is
    // capped at 702.
    int columns = m_rows.columns;
    for (auto it = m_attributes.constBegin(); it != m_attributes.constEnd(); ++it) {
        if (!it.value().isEmpty())
            columns = qMax(columns, it.key());
    }
    return qMin(columns, kMaxShownColumns);
}

int SheetPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.rows.size());
}

int SheetPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownColumns();
}

QVariant SheetPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const SheetPreviewRows::Row &row = m_rows.rows.at(index.row());
    // Model columns are 0-based, while sheet columns and the mapping's keys are 1-based.
    const int column = index.column() + 1;
    const bool aboveStart = row.number < m_startRow;
    switch (role) {
    case Qt::DisplayRole: return row.texts.value(index.column());
    case Qt::ToolTipRole:
        return aboveStart ? QStringLiteral("Строка %1 выше первой строки данных и не загружается").arg(row.number)
                          : QVariant();
    // Precedence: rows above the start row, then duplicated attributes, then header conflicts,
    // then mapped columns.
    case Qt::BackgroundRole:
        if (aboveStart)
            return QBrush(kAboveStartRow);
        if (m_duplicates.contains(column))
            return QBrush(kDuplicateColumn);
        if (m_conflicts.contains(column))
            return QBrush(kConflictColumn);
        if (!m_attributes.value(column).isEmpty())
            return QBrush(kMappedColumn);
        return {};
    case Qt::ForegroundRole: return aboveStart ? QVariant(QBrush(kAboveStartText)) : QVariant();
    default: return {};
    }
}

QVariant SheetPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < rowCount())
            return m_rows.rows.at(section).number;
        return {};
    }
    const int column = section + 1;
    const QList<int> ids = m_attributes.value(column);
    switch (role) {
    case Qt::DisplayRole: {
        QStringList names;
        // Attribute ids are 1-based positions in the names list; an id with no name shows as "?".
        for (int id : ids)
            names << m_names.value(id - 1, QStringLiteral("?"));
        // The arrow says that the header is a drop-down.
        return columnCaption(column) + QStringLiteral(" ▾\n")
            + (names.isEmpty() ? QStringLiteral("—") : names.join(QLatin1String(", ")));
    }
    case Qt::ToolTipRole: {
        const QString choose = QStringLiteral("Нажмите, чтобы выбрать атрибут столбца %1").arg(columnCaption(column));
        const QString conflict = m_conflicts.value(column);
        return conflict.isEmpty() ? choose : conflict + QLatin1Char('\n') + choose;
    }
    case Qt::BackgroundRole:
        if (m_duplicates.contains(column))
            return QBrush(kDuplicateColumn);
        if (m_conflicts.contains(column))
            return QBrush(kConflictColumn);
        return ids.isEmpty() ? QVariant() : QVariant(QBrush(kMappedColumn));
    // The first attribute's id, or 0 for an unmapped column; openChooser uses it to preselect the
    // chooser's item.
    case AttributeIdRole: return ids.value(0, 0);
    default: return {};
    }
}

AttributeHeaderView::AttributeHeaderView(const QStringList &attributeNames, QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_names(attributeNames)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    connect(this, &QHeaderView::sectionClicked, this, &AttributeHeaderView::openChooser);
}

void AttributeHeaderView::openChooser(int section)
{
    if (!model() || section < 0 || section >= count())
        return;
    // A new chooser is made on each click, placed over the clicked section at least 180 pixels
    // wide, and deleted once used or closed.
    auto *chooser = new AttributeChooser(viewport());
    chooser->setObjectName(QStringLiteral("columnAttributeChooser"));
    // Item 0 stands for no attribute; the others carry the 1-based attribute id.
    chooser->addItem(QStringLiteral("—"), 0);
    for (int i = 0; i < m_names.size(); ++i)
        chooser->addItem(m_names[i], i + 1);
    chooser->setMaxVisibleItems(int(m_names.size()) + 1);
    const int current = model()->headerData(section, Qt::Horizontal, SheetPreviewModel::AttributeIdRole).toInt();
    // An id with no item falls back to the first item, index 0.
    chooser->setCurrentIndex(qMax(0, chooser->findData(current)));
    chooser->setGeometry(sectionViewportPosition(section), 0, qMax(sectionSize(section), 180), height());
    const int column = section + 1;
    connect(chooser, qOverload<int>(&QComboBox::activated), this, [this, chooser, column](int i) {
        const int id = chooser->itemData(i).toInt();
        chooser->hide();
        chooser->deleteLater();
        emit attributeChosen(column, id);
    });
    // Closing the list without a choice must also remove the chooser, otherwise it would stay over
    // the header.
    connect(chooser, &AttributeChooser::popupHidden, chooser, [chooser] {
        // After the list has closed: a choice, if any, is delivered first.
        QTimer::singleShot(0, chooser, [chooser] {
            chooser->hide();
            chooser->deleteLater();
        });
    });
    chooser->show();
    chooser->showPopup();
}

void AttributeChooser::hidePopup()
{
    QComboBox::hidePopup();
    // Emitted after the base class has closed the list, so listeners see it already gone.
    emit popupHidden();
}
