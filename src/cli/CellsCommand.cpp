#include "Commands.h"

#include "CommandLine.h"
#include "TableOutput.h"
#include "base/Error.h"
#include "workbook/SpreadsheetReader.h"

#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
// One stored row: where its text lies in the buffer and how many cells it spans.
struct Line
{
    int row;
    qsizetype offset;
    qsizetype length;
    int columns;
};
}

int runCellsCommand(const QStringList &arguments)
{
    CommandLine commandLine(
        QStringLiteral("cells"), QStringLiteral("ФАЙЛ"),
        QStringLiteral("Выводит все ячейки первого листа ФАЙЛА, строки с первой до последней занятой, столбцы\n"
                       "с первого до последнего занятого, так, как их показывает лист при русских региональных\n"
                       "настройках: UTF-8, через табуляцию, по строке вывода на строку листа, без заголовка.\n"
                       "Табуляция, перевод строки, возврат каретки и обратная косая черта внутри значения\n"
                       "выводятся как \\t, \\n, \\r и \\\\."));
    commandLine.addArgument(QStringLiteral("ФАЙЛ"), QStringLiteral("книга Excel (.xlsx или .xls)"));
    commandLine.setExamples({QStringLiteral("personnel-import-cli cells staff.xlsx > staff.tsv")});
    if (!commandLine.parse(arguments))
        return ExitSuccess;
    const QString file = commandLine.singleArgument(QStringLiteral("Не указан файл Excel"));
    SpreadsheetReader reader(file);
    // The last used column is known only at the end, so rows are kept, already encoded,
    // and padded when printed.
    // Grown by hand with realloc (large blocks grow in place, untouched pages stay unmapped):
    // QByteArray's resize per cell showed in the profile of large sheets.
    struct Buffer
    {
        char *data = nullptr;
        qsizetype capacity = 0;
        ~Buffer() { std::free(data); }
    } buffer;
    qsizetype used = 0;
    const auto room = [&](qsizetype n) {
        if (used + n > buffer.capacity) {
            const qsizetype capacity = std::max<qsizetype>({buffer.capacity * 2, used + n, 1 << 20});
            char *grown = static_cast<char *>(std::realloc(buffer.data, size_t(capacity)));
            if (!grown)
                throw AppError(QStringLiteral("Недостаточно памяти для вывода листа"));
            buffer.data = grown;
            buffer.capacity = capacity;
        }
        return buffer.data + used;
    };
    std::vector<Line> lines;
    SheetRow row;
    while (reader.readRow(row)) {
        Line line{row.number, used, 0, 0};
        int column = 1;
        for (const SheetCell &cell : row.cells) {
            char *p = room(cell.column - column + MaxEscapedSize(cell.text));
            for (; column < cell.column; ++column)
                *p++ = '\t';
            used = EncodeEscaped(p, cell.text) - buffer.data;
        }
        line.columns = row.cells.empty() ? 0 : column;
        line.length = used - line.offset;
        lines.push_back(line);
    }
    const int lastRow = reader.lastRow();
    const int lastColumn = reader.lastColumn();
    // Stored rows go out as they lie in the buffer, then the tabs that pad them to the last column.
    const QByteArray padding = QByteArray(lastColumn - 1, '\t') + '\n';
    size_t next = 0;
    for (int r = 1; r <= lastRow; ++r) {
        int columns = 1;
        if (next < lines.size() && lines[next].row == r) {
            const Line &line = lines[next++];
            WriteOut(QByteArrayView(buffer.data + line.offset, line.length));
            columns = qMax(line.columns, 1);
        }
        WriteOut(QByteArrayView(padding).sliced(columns - 1));
    }
    std::fflush(stdout);
    return 0;
}
