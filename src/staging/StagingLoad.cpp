#include "StagingLoad.h"

#include "base/Error.h"
#include "base/Progress.h"
#include "base/RegionalSettings.h"
#include "staging/ColumnMap.h"
#include "staging/FieldCatalog.h"
#include "workbook/SpreadsheetReader.h"

#include <QHash>
#include <vector>

namespace {
// The widest sheet the spreadsheet programs make; a mapped column beyond it is never filled.
constexpr int kMaxMappedColumn = 16384;
}

namespace {

struct StagedField
{
    int field = 0; // index in the staging table
    bool isKey = false;
};

// Column -> the staged fields it feeds, as one flat array: the fields of column c are
// fields[first[c]] .. fields[first[c + 1] - 1].
struct ColumnFields
{
    std::vector<int> first;
    std::vector<StagedField> fields;
    int columns() const { return int(first.size()) - 1; }
};

void CheckCancelled(Progress *progress)
{
    if (progress && progress->isCancelled())
        throw Cancelled();
}

} // namespace

std::unique_ptr<WorkTable> loadStagingTable(const QString &path, WorkTable &columnMap, WorkTable &fieldCatalog,
                                            const QString &keySeparator, int startRow, Progress *progress,
                                            int sheetIndex, QStringList *warnings)
{
    if (progress)
        progress->setPercent(0);
    if (startRow < 1)
        throw AppError(QStringLiteral("Номер строки, с которой начинаются данные, должен быть не меньше 1 "
                                      "(указано %1)")
                           .arg(startRow));
    // The table is defined before the file is touched, so a bad mapping fails first.
    auto table = std::make_unique<WorkTable>();
    table->addIntegerField(QStringLiteral("id"));
    struct Mapped
    {
        int column;
        StagedField staged;
    };
    std::vector<Mapped> mapped;
    QHash<QString, int> columnOfName;
    for (const MappedColumn &m : mappedColumns(columnMap)) {
        const QString id = QString::number(m.attributeId);
        const int length = attributeLength(fieldCatalog, id);
        const QString name = attributeName(fieldCatalog, id);
        if (name.isEmpty())
            throw AppError(QStringLiteral("Столбцу %1 сопоставлен атрибут с номером %2, которого нет в "
                                          "справочнике атрибутов")
                               .arg(m.column)
                               .arg(m.attributeId));
        const QString folded = WorkTable::fold(name);
        if (columnOfName.contains(folded))
            throw AppError(QStringLiteral("Атрибут «%1» сопоставлен двум столбцам (%2 и %3); каждый атрибут "
                                          "можно выбрать только один раз")
                               .arg(name)
                               .arg(columnOfName.value(folded))
                               .arg(m.column));
        columnOfName.insert(folded, m.column);
        table->addTextField(name, length);
        mapped.push_back({m.column, {int(mapped.size()) + 1, name == Attr::Key}});
    }
    table->create();

    ColumnFields byColumn;
    int widest = 0;
    for (const Mapped &m : mapped) {
        if (m.column >= 1 && m.column <= kMaxMappedColumn)
            widest = qMax(widest, m.column);
    }
    byColumn.first.assign(size_t(widest) + 2, 0);
    for (const Mapped &m : mapped) {
        if (m.column >= 1 && m.column <= widest)
            ++byColumn.first[size_t(m.column) + 1];
    }
    for (size_t c = 1; c < byColumn.first.size(); ++c)
        byColumn.first[c] += byColumn.first[c - 1];
    byColumn.fields.resize(size_t(byColumn.first.back()));
    {
        std::vector<int> filled(byColumn.first.begin(), byColumn.first.end());
        for (const Mapped &m : mapped) {
            if (m.column >= 1 && m.column <= widest)
                byColumn.fields[size_t(filled[size_t(m.column)]++)] = m.staged;
        }
    }
    QVector<int> columns;
    for (int c = 1; c <= widest; ++c) {
        if (byColumn.first[size_t(c) + 1] > byColumn.first[size_t(c)])
            columns.append(c);
    }

    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    // Reading no column still scans the sheet for its last row.
    reader.setColumns(columns.isEmpty() ? QVector<int>{0} : columns);
    if (const int stated = reader.statedLastRow(); stated >= startRow)
        table->reserveRows(qMin(stated, 1 << 20) - startRow + 1);

    const QString dash = QStringLiteral("-");
    int nextRow = startRow; // the next record's row number
    const auto appendEmptyUpTo = [&](int last) {
        for (; nextRow <= last; ++nextRow) {
            table->append();
            table->setInteger(0, nextRow);
            table->post();
        }
    };
    int lastShown = -1;
    SheetRow row;
    while (reader.readRow(row)) {
        CheckCancelled(progress);
        if (progress) {
            const int percent = int(reader.progress() * 100.0);
            if (percent != lastShown) {
                lastShown = percent;
                progress->setPercent(percent);
            }
        }
        if (row.number < startRow)
            continue;
        appendEmptyUpTo(row.number - 1);
        table->append();
        table->setInteger(0, row.number);
        for (SheetCell &cell : row.cells) {
            if (cell.column < 1 || cell.column > widest)
                continue;
            const int end = byColumn.first[size_t(cell.column) + 1];
            for (int k = byColumn.first[size_t(cell.column)]; k < end; ++k) {
                const StagedField &f = byColumn.fields[size_t(k)];
                if (f.isKey && !keySeparator.isEmpty() && cell.text.contains(keySeparator))
                    table->setText(f.field, QString(cell.text).replace(keySeparator, dash, Qt::CaseSensitive));
                else
                    table->setText(f.field, cell.text);
            }
        }
        table->post();
        nextRow = row.number + 1;
    }
    // Rows below the last one with cells, up to the last used row, are empty records.
    const int lastRow = reader.lastRow();
    for (; nextRow <= lastRow; ++nextRow) {
        if ((nextRow & 0xFFF) == 0)
            CheckCancelled(progress);
        table->append();
        table->setInteger(0, nextRow);
        table->post();
    }
    if (progress)
        progress->setPercent(100);
    if (warnings)
        *warnings = reader.warnings();
    return table;
}
