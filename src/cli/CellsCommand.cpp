#include "Commands.h"

#include "CellsPrinter.h"
#include "TableOutput.h"
#include "base/Error.h"
#include "workbook/SpreadsheetReader.h"

#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
const char *kHelp =
    "Usage: personnel-import-cli cells FILE\n"
    "\n"
    "Prints every cell of the first sheet of FILE (.xlsx or .xls), rows 1 to the last used row,\n"
    "columns 1 to the last used column, as the sheet displays them under Russian regional\n"
    "settings: UTF-8, tab-separated, one line per row, no header. A tab, newline, carriage\n"
    "return or backslash inside a value is written as \\t, \\n, \\r or \\\\.\n"
    "\n"
    "Example:\n"
    "  personnel-import-cli cells staff.xlsx > staff.tsv\n";
}

int RunCellsCommand(const QStringList &args)
{
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        QTextStream(stdout) << kHelp;
        return 0;
    }
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        QTextStream(stderr) << kHelp;
        return 2;
    }
    for (const QString &warning : CellsPrinter::print(args.first(), 0, [](QByteArrayView bytes) { WriteOut(bytes); }))
        QTextStream(stderr) << warning << "\n";
    std::fflush(stdout);
    return 0;
}
