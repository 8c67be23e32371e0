#include "Commands.h"

#include "CommandLine.h"
#include "MappingOptions.h"
#include "TableOutput.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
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
        {QStringLiteral("personnel-import-cli read staff.xlsx --map 1=ФАМИЛИЯ,2=ИМЯ,6=КЛЮЧ "
                        "--start-row 2 --key-separator ,"),
         QStringLiteral("personnel-import-cli read staff.xls --template Кадры --templates sample.ini")});
    if (!commandLine.parse(arguments))
        return ExitSuccess;
    const QString file = commandLine.singleArgument(QStringLiteral("Не указан файл Excel"));
    MappingOptions options = mappingOptions(commandLine.parser());
    const int sheet = sheetIndex(file, options);
    applyHeaderMapping(file, sheet, options);

    auto catalog = createFieldCatalog();
    auto columnMap = buildColumnMap(options);
    QStringList warnings;
    auto table =
        loadStagingTable(file, *columnMap, *catalog, options.keySeparator, options.startRow, nullptr, sheet, &warnings);
    for (const QString &warning : warnings)
        QTextStream(stderr) << warning << "\n";

    WriteOut(TabSeparatedLine(table->fieldNames()));
    QByteArray out;
    for (int r = 0; r < table->recordCount(); ++r) {
        for (int f = 0; f < table->fieldCount(); ++f) {
            if (f > 0)
                out.append('\t');
            if (table->field(f).type == WorkTable::FieldType::Integer)
                out.append(QByteArray::number(table->integer(r, f)));
            else
                AppendEscaped(out, table->text(r, f));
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
