#pragma once

#include "WorkTable.h"

#include <QString>
#include <QStringList>
#include <memory>

class Progress;

// Builds the staging table from one sheet of a spreadsheet file (sheetIndex, 0-based,
// in the workbook's sheet order): field `id` (the row number), then one text field per mapped
// ColumnMap row, in map order, named after the attribute and as long as it. One record per row
// from startRow to the sheet's last used row. In "КЛЮЧ" cells every keySeparator becomes "-".
// The reader's warnings (formula results that may be out of date, ...) go to warnings when
// given. Throws AppError (nothing is returned on a failure) and Cancelled when the progress
// asks to stop.
std::unique_ptr<WorkTable> loadStagingTable(const QString &path, WorkTable &columnMap, WorkTable &fieldCatalog,
                                            const QString &keySeparator, int startRow, Progress *progress = nullptr,
                                            int sheetIndex = 0, QStringList *warnings = nullptr);
