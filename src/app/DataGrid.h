#pragma once

#include <QWidget>

class QLabel;
class QTableView;
class GridModel;

// A data grid: a table view bound to a binding point, a row indicator on the left and a
// footer row below. A row the model asks to show becomes current; the selected row is gold.
class DataGrid : public QWidget
{
    Q_OBJECT

public:
    explicit DataGrid(QWidget *parent = nullptr);

    QTableView *view() const { return m_view; }
    QLabel *footer() const { return m_footer; }
    void setModel(GridModel *model);
    GridModel *model() const { return m_model; }
    // Shows the record count in the footer (the preview's one summary).
    void setFooterShowsCount(bool on);

private:
    void updateFooter();
    void showRow(int row);

    QTableView *m_view;
    QLabel *m_footer;
    GridModel *m_model = nullptr;
    bool m_footerCount = false;
};
