// The import as the operator runs it, against a minimal reference, measured in the same run.
// For each size a 16-column .xlsx of that many people is generated (untimed), with the same
// people converted for the reference. Each round, on fresh databases like an installation's,
// `personnel-import-cli import` (read, stage, check, write) and the reference writer
// (bench_import_reference: the same rows handed over ready, eight people per executable block
// with the same existence checks, prepared once, one commit) run in turns as child processes; the
// order swaps every round. Each child is measured whole: wall time, user + system CPU and peak
// resident memory from wait4(). Medians of the rounds are printed; nothing is asserted.
//
// Usage: bench_import [--sizes 10000,100000] [--large] [--rounds N] [--quick] [--reimport]
//                     [--option ARG]... [--reimport-option ARG]... [--setup PEOPLE FOLDER]
//   --large            adds 300 000 people (long: minutes per round)
//   --quick            a smoke run: 1 000 people, one round, with the re-import
//   --reimport         also imports the same sheet a second time into each filled database
//   --option ARG       passes ARG to every import (repeat for several)
//   --reimport-option ARG  measures the re-import a second time with ARG added (implies --reimport)
//   --setup N DIR      only writes the sheet of N people and an empty database into DIR and
//                      prints the import's command line, for profiling it by hand
// The local server must be running (scripts/firebird-server); the connection is the programs'
// own (settings file, PERSONNEL_IMPORT_DB_* variables).
#include "SheetGenerator.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// What the two writers must leave alike: rows per table, then sums of hashes of what the rows
// hold (ids differ between runs, so people are known by personnel number and ids by their names).
const QList<QPair<QString, QString>> kChecks{
    {QStringLiteral("FB_USR"), QStringLiteral("select count(*) from FB_USR")},
    {QStringLiteral("FB_KEY"), QStringLiteral("select count(*) from FB_KEY")},
    {QStringLiteral("FB_TDG"), QStringLiteral("select count(*) from FB_TDG")},
    {QStringLiteral("FB_KEY_H"), QStringLiteral("select count(*) from FB_KEY_H")},
    {QStringLiteral("fb_upd"), QStringLiteral("select count(*) from fb_upd")},
    {QStringLiteral("FB_DOL"), QStringLiteral("select count(*) from FB_DOL")},
    {QStringLiteral("FB_POD"), QStringLiteral("select count(*) from FB_POD")},
    {QStringLiteral("people"),
     QStringLiteral("select sum(mod(hash(LNAME || '|' || FNAME || '|' || SNAME || '|' || FIO || '|' || TABNUM || '|' || "
                    "coalesce(DOP1, '') || '|' || coalesce(DOP2, '') || '|' || coalesce(DOP3, '') || '|' || "
                    "coalesce(DOP4, '') || '|' || coalesce(BALANCE, '') || '|' || coalesce(GUEST, -1)), 1000000007)) "
                    "from FB_USR")},
    {QStringLiteral("positions"), QStringLiteral("select sum(mod(hash(u.TABNUM || '|' || d.NAME || '|' || p.NAME), "
                                                 "1000000007)) from FB_USR u join FB_DOL d on d.ID = u.DOLZ join "
                                                 "FB_POD p on p.ID = u.PODR")},
    {QStringLiteral("cards"), QStringLiteral("select sum(mod(hash(u.TABNUM || '|' || k.UID || '|' || k.INHEX || '|' || "
                                             "k.ID || '|' || k.EXPD || '|' || k.GDATE || '|' || k.FLAG3 || '|' || "
                                             "k.FBLOCK || k.TIP || k.FLAG1 || k.FLAG2 || k.EXPT || k.FLAG4), 1000000007)) "
                                             "from FB_KEY k join FB_USR u on u.ID = k.GUID")},
    {QStringLiteral("history"), QStringLiteral("select sum(mod(hash(h.UID || '|' || h.ATT || '|' || h.USR_FN || '|' || "
                                               "h.ID || '|' || u.TABNUM), 1000000007)) from FB_KEY_H h join FB_USR u "
                                               "on u.ID = h.USR")},
    {QStringLiteral("schemes"), QStringLiteral("select sum(mod(hash(u.TABNUM || '|' || t.TD || '|' || t.GYEAR1 || '|' || "
                                               "t.GRAPH1 || '|' || t.GYEAR2), 1000000007)) from FB_TDG t join FB_USR u "
                                               "on u.ID = t.USERID")},
    {QStringLiteral("notices"), QStringLiteral("select sum(mod(hash(type_upd || '|' || id_upd || '|' || flag_upd), "
                                               "1000000007)) from fb_upd")}};

struct Sample
{
    double wall = 0, user = 0, system = 0, cpuTime = 0; // cpuTime: user + system, its own median
    long peakKb = 0;
    double cpu() const { return cpuTime; }
};

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double monotonic()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs the program as a child with its output in files, and measures it whole: wall time from
// before the fork to after the wait, CPU and peak memory as the kernel counted them for it.
Sample runMeasured(const QString &program, const QStringList &arguments, const QString &outPath,
                   const QString &errPath, const QList<int> &acceptedExitCodes)
{
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray out = QFile::encodeName(outPath), err = QFile::encodeName(errPath);

    std::fflush(stdout);
    const double start = monotonic();
    const pid_t pid = fork();
    if (pid < 0)
        throw AppError(QStringLiteral("Не удалось запустить %1").arg(program));
    if (pid == 0) {
        const int o = open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0)
            _exit(126);
        dup2(o, 1);
        dup2(e, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw AppError(QStringLiteral("Не удалось дождаться %1").arg(program));
    Sample s;
    s.wall = monotonic() - start;
    s.user = seconds(usage.ru_utime);
    s.system = seconds(usage.ru_stime);
    s.cpuTime = s.user + s.system;
    s.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || !acceptedExitCodes.contains(WEXITSTATUS(status)))
        throw AppError(QStringLiteral("%1 %2 завершилась с кодом %3:\n%4")
                           .arg(program, arguments.join(QLatin1Char(' ')))
                           .arg(WIFEXITED(status) ? WEXITSTATUS(status) : -1)
                           .arg(fileText(errPath).right(2000)));
    return s;
}

// Runs the script that creates (or with --drop removes) a database like an installation's.
void databaseScript(const QStringList &arguments)
{
    const ConnectionSettings settings = ConnectionSettings::load();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_HOST"), settings.host);
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_USER"), settings.user);
    environment.insert(QStringLiteral("PERSONNEL_IMPORT_DB_PASSWORD"), settings.password);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(PI_BENCH_SOURCE "/create-installation-db"), arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw AppError(QStringLiteral("Скрипт create-installation-db %1 не выполнен: %2 %3")
                           .arg(arguments.join(QLatin1Char(' ')), process.errorString(),
                                QString::fromUtf8(process.readAll())));
}

// The benchmark's databases, like an installation's; created and dropped by the script beside
// this source, which takes the password on standard input.
class BenchDatabase
{
public:
    explicit BenchDatabase(const QString &folder)
        : m_path(QDir(folder).filePath(QStringLiteral("bench-%1.fdb").arg(QUuid::createUuid().toString(QUuid::Id128))))
    {
        databaseScript({m_path});
    }
    ~BenchDatabase()
    {
        try {
            databaseScript({QStringLiteral("--drop"), m_path});
        } catch (const AppError &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
            QFile::remove(m_path);
        }
    }
    BenchDatabase(const BenchDatabase &) = delete;
    BenchDatabase &operator=(const BenchDatabase &) = delete;
    const QString &path() const { return m_path; }

    // The figures of kChecks.
    QList<qint64> counts() const
    {
        Database db;
        db.connect(m_path);
        QList<qint64> counts;
        for (const auto &check : kChecks)
            counts << db.selectInteger(check.second).value_or(-1);
        db.disconnect();
        return counts;
    }

private:
    QString m_path;
};

QString countsText(const QList<qint64> &counts)
{
    QStringList parts;
    for (int i = 0; i < counts.size(); ++i)
        parts << QStringLiteral("%1 %2").arg(kChecks[i].first).arg(counts[i]);
    return parts.join(QStringLiteral(", "));
}

// The folder for databases and sheets: the server runs as its own user, so it is writable by all.
QString workFolder()
{
    const QString folder = QDir::temp().filePath(QStringLiteral("personnel-import-bench-%1").arg(getpid()));
    if (!QDir().mkpath(folder))
        throw AppError(QStringLiteral("Не удалось создать папку %1").arg(folder));
    ::chmod(QFile::encodeName(folder).constData(), 01777);
    return folder;
}

struct Options
{
    QList<int> sizes{10000, 100000};
    int rounds = 3;
    bool reimport = false;
    QStringList importOptions, reimportOptions;
};

// What a measured run is: its label and how it is started.
enum class Kind { Reference, Import, ReferenceAgain, ImportAgain, ImportAgainWithOptions };

QString label(Kind kind, const Options &o)
{
    switch (kind) {
    case Kind::Reference: return QStringLiteral("reference");
    case Kind::Import: return QStringLiteral("import");
    case Kind::ReferenceAgain: return QStringLiteral("re-run reference");
    case Kind::ImportAgain: return QStringLiteral("re-import");
    case Kind::ImportAgainWithOptions: return QStringLiteral("re-import ") + o.reimportOptions.join(QLatin1Char(' '));
    }
    return QString();
}

class Bench
{
public:
    Bench(const Options &options, const QString &folder) : m_options(options), m_folder(folder) {}

    void runSize(int people)
    {
        const QString xlsx = QDir(m_folder).filePath(QStringLiteral("people-%1.xlsx").arg(people));
        const QString rows = QDir(m_folder).filePath(QStringLiteral("people-%1.rows").arg(people));
        QElapsedTimer timer;
        timer.start();
        generateBenchSheet(people, xlsx, rows);
        std::printf("%d people: sheet %.1f MB written in %.1f s (untimed)\n", people,
                    QFileInfo(xlsx).size() / 1048576.0, timer.nsecsElapsed() / 1e9);
        for (int round = 1; round <= m_options.rounds; ++round) {
            BenchDatabase referenceDb(m_folder), importDb(m_folder);
            const bool referenceFirst = round % 2 == 1;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == referenceFirst) {
                    measure(people, round, Kind::Reference, referenceDb, rows, xlsx);
                    if (m_options.reimport)
                        measure(people, round, Kind::ReferenceAgain, referenceDb, rows, xlsx);
                } else {
                    measure(people, round, Kind::Import, importDb, rows, xlsx);
                    if (m_options.reimport)
                        measure(people, round, Kind::ImportAgain, importDb, rows, xlsx);
                }
            }
            const QList<qint64> reference = referenceDb.counts(), imported = importDb.counts();
            if (reference != imported)
                std::printf("  the databases differ: reference %s; import %s\n", qPrintable(countsText(reference)),
                            qPrintable(countsText(imported)));
            else if (round == 1)
                std::printf("  the databases are alike: %s\n", qPrintable(countsText(imported)));
            if (!m_options.reimportOptions.isEmpty())
                measure(people, round, Kind::ImportAgainWithOptions, importDb, rows, xlsx);
        }
        QFile::remove(xlsx);
        QFile::remove(rows);
    }

    void printSummary() const
    {
        std::printf("\nmedians of %d round(s); CPU is the child's user + system time (the client's own, the server "
                    "is another process)\n",
                    m_options.rounds);
        std::printf("%8s  %-40s %8s %8s %8s %8s %10s %10s %8s\n", "people", "run", "wall s", "cpu s", "user s", "sys s",
                    "wall us/p", "cpu us/p", "peak MB");
        for (auto it = m_samples.constBegin(); it != m_samples.constEnd(); ++it) {
            const int people = it.key().first;
            const Sample m = median(it.value());
            std::printf("%8d  %-40s %8.3f %8.3f %8.3f %8.3f %10.1f %10.1f %8.1f\n", people,
                        qPrintable(label(it.key().second, m_options)), m.wall, m.cpu(), m.user, m.system,
                        m.wall * 1e6 / people, m.cpu() * 1e6 / people, m.peakKb / 1024.0);
        }
        std::printf("\n");
        for (int people : m_options.sizes) {
            const auto ratio = [&](Kind kind, Kind against) {
                if (!m_samples.contains({people, kind}) || !m_samples.contains({people, against}))
                    return;
                const Sample a = median(m_samples[{people, kind}]), b = median(m_samples[{people, against}]);
                std::printf("%8d  %s against %s: client CPU per person %.1f us against %.1f us (%.2fx), wall %.2fx, "
                            "peak %.1f MB against %.1f MB\n",
                            people, qPrintable(label(kind, m_options)), qPrintable(label(against, m_options)),
                            a.cpu() * 1e6 / people, b.cpu() * 1e6 / people, a.cpu() / b.cpu(), a.wall / b.wall,
                            a.peakKb / 1024.0, b.peakKb / 1024.0);
            };
            ratio(Kind::Import, Kind::Reference);
            ratio(Kind::ImportAgain, Kind::ReferenceAgain);
            ratio(Kind::ImportAgainWithOptions, Kind::ReferenceAgain);
            ratio(Kind::ImportAgainWithOptions, Kind::ImportAgain);
        }
        // Flat cost: each size against the next smaller one, per person.
        for (int i = 1; i < m_options.sizes.size(); ++i) {
            const int small = m_options.sizes[i - 1], large = m_options.sizes[i];
            for (Kind kind : {Kind::Import, Kind::Reference, Kind::ImportAgain}) {
                if (!m_samples.contains({small, kind}) || !m_samples.contains({large, kind}))
                    continue;
                const Sample a = median(m_samples[{small, kind}]), b = median(m_samples[{large, kind}]);
                std::printf("%d against %d people, %s: wall x%.2f, cpu x%.2f (flat: x%.2f)\n", large, small,
                            qPrintable(label(kind, m_options)), b.wall / a.wall, b.cpu() / a.cpu(),
                            double(large) / small);
            }
        }
    }

private:
    void measure(int people, int round, Kind kind, const BenchDatabase &db, const QString &rows, const QString &xlsx)
    {
        const QString out = QDir(m_folder).filePath(QStringLiteral("child.out"));
        const QString err = QDir(m_folder).filePath(QStringLiteral("child.err"));
        Sample s;
        QString outcome;
        if (kind == Kind::Reference || kind == Kind::ReferenceAgain) {
            s = runMeasured(QStringLiteral(PI_REFERENCE), {rows, db.path()}, out, err, {0});
        } else {
            QStringList arguments{QStringLiteral("import"),     xlsx,
                                  QStringLiteral("--database"), db.path(),
                                  QStringLiteral("--map"),      benchSheetMap(),
                                  QStringLiteral("--start-row"), QStringLiteral("2")};
            arguments << m_options.importOptions;
            if (kind == Kind::ImportAgainWithOptions)
                arguments << m_options.reimportOptions;
            // 3: the run went to its end and reported rows (the sheet names schemes the database lacks).
            s = runMeasured(QStringLiteral(PI_CLI), arguments, out, err, {0, 3});
            static const QRegularExpression peopleLine(QStringLiteral("Сотрудники: [^\n]*"));
            outcome = peopleLine.match(fileText(out)).captured(0);
        }
        m_samples[{people, kind}].push_back(s);
        std::printf("  round %d %-40s wall %7.3f s  cpu %7.3f s (user %.3f + sys %.3f)  peak %7.1f MB  %s\n", round,
                    qPrintable(label(kind, m_options)), s.wall, s.cpu(), s.user, s.system, s.peakKb / 1024.0,
                    qPrintable(outcome));
        std::fflush(stdout);
    }

    static Sample median(std::vector<Sample> samples)
    {
        const auto mid = [&](auto field) {
            std::vector<double> v;
            for (const Sample &s : samples)
                v.push_back(field(s));
            std::sort(v.begin(), v.end());
            const size_t n = v.size();
            return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        };
        Sample m;
        m.wall = mid([](const Sample &s) { return s.wall; });
        m.user = mid([](const Sample &s) { return s.user; });
        m.system = mid([](const Sample &s) { return s.system; });
        m.cpuTime = mid([](const Sample &s) { return s.cpuTime; });
        m.peakKb = long(mid([](const Sample &s) { return double(s.peakKb); }));
        return m;
    }

    Options m_options;
    QString m_folder;
    QMap<QPair<int, Kind>, std::vector<Sample>> m_samples;
};

int setup(int people, const QString &folder)
{
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 01777);
    const QString xlsx = QDir(folder).filePath(QStringLiteral("people-%1.xlsx").arg(people));
    const QString rows = QDir(folder).filePath(QStringLiteral("people-%1.rows").arg(people));
    generateBenchSheet(people, xlsx, rows);
    const QString db = QDir(folder).filePath(QStringLiteral("bench-%1.fdb").arg(people));
    QFile::remove(db);
    databaseScript({db});
    std::printf("%s import %s --database %s --map %s --start-row 2\n%s %s %s\n", PI_CLI, qPrintable(xlsx),
                qPrintable(db), qPrintable(benchSheetMap()), PI_REFERENCE, qPrintable(rows), qPrintable(db));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    Options options;
    try {
        bool large = false;
        for (int i = 0; i < args.size(); ++i) {
            const QString &a = args[i];
            if (a == QLatin1String("--large"))
                large = true;
            else if (a == QLatin1String("--quick")) {
                options.sizes = {1000};
                options.rounds = 1;
                options.reimport = true;
            } else if (a == QLatin1String("--rounds"))
                options.rounds = qMax(1, args.value(++i).toInt());
            else if (a == QLatin1String("--reimport"))
                options.reimport = true;
            else if (a == QLatin1String("--option"))
                options.importOptions << args.value(++i);
            else if (a == QLatin1String("--reimport-option")) {
                options.reimportOptions << args.value(++i);
                options.reimport = true;
            } else if (a == QLatin1String("--setup"))
                return setup(args.value(i + 1).toInt(), args.value(i + 2));
            else if (a == QLatin1String("--sizes")) {
                options.sizes.clear();
                for (const QString &n : args.value(++i).split(QLatin1Char(',')))
                    if (n.toInt() > 0)
                        options.sizes << n.toInt();
            } else {
                std::fprintf(stderr, "unknown option %s; see the comment at the top of bench/import/main.cpp\n",
                             qPrintable(a));
                return 2;
            }
        }
        if (large)
            options.sizes << 300000;
        const QString folder = workFolder();
        Bench bench(options, folder);
        for (int people : options.sizes)
            bench.runSize(people);
        bench.printSummary();
        QDir(folder).removeRecursively();
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
