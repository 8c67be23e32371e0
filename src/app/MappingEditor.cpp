/*
 * Keeps the column map and routes every edit through one of three paths. Row edits change one row
 * in place and emit rowChanged. Appends emit the about-to and appended pair around the list
 * append. Removals and whole replacements build a copy and hand it to setMap, which emits
 * mapAboutToBeReplaced before and mapReplaced after. Each path that changes the map ends with
 * changed, and the grid's model relies on this order of signals; the queries at the end derive
 * their results from the map at call time.
 */
#include "MappingEditor.h"

#include "staging/TemplatesFile.h"

#include <algorithm>

MappingEditor::MappingEditor(QObject *parent) : QObject(parent) {}

void MappingEditor::setMap(const ColumnMap &map, bool lastRowCurrent)
{
    emit mapAboutToBeReplaced();
    m_map = map;
    // The current row after replacement is -1 for an empty map, the last row when asked for,
    // otherwise row 0; a three-row map with lastRowCurrent gives 2.
    emit mapReplaced(m_map.isEmpty() ? -1 : lastRowCurrent ? rowCount() - 1 : 0);
    emit changed();
}

void MappingEditor::append(const ColumnMapping &row)
{
    const int at = rowCount();
    emit rowsAboutToBeAppended(at, at);
    m_map.append(row);
    emit rowsAppended(at, at);
    emit changed();
}

void MappingEditor::addColumn()
{
    // The free addColumn works on a copy so that the new row reaches m_map through append, which
    // emits the row signals.
    ColumnMap next = m_map;
    ::addColumn(next);
    append(next.last());
}

void MappingEditor::setColumn(int row, int column)
{
    // Out-of-range rows and unchanged values return without a signal, so listeners see changed
    // only for real edits.
    if (row < 0 || row >= rowCount() || m_map[row].column == column)
        return;
    m_map[row].column = column;
    emit rowChanged(row);
    emit changed();
}

void MappingEditor::setAttribute(int row, std::optional<Attribute> attribute)
{
    if (row < 0 || row >= rowCount() || m_map[row].attribute == attribute)
        return;
    m_map[row].attribute = attribute;
    emit rowChanged(row);
    emit changed();
}

void MappingEditor::assign(int column, std::optional<Attribute> attribute)
{
    if (!attribute) {
        ColumnMap kept = m_map;
        // Several rows may go at once, so they are removed from a copy that setMap then installs;
        // when no row has the column, nothing is emitted.
        const auto removed = std::remove_if(kept.begin(), kept.end(),
                                            [column](const ColumnMapping &r) { return r.column == column; });
        if (removed == kept.end())
            return;
        kept.erase(removed, kept.end());
        setMap(kept);
        return;
    }
    // Only the first row holding the column receives the attribute; later rows of the same column
    // keep theirs.
    for (int r = 0; r < rowCount(); ++r) {
        if (m_map[r].column == column) {
            setAttribute(r, attribute);
            return;
        }
    }
    append({column, attribute});
}

void MappingEditor::removeRows(QList<int> rows)
{
    // Sorted, deduplicated and removed from the highest index down, so earlier removals don't
    // shift rows still to remove; rows {2, 0, 2} on five rows remove row 2, then row 0. Indices
    // outside the map are skipped.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ColumnMap kept = m_map;
    bool any = false;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (rows[i] >= 0 && rows[i] < kept.size()) {
            kept.removeAt(rows[i]);
            any = true;
        }
    }
    if (any)
        setMap(kept);
}

void MappingEditor::replace(const QList<MappedColumn> &columns)
{
    setMap(columnMapOf(columns));
}

void MappingEditor::replaceFromTemplate(const TemplatesFile &file, const QString &templateName)
{
    // One replacement however the fill ends: the rows before a failing value stay.
    ColumnMap filled;
    try {
        fillFromTemplate(filled, file, templateName);
    } catch (...) {
        setMap(filled, true);
        throw;
    }
    // The last row filled is the current one, as when the rows are added one by one.
    setMap(filled, true);
}

QHash<int, QList<int>> MappingEditor::attributesOfColumns() const
{
    QHash<int, QList<int>> result;
    for (const MappedColumn &m : mapped())
        result[m.column].append(attributeNumber(m.attribute));
    return result;
}

QSet<int> MappingEditor::duplicateRows() const
{
    QHash<Attribute, int> uses;
    for (const ColumnMapping &r : m_map) {
        if (r.attribute)
            ++uses[*r.attribute];
    }
    QSet<int> duplicates;
    for (int i = 0; i < rowCount(); ++i) {
        // A row counts when its attribute occurs in more than one row, so both rows of a pair are
        // returned.
        if (m_map[i].attribute && uses.value(*m_map[i].attribute) > 1)
            duplicates.insert(i);
    }
    return duplicates;
}

QSet<int> MappingEditor::duplicateColumns() const
{
    QSet<int> columns;
    for (int r : duplicateRows())
        columns.insert(m_map[r].column);
    return columns;
}
