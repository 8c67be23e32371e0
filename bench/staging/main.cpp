// Prints how long the staging queries take on a sheet-sized table: the distinct-value lists
// behind the summary counts, and lookups by name in a large work table.
#include "staging/FieldCatalog.h"
#include "staging/StagingQueries.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const int rows = 100000;

    WorkTable staging;
    staging.addIntegerField(QStringLiteral("id"));
    staging.addTextField(Attr::Key, 50);
    staging.addTextField(Attr::Department, 50);
    staging.create();
    for (int i = 0; i < rows; ++i)
        staging.appendRow({QString::number(i + 1), QStringLiteral("%1-%2").arg(i / 65536, 3, 10, QLatin1Char('0')).arg(i % 65536, 5, 10, QLatin1Char('0')),
                           QStringLiteral("Отдел №%1").arg(i % 200)});

    QElapsedTimer timer;
    timer.start();
    const QStringList keys = uniqueValues(staging, Attr::Key);
    const qint64 distinctMs = timer.elapsed();
    timer.restart();
    const QStringList departments = uniqueValues(staging, Attr::Department);
    const qint64 fewMs = timer.elapsed();
    out << "uniqueValues, " << rows << " rows, " << keys.size() << " distinct values: " << distinctMs << " ms\n";
    out << "uniqueValues, " << rows << " rows, " << departments.size() << " distinct values: " << fewMs << " ms\n";

    WorkTable ids;
    ids.addTextField(QStringLiteral("id"), 50);
    ids.addTextField(QStringLiteral("name"), 500);
    ids.create();
    const int people = 1000000;
    for (int i = 0; i < people; ++i)
        ids.appendRow({QString::number(1333880430456LL + i), QString::number(i + 1)});
    timer.restart();
    qint64 found = 0;
    for (int i = 0; i < people; ++i)
        found += !idByName(QString::number(people - i), ids).isEmpty();
    const qint64 lookupMs = timer.elapsed();
    out << "idByName, " << people << " lookups in " << people << " rows (" << found << " found): " << lookupMs
        << " ms, " << (lookupMs * 1e6 / people) << " ns per lookup\n";
    return 0;
}
