// The cost of --update when nothing changed: a database filled with N people (cards, personnel
// numbers, positions, departments, properties, validity dates), then the same sheet imported
// again without and with updates, alternately, several rounds. Prints each run's seconds and the
// ratio of the medians.
// Usage: bench_update [--people N] [--rounds R]   (defaults: 100000 people, 3 rounds)
// The local server must be running (scripts/firebird-server).
#include "TestDatabase.h"
#include "base/Error.h"
#include "import/ImportRun.h"
#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// makeSheet maps these twelve attributes to columns 1 to 12 in this order.
const QList<Attribute> kAttributes{Attribute::LastName,  Attribute::FirstName,  Attribute::Patronymic,
                                   Attribute::Position,  Attribute::Department, Attribute::PersonnelNumber,
                                   Attribute::Property1, Attribute::Property2,  Attribute::Key,
                                   Attribute::Expiry,    Attribute::StartDate,  Attribute::Balance};

QString keyOf(int i)
{
    // The prefix is 100 plus i / 60000 and the suffix is i % 60000 padded to 5 digits, so i =
    // 60001 gives "101-00001" and no two rows share a key.
    return QStringLiteral("%1-%2").arg(100 + i / 60000, 3, 10, QLatin1Char('0')).arg(i % 60000, 5, 10, QLatin1Char('0'));
}

// Last names, personnel numbers and keys differ on every row. The other columns cycle with short
// periods (50 positions and departments, 20 and 3 property values, 300 first names, 200
// patronymics), and every row has the same dates.
StagedSheet makeSheet(int rows)
{
    QList<MappedColumn> mapped;
    for (Attribute a : kAttributes)
        mapped.append({int(mapped.size()) + 1, a});
    StagedSheetBuilder t(mapped);
    t.reserveRows(rows);
    for (int i = 0; i < rows; ++i) {
        // Data rows are numbered from 2.
        t.appendRow(i + 2);
        t.setText(Attribute::LastName, QStringLiteral("Фамилия%1").arg(i));
        t.setText(Attribute::FirstName, QStringLiteral("Имя%1").arg(i % 300));
        t.setText(Attribute::Patronymic, QStringLiteral("Отчество%1").arg(i % 200));
        t.setText(Attribute::Position, QStringLiteral("Должность %1").arg(i % 50));
        t.setText(Attribute::Department, QStringLiteral("Отдел %1").arg(i % 50));
        t.setText(Attribute::PersonnelNumber, QString::number(10000 + i));
        t.setText(Attribute::Property1, QStringLiteral("Участок %1").arg(i % 20));
        t.setText(Attribute::Property2, QStringLiteral("Смена %1").arg(i % 3));
        t.setText(Attribute::Key, keyOf(i));
        t.setText(Attribute::Expiry, QStringLiteral("31.12.2030"));
        t.setText(Attribute::StartDate, QStringLiteral("01.01.2024"));
        t.setText(Attribute::Balance, QString::number(i % 1000));
    }
    return t.finish();
}

// Notes when each phase starts, to show where the time goes.
class PhaseClock : public Progress
{
public:
    PhaseClock() { m_timer.start(); }
    // Each status marks the start of a phase. That phase lasts until the next mark, or until now
    // for the last one.
    void setStatus(const QString &text) override { m_marks << qMakePair(text, now()); }
    double now() const { return double(m_timer.nsecsElapsed()) / 1e9; }
    QString report() const
    {
        QStringList parts;
        for (int i = 0; i < m_marks.size(); ++i) {
            // With marks "A" at 0.0 s and "B" at 2.5 s, and now at 4.0 s, the report is "A 2.5, B
            // 1.5".
            const double end = i + 1 < m_marks.size() ? m_marks[i + 1].second : now();
            parts << QStringLiteral("%1 %2").arg(m_marks[i].first).arg(end - m_marks[i].second, 0, 'f', 1);
        }
        return parts.join(QStringLiteral(", "));
    }

private:
    QElapsedTimer m_timer;
    QList<QPair<QString, double>> m_marks;
};

double seconds(const TestDatabase &server, const StagedSheet &sheet, const ImportOptions &options, ImportResult *out)
{
    // A fresh clock per call, so the total covers this import alone.
    PhaseClock clock;
    *out = runImport(server.path(), server.settings(), sheet, options, clock);
    const double total = clock.now();
    std::printf("    %.1f s: %s\n", total, qPrintable(clock.report()));
    return total;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // The vector is a copy, so sorting leaves the caller's order alone. Index size / 2 picks the
    // middle of 3 rounds, or the upper middle of an even count.
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int people = 100000, rounds = 3;
    const QStringList args = app.arguments();
    // The loop stops one short of the end, so each flag has a value after it. A trailing flag with
    // no value is ignored, and a value that is not a number gives 0.
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--people"))
            people = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    try {
        TestDatabase server(2);
        const StagedSheet sheet = makeSheet(people);
        ImportResult result;
        // The first import, with default options, fills the database. Because seconds() runs while
        // printf's arguments are evaluated, its phase line prints before this line.
        std::printf("%d people, key table v2\nfill: %.1f s\n", people, seconds(server, sheet, {}, &result));
        std::fflush(stdout);
        std::vector<double> plain, update;
        ImportOptions updating;
        updating.update = true;
        // Alternating the two kinds of import in every round spreads any drift in the server over
        // both series alike.
        for (int r = 0; r < rounds; ++r) {
            plain.push_back(seconds(server, sheet, {}, &result));
            update.push_back(seconds(server, sheet, updating, &result));
            // result was last written by the updating run, so these counts are its own.
            std::printf("round %d: re-import %.1f s, with --update %.1f s (updated %d, unchanged %d)\n", r + 1,
                        plain.back(), update.back(), result.totals.peopleUpdated, result.totals.peopleUnchanged);
            std::fflush(stdout);
        }
        // For medians of 10.0 s and 12.0 s, the ratio prints as 1.20.
        std::printf("median: re-import %.1f s, with --update %.1f s, ratio %.2f\n", median(plain), median(update),
                    median(update) / median(plain));
    } catch (const AppError &error) {
        // Any AppError from the server, the fill or a round ends the whole benchmark with exit
        // code 1.
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
