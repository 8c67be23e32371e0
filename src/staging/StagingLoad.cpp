/*
 * Turns one sheet of a spreadsheet into a staged table with one staged row per sheet row, from the
 * start row to the sheet's last used row. loadStagedSheet checks the start row and the column
 * mapping first. It then builds a ColumnRouting, which tells the reader which columns to fetch and
 * sends each cell to the attributes it feeds. SheetStager pulls rows from the reader in order,
 * fills gaps with empty rows so row numbers stay contiguous, and writes mapped cell texts into the
 * builder. The shared Progress is polled throughout, and a cancel request ends the load with a
 * thrown Cancelled.
 */
#include "StagingLoad.h"

#include "base/Error.h"
#include "base/Progress.h"
#include "base/RegionalSettings.h"
#include "workbook/SpreadsheetReader.h"

#include <QHash>
#include <vector>

namespace {

// The widest sheet the spreadsheet programs make; a mapped column beyond it is never filled.
constexpr int kMaxMappedColumn = 16384;

void checkCancelled(Progress *progress)
{
    if (progress && progress->isCancelled())
        throw Cancelled();
}

// The mapped columns, each attribute at most once; refused before the file is touched.
QList<MappedColumn> checkedMapping(const ColumnMap &columnMap, int startRow)
{
    if (startRow < 1)
        throw AppError(QStringLiteral("Номер строки, с которой начинаются данные, должен быть не меньше 1 "
                                      "(указано %1)")
                           .arg(startRow));
    // Duplicates are found by attribute, not by column: one column may feed several attributes,
    // but an attribute mapped to both column 2 and column 5 is refused, and the message names both
    // columns.
    const QList<MappedColumn> mapped = mappedColumns(columnMap);
    QHash<Attribute, int> columnOf;
    for (const MappedColumn &m : mapped) {
        if (columnOf.contains(m.attribute))
            throw AppError(QStringLiteral("Атрибут «%1» сопоставлен двум столбцам (%2 и %3); каждый атрибут "
                                          "можно выбрать только один раз")
                               .arg(attributeName(m.attribute))
                               .arg(columnOf.value(m.attribute))
                               .arg(m.column));
        columnOf.insert(m.attribute, m.column);
    }
    return mapped;
}

// Sheet column -> the attributes it feeds, as one flat array: the attributes of column c are
// attributes[first[c]] .. attributes[first[c + 1] - 1].
class ColumnRouting
{
public:
    explicit ColumnRouting(const QList<MappedColumn> &mapped)
    {
        for (const MappedColumn &m : mapped) {
            if (m.column >= 1 && m.column <= kMaxMappedColumn)
                m_widest = qMax(m_widest, m.column);
        }
        // This builds a counting-sort index, with two extra slots so that m_first[c + 1] exists
        // for the widest column. Example with 3→A, 1→B, 3→C: the widest column is 3, the counts
        // land at column + 1 giving [0,0,1,0,2], and the running sum gives [0,0,1,1,3]. Placing
        // then yields attributes [B,A,C], so column 1 reads slot 0 and column 3 reads slots 1 and
        // 2.
        m_first.assign(size_t(m_widest) + 2, 0);
        for (const MappedColumn &m : mapped) {
            if (inRange(m.column))
                ++m_first[size_t(m.column) + 1];
        }
        for (size_t c = 1; c < m_first.size(); ++c)
            m_first[c] += m_first[c - 1];
        m_attributes.resize(size_t(m_first.back()));
        // filled holds the next free slot of each column, starting at the column's first slot, so
        // a column's attributes keep the mapping's order.
        std::vector<int> filled(m_first.begin(), m_first.end());
        for (const MappedColumn &m : mapped) {
            if (inRange(m.column))
                m_attributes[size_t(filled[size_t(m.column)]++)] = m.attribute;
        }
    }

    // The columns to read, in ascending order.
    QVector<int> columns() const
    {
        QVector<int> result;
        for (int c = 1; c <= m_widest; ++c) {
            // A column is listed only when its slot range is non-empty, so unmapped gaps such as
            // column 2 in the example are skipped, giving [1, 3]; columns below 1 or beyond
            // kMaxMappedColumn never enter the index.
            if (m_first[size_t(c) + 1] > m_first[size_t(c)])
                result.append(c);
        }
        return result;
    }

    template <class Visit>
    void forEachAttribute(int column, Visit visit) const
    {
        // Cells in column 0 or past the widest mapped column feed nothing.
        if (!inRange(column))
            return;
        const int end = m_first[size_t(column) + 1];
        for (int k = m_first[size_t(column)]; k < end; ++k)
            visit(m_attributes[size_t(k)]);
    }

private:
    bool inRange(int column) const { return column >= 1 && column <= m_widest; }

    int m_widest = 0;
    std::vector<int> m_first;
    std::vector<Attribute> m_attributes;
};

// Reads the rows from the start row on, with the empty rows between and below them.
class SheetStager
{
public:
    SheetStager(SpreadsheetReader &reader, const ColumnRouting &routing, StagedSheetBuilder &builder,
                const QString &keySeparator, Progress *progress)
        : m_reader(reader), m_routing(routing), m_builder(builder),
          m_keySeparator(keySeparator == QLatin1String("-") ? QString() : keySeparator), m_progress(progress)
    {
    }

    void run(int startRow)
    {
        // Rows before startRow are read but dropped, and each staged row first fills the gap since
        // the previous one. With start row 2 and cells only in rows 2 and 5, row 2 is staged, rows
        // 3 and 4 are appended empty before row 5, and rows from 6 to the reader's last row are
        // appended empty at the end.
        m_nextRow = startRow;
        SheetRow row;
        while (m_reader.readRow(row)) {
            checkCancelled(m_progress);
            showProgress();
            if (row.number < startRow)
                continue;
            appendEmptyUpTo(row.number - 1);
            stageRow(row);
        }
        // Rows below the last one with cells, up to the last used row, are empty rows.
        appendEmptyUpTo(m_reader.lastRow());
    }

private:
    void showProgress()
    {
        if (!m_progress)
            return;
        // Progress is reported in whole percent and only when that number changes, so the Progress
        // is not called for every row.
        const int percent = int(m_reader.progress() * 100.0);
        if (percent != m_lastShown) {
            m_lastShown = percent;
            m_progress->setPercent(percent);
        }
    }

    void appendEmptyUpTo(int last)
    {
        for (; m_nextRow <= last; ++m_nextRow) {
            // A long run of empty rows checks for cancellation once every 4096 rows rather than on
            // each row.
            if ((m_nextRow & 0xFFF) == 0)
                checkCancelled(m_progress);
            m_builder.appendRow(m_nextRow);
        }
    }

    void stageRow(const SheetRow &row)
    {
        m_builder.appendRow(row.number);
        for (const SheetCell &cell : row.cells) {
            m_routing.forEachAttribute(cell.column, [&](Attribute attribute) {
                // Only key cells are rewritten, each separator becoming a dash: with separator
                // "/", the key "12/34" stages as "12-34". The contains test avoids a copy when
                // there is nothing to replace, and other attributes keep their text whole.
                if (attribute == Attribute::Key && !m_keySeparator.isEmpty() && cell.text.contains(m_keySeparator))
                    m_builder.setText(attribute, QString(cell.text).replace(m_keySeparator, m_dash, Qt::CaseSensitive));
                else
                    m_builder.setText(attribute, cell.text);
            });
        }
        // Moving past this row means a repeated or lower row number adds no empty rows on the next
        // call.
        m_nextRow = row.number + 1;
    }

    SpreadsheetReader &m_reader;
    const ColumnRouting &m_routing;
    StagedSheetBuilder &m_builder;
    const QString m_keySeparator; // empty when it is the dash already: nothing to replace
    const QString m_dash = QStringLiteral("-");
    Progress *m_progress;
    int m_nextRow = 1; // the next row's number
    int m_lastShown = -1;
};

} // namespace

StagedSheet loadStagedSheet(const QString &path, const ColumnMap &columnMap, const QString &keySeparator,
                            int startRow, Progress *progress, int sheetIndex, QStringList *warnings)
{
    if (progress)
        progress->setPercent(0);
    // The mapping is checked before the reader is made, so a bad start row or a duplicate
    // attribute is reported without opening the file.
    const QList<MappedColumn> mapped = checkedMapping(columnMap, startRow);
    const ColumnRouting routing(mapped);
    StagedSheetBuilder builder(mapped);

    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    // Reading no column still scans the sheet for its last row.
    const QVector<int> columns = routing.columns();
    reader.setColumns(columns.isEmpty() ? QVector<int>{0} : columns);
    // This is only a size hint, counted from startRow and capped at 1 << 20 stated rows; a stated
    // last row of 500 with start row 2 reserves 499. The rows actually staged still come from the
    // reading.
    if (const int stated = reader.statedLastRow(); stated >= startRow)
        builder.reserveRows(qMin(stated, 1 << 20) - startRow + 1);

    SheetStager(reader, routing, builder, keySeparator, progress).run(startRow);
    if (progress)
        progress->setPercent(100);
    // Warnings are collected after the whole sheet has been read, so they cover every row.
    if (warnings)
        *warnings = reader.warnings();
    return builder.finish();
}
