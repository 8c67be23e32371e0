#include "StagingLoad.h"

#include "workbook/SpreadsheetReader.h"
#include "staging/ColumnMap.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "base/Progress.h"

#include <QHash>
#include <vector>

namespace {

// Keeps the mapping grid from following the map while it is read, on every path.
class ControlsDetached
{
public:
    explicit ControlsDetached(WorkTable &table) : m_table(table) { m_table.disableControls(); }
    ~ControlsDetached() { m_table.enableControls(); }

private:
    WorkTable &m_table;
};

struct StagedField
{
    int column = 0;
    int field = 0; // index in the staging table
    bool isKey = false;
};

struct StoredRow
{
    int number = 0;
    QStringList texts; // one per staged field
};

void CheckCancelled(Progress *progress)
{
    if (progress && progress->isCancelled())
        throw Cancelled();
}

} // namespace

std::unique_ptr<WorkTable> loadStagingTable(const QString &path, WorkTable &columnMap, WorkTable &fieldCatalog,
                                     const QString &keySeparator, int startRow, Progress *progress)
{
    if (progress)
        progress->setPercent(0);
    if (startRow < 1)
        throw AppError(QStringLiteral("Номер строки, с которой начинаются данные, должен быть не меньше 1 "
                                      "(указано %1)")
                           .arg(startRow));
    ControlsDetached detached(columnMap);

    // The table is defined before the file is touched, so a bad mapping fails first.
    auto table = std::make_unique<WorkTable>();
    table->addIntegerField(QStringLiteral("id"));
    std::vector<StagedField> fields;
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
        fields.push_back({m.column, int(fields.size()) + 1, name == Attr::Key});
    }
    table->create();

    SpreadsheetReader reader(path);
    QVector<int> columns;
    // Column -> the staged fields it feeds; a column may feed several attributes.
    QHash<int, QVector<int>> fieldsOfColumn;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].column >= 1 && !columns.contains(fields[k].column))
            columns.append(fields[k].column);
        fieldsOfColumn[fields[k].column].append(int(k));
    }
    // Reading no column still scans the sheet for its last row.
    reader.setColumns(columns.isEmpty() ? QVector<int>{0} : columns);

    std::vector<StoredRow> stored;
    SheetRow row;
    while (reader.readRow(row)) {
        CheckCancelled(progress);
        if (row.number < startRow || row.cells.empty())
            continue;
        StoredRow s;
        s.number = row.number;
        for (size_t k = 0; k < fields.size(); ++k)
            s.texts.append(QString());
        for (const SheetCell &cell : row.cells) {
            for (int k : fieldsOfColumn.value(cell.column))
                s.texts[k] = cell.text;
        }
        stored.push_back(std::move(s));
    }

    const int lastRow = reader.lastRow();
    const QString dash = QStringLiteral("-");
    size_t next = 0;
    for (int i = startRow; i <= lastRow; ++i) {
        CheckCancelled(progress);
        table->append();
        table->setInteger(0, i);
        if (next < stored.size() && stored[next].number == i) {
            const StoredRow &s = stored[next++];
            for (size_t k = 0; k < fields.size(); ++k) {
                QString text = s.texts[int(k)];
                if (fields[k].isKey && !keySeparator.isEmpty())
                    text.replace(keySeparator, dash, Qt::CaseSensitive);
                table->setText(fields[k].field, text);
            }
        }
        table->post();
        if (progress)
            progress->setPercent(double(i) * 100.0 / double(lastRow));
    }
    return table;
}
