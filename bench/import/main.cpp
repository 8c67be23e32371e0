// Prints how long the import of a generated 10 000-row sheet takes against the physical floor:
// a minimal program that writes the same final rows (positions, departments, people, scheme
// assignments, cards, notices and the card history) with prepared statements in one transaction.
// Usage: bench_import [rows [rounds]]   (the local server must be running: scripts/firebird-server)
// The staging table is built directly, as the reader would build it from the sheet.
#include "TestDatabase.h"
#include "base/Cp1251.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "base/Progress.h"
#include "db/Database.h"
#include "db/FirebirdClient.h"
#include "import/CardNumber.h"
#include "import/ImportRun.h"
#include "staging/ColumnMap.h"
#include "staging/StagedPerson.h"
#include "staging/WorkTable.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

using namespace Firebird;
using FirebirdClient::Status;

namespace {

const QStringList kAttributes{Attr::LastName, Attr::FirstName, Attr::Patronymic, Attr::Position, Attr::Department,
                              Attr::PersonnelNumber, Attr::Key, Attr::Schemes};

QString keyOf(int i) { return QStringLiteral("%1-%2").arg(100 + i / 60000, 3, 10, QLatin1Char('0')).arg(i % 60000, 5, 10, QLatin1Char('0')); }

// Each row: a position and a department out of 50 each, a card, two existing schemes and,
// every fourth row, a scheme the database does not have.
std::unique_ptr<WorkTable> makeSheet(int rows)
{
    auto t = std::make_unique<WorkTable>();
    t->addIntegerField(QStringLiteral("id"));
    for (const QString &a : kAttributes)
        t->addTextField(a, 500);
    t->create();
    for (int i = 0; i < rows; ++i) {
        t->append();
        t->setInteger(0, i + 2);
        t->setText(1, QStringLiteral("Фамилия%1").arg(i));
        t->setText(2, QStringLiteral("Имя%1").arg(i % 300));
        t->setText(3, QStringLiteral("Отчество%1").arg(i % 200));
        t->setText(4, QStringLiteral("Должность %1").arg(i % 50));
        t->setText(5, QStringLiteral("Отдел %1").arg(i % 50));
        t->setText(6, QString::number(10000 + i));
        t->setText(7, keyOf(i));
        t->setText(8, i % 4 == 3 ? QStringLiteral("Общий, Склад, Нет такой") : QStringLiteral("Общий, Склад"));
        t->post();
    }
    return t;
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

double floorRun(const TestDatabase &database, WorkTable &sheet)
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
        const int n = sheet.recordCount();
        for (int r = 0; r < n; ++r) {
            const QString p = sheet.text(r, 4), d = sheet.text(r, 5);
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
            usr.run(master, tra, {person, sheet.text(r, 2), sheet.text(r, 1), sheet.text(r, 3), 0,
                                  positions.value(sheet.text(r, 4)), departments.value(sheet.text(r, 5)),
                                  sheet.text(r, 6)});
            tdg.run(master, tra, {person, 1, year, year + 1});
            tdg.run(master, tra, {person, 2, year, year + 1});
            const QString k = sheet.text(r, 7);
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    // The machine is shared: the two programs take turns, and the best time of each counts.
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3;
    try {
        auto sheet = makeSheet(rows);
        auto columnMap = createColumnMap();
        for (int c = 0; c < kAttributes.size(); ++c) {
            columnMap->append();
            columnMap->setInteger(0, c + 1);
            columnMap->setInteger(1, int(attributeNames().indexOf(kAttributes[c])) + 1);
            columnMap->post();
        }
        const long baseKb = peakKilobytes();
        double bestImport = 1e30, bestFloor = 1e30;
        long importPeakKb = 0;
        std::printf("rows: %d, rounds: %d\n", rows, rounds);
        for (int round = 1; round <= rounds; ++round) {
            double importSeconds = 0;
            QString counts, phases;
            int schemeErrors = 0;
            {
                TestDatabase database(2);
                Database db;
                db.connect(database.path(), database.settings());
                QElapsedTimer timer;
                timer.start();
                PhaseClock hooks;
                const ImportResult result =
                    runImport(database.path(), database.settings(), stageSheet(*sheet, *columnMap), {}, hooks);
                importSeconds = timer.nsecsElapsed() / 1e9;
                phases = hooks.report(importSeconds);
                counts = QStringLiteral("departments %1, positions %2, people %3, cards %4, history %5, assignments %6")
                             .arg(result.dbDepartments, result.dbPositions, result.dbPeople, result.dbCards,
                                  db.selectValue(QStringLiteral("select count(*) c from FB_KEY_H"), {}, QStringLiteral("c")),
                                  db.selectValue(QStringLiteral("select count(*) c from FB_TDG"), {}, QStringLiteral("c")));
                schemeErrors = result.schemeErrorCount();
                db.disconnect();
            }
            if (round == 1)
                importPeakKb = peakKilobytes();
            double floorSeconds = 0;
            {
                TestDatabase database(2);
                floorSeconds = floorRun(database, *sheet);
            }
            bestImport = qMin(bestImport, importSeconds);
            bestFloor = qMin(bestFloor, floorSeconds);
            std::printf("round %d: import %.3f s, floor %.3f s, ratio %.2f\n", round, importSeconds, floorSeconds,
                        importSeconds / floorSeconds);
            std::printf("  import wrote: %s; scheme errors %d\n", qPrintable(counts), schemeErrors);
            std::printf("  import phases (the last includes history and counts): %s\n", qPrintable(phases));
        }
        std::printf("best import: %.3f s\n", bestImport);
        std::printf("best floor (prepared inserts, one transaction): %.3f s\n", bestFloor);
        std::printf("ratio import/floor: %.2f\n", bestImport / bestFloor);
        std::printf("peak memory: %.1f MB with the sheet built, %.1f MB after the first import\n", baseKb / 1024.0,
                    importPeakKb / 1024.0);
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
