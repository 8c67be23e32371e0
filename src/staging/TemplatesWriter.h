#pragma once

#include "ColumnMap.h"

#include <QList>
#include <QString>

// Writes templates into the templates file ("sample.ini") the way an operator editing it by
// hand would: the file keeps its encoding (Windows-1251, UTF-8 with or without a byte-order
// mark, UTF-16 with one), its line ends, its other sections and their order. Files are
// replaced whole, so a failed write leaves the old file as it was. Failures are AppErrors
// naming the file.
namespace TemplatesWriter {

// Where a templates file is created when there is none: the user's configuration folder,
// shared by the wizard and the command line.
QString userTemplatesPath();

// Whether the file lists the template (names compare without regard to letter case, as the
// sections do).
bool hasTemplate(const QString &path, const QString &name);

// Saves the columns under the name: a new name is added to the list in section "ШАБЛОНЫ"
// under the next free key, and its section is written at the end of the file; a name already
// listed keeps its key, and its section is rewritten where it stands. The file and its folder
// are created when missing. The name must be a usable section name, and columns must lie in
// 1..100 (the keys the reader takes).
void saveTemplate(const QString &path, const QString &name, const QList<MappedColumn> &columns);

// Removes the name from the list and its section from the file; an error when it is not there.
void removeTemplate(const QString &path, const QString &name);

} // namespace TemplatesWriter
