#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>

// Prints a sheet as the `cells` command shows it: rows 1 to the last used row, columns 1 to the
// last used column, tab-separated, escaped UTF-8, one line per row. The last used column is
// known only at the end of the sheet, so rows are kept until then; once they would take more
// than memoryLimit bytes the sheet is measured to its end without keeping anything and read a
// second time straight to the output, so memory stays bounded whatever the sheet holds.
class CellsPrinter
{
public:
    static constexpr qsizetype kDefaultMemoryLimit = 64 * 1024 * 1024;

    using Sink = std::function<void(QByteArrayView)>;
    // Throws AppError. Returns the reader's warnings.
    static QStringList print(const QString &path, int sheetIndex, const Sink &write,
                             qsizetype memoryLimit = kDefaultMemoryLimit);
    // True when the last print() read the sheet twice (its rows did not fit the limit).
    static bool lastPrintStreamed();
};
