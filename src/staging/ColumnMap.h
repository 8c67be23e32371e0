#pragma once

#include "staging/WorkTable.h"

#include <QString>
#include <QStringList>
#include <memory>

class TemplatesFile;

// ColumnMap: fields ID (spreadsheet column, 1 = A) and TID (attribute ID, empty until chosen).
std::unique_ptr<WorkTable> createColumnMap();

// "Добавить столбец": a new row with the next column number (1 on an empty map) and no attribute.
void addColumn(WorkTable &columnMap);

// Fills an empty map from the template's section: keys 1..100 in order, one row per non-empty
// value. A value that is not a whole number stops the fill with "'%s' is not a valid integer
// value"; the rows before it stay, and the failing key's row stays without an attribute.
void fillFromTemplate(WorkTable &columnMap, const TemplatesFile &file, const QString &templateName);

// One mapped column: the spreadsheet column and the attribute ID.
struct MappedColumn
{
    int column = 0;
    int attributeId = 0;
};
// The rows of the map that have an attribute, in map order.
QList<MappedColumn> mappedColumns(const WorkTable &columnMap);
