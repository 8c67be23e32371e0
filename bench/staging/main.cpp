// Prints how long the staging queries take on a sheet-sized staged sheet: the distinct-value
// lists behind the summary counts, and name lookups as the import's dictionaries make them.
#include "staging/StagedPerson.h"
#include "staging/StagingQueries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // Each row gets a different Key but only one of 200 Department names, so the two
    // distinctValues timings below compare an all-distinct column with a column of few values.
    const int rows = 100000;

    QElapsedTimer timer;
    timer.start();
    // Each pair puts a column number with the attribute staged from it: column 1 feeds Key and
    // column 2 feeds Department.
    StagedSheetBuilder builder({{1, Attribute::Key}, {2, Attribute::Department}});
    builder.reserveRows(rows);
    for (int i = 0; i < rows; ++i) {
        builder.appendRow(i + 1);
        // The quotient by 65536 is padded to 3 digits and the remainder to 5, so every i gives its
        // own key: i = 70000 gives "001-04464".
        builder.setText(Attribute::Key, QStringLiteral("%1-%2")
                                            .arg(i / 65536, 3, 10, QLatin1Char('0'))
                                            .arg(i % 65536, 5, 10, QLatin1Char('0')));
        // With i % 200, each of the 200 department names is repeated 500 times over the 100000
        // rows.
        builder.setText(Attribute::Department, QStringLiteral("Отдел №%1").arg(i % 200));
    }
    const StagedSheet staging = builder.finish();
    out << "staged sheet, " << rows << " rows of 2 columns: " << timer.elapsed() << " ms\n";

    timer.restart();
    const QStringList keys = distinctValues(staging.values(Attribute::Key));
    const qint64 distinctMs = timer.elapsed();
    timer.restart();
    const QStringList departments = distinctValues(staging.values(Attribute::Department));
    const qint64 fewMs = timer.elapsed();
    out << "distinctValues, " << rows << " rows, " << keys.size() << " distinct values: " << distinctMs << " ms\n";
    out << "distinctValues, " << rows << " rows, " << departments.size() << " distinct values: " << fewMs << " ms\n";
    timer.restart();
    // Runs over the whole staged sheet, not over the two lists just computed.
    const SummaryCounts counts = summaryCounts(staging);
    out << "summaryCounts (" << counts.people << " people, " << counts.cards << " cards): " << timer.elapsed()
        << " ms\n";

    // Names to ids, folded as the import's dictionaries hold them.
    const int people = 1000000;
    // Reserving a million slots before the inserts keeps rehashing out of the fill.
    QHash<QString, qint64> ids;
    ids.reserve(people);
    for (int i = 0; i < people; ++i)
        ids.insert(foldCase(QString::number(i + 1)), 1333880430456LL + i);
    timer.restart();
    qint64 found = 0;
    // The names are asked for in reverse, from people down to 1. Each one was inserted, so found
    // should end equal to people.
    for (int i = 0; i < people; ++i)
        found += ids.contains(foldCase(QString::number(people - i)));
    const qint64 lookupMs = timer.elapsed();
    out << "name lookup, " << people << " lookups in " << people << " names (" << found << " found): " << lookupMs
        << " ms, " << (lookupMs * 1e6 / people) << " ns per lookup\n";
    return 0;
}
