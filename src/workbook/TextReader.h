#pragma once

#include "SheetSource.h"

#include <QList>
#include <memory>

// Opens delimited text (CSV and the like) as a one-sheet workbook named after the file. The
// encoding is told from the bytes (EncodingDetector: a byte-order mark, UTF-8, Windows-1251, KOI8-R
// or CP866), the separator from the first lines (";", tab or ","); quotes follow
// RFC 4180 and every value is text exactly as written. The file is streamed. sheetIndex must be
// 0; a negative one only lists the sheet and returns null.
std::unique_ptr<SheetSource> OpenTextSheet(const QString &path, const QString &displayName, int sheetIndex,
                                           QList<SheetInfo> *sheets);

// The same over text already decoded (for tests of the separator rules).
char DetectSeparator(QStringView sample);
