#pragma once

#include "base/RegionalSettings.h"
#include "workbook/SpreadsheetReader.h"

#include <QList>
#include <QStringList>

// A sheet as the project's reader shows it: rows from 1, `width` columns each.
inline QList<QStringList> readSheetTexts(const QString &path, int sheetIndex, int width)
{
    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    QList<QStringList> rows;
    SheetRow row;
    while (reader.readRow(row)) {
        while (rows.size() < row.number)
            rows << QStringList(width);
        for (const SheetCell &cell : row.cells)
            if (cell.column >= 1 && cell.column <= width)
                rows[row.number - 1][cell.column - 1] = cell.text;
    }
    return rows;
}
