// The import against the one-row floor: a minimal program that writes the same final rows
// (positions, departments, people, scheme assignments, cards, notices and the card history) with
// one prepared insert per round trip in one transaction, measured in the same run.
// For each size: a fresh import, a re-import of the same sheet into the filled database, and a
// fresh import of a sheet without cards. Each import runs in a child process of its own, so that
// its peak memory is its own.
// Usage: bench_import [--large] [--rounds N] [--sizes 1000,10000]
//   --large adds 100 000 people (minutes; skip it on a busy machine).
// The local server must be running (scripts/firebird-server). The staged sheet is built directly,
// as the reader would build it from the sheet.
#include "TestDatabase.h"
#include "base/Cp1251.h"
#include "base/Error.h"
#include "staging/Attribute.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "import/CardNumber.h"
#include "import/ImportRun.h"
#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace Firebird;
using FirebirdClient::Status;

namespace {

const QList<Attribute> kAttributes{Attribute::LastName,   Attribute::FirstName,       Attribute::Patronymic,
                                   Attribute::Position,   Attribute::Department,      Attribute::PersonnelNumber,
                                   Attribute::Key,        Attribute::Schemes};

QString keyOf(int i) { return QStringLiteral("%1-%2").arg(100 + i / 60000, 3, 10, QLatin1Char('0')).arg(i % 60000, 5, 10, QLatin1Char('0')); }

// Each row: a position and a department out of 50 each, a card, two existing schemes and,
// every fourth row, a scheme the database does not have.
StagedSheet makeSheet(int rows, bool cards)
{
    QList<MappedColumn> mapped;
    for (Attribute a : kAttributes)
        if (cards || a != Attribute::Key)
            mapped.append({int(mapped.size()) + 1, a});
    StagedSheetBuilder t(mapped);
    t.reserveRows(rows);
    for (int i = 0; i < rows; ++i) {
        t.appendRow(i + 2);
        t.setText(Attribute::LastName, QStringLiteral("Фамилия%1").arg(i));
        t.setText(Attribute::FirstName, QStringLiteral("Имя%1").arg(i % 300));
        t.setText(Attribute::Patronymic, QStringLiteral("Отчество%1").arg(i % 200));
        t.setText(Attribute::Position, QStringLiteral("Должность %1").arg(i % 50));
        t.setText(Attribute::Department, QStringLiteral("Отдел %1").arg(i % 50));
        t.setText(Attribute::PersonnelNumber, QString::number(10000 + i));
        t.setText(Attribute::Key, keyOf(i));
        t.setText(Attribute::Schemes,
                  i % 4 == 3 ? QStringLiteral("Общий, Склад, Нет такой") : QStringLiteral("Общий, Склад"));
    }
    return t.finish();
}

// Notes when each phase starts, to print where the time goes.
class PhaseClock : public Progress
{
public:
    PhaseClock() { m_timer.start(); }
    void setStatus(const QString &text) override { m_marks << qMakePair(text, m_timer.nsecsElapsed() / 1e9); }
    QString report(double total) const
    {
        QStringList parts;
        for (int i = 0; i < m_marks.size(); ++i) {
            const double end = i + 1 < m_marks.size() ? m_marks[i + 1].second : total;
            parts << QStringLiteral("%1 %2 s").arg(m_marks[i].first).arg(end - m_marks[i].second, 0, 'f', 3);
        }
        return parts.join(QStringLiteral("; "));
    }

private:
    QElapsedTimer m_timer;
    QList<QPair<QString, double>> m_marks;
};

// A prepared insert whose parameters are given as BIGINT or WIN1251 text.
class Insert
{
public:
    Insert(IMaster *master, IAttachment *att, ITransaction *tra, const char *sql, const char *types)
        : m_types(types)
    {
        Status st(master);
        m_statement = att->prepare(&st, tra, 0, sql, 3, 0);
        const unsigned n = unsigned(std::strlen(types));
        IMetadataBuilder *builder = master->getMetadataBuilder(&st, n);
        for (unsigned i = 0; i < n; ++i) {
            if (types[i] == 'i') {
                builder->setType(&st, i, SQL_INT64 + 1);
                builder->setLength(&st, i, 8);
            } else {
                builder->setType(&st, i, SQL_VARYING + 1);
                builder->setLength(&st, i, 500);
                builder->setCharSet(&st, i, 52);
            }
        }
        m_meta = builder->getMetadata(&st);
        builder->release();
        m_buffer.resize((m_meta->getMessageLength(&st) + 7) / 8);
    }
    ~Insert()
    {
        m_meta->release();
        Status st(FirebirdClient::master());
        m_statement->free(&st);
    }
    void run(IMaster *master, ITransaction *tra, const std::vector<QVariant> &values)
    {
        Status st(master);
        unsigned char *buf = reinterpret_cast<unsigned char *>(m_buffer.data());
        for (unsigned i = 0; i < values.size(); ++i) {
            *reinterpret_cast<short *>(buf + m_meta->getNullOffset(&st, i)) = 0;
            unsigned char *at = buf + m_meta->getOffset(&st, i);
            if (m_types[i] == 'i') {
                const qint64 v = values[i].toLongLong();
                std::memcpy(at, &v, 8);
            } else {
                const QByteArray bytes = Cp1251::encodeOrThrow(values[i].toString());
                const unsigned short len = (unsigned short)bytes.size();
                std::memcpy(at, &len, 2);
                std::memcpy(at + 2, bytes.constData(), len);
            }
        }
        m_statement->execute(&st, tra, m_meta, buf, nullptr, nullptr);
    }

private:
    const char *m_types;
    IStatement *m_statement = nullptr;
    IMessageMetadata *m_meta = nullptr;
    std::vector<qint64> m_buffer;
};

double floorRun(const TestDatabase &database, const StagedSheet &sheet)
{
    IMaster *master = FirebirdClient::master();
    Status st(master);
    const ConnectionSettings s = database.settings();
    IXpbBuilder *dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, s.user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, s.password.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1251");
    const QByteArray target = (s.host + QLatin1Char(':') + database.path()).toUtf8();
    IAttachment *att = master->getDispatcher()->attachDatabase(&st, target.constData(), dpb->getBufferLength(&st),
                                                               dpb->getBuffer(&st));
    dpb->dispose();

    QElapsedTimer timer;
    timer.start();
    ITransaction *tra = att->startTransaction(&st, 0, nullptr);
    const int year = QDate::currentDate().year();
    qint64 nextId = 1;
    {
        Insert dol(master, att, tra, "insert into FB_DOL (id,name) values (?,?)", "it");
        Insert pod(master, att, tra, "insert into FB_POD (id,PARENT,name) values (?,1001,?)", "it");
        Insert usr(master, att, tra,
                   "INSERT INTO FB_USR(ID,FNAME,LNAME,SNAME,GUEST,DOLZ,PODR,TABNUM) VALUES (?,?,?,?,?,?,?,?)",
                   "itttiiit");
        Insert tdg(master, att, tra, "insert into FB_TDG (USERID,TD,GYEAR1,GRAPH1,GYEAR2) values (?,?,?,8888,?)",
                   "iiii");
        Insert key(master, att, tra,
                   "INSERT INTO FB_KEY (UID,EXPD,GDATE,GUID,FBLOCK,TIP,INHEX,FLAG1,FLAG2,EXPT,FLAG3,FLAG4,ACKY,ID)  "
                   "VALUES (?,?,?,?,0,1,?,255,0,1,0,1,'',?)",
                   "tttiti");
        Insert upd(master, att, tra, "insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values(3,?, 1,?)", "it");
        QHash<QString, qint64> positions, departments;
        const int n = sheet.size();
        const bool cards = sheet.isMapped(Attribute::Key);
        for (int r = 0; r < n; ++r) {
            const QString p = sheet.text(r, Attribute::Position), d = sheet.text(r, Attribute::Department);
            if (!positions.contains(p)) {
                positions.insert(p, nextId);
                dol.run(master, tra, {nextId++, p});
            }
            if (!departments.contains(d)) {
                departments.insert(d, nextId);
                pod.run(master, tra, {nextId++, d});
            }
        }
        const QString today = QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
        for (int r = 0; r < n; ++r) {
            const qint64 person = nextId++;
            usr.run(master, tra, {person, sheet.text(r, Attribute::FirstName), sheet.text(r, Attribute::LastName),
                                  sheet.text(r, Attribute::Patronymic), 0,
                                  positions.value(sheet.text(r, Attribute::Position)),
                                  departments.value(sheet.text(r, Attribute::Department)),
                                  sheet.text(r, Attribute::PersonnelNumber)});
            tdg.run(master, tra, {person, 1, year, year + 1});
            tdg.run(master, tra, {person, 2, year, year + 1});
            if (!cards)
                continue;
            const QString k = sheet.text(r, Attribute::Key);
            const qint32 facility = keyPart(k, 1).toInt(), number = keyPart(k, 2).toInt();
            const QString hex = keyPartsToHex(facility, number);
            const qint64 dec = hex.toLongLong(nullptr, 16);
            key.run(master, tra, {k, QStringLiteral("01.01.1900"), today, person, hex, dec});
            upd.run(master, tra, {dec, now});
        }
        att->execute(&st, tra, 0,
                     "insert into FB_KEY_H (UID,ATT,USR,USR_FN,ID) select a.UID,a.GDATE,a.GUID,b.FIO,a.ID "
                     "from FB_KEY a inner join FB_USR b on b.ID = a.GUID",
                     3, nullptr, nullptr, nullptr, nullptr);
    }
    tra->commit(&st);
    const double seconds = timer.nsecsElapsed() / 1e9;
    att->detach(&st);
    return seconds;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One import, in this process: prints "seconds statements peak-kB people-new people-found".
int child(const QString &database, int rows, bool cards)
{
    const StagedSheet staged = makeSheet(rows, cards);
    const quint64 before = Database::statementsExecuted();
    QElapsedTimer timer;
    timer.start();
    Progress quiet;
    const ImportResult result = runImport(database, ConnectionSettings::load(), staged, {}, quiet);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("%.4f %llu %ld %d %d\n", seconds, (unsigned long long)(Database::statementsExecuted() - before),
                peakKilobytes(), result.totals.peopleNew, result.totals.peopleFound);
    return 0;
}

struct Measure
{
    double seconds = 0;
    double statements = 0;
    long peakKb = 0;
    int fresh = 0, found = 0;
};

Measure importInChild(const QString &self, const QString &database, int rows, bool cards)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("--child"), database, QString::number(rows), cards ? QStringLiteral("1") : QStringLiteral("0")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        throw AppError(QStringLiteral("the import child failed"));
    const QStringList f = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
    Measure m;
    m.seconds = f.value(0).toDouble();
    m.statements = f.value(1).toDouble();
    m.peakKb = f.value(2).toLong();
    m.fresh = f.value(3).toInt();
    m.found = f.value(4).toInt();
    return m;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    try {
        if (args.value(0) == QLatin1String("--child"))
            return child(args.value(1), args.value(2).toInt(), args.value(3) == QLatin1String("1"));
        QList<int> sizes{1000, 10000};
        int rounds = 1;
        for (int i = 0; i < args.size(); ++i) {
            if (args[i] == QLatin1String("--large"))
                sizes << 100000;
            else if (args[i] == QLatin1String("--rounds"))
                rounds = args.value(++i).toInt();
            else if (args[i] == QLatin1String("--sizes")) {
                sizes.clear();
                for (const QString &n : args.value(++i).split(QLatin1Char(',')))
                    sizes << n.toInt();
            }
        }
        const QString self = QCoreApplication::applicationFilePath();
        std::printf("people   | floor s | fresh s  ratio  ms/person stmt/person peak MB | re-import s ratio ms/person "
                    "peak MB | no cards s ms/person peak MB\n");
        QMap<int, Measure> bestFresh, bestAgain, bestNoCards;
        QMap<int, double> bestFloor;
        for (int round = 1; round <= rounds; ++round) {
            for (int rows : sizes) {
                // Taking turns on a shared machine: floor, then the import, per round.
                double floorSeconds = 0;
                {
                    const StagedSheet sheet = makeSheet(rows, true);
                    TestDatabase database(2);
                    floorSeconds = floorRun(database, sheet);
                }
                Measure fresh, again, noCards;
                {
                    TestDatabase database(2);
                    fresh = importInChild(self, database.path(), rows, true);
                    again = importInChild(self, database.path(), rows, true);
                }
                {
                    TestDatabase database(2);
                    noCards = importInChild(self, database.path(), rows, false);
                }
                if (fresh.fresh != rows || again.found != rows || noCards.fresh != rows)
                    std::printf("  unexpected outcome counts: fresh new %d, re-import found %d, no cards new %d\n",
                                fresh.fresh, again.found, noCards.fresh);
                std::printf("%8d | %7.3f | %7.3f  %5.2f  %9.3f %11.2f %7.1f | %11.3f %5.2f %9.3f %7.1f | %10.3f %9.3f "
                            "%7.1f\n",
                            rows, floorSeconds, fresh.seconds, fresh.seconds / floorSeconds, fresh.seconds * 1000 / rows,
                            fresh.statements / rows, fresh.peakKb / 1024.0, again.seconds, again.seconds / floorSeconds,
                            again.seconds * 1000 / rows, again.peakKb / 1024.0, noCards.seconds,
                            noCards.seconds * 1000 / rows, noCards.peakKb / 1024.0);
                std::fflush(stdout);
                if (!bestFloor.contains(rows) || floorSeconds < bestFloor[rows])
                    bestFloor[rows] = floorSeconds;
                if (!bestFresh.contains(rows) || fresh.seconds < bestFresh[rows].seconds)
                    bestFresh[rows] = fresh;
                if (!bestAgain.contains(rows) || again.seconds < bestAgain[rows].seconds)
                    bestAgain[rows] = again;
                if (!bestNoCards.contains(rows) || noCards.seconds < bestNoCards[rows].seconds)
                    bestNoCards[rows] = noCards;
            }
        }
        if (rounds > 1) {
            std::printf("best of %d rounds:\n", rounds);
            for (int rows : sizes)
                std::printf("%8d | floor %.3f s | fresh %.3f s (ratio %.2f) | re-import %.3f s | no cards %.3f s\n", rows,
                            bestFloor[rows], bestFresh[rows].seconds, bestFresh[rows].seconds / bestFloor[rows],
                            bestAgain[rows].seconds, bestNoCards[rows].seconds);
        }
        // Flat cost: each size against the one ten times smaller.
        for (int rows : sizes) {
            if (!bestFresh.contains(rows / 10))
                continue;
            const int small = rows / 10;
            std::printf("%d against %d people: fresh x%.2f, re-import x%.2f, no cards x%.2f (flat: 10)\n", rows, small,
                        bestFresh[rows].seconds / bestFresh[small].seconds,
                        bestAgain[rows].seconds / bestAgain[small].seconds,
                        bestNoCards[rows].seconds / bestNoCards[small].seconds);
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
