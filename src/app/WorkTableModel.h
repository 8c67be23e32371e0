#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QPointer>
#include <QSet>

#include "staging/WorkTable.h"

// A binding point: shows one WorkTable (or nothing) to grids and drop-down lists.
// Re-pointing it, or freeing the table it points at, resets every view attached to it.
class WorkTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A column bound to a field by name. With a lookup, the cell shows the lookup table's
    // display field of the row whose key field equals the value, and edits store that key.
    struct Column
    {
        QString field;
        QString heading;
        bool readOnly = true;
        WorkTable *lookup = nullptr;
        QString lookupKey;
        QString lookupDisplay;
    };

    explicit WorkTableModel(QObject *parent = nullptr);

    // Fixed columns; without them the model makes one column per field of its table.
    void setColumns(const QList<Column> &columns);
    void setTable(WorkTable *table);
    WorkTable *table() const { return m_table; }
    // Makes the columns anew from the table's fields (the preview does this at every opening).
    void rebuildColumns();

    // Background of odd rows (the second, the fourth...); invalid for none.
    void setOddRowColor(const QColor &color) { m_oddRowColor = color; }
    // The row marked in the row indicator.
    void setIndicatorRow(int row);
    // Rows shown in the colour, with the tooltip (the mapping grid's repeated attributes).
    void setMarkedRows(const QSet<int> &rows, const QColor &color, const QString &toolTip);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The table's cursor moved to this row.
    void cursorRowChanged(int row);

private:
    friend class GridUpdatesPaused;
    void pauseUpdates() { ++m_paused; }
    void resumeUpdates();

    struct Bound
    {
        Column column;
        int field = -1;
    };
    void bindColumns();
    void onRowsAppended(int first, int last);
    void onRowChanged(int row);
    void onTableDestroyed();

    QPointer<WorkTable> m_table;
    QList<Column> m_fixed;
    QList<Bound> m_columns;
    int m_rows = 0;
    int m_indicator = -1;
    QColor m_oddRowColor;
    QSet<int> m_markedRows;
    QColor m_markColor;
    QString m_markToolTip;
    int m_paused = 0;
};

// While one lives, the grids of a binding point stop following its table: appended rows,
// changed cells and cursor moves are ignored, and the grids are shown anew from the table when
// the last one ends. For many changes in a row, or a table the work thread is using.
class GridUpdatesPaused
{
public:
    explicit GridUpdatesPaused(WorkTableModel *model);
    ~GridUpdatesPaused();
    GridUpdatesPaused(const GridUpdatesPaused &) = delete;
    GridUpdatesPaused &operator=(const GridUpdatesPaused &) = delete;

private:
    QPointer<WorkTableModel> m_model;
};
