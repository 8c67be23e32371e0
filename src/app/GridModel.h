#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QSet>
#include <QString>

// What a data grid shows of any table: odd rows tinted, a row indicator on the current row,
// marked rows in a colour with a tooltip, headings centred. Subclasses give the cells.
class GridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using QAbstractTableModel::QAbstractTableModel;

    // Background of odd rows (the second, the fourth...); invalid for none.
    void setOddRowColor(const QColor &color) { m_oddRowColor = color; }
    // The row marked in the row indicator.
    void setIndicatorRow(int row);
    // Rows shown in the colour, with the tooltip (the mapping grid's repeated attributes).
    void setMarkedRows(const QSet<int> &rows, const QColor &color, const QString &toolTip);
    // False while there is no table behind the model (the footer then shows no count).
    virtual bool hasTable() const { return true; }

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A row the grids should make current (a row just added).
    void rowToShow(int row);

protected:
    // For a reset: no row is marked any more.
    void forgetIndicator() { m_indicator = -1; }
    // Display and edit values of a cell of a valid index.
    virtual QVariant cellData(int row, int column, int role) const = 0;
    virtual QString heading(int column) const = 0;

private:
    int m_indicator = -1;
    QColor m_oddRowColor;
    QSet<int> m_markedRows;
    QColor m_markColor;
    QString m_markToolTip;
};
