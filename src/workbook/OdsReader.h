#pragma once

#include "SheetSource.h"

#include <QList>
#include <memory>

class ZipArchive;

// Opens table sheetIndex (0-based, in document order) of an OpenDocument spreadsheet (.ods,
// .ots), listing the tables into sheets when given; a negative index only lists them and
// returns null. Each cell shows the text the file stores for it (its text:p paragraphs, one
// line each), which is what the spreadsheet program displayed when it saved the file; repeated
// rows and columns are expanded, covered (merged-away) cells read as empty. content.xml is
// streamed. Throws AppError naming displayName.
std::unique_ptr<SheetSource> OpenOdsSheet(std::unique_ptr<ZipArchive> archive, const QString &displayName,
                                          int sheetIndex, QList<SheetInfo> *sheets);
