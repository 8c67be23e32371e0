/*
 * Stacks a table view with single-row selection over a raised footer label and binds it to a
 * GridModel. setModel wires the model's reset, insert and remove signals to the footer's record
 * count, and its rowToShow signal to making that row current. It also feeds the view's current-row
 * changes back into the model's row indicator, so the vertical header marks whichever row is
 * current.
 */
#include "DataGrid.h"

#include "GridModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Grid styles of the form.
const QColor kOddRowColour(241, 239, 226);
const QColor kSelectedRowColour(254, 213, 71);
}

DataGrid::DataGrid(QWidget *parent)
    : QWidget(parent), m_view(new QTableView(this)), m_footer(new QLabel(this))
{
    m_view->setObjectName(QStringLiteral("tableView"));
    m_footer->setObjectName(QStringLiteral("footer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footer);

    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSortingEnabled(false);
    // Tab and Shift+Tab leave the grid for the next control instead of moving from cell to cell.
    m_view->setTabKeyNavigation(false);
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font height plus 6 pixels; the narrow vertical header holds
    // only the indicator.
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 6);
    m_view->verticalHeader()->setFixedWidth(14);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->verticalHeader()->setHighlightSections(false);

    // The selected row is gold with black text whether or not the grid has the focus.
    QPalette p = m_view->palette();
    // All three colour groups get the same highlight, so a grid without focus keeps the gold row
    // instead of the style's inactive colours.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Highlight, kSelectedRowColour);
        p.setColor(g, QPalette::HighlightedText, Qt::black);
    }
    m_view->setPalette(p);

    m_footer->setFrameShape(QFrame::Panel);
    m_footer->setFrameShadow(QFrame::Raised);
    m_footer->setMinimumHeight(m_footer->fontMetrics().height() + 8);
    m_footer->setIndent(6);
}

void DataGrid::setModel(GridModel *model)
{
    // Drops every connection from the previous model to this grid, so its signals no longer touch
    // the footer or the current row.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    m_model->setOddRowColor(kOddRowColour);
    m_view->setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, &DataGrid::updateFooter);
    connect(model, &QAbstractItemModel::rowsInserted, this, &DataGrid::updateFooter);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DataGrid::updateFooter);
    connect(model, &GridModel::rowToShow, this, &DataGrid::showRow);
    // Connected after m_view->setModel, because the view creates a new selection model for each
    // model it is given.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { m_model->setIndicatorRow(current.row()); });
    updateFooter();
}

void DataGrid::setFooterShowsCount(bool on)
{
    m_footerCount = on;
    updateFooter();
}

void DataGrid::updateFooter()
{
    // The count shows only when it is switched on and the model reports a table; otherwise the
    // footer is blank.
    if (m_footerCount && m_model && m_model->hasTable())
        m_footer->setText(QStringLiteral("Количество записей: %1").arg(m_model->rowCount()));
    else
        m_footer->clear();
}

void DataGrid::showRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = m_view->currentIndex();
    // Keeps the current column when there is one, so moving to another row does not send the
    // cursor back to the first column.
    m_view->setCurrentIndex(m_model->index(row, current.isValid() ? current.column() : 0));
}
