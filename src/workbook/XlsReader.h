#pragma once

#include "SheetSource.h"

#include <QByteArray>
#include <QList>
#include <memory>

// Opens worksheet sheetIndex (0-based, tab order) of a BIFF8 workbook (Excel 97 and later, .xls
// and .xlt) from the bytes of the file's compound-file container, listing the worksheets into
// sheets when given; a negative index only lists them and returns null. The sheet's cells are
// decoded at once (a BIFF8 sheet has at most 65536 rows) and then delivered row by row. Refuses
// older BIFF versions, encrypted workbooks and containers without a workbook with a message
// naming displayName.
std::unique_ptr<SheetSource> OpenXlsSheet(QByteArray fileBytes, const QString &displayName, int sheetIndex,
                                          QList<SheetInfo> *sheets);

// Name of the old Excel format whose file starts with these bytes (a bare BIFF2-BIFF4 stream),
// or an empty text when they are not one.
QString OldBiffFormatName(const QByteArray &head);
