#pragma once

#include "WorkTable.h"

#include <QString>
#include <memory>

class Progress;

// Builds the staging table ExcelData from the first sheet of a spreadsheet file: field `id`
// (the row number), then one text field per mapped ColumnMap row, in map order, named after the
// attribute and as long as it. One record per row from startRow to the sheet's last used row.
// In "КЛЮЧ" cells every keySeparator becomes "-". Throws AppError (nothing is returned on a
// failure) and Cancelled when the progress asks to stop.
std::unique_ptr<WorkTable> loadStagingTable(const QString &path, WorkTable &columnMap, WorkTable &fieldCatalog,
                                     const QString &keySeparator, int startRow, Progress *progress = nullptr);
