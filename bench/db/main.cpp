// Prints what the statement layer's choices cost on the local server: one commit at the end against a
// commit after every statement, and statements prepared once against a new statement for every row.
// Usage: bench_db [rows]   (the local server must be running: scripts/firebird-server)
#include "TestDatabase.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <functional>

namespace {

struct Result
{
    const char *name;
    double seconds;
};

// One import-like step per row: a lookup by name, then an insert.
// With freshText every row's statements differ by a comment, so none can be reused from the
// cache and each is prepared anew, as when values were pasted into the text.
double run(Database &db, int rows, int firstId, bool freshText, bool commitEach)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rows; ++i) {
        const qint64 id = firstId + i;
        const QString name = QStringLiteral("Должность %1").arg(id);
        const QString tag = freshText ? QStringLiteral(" /* %1 */").arg(id) : QString();
        db.selectInteger(QStringLiteral("select id from FB_DOL where name = ?") + tag, {name});
        db.execute(QStringLiteral("insert into FB_DOL (id, name) values (?, ?)") + tag, {id, name});
        if (commitEach)
            db.commit();
    }
    db.commit();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 3000;
    try {
        TestDatabase database(2);
        Database db;
        db.connect(database.path());
        std::printf("%d rows, each a lookup and an insert, on %s\n", rows, qPrintable(database.path()));
        const Result results[] = {
            {"prepared once, one commit      ", run(db, rows, 1, false, false)},
            {"prepared once, commit each row ", run(db, rows, 1 * rows + 1, false, true)},
            {"new statements, one commit     ", run(db, rows, 2 * rows + 1, true, false)},
            {"new statements, commit each row", run(db, rows, 3 * rows + 1, true, true)},
        };
        const double base = results[0].seconds;
        for (const Result &r : results)
            std::printf("%s %8.3f s  %8.0f rows/s  %6.2fx the first\n", r.name, r.seconds, rows / r.seconds,
                        r.seconds / base);
        db.disconnect();
    } catch (const AppError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
