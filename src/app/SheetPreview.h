#pragma once

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHash>
#include <QHeaderView>
#include <QList>
#include <QSet>
#include <QStringList>

// The first rows of a sheet as the spreadsheet program displays them.
struct SheetPreviewRows
{
    struct Row
    {
        int number = 0;    // sheet row, 1-based
        QStringList texts; // the first is column A
    };
    QList<Row> rows; // rows holding a text, in sheet order
    int columns = 0; // the last column holding a text
    QStringList warnings;

    // The first `count` sheet rows, index 0 being row 1 (rows without a text are empty).
    QList<QStringList> leadingRows(int count) const;
};

// How many rows the mapping step shows: enough to see the header and a few people.
inline constexpr int kSheetPreviewRows = 30;

// Reads the first rows holding a text of the sheet (0-based, as the workbook lists its sheets),
// and no more of the sheet than that. The warnings are those of the rows read.
SheetPreviewRows readSheetPreview(const QString &path, int sheetIndex, int rowLimit = kSheetPreviewRows);

// The sheet beside the mapping: one row per previewed sheet row (headed by its number), one
// column per sheet column (headed by its letters, number and attributes). Mapped columns are
// tinted, columns sharing an attribute with another red, rows above the start row grey.
class SheetPreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Header data: the id of the column's first attribute, 0 for none.
    static constexpr int AttributeIdRole = Qt::UserRole + 1;

    explicit SheetPreviewModel(QObject *parent = nullptr);

    void setRows(const SheetPreviewRows &rows);
    const SheetPreviewRows &rows() const { return m_rows; }
    // Per sheet column, the attribute ids mapped to it and their names, in mapping order.
    void setMapping(const QHash<int, QList<int>> &attributesOfColumn, const QStringList &attributeNames,
                    const QSet<int> &duplicateColumns);
    void setStartRow(int row);
    // Columns whose heading says they hold something other than what they are mapped to, with
    // what to tell about each; marked until set again.
    void setHeaderConflicts(const QHash<int, QString> &whyByColumn);
    const QHash<int, QString> &headerConflicts() const { return m_conflicts; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    int shownColumns() const;

    SheetPreviewRows m_rows;
    QHash<int, QList<int>> m_attributes;
    QStringList m_names;
    QSet<int> m_duplicates;
    QHash<int, QString> m_conflicts;
    int m_startRow = 1;
};

// The sheet view's column header: a click on a column opens a drop-down of the attributes
// ("—" first, for none) over it; a choice reports the column and the attribute id.
class AttributeHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    AttributeHeaderView(const QStringList &attributeNames, QWidget *parent = nullptr);
    // The drop-down for the column, over its header section; it goes when it closes.
    void openChooser(int section);

signals:
    void attributeChosen(int column, int attributeId);

private:
    QStringList m_names;
};

// A drop-down that says when its list has closed, chosen or not.
class AttributeChooser : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void hidePopup() override;

signals:
    void popupHidden();
};
