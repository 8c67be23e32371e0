#include "CellsPrinter.h"

#include "TableOutput.h"
#include "base/Error.h"
#include "workbook/SpreadsheetReader.h"

#include <QByteArray>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool g_streamed = false;

// One kept row: where its text lies in the buffer and how many cells it spans.
struct Line
{
    int row;
    qsizetype offset;
    qsizetype length;
    int columns;
};

// Grown by hand with realloc (large blocks grow in place, untouched pages stay unmapped):
// QByteArray's resize per cell showed in the profile of large sheets.
struct Buffer
{
    char *data = nullptr;
    qsizetype capacity = 0;
    qsizetype used = 0;
    ~Buffer() { std::free(data); }
    void release()
    {
        std::free(data);
        data = nullptr;
        capacity = used = 0;
    }
    char *room(qsizetype n)
    {
        if (used + n > capacity) {
            const qsizetype grown = std::max<qsizetype>({capacity * 2, used + n, 1 << 20});
            char *p = static_cast<char *>(std::realloc(data, size_t(grown)));
            if (!p)
                throw AppError(QStringLiteral("Недостаточно памяти для вывода листа"));
            data = p;
            capacity = grown;
        }
        return data + used;
    }
};

// Writes one row's cells, tab-separated from column 1, into the buffer; returns the columns spanned.
int EncodeRow(Buffer &buffer, const SheetRow &row)
{
    int column = 1;
    for (const SheetCell &cell : row.cells) {
        char *p = buffer.room(qsizetype(cell.column - column) + MaxEscapedSize(cell.text));
        for (; column < cell.column; ++column)
            *p++ = '\t';
        buffer.used = EncodeEscaped(p, cell.text) - buffer.data;
    }
    return row.cells.empty() ? 0 : column;
}

} // namespace

bool CellsPrinter::lastPrintStreamed()
{
    return g_streamed;
}

QStringList CellsPrinter::print(const QString &path, int sheetIndex, const Sink &write, qsizetype memoryLimit)
{
    g_streamed = false;
    SpreadsheetReader reader(path, RegionalSettings::current(), sheetIndex);
    Buffer buffer;
    std::vector<Line> lines;
    bool keeping = true;
    SheetRow row;
    while (reader.readRow(row)) {
        if (!keeping)
            continue;
        Line line{row.number, buffer.used, 0, 0};
        line.columns = EncodeRow(buffer, row);
        line.length = buffer.used - line.offset;
        lines.push_back(line);
        if (buffer.used + qsizetype(lines.size() * sizeof(Line)) > memoryLimit) {
            // Too much to keep: measure the rest without making texts, then read again.
            keeping = false;
            buffer.release();
            std::vector<Line>().swap(lines);
            reader.setColumns({0});
        }
    }
    const int lastRow = reader.lastRow();
    const int lastColumn = reader.lastColumn();
    const QStringList warnings = reader.warnings();
    const QByteArray padding = QByteArray(lastColumn - 1, '\t') + '\n';

    if (keeping) {
        // Kept rows go out as they lie in the buffer, then the tabs that pad them to the last column.
        size_t next = 0;
        for (int r = 1; r <= lastRow; ++r) {
            int columns = 1;
            if (next < lines.size() && lines[next].row == r) {
                const Line &line = lines[next++];
                write(QByteArrayView(buffer.data + line.offset, line.length));
                columns = qMax(line.columns, 1);
            }
            write(QByteArrayView(padding).sliced(columns - 1));
        }
        return warnings;
    }

    g_streamed = true;
    SpreadsheetReader again(path, RegionalSettings::current(), sheetIndex);
    Buffer out;
    const auto flush = [&] {
        write(QByteArrayView(out.data, out.used));
        out.used = 0;
    };
    const auto emptyRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            std::memcpy(out.room(padding.size()), padding.constData(), size_t(padding.size()));
            out.used += padding.size();
            if (out.used > (1 << 20))
                flush();
        }
    };
    int next = 1;
    while (again.readRow(row) && row.number <= lastRow) {
        emptyRows(row.number - next);
        const int columns = qMax(EncodeRow(out, row), 1);
        const QByteArrayView pad = QByteArrayView(padding).sliced(qMin(columns, lastColumn) - 1);
        std::memcpy(out.room(pad.size()), pad.data(), size_t(pad.size()));
        out.used += pad.size();
        if (out.used > (1 << 20))
            flush();
        next = row.number + 1;
    }
    emptyRows(lastRow - next + 1);
    flush();
    return warnings;
}
