#pragma once

#include "SheetSource.h"

#include <QList>
#include <memory>

// Opens a web page holding a table (web reports saved as .xls, Excel's own "Web page") as a
// one-sheet workbook named after the file: the rows of its tables in document order, each
// cell's text as a browser shows it (blanks collapsed, <br> a line break, entities decoded),
// merged cells (colspan, rowspan) placed as the spreadsheet program places them. The encoding
// comes from a byte-order mark, the page's charset, else UTF-8 when valid, else Windows-1251.
// sheetIndex must be 0; a negative one only lists the sheet and returns null.
std::unique_ptr<SheetSource> OpenHtmlSheet(const QString &path, const QString &displayName, int sheetIndex,
                                           QList<SheetInfo> *sheets);
