#include "MappingEditor.h"

#include "staging/TemplatesFile.h"
#include "staging/WorkTable.h"

#include <algorithm>

namespace {
constexpr int kColumnField = 0;
constexpr int kAttributeField = 1;
} // namespace

MappingEditor::MappingEditor(QObject *parent) : QObject(parent), m_table(createColumnMap())
{
    watch();
}

MappingEditor::~MappingEditor() = default;

void MappingEditor::watch()
{
    connect(m_table.get(), &WorkTable::rowsAppended, this, &MappingEditor::changed);
    connect(m_table.get(), &WorkTable::rowChanged, this, &MappingEditor::changed);
}

int MappingEditor::rowCount() const
{
    return m_table->recordCount();
}

QList<QPair<int, int>> MappingEditor::allRows() const
{
    QList<QPair<int, int>> rows;
    for (int r = 0; r < m_table->recordCount(); ++r)
        rows.append({m_table->integer(r, kColumnField),
                     m_table->isNull(r, kAttributeField) ? 0 : m_table->integer(r, kAttributeField)});
    return rows;
}

void MappingEditor::rebuild(const QList<QPair<int, int>> &rows)
{
    auto table = createColumnMap();
    for (const auto &row : rows) {
        table->append();
        table->setInteger(kColumnField, row.first);
        if (row.second != 0)
            table->setInteger(kAttributeField, row.second);
        table->post();
    }
    if (!rows.isEmpty())
        table->first();
    m_table = std::move(table);
    watch();
    emit tableReplaced(m_table.get());
    emit changed();
}

void MappingEditor::addColumn()
{
    ::addColumn(*m_table);
}

void MappingEditor::assign(int column, int attributeId)
{
    if (attributeId == 0) {
        QList<QPair<int, int>> rows = allRows();
        const auto removed =
            std::remove_if(rows.begin(), rows.end(), [column](const auto &r) { return r.first == column; });
        if (removed == rows.end())
            return;
        rows.erase(removed, rows.end());
        rebuild(rows);
        return;
    }
    for (int r = 0; r < m_table->recordCount(); ++r) {
        if (m_table->integer(r, kColumnField) != column)
            continue;
        m_table->setCursor(r);
        m_table->edit();
        m_table->setInteger(kAttributeField, attributeId);
        m_table->post();
        return;
    }
    m_table->append();
    m_table->setInteger(kColumnField, column);
    m_table->setInteger(kAttributeField, attributeId);
    m_table->post();
}

void MappingEditor::removeRows(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<QPair<int, int>> kept = allRows();
    bool any = false;
    for (int i = int(rows.size()) - 1; i >= 0; --i) {
        if (rows[i] >= 0 && rows[i] < kept.size()) {
            kept.removeAt(rows[i]);
            any = true;
        }
    }
    if (any)
        rebuild(kept);
}

void MappingEditor::replace(const QList<QPair<int, int>> &columns)
{
    rebuild(columns);
}

void MappingEditor::replaceFromTemplate(const TemplatesFile &file, const QString &templateName)
{
    m_table = createColumnMap();
    watch();
    emit tableReplaced(m_table.get());
    struct Changed
    {
        MappingEditor *editor;
        ~Changed() { emit editor->changed(); }
    } changedAtEnd{this};
    fillFromTemplate(*m_table, file, templateName);
}

QList<MappedColumn> MappingEditor::mapped() const
{
    return mappedColumns(*m_table);
}

QHash<int, QList<int>> MappingEditor::attributesOfColumns() const
{
    QHash<int, QList<int>> result;
    for (const MappedColumn &m : mapped())
        result[m.column].append(m.attributeId);
    return result;
}

QSet<int> MappingEditor::duplicateRows() const
{
    QHash<int, int> uses;
    const QList<QPair<int, int>> rows = allRows();
    for (const auto &r : rows) {
        if (r.second != 0)
            ++uses[r.second];
    }
    QSet<int> duplicates;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].second != 0 && uses.value(rows[i].second) > 1)
            duplicates.insert(i);
    }
    return duplicates;
}

QSet<int> MappingEditor::duplicateColumns() const
{
    QSet<int> columns;
    const QList<QPair<int, int>> rows = allRows();
    for (int r : duplicateRows())
        columns.insert(rows[r].first);
    return columns;
}
