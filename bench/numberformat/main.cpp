// Prints how long the number-format engine takes to format 1 000 000 numeric cells, read row by row
// from a sheet of five columns with typical formats (General, "0.00", "dd.mm.yyyy", "00000",
// "#,##0.00"), so the format changes from cell to cell as in the reader. Run in a Release build.
#include "workbook/numfmt/NumberFormat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTextStream>

#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int cells = 1000000;
    const QString codes[] = {QStringLiteral("General"), QStringLiteral("0.00"), QStringLiteral("dd.mm.yyyy"),
                             QStringLiteral("00000"), QStringLiteral("#,##0.00")};
    const int columns = int(std::size(codes));

    QRandomGenerator rng(20100201);
    std::vector<CellValue> values;
    values.reserve(cells);
    for (int i = 0; i < cells; ++i) {
        double v = 0;
        switch (i % columns) {
        case 0: v = (i % 3 == 0) ? double(rng.bounded(1000000)) : rng.generateDouble() * 100000; break; // mixed
        case 1: v = rng.generateDouble() * 10000 - 5000; break;                                        // amounts
        case 2: v = 30000 + double(rng.bounded(20000)); break;                                         // dates
        case 3: v = double(rng.bounded(100000)); break;                                                // personnel numbers
        case 4: v = rng.generateDouble() * 10000000; break;                                            // sums
        }
        values.push_back(CellValue::fromNumber(v));
    }

    // Three runs (the machine may be busy); each with a new formatter, so parsing is included.
    QElapsedTimer timer;
    qint64 best = -1;
    for (int run = 1; run <= 3; ++run) {
        NumberFormatter formatter(RegionalSettings::russian());
        qint64 chars = 0;
        timer.start();
        for (int i = 0; i < cells; ++i)
            chars += formatter.format(values[size_t(i)], codes[i % columns]).size();
        const qint64 ns = timer.nsecsElapsed();
        best = best < 0 ? ns : qMin(best, ns);
        out << "run " << run << ": NumberFormatter::format, " << cells << " numeric cells over " << columns
            << " formats: " << ns / 1000000 << " ms, " << ns / cells << " ns per cell (" << chars << " characters)\n";
    }
    out << "best: " << best / 1000000 << " ms, " << best / cells << " ns per cell\n";
    out << "per format (one column of " << cells / columns << " cells each):\n";

    for (int c = 0; c < columns; ++c) {
        NumberFormatter single(RegionalSettings::russian());
        qint64 n = 0;
        timer.restart();
        int count = 0;
        for (int i = c; i < cells; i += columns, ++count)
            n += single.format(values[size_t(i)], codes[c]).size();
        const qint64 t = timer.nsecsElapsed();
        out << "  \"" << codes[c] << "\": " << count << " cells, " << t / 1000000 << " ms, " << t / count
            << " ns per cell (" << n << " characters)\n";
    }
    return 0;
}
