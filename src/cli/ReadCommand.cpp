#include "Commands.h"

#include "CommandLine.h"
#include "MappingOptions.h"
#include "TableOutput.h"
#include "base/Error.h"
#include "staging/StagingLoad.h"

#include <QTextStream>
#include <cstdio>

int runReadCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("read"), QStringLiteral("ФАЙЛ [ПАРАМЕТРЫ]"),
        QStringLiteral("Строит промежуточную таблицу из листа ФАЙЛА (по умолчанию первого) так же, как мастер при переходе\n"
                       "со второго шага, и выводит её: строка заголовка (id и имена атрибутов), затем по\n"
                       "строке на каждую строку таблицы; UTF-8, через табуляцию; табуляция, перевод строки,\n"
                       "возврат каретки и обратная косая черта внутри значения выводятся как \\t, \\n, \\r и \\\\."));
    commandLine.addArgument(QStringLiteral("ФАЙЛ"), QStringLiteral("таблица: .xlsx, .xls, .ods, .csv, SpreadsheetML 2003 или веб-страница"));
    commandLine.addOptions(mappingOptionList());
    commandLine.setExamples(
        {QStringLiteral("personnel-import-cli read staff.xlsx --map %1 --start-row 2 --key-separator ,")
             .arg(mappedColumnsText({{1, Attribute::LastName}, {2, Attribute::FirstName}, {6, Attribute::Key}})),
         QStringLiteral("personnel-import-cli read staff.xls --template Кадры --templates sample.ini")});
    if (!commandLine.parse(arguments))
        return ExitSuccess;
    const QString file = commandLine.singleArgument(QStringLiteral("Не указан файл Excel"));
    MappingOptions options = mappingOptions(commandLine.parser());
    const int sheet = sheetIndex(file, options);
    applyHeaderMapping(file, sheet, options);

    QStringList warnings;
    const StagedSheet staged = loadStagedSheet(file, buildColumnMap(options), options.keySeparator, options.startRow,
                                               nullptr, sheet, &warnings);
    for (const QString &warning : warnings)
        QTextStream(stderr) << warning << "\n";

    // The row number, then each mapped attribute in map order, whole as staged.
    QStringList headings{QStringLiteral("id")};
    for (const MappedColumn &m : staged.mapped())
        headings << attributeName(m.attribute);
    WriteOut(TabSeparatedLine(headings));
    QByteArray out;
    for (int r = 0; r < staged.size(); ++r) {
        out.append(QByteArray::number(staged.rowNumber(r)));
        for (const MappedColumn &m : staged.mapped()) {
            out.append('\t');
            AppendEscaped(out, staged.text(r, m.attribute));
        }
        out.append('\n');
        if (out.size() > (1 << 20)) {
            WriteOut(out);
            out.clear();
        }
    }
    WriteOut(out);
    std::fflush(stdout);
    return ExitSuccess;
}
