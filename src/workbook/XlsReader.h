#pragma once

#include "SheetSource.h"

#include <QByteArray>
#include <memory>

// Opens the first worksheet of a BIFF8 workbook (Excel 97 and later, .xls and .xlt) from the
// bytes of the file's compound-file container. The sheet's cells are decoded at once (a BIFF8
// sheet has at most 65536 rows) and then delivered row by row. Refuses older BIFF versions,
// encrypted workbooks and containers without a workbook with a message naming displayName.
std::unique_ptr<SheetSource> OpenXlsSheet(QByteArray fileBytes, const QString &displayName);

// Name of the old Excel format whose file starts with these bytes (a bare BIFF2-BIFF4 stream),
// or an empty text when they are not one.
QString OldBiffFormatName(const QByteArray &head);
