/*
 * Runs the `cells` command: it declares one file argument and the help text, parses the arguments,
 * then lets CellsPrinter read sheet 0 of the file and pass each chunk of output to WriteOut.
 * Reader warnings come back only after the whole sheet is printed, so they go to standard error
 * after all the data.
 */
#include "Commands.h"

#include "CellsPrinter.h"
#include "CommandLine.h"
#include "TableOutput.h"
#include "base/Error.h"

#include <QTextStream>
#include <cstdio>

int runCellsCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("cells"), QStringLiteral("ФАЙЛ"),
        QStringLiteral("Выводит все ячейки первого листа ФАЙЛА (любого из читаемых форматов), строки с первой до последней занятой, столбцы\n"
                       "с первого до последнего занятого, так, как их показывает лист при русских региональных\n"
                       "настройках: UTF-8, через табуляцию, по строке вывода на строку листа, без заголовка.\n"
                       "Табуляция, перевод строки, возврат каретки и обратная косая черта внутри значения\n"
                       "выводятся как \\t, \\n, \\r и \\\\."));
    commandLine.addArgument(QStringLiteral("ФАЙЛ"), QStringLiteral("таблица: .xlsx, .xls, .ods, .csv, SpreadsheetML 2003 или веб-страница"));
    commandLine.setExamples({QStringLiteral("personnel-import-cli cells staff.xlsx > staff.tsv")});
    // parse returns false once --help or --version has been answered, which still counts as
    // success.
    if (!commandLine.parse(arguments))
        return ExitSuccess;
    const QString file = commandLine.singleArgument(QStringLiteral("Не указан файл Excel"));
    for (const QString &warning : CellsPrinter::print(file, 0, [](QByteArrayView bytes) { WriteOut(bytes); }))
        QTextStream(stderr) << warning << "\n";
    // Pushes any stdio output still buffered in stdout out before the exit code is returned.
    std::fflush(stdout);
    return ExitSuccess;
}
