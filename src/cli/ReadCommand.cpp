#include "Commands.h"

#include "MappingOptions.h"
#include "TableOutput.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/StagingLoad.h"

#include <QTextStream>
#include <cstdio>

namespace {
QString Help()
{
    return QStringLiteral(
               "Usage: personnel-import-cli read FILE [--template NAME [--templates FILE]]\n"
               "           [--map COL=ATTR[,COL=ATTR...]] [--start-row N] [--key-separator SEP]\n"
               "\n"
               "Builds the staging table from the first sheet of FILE as the wizard does on leaving\n"
               "step 2 and prints it: a header line (id and the attribute names), then one line per\n"
               "row, UTF-8, tab-separated, with \\t, \\n, \\r and \\\\ escaped.\n"
               "\n"
               "Options:\n") +
           MappingOptionsHelp() +
           QStringLiteral("\n"
                          "Example:\n"
                          "  personnel-import-cli read staff.xlsx --map 1=ФАМИЛИЯ,2=ИМЯ,6=КЛЮЧ --start-row 2 "
                          "--key-separator ,\n"
                          "  personnel-import-cli read staff.xls --template Кадры --templates sample.ini\n");
}
}

int RunReadCommand(const QStringList &arguments)
{
    QStringList args = arguments;
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        QTextStream(stdout) << Help();
        return 0;
    }
    const MappingOptions options = ParseMappingOptions(args);
    if (args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        QTextStream err(stderr);
        if (args.size() > 1 || (args.size() == 1 && args.first().startsWith(QLatin1String("--"))))
            err << "Unexpected arguments: " << args.join(QLatin1Char(' ')) << "\n\n";
        err << Help();
        return 2;
    }
    auto catalog = createFieldCatalog();
    auto columnMap = BuildColumnMap(options);
    auto table = loadStagingTable(args.first(), *columnMap, *catalog, options.keySeparator, options.startRow);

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
    return 0;
}
