#pragma once

#include "staging/ColumnMap.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

class TemplatesFile;

// Owns the column map the mapping grid and the sheet view show, and makes every change to it:
// a column added, a row's column or attribute set, an attribute set from the sheet view, rows
// removed, a template or a proposal put in.
class MappingEditor : public QObject
{
    Q_OBJECT

public:
    explicit MappingEditor(QObject *parent = nullptr);

    const ColumnMap &map() const { return m_map; }
    int rowCount() const { return int(m_map.size()); }

    // "Добавить столбец": the next column after the last row's, without an attribute.
    void addColumn();
    // A row's own cells, as the grid edits them.
    void setColumn(int row, int column);
    void setAttribute(int row, std::optional<Attribute> attribute);
    // Sets the column's attribute: the column's first row gets it, or a new row when the
    // column has none. None removes every row of the column.
    void assign(int column, std::optional<Attribute> attribute);
    void removeRows(QList<int> rows);
    // Replaces the whole map.
    void replace(const QList<MappedColumn> &columns);
    // Replaces the whole map by the template's (a failing value stops the fill, as the
    // templates file's reader does; the rows before it stay).
    void replaceFromTemplate(const TemplatesFile &file, const QString &templateName);

    // Rows with an attribute, in map order.
    QList<MappedColumn> mapped() const { return mappedColumns(m_map); }
    // Per sheet column, the numbers of its rows' attributes.
    QHash<int, QList<int>> attributesOfColumns() const;
    // Rows whose attribute another row has too, and the columns of those rows.
    QSet<int> duplicateRows() const;
    QSet<int> duplicateColumns() const;

signals:
    // Around every change, for the grid's model to announce it: rows appended at the end,
    // a row changed, the whole map replaced (rows removed included).
    void rowsAboutToBeAppended(int first, int last);
    void rowsAppended(int first, int last);
    void rowChanged(int row);
    void mapAboutToBeReplaced();
    // With the row the grid shows as current afterwards (-1: none).
    void mapReplaced(int currentRow);
    // Anything in the map changed.
    void changed();

private:
    void setMap(const ColumnMap &map, bool lastRowCurrent = false);
    void append(const ColumnMapping &row);

    ColumnMap m_map;
};
