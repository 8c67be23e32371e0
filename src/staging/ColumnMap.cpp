#include "ColumnMap.h"

#include "base/Error.h"
#include "TemplatesFile.h"

namespace {
const QString kId = QStringLiteral("ID");
const QString kTid = QStringLiteral("TID");
}

std::unique_ptr<WorkTable> createColumnMap()
{
    auto table = std::make_unique<WorkTable>();
    table->addIntegerField(kId);
    table->addIntegerField(kTid);
    table->create();
    return table;
}

void addColumn(WorkTable &columnMap)
{
    int column = 1;
    if (!columnMap.isEmpty()) {
        columnMap.last();
        column = columnMap.integer(kId) + 1;
    }
    columnMap.append();
    columnMap.setInteger(kId, column);
    columnMap.post();
}

void fillFromTemplate(WorkTable &columnMap, const TemplatesFile &file, const QString &templateName)
{
    for (int k = 1; k <= 100; ++k) {
        const QString value = file.value(templateName, QString::number(k));
        if (value.isEmpty())
            continue;
        columnMap.append();
        columnMap.setInteger(kId, k);
        int attribute = 0;
        try {
            attribute = file.integerValue(templateName, QString::number(k));
        } catch (const AppError &) {
            // The failing key's row stays, with its column and no attribute.
            columnMap.post();
            throw;
        }
        columnMap.setInteger(kTid, attribute);
        columnMap.post();
    }
}

QList<MappedColumn> mappedColumns(const WorkTable &columnMap)
{
    QList<MappedColumn> result;
    const int id = columnMap.findField(kId);
    const int tid = columnMap.findField(kTid);
    for (int r = 0; r < columnMap.recordCount(); ++r) {
        if (columnMap.isNull(r, tid))
            continue;
        result.append({columnMap.integer(r, id), columnMap.integer(r, tid)});
    }
    return result;
}
