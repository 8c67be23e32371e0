#pragma once

#include "SheetSource.h"

#include <QList>
#include <memory>

// Opens worksheet sheetIndex (0-based) of an XML Spreadsheet 2003 file (SpreadsheetML, what
// Excel 2003 saves as "XML Spreadsheet" and what many web systems export as .xls), listing the
// worksheets into sheets when given; a negative index only lists them and returns null. Values
// (ss:Data) are shown through the cell style's number format. The file is streamed.
std::unique_ptr<SheetSource> OpenSpreadsheetMlSheet(const QString &path, const QString &displayName, int sheetIndex,
                                                    QList<SheetInfo> *sheets);

// Format code of a SpreadsheetML number format, which names the built-in ones ("Short Date").
QString SpreadsheetMlFormatCode(const QString &format);
