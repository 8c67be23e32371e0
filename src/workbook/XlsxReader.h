#pragma once

#include "SheetSource.h"

#include <QList>
#include <memory>

class ZipArchive;

// Opens worksheet sheetIndex (0-based, in workbook order) of an Office Open XML workbook (.xlsx,
// .xlsm, .xltx, .xltm), listing the worksheets into sheets when given; with a negative index only
// lists them and returns null. The sheet XML is streamed; shared strings and cell formats are
// held in memory. Throws AppError naming displayName when the package is not a readable workbook.
std::unique_ptr<SheetSource> OpenXlsxSheet(std::unique_ptr<ZipArchive> archive, const QString &displayName,
                                           int sheetIndex, QList<SheetInfo> *sheets);
