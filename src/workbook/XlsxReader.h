#pragma once

#include "SheetSource.h"

#include <memory>

class ZipArchive;

// Opens the first worksheet of an Office Open XML workbook (.xlsx, .xlsm, .xltx, .xltm).
// The sheet XML is streamed; shared strings and cell formats are held in memory.
// Throws AppError naming displayName when the package is not a readable workbook.
std::unique_ptr<SheetSource> OpenXlsxSheet(std::unique_ptr<ZipArchive> archive, const QString &displayName);
