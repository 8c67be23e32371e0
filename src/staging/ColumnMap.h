#pragma once

#include "staging/Attribute.h"

#include <QList>
#include <QString>
#include <optional>

class TemplatesFile;

// One row of the column map: a spreadsheet column (1 = A) and the attribute it holds, none
// until one is chosen.
struct ColumnMapping
{
    int column = 0;
    std::optional<Attribute> attribute;
    bool operator==(const ColumnMapping &other) const
    {
        return column == other.column && attribute == other.attribute;
    }
};
// The rows in the order they were added; a row without an attribute is not read.
using ColumnMap = QList<ColumnMapping>;

// "Добавить столбец": a new row with the next column number (1 on an empty map) and no attribute.
void addColumn(ColumnMap &columnMap);

// Fills an empty map from the template's section: keys 1..100 in order, one row per non-empty
// value. A value that is not a whole number, or not an attribute's number, stops the fill with
// an AppError naming the file, section and key; the rows before it stay, and the failing key's
// row stays without an attribute.
void fillFromTemplate(ColumnMap &columnMap, const TemplatesFile &file, const QString &templateName);

// Why the template cannot map a sheet, in the operator's words: the file does not list the name,
// has no section of that name, or the section maps no column to an attribute; empty when it
// maps a column at least. A value that is not an attribute's number is fillFromTemplate's AppError.
QString templateProblem(const TemplatesFile &file, const QString &templateName);

// One mapped column: the spreadsheet column and its attribute.
struct MappedColumn
{
    int column = 0;
    Attribute attribute = Attribute::LastName;
    bool operator==(const MappedColumn &other) const
    {
        return column == other.column && attribute == other.attribute;
    }
};
// The rows of the map that have an attribute, in map order.
QList<MappedColumn> mappedColumns(const ColumnMap &columnMap);
// The map of these columns, all with their attributes.
ColumnMap columnMapOf(const QList<MappedColumn> &columns);
// "1=name,2=name": the mapped columns with their attributes' names, as the run's settings name them.
QString mappedColumnsText(const QList<MappedColumn> &columns);
