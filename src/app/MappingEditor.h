#pragma once

#include "staging/ColumnMap.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <memory>

class TemplatesFile;
class WorkTable;

// Owns the column map the mapping grid and the sheet view show, and makes every change to it:
// a column added, an attribute set from the sheet view, rows removed, a template or a proposal
// put in. The map is a WorkTable, which cannot delete a row; a removal builds the map anew
// without it and says so, for the grid to show the new table.
class MappingEditor : public QObject
{
    Q_OBJECT

public:
    explicit MappingEditor(QObject *parent = nullptr);
    ~MappingEditor() override;

    WorkTable *table() const { return m_table.get(); }
    int rowCount() const;

    // "Добавить столбец": the next column after the last row's, without an attribute.
    void addColumn();
    // Sets the column's attribute: the column's first row gets it, or a new row when the
    // column has none. 0 removes every row of the column.
    void assign(int column, int attributeId);
    void removeRows(QList<int> rows);
    // Replaces the whole map.
    void replace(const QList<QPair<int, int>> &columns);
    // Replaces the whole map by the template's (a failing value stops the fill, as the
    // templates file's reader does; the rows before it stay).
    void replaceFromTemplate(const TemplatesFile &file, const QString &templateName);

    // Rows with an attribute, in map order.
    QList<MappedColumn> mapped() const;
    // Per sheet column, the attribute ids of its rows.
    QHash<int, QList<int>> attributesOfColumns() const;
    // Rows whose attribute another row has too, and the columns of those rows.
    QSet<int> duplicateRows() const;
    QSet<int> duplicateColumns() const;

signals:
    // The map is another table now (the old one is gone).
    void tableReplaced(WorkTable *table);
    // Anything in the map changed, rows or table.
    void changed();

private:
    void rebuild(const QList<QPair<int, int>> &rows); // attribute 0: none
    QList<QPair<int, int>> allRows() const;
    void watch();

    std::unique_ptr<WorkTable> m_table;
};
