#include "ImportRun.h"

#include "BackgroundSender.h"
#include "Identifiers.h"
#include "ImportPipeline.h"
#include "Keys.h"
#include "MissingPeople.h"
#include "PersonIndex.h"
#include "PersonUpdate.h"
#include "RowBlock.h"
#include "TargetColumns.h"
#include "base/Error.h"
#include "base/RegionalSettings.h"
#include "db/Database.h"
#include "db/DatabaseError.h"
#include "staging/Attribute.h"
#include "staging/StagedPerson.h"
#include "staging/StagingQueries.h"
#include "staging/TextHash.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <QHash>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace {

// Hands the rows to the work in steps, with progress after each and a stop when asked.
template <typename Step>
void forEachStep(int count, Progress &progress, Step &&step)
{
    progress.setPercent(0);
    int done = 0;
    while (done < count) {
        done += step(done);
        progress.setPercent(double(done) * 100.0 / double(count));
        if (progress.isCancelled())
            throw Cancelled();
    }
}

void stopIfAsked(const Progress &progress)
{
    if (progress.isCancelled())
        throw Cancelled();
}

// While one long statement runs, a stop asked for cancels it on the server; the statement then
// fails, and the run stops as it does between rows.
class StatementWatch
{
public:
    // sent: set once the server was told to cancel; read it after the watch is gone.
    StatementWatch(Database &db, const Progress &progress, bool &sent) : m_thread([this, &db, &progress, &sent] {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_done) {
            if (!sent && progress.isCancelled()) {
                db.cancelRunningStatement();
                sent = true;
            }
            m_wake.wait_for(lock, std::chrono::milliseconds(25));
        }
    })
    {
    }
    ~StatementWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    StatementWatch(const StatementWatch &) = delete;
    StatementWatch &operator=(const StatementWatch &) = delete;

    // A cancel that reached no statement stays pending on the connection and would cancel the
    // next one, the rollback included: an empty statement takes it.
    static void clearPendingCancel(Database &db)
    {
        try {
            db.selectInteger(QStringLiteral("select 1 from RDB$DATABASE"));
        } catch (const DatabaseError &error) {
            if (error.cause() != DatabaseError::Cause::Cancelled)
                throw;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread; // last: starts once the rest is in place
};

void cancellable(Database &db, const Progress &progress, const std::function<void()> &statements)
{
    stopIfAsked(progress);
    bool sent = false;
    std::exception_ptr failure;
    {
        StatementWatch watch(db, progress, sent);
        try {
            statements();
        } catch (...) {
            failure = std::current_exception();
        }
    } // the watch has stopped: `sent` is final
    if (sent)
        StatementWatch::clearPendingCancel(db);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseError &error) {
            if (error.cause() == DatabaseError::Cause::Cancelled)
                throw Cancelled();
            throw;
        }
    }
    stopIfAsked(progress);
}

QString rowReason(const StagedPerson &person, const StagedSheet &sheet, Attribute attribute,
                  const QString &value, const QString &problem, const QString &consequence)
{
    return QStringLiteral("Строка %1, столбец %2: %3 — %4; %5")
        .arg(person.row)
        .arg(sheet.columnLabel(attribute), quotedValue(value), problem, consequence);
}

// The personnel data that the purge deletes, in an order that leaves no card without its
// person at any moment; department 1001, the root of every new department, stays.
void purge(Database &db, bool keyTableHasId, const TargetColumns &columns)
{
    if (keyTableHasId) {
        // The installation's other programs learn of every card that goes, as of every card written.
        db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) "
                                  "select 3, ID, 1, ? from FB_KEY where ID is not null"),
                   {noticeTime(columns)});
    }
    db.execute(QStringLiteral("delete from FB_KEY"));
    db.execute(QStringLiteral("delete from FB_KEY_H"));
    db.execute(QStringLiteral("delete from FB_USR"));
    db.execute(QStringLiteral("delete from FB_DOL"));
    db.execute(QStringLiteral("delete from FB_POD where ID <> 1001"));
    db.execute(QStringLiteral("delete from FB_TDG"));
}

// New rows must never take an id already in use, whatever the clock says. Read under the run's
// lock, so the ids of an earlier run, committed before it let go, are below the floor too.
void raiseIdentifierFloor(Database &db)
{
    qint64 floor = 0;
    for (const char *select :
         {"select max(id) m from FB_DOL", "select max(id) m from FB_POD", "select max(ID) m from FB_USR"})
        floor = qMax(floor, db.selectInteger(QString::fromLatin1(select)).value_or(0));
    globalIdGenerator().raiseFloor(floor);
}

// A card gets its history row when it has none for its owner; a card without ID is known by
// its UID, so a NULL never makes it look new again.
void fillCardHistory(Database &db, bool keyTableHasId)
{
    const QChar cr(13);
    QString sql;
    if (!keyTableHasId) {
        sql = QStringLiteral("insert into FB_KEY_H (UID,ATT,USR,USR_FN) ") + cr
            + QStringLiteral("select t.UID,t.GDATE,t.GUID,t.FIO from (SELECT a.UID,a.GDATE,a.GUID,b.FIO FROM FB_KEY a ")
            + cr
            + QStringLiteral("inner join FB_USR b on b.ID = a.GUID ) t left join FB_KEY_H k on t.UID = k.UID and "
                             "t.GUID = k.USR where k.UID is null");
    } else {
        sql = QStringLiteral("insert into FB_KEY_H (UID,ATT,USR,USR_FN,ID) ") + cr
            + QStringLiteral("select t.UID,t.GDATE,t.GUID,t.FIO,t.ID from (SELECT a.UID,a.GDATE,a.GUID,b.FIO,a.ID FROM "
                             "FB_KEY a ")
            + cr
            + QStringLiteral("inner join FB_USR b on b.ID = a.GUID ) t where (t.ID is not null and not exists (select "
                             "k.USR from FB_KEY_H k where k.ID = t.ID and k.USR = t.GUID)) or (t.ID is null and not "
                             "exists (select k.USR from FB_KEY_H k where k.ID is null and k.UID = t.UID and k.USR = "
                             "t.GUID))");
    }
    db.execute(sql);
}

qint64 countOf(Database &db, const char *table)
{
    return db.selectInteger(QStringLiteral("select count(*) c from ") + QLatin1String(table)).value_or(0);
}

// One run at a time, whoever runs it: every run locks the same row at the start of its
// transaction, without waiting, and keeps it to the end. The row is the root department 1001:
// every installation has it (each new department hangs below it), every run keeps it (the purge
// leaves it), and the installation's own programs have no reason to write it, while readers
// never wait for a lock. No MON$ check is needed: it sees other users' runs only as SYSDBA.
void lockAgainstOtherRuns(Database &db)
{
    std::optional<SqlRow> root;
    try {
        root = db.selectRow(QStringLiteral("select ID from FB_POD where ID = 1001 with lock"));
    } catch (const DatabaseError &error) {
        if (error.cause() == DatabaseError::Cause::LockConflict)
            throw RunFailure(RunFailureKind::Refused,
                             QStringLiteral("В эту базу данных уже идёт загрузка. Дождитесь её окончания и повторите"));
        if (error.cause() == DatabaseError::Cause::NoPrivilege)
            throw RunFailure(RunFailureKind::Refused,
                             QStringLiteral("Пользователь базы данных не может заблокировать корневое подразделение "
                                            "(FB_POD, код 1001), без чего загрузку нельзя защитить от второй загрузки "
                                            "одновременно: нужны права SELECT и UPDATE на таблицу FB_POD"),
                             error.message());
        throw;
    }
    if (!root)
        throw RunFailure(RunFailureKind::Refused,
                         QStringLiteral("В базе данных нет корневого подразделения (FB_POD, код 1001), без которого "
                                        "загрузку нельзя защитить от второй загрузки одновременно"));
}

// What the purge deletes, counted just before it.
PurgeCounts countPurged(Database &db)
{
    PurgeCounts counts;
    counts.people = db.selectInteger(QStringLiteral("select count(*) from FB_USR")).value_or(0);
    counts.cards = db.selectInteger(QStringLiteral("select count(*) from FB_KEY")).value_or(0);
    counts.departments = db.selectInteger(QStringLiteral("select count(*) from FB_POD where ID <> 1001")).value_or(0);
    counts.positions = db.selectInteger(QStringLiteral("select count(*) from FB_DOL")).value_or(0);
    return counts;
}

// Earlier versions cut staged texts to this length, and stored them so.
const int kEarlierCut = 50;

// The dictionaries: every distinct staged name (letter case ignored, first form kept) found
// or inserted once; names the database cannot hold are left out.
class Dictionary
{
public:
    Dictionary(const char *table, const char *lookup, const char *insert)
        : m_table(QLatin1String(table)), m_lookup(QLatin1String(lookup)), m_insert(QLatin1String(insert))
    {
    }

    void check(const QStringList &names, TargetColumns &columns, Database &db)
    {
        for (const QString &name : names) {
            const QString problem = columns.problem(db, m_table, QStringLiteral("NAME"), name);
            if (!problem.isEmpty())
                m_problems.insert(foldCase(name), problem);
        }
    }

    int load(const QStringList &names, Database &db, Progress &progress)
    {
        QHash<QString, int> beginnings; // the first characters an earlier version kept -> names
        for (const QString &name : names)
            if (name.size() >= kEarlierCut)
                ++beginnings[foldCase(name.left(kEarlierCut))];
        int created = 0;
        forEachStep(int(names.size()), progress, [&](int i) {
            const QString &name = names.at(i);
            const QString folded = foldCase(name);
            if (m_problems.contains(folded))
                return 1;
            std::optional<qint64> id = db.selectInteger(m_lookup, {name});
            if (!id && name.size() > kEarlierCut)
                id = findStoredCut(name, beginnings.value(foldCase(name.left(kEarlierCut))) == 1, db);
            if (!id) {
                id = newId();
                db.execute(m_insert, {*id, name});
                ++created;
            }
            m_ids.insert(folded, *id);
            if (!m_exactIds.find(name))
                m_exactIds.insert(name, *id);
            return 1;
        });
        return created;
    }

    std::optional<qint64> id(const QString &name) const
    {
        // Most rows spell a name as the sheet first did: found without folding it.
        if (const qint64 *exact = m_exactIds.find(name))
            return *exact;
        const auto found = m_ids.constFind(foldCase(name));
        if (found == m_ids.constEnd())
            return std::nullopt;
        return *found;
    }
    QString problem(const QString &name) const
    {
        return m_problems.isEmpty() ? QString() : m_problems.value(foldCase(name));
    }

    // A name stored cut by an earlier version that this longer name begins with.
    struct StoredCut
    {
        QString stored;
        bool matched = false; // the name was taken for it
    };
    std::optional<StoredCut> storedCut(const QString &name) const
    {
        if (m_cuts.isEmpty())
            return std::nullopt;
        const auto found = m_cuts.constFind(foldCase(name));
        if (found == m_cuts.constEnd())
            return std::nullopt;
        return *found;
    }

private:
    // The stored cut name is this name's when no other name of the sheet begins the same way;
    // otherwise it would stand for two, and the whole name is written.
    std::optional<qint64> findStoredCut(const QString &name, bool onlyOne, Database &db)
    {
        const QString cut = name.left(kEarlierCut);
        const std::optional<qint64> id = db.selectInteger(m_lookup, {cut});
        if (!id)
            return std::nullopt;
        m_cuts.insert(foldCase(name), {cut, onlyOne});
        return onlyOne ? id : std::nullopt;
    }

    QString m_table, m_lookup, m_insert;
    QHash<QString, qint64> m_ids;      // by the folded name
    TextMap<qint64> m_exactIds; // by the name as listed
    QHash<QString, QString> m_problems;
    QHash<QString, StoredCut> m_cuts;
};

// FB_ODO is never written by the import, so a scheme's id is looked up once per run.
class Schemes
{
public:
    // The scheme's name as first looked up (one text shared by every row that names it), or
    // null when the database has no such scheme.
    const QString *find(const QString &name, Database &db)
    {
        auto cached = m_ids.find(name);
        if (cached == m_ids.end()) {
            cached = m_ids.insert(name, db.selectInteger(QStringLiteral("select id from FB_ODO where name = ?"), {name}));
        }
        return cached.value() ? &cached.key() : nullptr;
    }
    qint64 id(const QString &name) const { return m_ids.value(name).value_or(0); }

private:
    QHash<QString, std::optional<qint64>> m_ids;
};

// A text most rows do not have: a pointer, null while empty.
class RareText
{
public:
    RareText() = default;
    RareText(const RareText &other) { *this = other.text(); }
    RareText(RareText &&) = default;
    RareText &operator=(const RareText &other) { return *this = other.text(); }
    RareText &operator=(RareText &&) = default;
    RareText &operator=(const QString &text)
    {
        m_text = text.isEmpty() ? nullptr : std::make_unique<QString>(text);
        return *this;
    }
    bool isEmpty() const { return !m_text; }
    QString text() const { return m_text ? *m_text : QString(); }

private:
    std::unique_ptr<QString> m_text;
};

// What the checks decided for one row before anything is written; kept small, as there is
// one per sheet row, and without storage for what most rows do not have.
struct RowCheck
{
    enum Flag : quint16 {
        KeyConverted = 1,    // a key that converted and fits: it takes part in the match
        CardAllowed = 2,     // its validity dates and guest value can be stored
        GuestForPerson = 4,
        Balance = 8,
        PersonnelNumber = 16,
        Property1 = 32,      // Property1 << k for the k-th property
        PersonProblem = 512, // the person cannot be written at all
    };
    TextList reasons; // with PersonProblem, the first says why the person cannot be written
    // Why the row's key is no card of the row: said once the match is known.
    RareText keyProblem;   // the key's value cannot be a card
    RareText cardRefusal;  // the database refused the card (the server's text)

    quint16 flags = CardAllowed | GuestForPerson;
    bool has(quint16 flag) const { return (flags & flag) != 0; }
};

// The rows' staged texts, read from the run's sheet when a report asks for them.
class SheetTexts : public RowTextSource
{
public:
    explicit SheetTexts(std::shared_ptr<const StagedSheet> sheet) : m_sheet(std::move(sheet)) {}
    StagedTexts texts(int index) const override
    {
        StagedTexts t;
        if (m_sheet->isMapped(Attribute::FullName)) {
            // The name parts may come from the full name: split as staging splits it.
            const StagedPerson p = m_sheet->person(index);
            t.lastName = p.stagedLastName;
            t.firstName = p.stagedFirstName;
            t.patronymic = p.stagedPatronymic;
        } else {
            t.lastName = m_sheet->text(index, Attribute::LastName);
            t.firstName = m_sheet->text(index, Attribute::FirstName);
            t.patronymic = m_sheet->text(index, Attribute::Patronymic);
        }
        t.personnelNumber = personnelNumber(index);
        t.key = key(index);
        return t;
    }
    QString key(int index) const override { return m_sheet->text(index, Attribute::Key); }
    QString personnelNumber(int index) const override { return m_sheet->text(index, Attribute::PersonnelNumber); }

private:
    std::shared_ptr<const StagedSheet> m_sheet;
};

bool foundByNamesOnly(const RowOutcome &outcome)
{
    return outcome.matchedBy == RowOutcome::MatchedBy::Names || outcome.matchedBy == RowOutcome::MatchedBy::None;
}

// The database refused part of a row's update: what it refused is no change of the row.
void dropChanges(RowOutcome &outcome, bool ofCard)
{
    std::vector<AttributeChange> kept;
    for (const AttributeChange &change : outcome.changes)
        if (change.ofCard != ofCard)
            kept.push_back(change);
    outcome.changes = std::move(kept);
    outcome.update = outcome.changes.empty() ? RowOutcome::Update::Unchanged : RowOutcome::Update::Updated;
}

class Run
{
public:
    Run(Database &db, const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options, Progress &progress)
        : m_db(db), m_sheet(*sheet), m_texts(std::make_shared<SheetTexts>(sheet)), m_options(options), m_progress(progress),
          m_positions("FB_DOL", "select id from FB_DOL where name = ?", "insert into FB_DOL (id,name) values (?,?)"),
          m_departments("FB_POD", "select id from FB_POD where name = ?",
                        "insert into FB_POD (id,PARENT,name) values (?,1001,?)")
    {
    }

    ImportResult run();
    PurgeSurvey survey();

private:
    void begin();
    void checkAll(bool everyRow);
    PurgeSurvey surveyOf();
    void purgeOldData();
    void writeAll();
    void fillHistoryAndCount();
    void finish(Transaction &transaction);
    QString problem(TargetColumns::Field field, const QString &value);
    RowCheck checkRow(const StagedPerson &person);
    bool checkNames(const StagedPerson &person, RowCheck &check);
    void checkValues(const StagedPerson &person, RowCheck &check);
    void checkKey(const StagedPerson &person, RowCheck &check);
    // What the check of the row checked last made of its card, kept for the planning of that
    // row, which follows at once: the key's forms and the card's values as the columns hold them.
    struct CheckedCard
    {
        int row = -1; // the sheet's row number; -1: none
        KeyForms key;
        SqlValue expiry, start, guest;
        bool hasGuest = false;
    };
    CheckedCard m_checkedCard;
    const CheckedCard *checkedCard(const StagedPerson &person) const
    {
        return m_checkedCard.row == person.row ? &m_checkedCard : nullptr;
    }
    // What the row's card means for its match, decided once per planning.
    struct CardState
    {
        bool hasKey = false; // a key that converted and fits
        bool useKey = false; // the card is the row's, to match by and to write
        bool stored = false; // the database or an earlier row has it
        qint64 owner = 0;
        KeyForms key;
        QString identity; // as the index knows cards
        QString notTheirs; // why a stored card is not the row's person's
    };
    RowPlan planRow(const StagedPerson &person, size_t index, RowOutcome &outcome);
    void planUpdate(const StagedPerson &person, size_t index, const RowCheck &check, const CardState &card,
                    const std::vector<qint64> &namesakes, RowPlan &plan, RowOutcome &outcome);
    void written(const RowPlan &plan)
    {
        if (m_updater)
            m_updater->written(plan);
    }
    void sendUpdatePart(const RowPlan &plan, RowOutcome &outcome);
    // names: the person's own name parts as the index compares them. storedOnly: only those
    // stored before the run, all that the missing list needs.
    std::vector<qint64> namesakesOf(const StagedPerson &person, const PersonIndex::Digest &names,
                                    bool storedOnly) const;
    void listMissing();
    // Marks the stored namesakes of the row present, walking them only for a name not met yet:
    // the stored people do not change during the run.
    void markNamesakesPresent(const StagedPerson &person, const PersonIndex::Digest &names)
    {
        if (!m_index.hasStoredPeople())
            return;
        quint64 &seen = m_namesMarked[names.chain];
        if (seen == names.check + 1)
            return;
        seen = names.check + 1;
        m_missing.markPresent(namesakesOf(person, names, true));
    }
    CardState cardState(const StagedPerson &person, const RowCheck &check) const;
    qint64 findPerson(const StagedPerson &person, const PersonIndex::Digest &names, const RowCheck &check,
                      CardState &card, RowOutcome &outcome);
    void planNewPerson(const StagedPerson &person, const PersonIndex::Digest &names, const RowCheck &check,
                       size_t index, RowPlan &plan, RowOutcome &outcome);
    void planSchemes(const StagedPerson &person, RowPlan &plan, RowOutcome &outcome);
    // A scheme list of the sheet as planning reads it.
    struct ResolvedSchemes
    {
        std::vector<qint64> ids;
        TextList assigned; // the names as the database first gave them, one per id
        TextList notFound; // the items as listed
    };
    static void apply(const ResolvedSchemes &list, RowPlan &plan, RowOutcome &outcome);
    void planCard(const StagedPerson &person, const RowCheck &check, const CardState &card, RowPlan &plan,
                  RowOutcome &outcome);
    void reportCardNotTheirs(const StagedPerson &person, const RowCheck &check, const CardState &card,
                             RowOutcome &outcome);
    void reportStoredCuts(const StagedPerson &person, RowOutcome &outcome);
    // every: each row now; else each as planning reaches it (checkedRow), sparing a second
    // assembly of the row.
    void checkRows(bool every);
    const RowCheck &checkedRow(int index, const StagedPerson &person);
    void loadIndex();
    // Rows planned into one block, its statements encoded.
    struct PlannedBlock
    {
        int from = 0, taken = 0; // the rows planning went past
        int mark = 0;            // the person index before them
        std::vector<RowPlan> plans;
        RowBlockWriter::Encoded encoded;
    };
    // Blocks with the server or waiting for it: one written, the next ones ready behind it.
    // Planning, faster than the server, waits for half of them at a time: one wake for several.
    static constexpr size_t kBlocksAhead = 8;
    static constexpr size_t kBlocksPerWake = kBlocksAhead / 2;
    void writeRows();
    void waitAfterLoss(BackgroundSender &sender, size_t posted, const AppError &planning);
    void showProgress(int done, int rows);
    bool confirm(BackgroundSender &sender, const PlannedBlock &block, size_t together = 1);
    bool followsUpdates(const PlannedBlock &next, const std::deque<std::unique_ptr<PlannedBlock>> &earlier) const;
    void unplan(int fromRow, int toRow, int mark);
    int planBlock(int from, std::vector<RowPlan> &block);
    RowPlan replanRow(int row);
    void writeRefusedRow(int row);
    bool sendBlock(const std::vector<RowPlan> &plans);
    bool sendRowInParts(const RowPlan &plan);
    bool sendPersonPart(const RowPlan &plan, RowOutcome &outcome);
    void sendSchemeParts(const RowPlan &plan, RowOutcome &outcome);
    QString serverReason(const AppError &error, int row, const QString &what) const;
    // The full name of a person of the database, for a message.
    QString personName(qint64 id)
    {
        if (const int staged = m_index.sheetIndexOf(id); staged >= 0) {
            const StagedPerson p = m_sheet.person(staged);
            return QStringList{p.lastName, p.firstName, p.patronymic}.join(QLatin1Char(' ')).simplified();
        }
        const std::optional<SqlRow> row =
            m_db.selectRow(QStringLiteral("select LNAME, FNAME, SNAME from FB_USR where ID = ?"), {id});
        QStringList names;
        for (const SqlValue &cell : row.value_or(SqlRow()))
            names << cell.toText().value_or(QString());
        return names.join(QLatin1Char(' ')).simplified();
    }
    // Back to what the checks said, for a row planned again.
    static void resetOutcome(RowOutcome &outcome)
    {
        RowOutcome fresh;
        fresh.row = outcome.row;
        fresh.setTexts(outcome);
        outcome = std::move(fresh);
    }

    Database &m_db;
    const StagedSheet &m_sheet;
    std::shared_ptr<const RowTextSource> m_texts; // the outcomes' staged texts
    ImportOptions m_options;
    Progress &m_progress;
    TargetColumns m_columns;
    PersonIndex m_index;
    Dictionary m_positions, m_departments;
    Schemes m_schemes;
    // By the list's text; a sheet of lists that never repeat keeps only the first few.
    static constexpr size_t kResolvedSchemesKept = 4096;
    TextMap<ResolvedSchemes> m_resolvedSchemes;
    std::unique_ptr<RowBlockWriter> m_writer;
    std::unique_ptr<PersonUpdater> m_updater; // with updates asked for
    // Staged texts as the compared columns hold them, by column.
    enum TypedSlot { PersonGuest, CardExpiry, CardStart, CardGuest, TypedSlotCount };
    std::array<QHash<QString, SqlValue>, TypedSlotCount> m_typedValues;
    MissingPeople m_missing;
    Int64Map<quint64> m_namesMarked; // names whose namesakes are marked: by chain digest, check digest + 1
    std::vector<RowCheck> m_checks;
    int m_checkedRows = 0; // the rows before it are checked
    QStringList m_positionNames, m_departmentNames; // distinct, as staged
    ImportResult m_result;
    bool m_keyTableHasId = false;
    // The optional columns of a new person, in the order of kUpdatedPersonColumns, and whether
    // each is written NULL when the row gives nothing (it exists and has no default).
    enum PersonColumn {
        GuestColumn, PositionColumn, DepartmentColumn, NumberColumn, Property1Column, BalanceColumn = Property1Column + 4,
        PersonColumnCount
    };
    static_assert(PersonColumnCount == kUpdatedPersonColumnCount, "one optional column per updated column");
    std::array<bool, PersonColumnCount> m_nullWhenAbsent{};
};

QString Run::problem(TargetColumns::Field field, const QString &value)
{
    return m_columns.problem(m_db, field, value);
}

RowCheck Run::checkRow(const StagedPerson &p)
{
    RowCheck check;
    if (!checkNames(p, check))
        return check;
    checkValues(p, check);
    if (!p.stagedKey.isEmpty())
        checkKey(p, check);
    return check;
}

// The name parts: without them, or with one the database cannot hold, nobody is written.
bool Run::checkNames(const StagedPerson &p, RowCheck &check)
{
    if (p.lastName.isEmpty()) {
        check.flags |= RowCheck::PersonProblem;
        check.reasons << QStringLiteral("Строка %1, столбец %2: нет фамилии; сотрудник не записан")
                             .arg(p.row)
                             .arg(m_sheet.columnLabel(m_sheet.isMapped(Attribute::LastName) || !m_sheet.isMapped(Attribute::FullName)
                                                          ? Attribute::LastName
                                                          : Attribute::FullName));
        return false;
    }
    const struct
    {
        Attribute attribute;
        const QString &value;
        TargetColumns::Field column;
    } names[] = {{Attribute::LastName, p.lastName, TargetColumns::Field::LastName},
                 {Attribute::FirstName, p.firstName, TargetColumns::Field::FirstName},
                 {Attribute::Patronymic, p.patronymic, TargetColumns::Field::Patronymic}};
    for (const auto &name : names) {
        const QString issue = problem(name.column, name.value);
        if (!issue.isEmpty()) {
            check.flags |= RowCheck::PersonProblem;
            check.reasons << rowReason(p, m_sheet, name.attribute, name.value, issue, QStringLiteral("сотрудник не записан"));
            return false;
        }
    }
    return true;
}

// The person's other values: one the database cannot hold is left out and reported.
void Run::checkValues(const StagedPerson &p, RowCheck &check)
{
    const auto optional = [&](Attribute attribute, const QString &value, TargetColumns::Field column, quint16 flag) {
        if (value.isEmpty())
            return;
        const QString issue = problem(column, value);
        if (issue.isEmpty())
            check.flags |= flag;
        else
            check.reasons << rowReason(p, m_sheet, attribute, value, issue, QStringLiteral("значение не записано"));
    };
    optional(Attribute::PersonnelNumber, p.personnelNumber, TargetColumns::Field::PersonnelNumber, RowCheck::PersonnelNumber);
    const Attribute propertyAttributes[4] = {Attribute::Property1, Attribute::Property2, Attribute::Property3, Attribute::Property4};
    const TargetColumns::Field propertyColumns[4] = {TargetColumns::Field::Property1, TargetColumns::Field::Property2,
                                                     TargetColumns::Field::Property3, TargetColumns::Field::Property4};
    for (int i = 0; i < 4; ++i)
        optional(propertyAttributes[i], p.properties[i], propertyColumns[i], quint16(RowCheck::Property1 << i));
    if (balanceWritten(p.balance, RegionalSettings::current()))
        optional(Attribute::Balance, p.balance, TargetColumns::Field::Balance, RowCheck::Balance);

    const QString guestIssue = problem(TargetColumns::Field::Guest, p.guest);
    if (!guestIssue.isEmpty()) {
        check.flags &= quint16(~(RowCheck::GuestForPerson | RowCheck::CardAllowed));
        check.reasons << rowReason(p, m_sheet, Attribute::Guest, p.guest, guestIssue,
                                   QStringLiteral("признак гостя и карта не записаны"));
    }
    const QString position = m_positions.problem(p.position);
    if (!p.position.isEmpty() && !position.isEmpty())
        check.reasons << rowReason(p, m_sheet, Attribute::Position, p.position, position,
                                   QStringLiteral("должность не записана"));
    const QString department = m_departments.problem(p.department);
    if (!p.department.isEmpty() && !department.isEmpty())
        check.reasons << rowReason(p, m_sheet, Attribute::Department, p.department, department,
                                   QStringLiteral("подразделение не записано"));
}

// The card: a key that does not convert or fit matches nobody; bad dates or guest value keep
// the card out.
void Run::checkKey(const StagedPerson &p, RowCheck &check)
{
    m_checkedCard = CheckedCard();
    const KeyForms key = deriveKeyForms(p.stagedKey);
    if (!key.ok) {
        check.keyProblem = key.error;
    } else if (const QString uid = problem(TargetColumns::Field::CardUid, key.uid); !uid.isEmpty()) {
        check.keyProblem = uid;
    } else {
        check.flags |= RowCheck::KeyConverted;
        m_checkedCard.row = p.row;
        m_checkedCard.key = key;
        TargetColumns::Verdict expiry = m_columns.check(m_db, TargetColumns::Field::CardExpiry, p.expiry);
        if (!expiry.problem.isEmpty()) {
            check.flags &= quint16(~RowCheck::CardAllowed);
            check.reasons << rowReason(p, m_sheet, Attribute::Expiry, p.expiry, expiry.problem,
                                       QStringLiteral("карта не записана"));
        }
        TargetColumns::Verdict start = m_columns.check(m_db, TargetColumns::Field::CardStart, p.startDate);
        if (!start.problem.isEmpty()) {
            check.flags &= quint16(~RowCheck::CardAllowed);
            check.reasons << rowReason(p, m_sheet, Attribute::StartDate, p.startDate, start.problem,
                                       QStringLiteral("карта не записана"));
        }
        m_checkedCard.expiry = std::move(expiry.value);
        m_checkedCard.start = std::move(start.value);
        if (check.has(RowCheck::GuestForPerson)) {
            TargetColumns::Verdict flag = m_columns.check(m_db, TargetColumns::Field::CardGuest, p.guest);
            if (!flag.problem.isEmpty()) {
                check.flags &= quint16(~RowCheck::CardAllowed);
                check.reasons << rowReason(p, m_sheet, Attribute::Guest, p.guest, flag.problem,
                                           QStringLiteral("карта не записана"));
            }
            m_checkedCard.guest = std::move(flag.value);
            m_checkedCard.hasGuest = true;
        }
    }
}

// Decides what the row writes, from the index (which already holds the rows before it).
RowPlan Run::planRow(const StagedPerson &p, size_t index, RowOutcome &outcome)
{
    const RowCheck &check = m_checks[index];
    RowPlan plan;
    plan.row = int(index);
    // Every namesake is someone the row may mean: none of them is missing from the sheet. Those
    // this run added matter to updates alone.
    const PersonIndex::Digest names = m_index.nameDigest(p.lastName, p.firstName, p.patronymic);
    std::vector<qint64> namesakes;
    if (m_updater) {
        namesakes = namesakesOf(p, names, false);
        m_missing.markPresent(namesakes);
    } else {
        markNamesakesPresent(p, names);
    }
    CardState card = cardState(p, check);
    if (const qint64 found = findPerson(p, names, check, card, outcome)) {
        plan.personId = found;
        outcome.person = RowOutcome::Person::Found;
        if (m_index.isStored(found))
            m_missing.markPresent(found);
    } else {
        if (m_updater && !namesakes.empty() && p.personnelNumber.isEmpty())
            outcome.notes << QStringLiteral("Строка %1: в базе есть сотрудник с таким же ФИО (код %2), но с другой "
                                              "картой — записан новый сотрудник; табельный номер в листе позволил "
                                              "бы сопоставить их")
                                   .arg(p.row)
                                   .arg(namesakes.front());
        planNewPerson(p, names, check, index, plan, outcome);
        m_missing.markCreated(plan.personId);
    }
    outcome.personId = plan.personId;
    reportCardNotTheirs(p, check, card, outcome);
    planSchemes(p, plan, outcome);
    planCard(p, check, card, plan, outcome);
    if (m_updater && outcome.person == RowOutcome::Person::Found)
        planUpdate(p, index, check, card, namesakes, plan, outcome);
    if (plan.insertPerson)
        reportStoredCuts(p, outcome);
    return plan;
}

// Said once the match is known: the person matched by name, or written without the card.
void Run::reportCardNotTheirs(const StagedPerson &p, const RowCheck &check, const CardState &card, RowOutcome &outcome)
{
    QString consequence = QStringLiteral("карта не записана");
    if (outcome.matchedBy == RowOutcome::MatchedBy::Names)
        consequence += QStringLiteral(", сотрудник сопоставлен по ФИО");
    else if (outcome.matchedBy == RowOutcome::MatchedBy::PersonnelNumber)
        consequence += QStringLiteral(", сотрудник сопоставлен по табельному номеру");
    if (!check.keyProblem.isEmpty())
        outcome.reasons << rowReason(p, m_sheet, Attribute::Key, p.stagedKey, check.keyProblem.text(), consequence);
    if (!card.notTheirs.isEmpty())
        outcome.reasons << rowReason(p, m_sheet, Attribute::Key, p.stagedKey, card.notTheirs, consequence);
    if (!check.cardRefusal.isEmpty())
        outcome.reasons << QStringLiteral("Строка %1: %2 — база данных отказала:\n%3").arg(p.row).arg(consequence, check.cardRefusal.text());
}

// A new person's position or department found under a name an earlier version stored cut, or
// written whole beside such a name.
void Run::reportStoredCuts(const StagedPerson &p, RowOutcome &outcome)
{
    const struct
    {
        Attribute attribute;
        const QString &value;
        const Dictionary &dictionary;
        const char *matched;
    } names[] = {{Attribute::Position, p.position, m_positions, "должность сопоставлена с ним"},
                 {Attribute::Department, p.department, m_departments, "подразделение сопоставлено с ним"}};
    for (const auto &name : names) {
        const std::optional<Dictionary::StoredCut> cut = name.dictionary.storedCut(name.value);
        if (!cut)
            continue;
        if (cut->matched)
            outcome.notes << rowReason(p, m_sheet, name.attribute, name.value,
                                         QStringLiteral("в базе это название хранится обрезанным до %1 символов: %2")
                                             .arg(kEarlierCut)
                                             .arg(quotedValue(cut->stored)),
                                         QLatin1String(name.matched));
        else
            outcome.notes << rowReason(p, m_sheet, name.attribute, name.value,
                                         QStringLiteral("в базе есть название, обрезанное до %1 символов: %2, но с тех же "
                                                        "символов в листе начинается и другое название")
                                             .arg(kEarlierCut)
                                             .arg(quotedValue(cut->stored)),
                                         QStringLiteral("записано полное название"));
    }
}

// The card, when the row has one: whose is it already?
Run::CardState Run::cardState(const StagedPerson &p, const RowCheck &check) const
{
    CardState card;
    card.hasKey = check.has(RowCheck::KeyConverted);
    card.useKey = card.hasKey;
    if (!card.hasKey)
        return card;
    const CheckedCard *checked = checkedCard(p);
    card.key = checked ? checked->key : deriveKeyForms(p.stagedKey);
    card.identity = m_keyTableHasId ? card.key.dec : card.key.uid;
    card.stored = m_keyTableHasId ? m_index.findCardNumber(card.key.number, &card.owner)
                                  : m_index.findCard(card.identity, &card.owner);
    return card;
}

// The person the row names: by the card, by the personnel number, by name; 0 for a new one.
qint64 Run::findPerson(const StagedPerson &p, const PersonIndex::Digest &names, const RowCheck &check, CardState &card,
                       RowOutcome &outcome)
{
    qint64 found = 0;
    if (card.stored) {
        if (m_index.hasPerson(card.owner) && m_index.namesMatch(card.owner, names)) {
            found = card.owner;
            outcome.matchedBy = RowOutcome::MatchedBy::Card;
        } else {
            card.useKey = false;
            const QString holder = m_index.hasPerson(card.owner) ? personName(card.owner) : QString();
            card.notTheirs = holder.isEmpty() ? QStringLiteral("карта уже есть в базе без владельца")
                                              : QStringLiteral("карта принадлежит другому сотруднику: %1 (код %2)")
                                                    .arg(holder)
                                                    .arg(card.owner);
            outcome.card = RowOutcome::Card::NotWritten;
        }
    }
    if (!found && m_options.matchPersonnelNumber && !p.personnelNumber.isEmpty()) {
        found = m_index.findByPersonnelNumber(p.personnelNumber, p.lastName, p.firstName, p.patronymic);
        if (found)
            outcome.matchedBy = RowOutcome::MatchedBy::PersonnelNumber;
    }
    // A new card makes a new person unless the personnel number found one: only the holder of
    // a card is the same person by that card. A card the row may not write (a bad date or guest
    // value) makes nobody new: the row matches by name, or every re-run would add the person again.
    if (!found && !(card.useKey && !card.stored && check.has(RowCheck::CardAllowed))) {
        found = m_index.findByNames(names);
        if (found)
            outcome.matchedBy = RowOutcome::MatchedBy::Names;
    }
    return found;
}

// What differs between the found person and the row, compared as the database compares it. A
// match by name among several namesakes is a guess: nobody is updated on it.
void Run::planUpdate(const StagedPerson &p, size_t index, const RowCheck &check, const CardState &card,
                     const std::vector<qint64> &namesakes, RowPlan &plan, RowOutcome &outcome)
{
    if (foundByNamesOnly(outcome) && namesakes.size() > 1) {
        QStringList ids;
        for (const qint64 id : namesakes)
            ids << QString::number(id);
        outcome.reasons << QStringLiteral("Строка %1: несколько сотрудников с таким ФИО (коды %2), ни карта, ни "
                                          "табельный номер не указывают, кто из них; не обновлён")
                               .arg(p.row)
                               .arg(ids.join(QStringLiteral(", ")));
        return;
    }
    const int row = int(index);
    // A staging default (guest 0, the dates) is no value of the sheet: only a cell that holds one counts.
    const auto given = [&](Attribute attribute) { return !m_sheet.text(row, attribute).isEmpty(); };
    // Values repeat down a column (dates, guest flags): each is converted once.
    const auto typed = [&](TypedSlot slot, TargetColumns::Field field, const QString &value) {
        QHash<QString, SqlValue> &cache = m_typedValues[slot];
        auto found = cache.constFind(value);
        if (found == cache.constEnd())
            found = cache.insert(value, m_columns.typedValue(m_db, field, value));
        return *found;
    };
    SheetValues values;
    if (given(Attribute::Guest) && check.has(RowCheck::GuestForPerson))
        values.person[0] = typed(PersonGuest, TargetColumns::Field::Guest, p.guest);
    if (const auto id = m_positions.id(p.position); id && !p.position.isEmpty()) {
        values.person[1] = *id;
        values.positionName = p.position;
    }
    if (const auto id = m_departments.id(p.department); id && !p.department.isEmpty()) {
        values.person[2] = *id;
        values.departmentName = p.department;
    }
    if (check.has(RowCheck::PersonnelNumber))
        values.person[3] = p.personnelNumber;
    for (int k = 0; k < 4; ++k)
        if (check.has(quint16(RowCheck::Property1 << k)))
            values.person[size_t(4 + k)] = p.properties[k];
    if (check.has(RowCheck::Balance))
        values.person[8] = p.balance;
    if (card.useKey && card.stored && card.owner == plan.personId && check.has(RowCheck::CardAllowed)) {
        values.cardIdentity = card.identity;
        values.cardUid = card.key.uid;
        if (given(Attribute::Expiry))
            values.card[0] = typed(CardExpiry, TargetColumns::Field::CardExpiry, p.expiry);
        if (given(Attribute::StartDate))
            values.card[1] = typed(CardStart, TargetColumns::Field::CardStart, p.startDate);
        if (given(Attribute::Guest))
            values.card[2] = typed(CardGuest, TargetColumns::Field::CardGuest, p.guest);
    }
    if (const qint64 holder = m_updater->plan(plan.personId, values, m_index, plan, outcome))
        outcome.reasons << rowReason(p, m_sheet, Attribute::PersonnelNumber, p.personnelNumber,
                                     QStringLiteral("этот табельный номер уже у другого сотрудника: %1 (код %2)")
                                         .arg(personName(holder))
                                         .arg(holder),
                                     QStringLiteral("табельный номер не обновлён"));
}

// The stored people a row's name may mean: its name as written and, when it holds control
// characters, its name without them.
std::vector<qint64> Run::namesakesOf(const StagedPerson &p, const PersonIndex::Digest &names, bool storedOnly) const
{
    std::vector<qint64> ids = m_index.findAllByNames(names, storedOnly);
    const auto hasControl = [](const QString &text) {
        return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    };
    if (!hasControl(p.lastName) && !hasControl(p.firstName) && !hasControl(p.patronymic))
        return ids;
    const auto visible = [](const QString &text) {
        QString kept;
        for (const QChar c : text)
            if (c.category() != QChar::Other_Control)
                kept += c;
        return kept;
    };
    const QString last = visible(p.lastName), first = visible(p.firstName), middle = visible(p.patronymic);
    if (last != p.lastName || first != p.firstName || middle != p.patronymic)
        for (const qint64 id : m_index.findAllByNames(last, first, middle, storedOnly))
            if (std::find(ids.begin(), ids.end(), id) == ids.end())
                ids.push_back(id);
    return ids;
}

void Run::planNewPerson(const StagedPerson &p, const PersonIndex::Digest &names, const RowCheck &check, size_t index,
                        RowPlan &plan, RowOutcome &outcome)
{
    plan.insertPerson = true;
    plan.personId = newId();
    outcome.person = RowOutcome::Person::New;
    outcome.matchedBy = RowOutcome::MatchedBy::None;
    NewPersonValues &values = plan.person;
    values.names[0] = p.firstName;
    values.names[1] = p.lastName;
    values.names[2] = p.patronymic;
    // A column without a default goes in NULL when the row gives nothing, so that rows differing
    // only in which columns they fill share a block; one with a default is left out, to take it.
    const auto add = [&](PersonColumn column, bool given, auto &&value) {
        if (given)
            values.columns[column] = value();
        else if (!m_nullWhenAbsent[column])
            return;
        values.named |= quint16(1u << column);
    };
    add(GuestColumn, check.has(RowCheck::GuestForPerson),
        [&] { return m_columns.typedValue(m_db, TargetColumns::Field::Guest, p.guest); });
    const auto position = m_positions.id(p.position);
    add(PositionColumn, position.has_value(), [&] { return SqlValue(*position); });
    const auto department = m_departments.id(p.department);
    add(DepartmentColumn, department.has_value(), [&] { return SqlValue(*department); });
    add(NumberColumn, check.has(RowCheck::PersonnelNumber), [&] { return SqlValue(p.personnelNumber); });
    for (int i = 0; i < 4; ++i)
        add(PersonColumn(Property1Column + i), check.has(quint16(RowCheck::Property1 << i)),
            [&] { return SqlValue(p.properties[i]); });
    add(BalanceColumn, check.has(RowCheck::Balance), [&] { return SqlValue(p.balance); });
    m_index.addPerson(plan.personId, names, check.has(RowCheck::PersonnelNumber) ? p.personnelNumber : QString(),
                      int(index));
}

void Run::planSchemes(const StagedPerson &p, RowPlan &plan, RowOutcome &outcome)
{
    if (p.schemes.isEmpty())
        return;
    // A list repeats down the sheet: each is split and looked up once.
    const ResolvedSchemes *resolved = m_resolvedSchemes.find(p.schemes);
    if (!resolved) {
        ResolvedSchemes list;
        // Scheme names the database cannot hold are names it does not have. The items are the
        // texts between commas, an empty one included.
        for (const QStringView part : QStringView(p.schemes).tokenize(u',')) {
            const QString item = part.toString();
            const QString name = trimControl(item);
            const QString *known = m_columns.problem(m_db, TargetColumns::Field::SchemeName, name).isEmpty()
                                       ? m_schemes.find(name, m_db)
                                       : nullptr;
            if (known) {
                list.ids.push_back(m_schemes.id(*known));
                list.assigned << *known;
            } else {
                list.notFound << item;
            }
        }
        if (m_resolvedSchemes.size() >= kResolvedSchemesKept) {
            apply(list, plan, outcome);
            return;
        }
        resolved = &m_resolvedSchemes.insert(p.schemes, std::move(list));
    }
    apply(*resolved, plan, outcome);
}

void Run::apply(const ResolvedSchemes &list, RowPlan &plan, RowOutcome &outcome)
{
    plan.schemes.insert(plan.schemes.end(), list.ids.begin(), list.ids.end());
    // A fresh outcome shares the list's names instead of copying them.
    const auto take = [](TextList &into, const TextList &names) {
        if (into.isEmpty())
            into = names;
        else
            for (const QString &name : names)
                into << name;
    };
    take(outcome.schemesAssigned, list.assigned);
    take(outcome.schemesNotFound, list.notFound);
}

void Run::planCard(const StagedPerson &p, const RowCheck &check, const CardState &card, RowPlan &plan,
                   RowOutcome &outcome)
{
    if (card.useKey) {
        if (!check.has(RowCheck::CardAllowed)) {
            outcome.card = RowOutcome::Card::NotWritten;
        } else if (card.stored) {
            // Stored already for this very person: only the change notice, as for every card row.
            outcome.card = RowOutcome::Card::AlreadyStored;
            plan.notice = m_keyTableHasId;
        } else {
            outcome.card = RowOutcome::Card::New;
            plan.insertCard = true;
            plan.notice = m_keyTableHasId;
            if (m_keyTableHasId)
                m_index.addCardNumber(card.key.number, plan.personId);
            else
                m_index.addCard(card.identity, plan.personId);
        }
        plan.card.uid = card.key.uid;
        plan.card.hex = card.key.hex;
        plan.card.number = card.key.number;
        const CheckedCard *checked = checkedCard(p);
        plan.card.expiry = checked ? checked->expiry
                                   : m_columns.typedValue(m_db, TargetColumns::Field::CardExpiry, p.expiry);
        plan.card.start = checked ? checked->start
                                  : m_columns.typedValue(m_db, TargetColumns::Field::CardStart, p.startDate);
        plan.card.guest = checked && checked->hasGuest
                              ? checked->guest
                              : m_columns.typedValue(m_db, TargetColumns::Field::CardGuest, p.guest);
    } else if (!card.hasKey && !p.stagedKey.isEmpty()) {
        outcome.card = RowOutcome::Card::NotWritten;
    }
}

// Blocks go to the server in sheet order from a thread of their own, each once the one before
// it is written, as its rows may refer to people that one adds; here the blocks behind are
// planned and encoded meanwhile, so that the server never waits for them.
void Run::writeRows()
{
    const int rows = m_sheet.size();
    std::deque<std::unique_ptr<PlannedBlock>> unconfirmed; // posted, oldest first
    BackgroundSender sender; // after `unconfirmed`: gone first, waiting for the block under way
    bool draining = false;   // a block waits for the updates of those before it
    int from = 0;
    m_progress.setPercent(0);
    while (from < rows || !unconfirmed.empty()) {
        const bool room = unconfirmed.size() < kBlocksAhead;
        // A block the writer has finished is confirmed before the next is planned.
        if (from < rows && !draining && room && (unconfirmed.empty() || !sender.oldestEnded())) {
            auto next = std::make_unique<PlannedBlock>();
            next->from = from;
            next->mark = m_index.mark();
            next->plans.reserve(size_t(RowBlockWriter::kMaxRows));
            try {
                next->taken = planBlock(from, next->plans);
            } catch (const AppError &error) {
                // Planning asks the database now and then. When the connection is gone, the loss
                // is reported as whichever thread met it first saw it, not as the other one then
                // found the connection closed.
                if (!m_db.isConnected())
                    waitAfterLoss(sender, unconfirmed.size(), error);
                throw;
            }
            if (followsUpdates(*next, unconfirmed)) {
                unplan(next->from, next->from + next->taken, next->mark);
                draining = true;
                continue;
            }
            from += next->taken;
            if (next->plans.empty()) {
                if (unconfirmed.empty())
                    showProgress(from, rows);
                continue;
            }
            next->encoded = m_writer->encode(next->plans);
            const PlannedBlock *block = next.get();
            unconfirmed.push_back(std::move(next));
            sender.post([this, block] { m_writer->send(block->encoded); });
            continue;
        }
        const PlannedBlock &oldest = *unconfirmed.front();
        if (!confirm(sender, oldest, room ? 1 : kBlocksPerWake)) {
            // Refused and undone; the blocks behind it were not sent, and are planned again.
            sender.recover();
            unplan(oldest.from + oldest.taken, from, oldest.mark);
            for (const RowPlan &failed : oldest.plans)
                writeRefusedRow(failed.row);
            m_index.forgetUndo();
            from = oldest.from + oldest.taken;
            unconfirmed.clear();
        } else {
            unconfirmed.pop_front();
            m_index.forgetUndoBefore(unconfirmed.empty() ? m_index.mark() : unconfirmed.front()->mark);
        }
        draining = draining && !unconfirmed.empty();
        showProgress(unconfirmed.empty() ? from : unconfirmed.front()->from, rows);
    }
}

// Waits for the blocks posted before planning failed on a lost connection. A block that failed
// on its own has the writer's account of the loss; if the loss came first to planning, a block
// sent after it only found the connection closed, and planning's account stands.
void Run::waitAfterLoss(BackgroundSender &sender, size_t posted, const AppError &planning)
{
    const auto lost = [](const AppError &error) {
        const auto *database = dynamic_cast<const DatabaseError *>(&error);
        return database && database->cause() == DatabaseError::Cause::ConnectionLost;
    };
    for (size_t i = 0; i < posted; ++i) {
        try {
            sender.waitOldest();
        } catch (const AppError &writer) {
            if (!lost(writer) && lost(planning))
                return;
            throw;
        }
    }
}

void Run::showProgress(int done, int rows)
{
    m_progress.setPercent(double(done) * 100.0 / double(rows));
    stopIfAsked(m_progress);
}

// Waits for the block; false when the database refused it (and undid it whole).
bool Run::confirm(BackgroundSender &sender, const PlannedBlock &block, size_t together)
{
    try {
        sender.waitOldest(together);
    } catch (const AppError &) {
        if (!m_db.isConnected())
            throw;
        return false;
    }
    for (const RowPlan &plan : block.plans)
        written(plan);
    return true;
}

// Whether a row of the block updates a person whose update a block not written yet carries: it
// must compare with the values that one writes.
bool Run::followsUpdates(const PlannedBlock &next, const std::deque<std::unique_ptr<PlannedBlock>> &earlier) const
{
    if (!m_updater)
        return false;
    for (const auto &block : earlier)
        for (const RowPlan &sent : block->plans) {
            if (sent.update.isEmpty())
                continue;
            for (const RowPlan &plan : next.plans)
                if (plan.personId == sent.personId)
                    return true;
        }
    return false;
}

// Takes back the planning of rows: the index back to the mark, their outcomes back to what the
// checks said.
void Run::unplan(int fromRow, int toRow, int mark)
{
    m_index.undoTo(mark);
    for (int i = fromRow; i < toRow; ++i)
        if (!m_sheet.isBlank(i))
            resetOutcome(m_result.rows[size_t(i)]);
}

// Plans the rows from `from` on that travel in one block; returns how many rows it went past.
int Run::planBlock(int from, std::vector<RowPlan> &block)
{
    const int rows = m_sheet.size();
    int taken = 0;
    for (int i = from; i < rows; ++i) {
        ++taken;
        RowOutcome &outcome = m_result.rows[size_t(i)];
        if (m_sheet.isBlank(i))
            continue;
        const StagedPerson p = m_sheet.person(i);
        const RowCheck &check = checkedRow(i, p);
        if (check.has(RowCheck::PersonProblem)) {
            markNamesakesPresent(p, m_index.nameDigest(p.lastName, p.firstName, p.patronymic));
            outcome.person = RowOutcome::Person::NotWritten;
            outcome.reasons << check.reasons.first();
            if (outcome.hasKey())
                outcome.card = RowOutcome::Card::NotWritten;
            continue;
        }
        outcome.reasons = check.reasons;
        const int rowMark = m_index.mark();
        RowPlan plan = planRow(p, size_t(i), outcome);
        plan.indexMark = rowMark;
        if (!m_writer->fits(block, plan)) {
            // The row opens the next block: take back what planning it added.
            --taken;
            resetOutcome(outcome);
            m_index.undoTo(rowMark);
            break;
        }
        block.push_back(std::move(plan));
        if (int(block.size()) >= RowBlockWriter::kMaxRows)
            break;
    }
    return taken;
}

// Planned anew from what the checks said, as the first time.
RowPlan Run::replanRow(int row)
{
    RowOutcome &outcome = m_result.rows[size_t(row)];
    resetOutcome(outcome);
    outcome.reasons = m_checks[size_t(row)].reasons;
    const int rowMark = m_index.mark();
    RowPlan plan = planRow(m_sheet.person(row), size_t(row), outcome);
    plan.indexMark = rowMark;
    return plan;
}

// The ladder of a row whose block the database refused: the row alone, then its parts one by
// one; a new person's card refused sends the row down again as one whose key is no card.
void Run::writeRefusedRow(int row)
{
    enum class Step { Row, Parts, Done };
    Step step = Step::Row;
    RowPlan plan;
    while (step != Step::Done) {
        switch (step) {
        case Step::Row:
            plan = replanRow(row);
            step = sendBlock({plan}) ? Step::Done : Step::Parts;
            break;
        case Step::Parts:
            step = sendRowInParts(plan) ? Step::Done : Step::Row;
            break;
        case Step::Done:
            break;
        }
    }
}

bool Run::sendBlock(const std::vector<RowPlan> &plans)
{
    try {
        m_writer->write(plans);
        for (const RowPlan &plan : plans)
            written(plan);
        return true;
    } catch (const AppError &) {
        if (!m_db.isConnected())
            throw;
        return false;
    }
}

QString Run::serverReason(const AppError &error, int row, const QString &what) const
{
    return QStringLiteral("Строка %1: %2 — база данных отказала:\n%3")
        .arg(m_sheet.person(row).row)
        .arg(what, error.message());
}

// The row's own block was refused: its person, each scheme and its card are tried alone, and
// what the database refuses is reported with its reason. False when the row must be planned
// again: a new person's card was refused, and the person went with it.
bool Run::sendRowInParts(const RowPlan &plan)
{
    RowOutcome &outcome = m_result.rows[size_t(plan.row)];
    // A new person whose new card the database refuses must not stay without it: the next run
    // would not know them by that card and would add them again.
    std::optional<Savepoint> beforePerson;
    if (plan.insertPerson && plan.insertCard)
        beforePerson.emplace(m_db, QStringLiteral("ROW_PARTS"));
    if (plan.insertPerson && !sendPersonPart(plan, outcome)) {
        if (beforePerson)
            beforePerson->release();
        return true;
    }
    sendUpdatePart(plan, outcome);
    sendSchemeParts(plan, outcome);
    if (!(plan.insertCard || plan.notice || !plan.update.card.empty())) {
        if (beforePerson)
            beforePerson->release();
        return true;
    }
    RowPlan card = plan;
    card.insertPerson = false;
    card.schemes.clear();
    card.update.person.clear();
    try {
        m_writer->write({card});
        written(card);
    } catch (const AppError &error) {
        if (!m_db.isConnected())
            throw;
        if (beforePerson) {
            // Undone back to before the person; the row goes again as one whose key is no card
            // of theirs, and matches by name.
            beforePerson->rollback();
            m_index.undoTo(plan.indexMark);
            RowCheck &check = m_checks[size_t(plan.row)];
            check.flags &= quint16(~RowCheck::KeyConverted);
            check.cardRefusal = error.message();
            return false;
        }
        outcome.card = RowOutcome::Card::NotWritten;
        outcome.reasons << serverReason(error, plan.row, QStringLiteral("карта не записана"));
        dropChanges(outcome, true);
        // The card was the last thing planning added; the person, found before, stays known.
        if (plan.insertCard)
            m_index.undoTo(m_index.mark() - 1);
        return true;
    }
    if (beforePerson)
        beforePerson->release();
    return true;
}

bool Run::sendPersonPart(const RowPlan &plan, RowOutcome &outcome)
{
    RowPlan person = plan;
    person.schemes.clear();
    person.insertCard = false;
    person.notice = false;
    person.update = {};
    try {
        m_writer->write({person});
        return true;
    } catch (const AppError &error) {
        if (!m_db.isConnected())
            throw;
        m_index.undoTo(plan.indexMark);
        outcome.person = RowOutcome::Person::NotWritten;
        outcome.personId = 0;
        outcome.schemesAssigned.clear();
        if (outcome.hasKey())
            outcome.card = RowOutcome::Card::NotWritten;
        outcome.reasons << serverReason(error, plan.row, QStringLiteral("сотрудник не записан"));
        return false;
    }
}

void Run::sendUpdatePart(const RowPlan &plan, RowOutcome &outcome)
{
    if (plan.update.person.empty())
        return;
    RowPlan update;
    update.row = plan.row;
    update.personId = plan.personId;
    update.update.person = plan.update.person;
    try {
        m_writer->write({update});
        written(update);
    } catch (const AppError &error) {
        if (!m_db.isConnected())
            throw;
        outcome.reasons << serverReason(error, plan.row, QStringLiteral("данные сотрудника не обновлены"));
        dropChanges(outcome, false);
    }
}

void Run::sendSchemeParts(const RowPlan &plan, RowOutcome &outcome)
{
    RowPlan scheme = plan;
    scheme.insertPerson = false;
    scheme.insertCard = false;
    scheme.notice = false;
    scheme.update = {};
    const QStringList assigned = outcome.schemesAssigned;
    outcome.schemesAssigned.clear();
    for (size_t i = 0; i < plan.schemes.size(); ++i) {
        scheme.schemes = {plan.schemes[i]};
        try {
            m_writer->write({scheme});
            outcome.schemesAssigned << assigned.value(int(i));
        } catch (const AppError &error) {
            if (!m_db.isConnected())
                throw;
            outcome.reasons << serverReason(error, plan.row,
                                            QStringLiteral("схема «%1» не назначена").arg(assigned.value(int(i))));
        }
    }
}

ImportResult Run::run()
{
    m_result.dryRun = m_options.dryRun;
    m_result.startedAt = QDateTime::currentDateTime();
    // Without a surname column no row names anybody: a purge is refused before connecting.
    if (m_options.purge && !m_sheet.mapsSurname())
        throw RunFailure(RunFailureKind::Refused, purgeRefusal(PurgeSurvey{m_sheet.nonBlankRows(), 0, {}}));

    if (m_options.purge && (m_options.update || m_options.expireMissing))
        throw RunFailure(RunFailureKind::Refused,
                         QStringLiteral("Удаление старых данных нельзя совместить с обновлением сотрудников или "
                                        "закрытием карт отсутствующих"));
    // A person whose card was replaced is known by the personnel number.
    if (m_options.update && m_sheet.isMapped(Attribute::PersonnelNumber))
        m_options.matchPersonnelNumber = true;
    m_result.updating = m_options.update;

    Transaction transaction(m_db);
    lockAgainstOtherRuns(m_db);
    begin();
    checkAll(m_options.purge);
    if (m_options.purge)
        purgeOldData();
    raiseIdentifierFloor(m_db);
    cancellable(m_db, m_progress, [&] { loadIndex(); });
    writeAll();
    fillHistoryAndCount();
    finish(transaction);
    return std::move(m_result);
}

PurgeSurvey Run::survey()
{
    Transaction transaction(m_db); // only read; rolled back when it goes
    begin();
    checkAll(true);
    return surveyOf();
}

void Run::begin()
{
    m_keyTableHasId = m_db.keyTableVersion() == 2;
    m_columns.load(m_db);
    for (int i = 0; i < PersonColumnCount; ++i) {
        const TargetColumns::Column column =
            m_columns.column(QStringLiteral("FB_USR"), QLatin1String(kUpdatedPersonColumns[i]));
        m_nullWhenAbsent[size_t(i)] = column.kind != TargetColumns::Kind::Missing && !column.hasDefault;
    }
}

// Every value is checked before it is written. everyRow: each row now, not as planning reaches it.
void Run::checkAll(bool everyRow)
{
    m_progress.setStatus(QStringLiteral("Проверка данных"));
    m_positionNames = distinctValues(m_sheet, Attribute::Position);
    m_departmentNames = distinctValues(m_sheet, Attribute::Department);
    m_positions.check(m_positionNames, m_columns, m_db);
    m_departments.check(m_departmentNames, m_columns, m_db);
    checkRows(everyRow);
    m_missing.reserve(m_sheet.nonBlankRows());
}

PurgeSurvey Run::surveyOf()
{
    PurgeSurvey survey;
    survey.sheetRows = m_sheet.nonBlankRows();
    for (int i = 0; i < m_sheet.size(); ++i)
        if (!m_sheet.isBlank(i) && !m_checks[size_t(i)].has(RowCheck::PersonProblem))
            ++survey.writableRows;
    survey.database = countPurged(m_db);
    return survey;
}

// Refused, before anything is deleted, unless the checked rows stand in for what goes.
void Run::purgeOldData()
{
    const PurgeSurvey survey = surveyOf();
    if (!survey.allowed())
        throw RunFailure(RunFailureKind::Refused, purgeRefusal(survey));
    cancellable(m_db, m_progress, [&] { purge(m_db, m_keyTableHasId, m_columns); });
    m_result.purged = true;
    m_result.deleted = survey.database;
}

void Run::writeAll()
{
    m_progress.setStatus(QStringLiteral("Загрузка должностей"));
    m_result.positionsCreated = m_positions.load(m_positionNames, m_db, m_progress);
    m_progress.setStatus(QStringLiteral("Загрузка подразделений"));
    m_result.departmentsCreated = m_departments.load(m_departmentNames, m_db, m_progress);
    m_progress.setStatus(QStringLiteral("Загрузка сотрудников"));
    writeRows();
    listMissing();
    m_result.totals = countOutcomes(m_result.rows);
    // Emptied, and nobody written in its place: undone as a whole.
    if (m_result.purged && m_result.totals.peopleNew + m_result.totals.peopleFound == 0)
        throw RunFailure(RunFailureKind::NothingWritten,
                         QStringLiteral("Удаление старых данных отменено: после него не записан ни один сотрудник"));
}

void Run::fillHistoryAndCount()
{
    m_progress.setStatus(QStringLiteral("Загрузка ключей"));
    m_progress.setPercent(0);
    cancellable(m_db, m_progress, [&] {
        fillCardHistory(m_db, m_keyTableHasId);
        m_result.dbDepartments = countOf(m_db, "FB_POD");
        m_result.dbPositions = countOf(m_db, "FB_DOL");
        m_result.dbPeople = countOf(m_db, "FB_USR");
        m_result.dbCards = countOf(m_db, "FB_KEY");
    });
    m_progress.setPercent(100);
}

// Past beginCommit the run finishes whatever is asked; a stop asked before it still counts.
void Run::finish(Transaction &transaction)
{
    if (m_options.dryRun) {
        transaction.rollback();
        return;
    }
    if (!m_progress.beginCommit())
        throw Cancelled();
    transaction.commit();
}

// Every row's outcome starts with its staged texts and its check.
void Run::checkRows(bool every)
{
    const int rows = m_sheet.size();
    m_checks.assign(size_t(rows), RowCheck());
    m_checkedRows = 0;
    m_result.rows.resize(size_t(rows));
    forEachStep(rows, m_progress, [&](int i) {
        RowOutcome &outcome = m_result.rows[size_t(i)];
        outcome.row = m_sheet.rowNumber(i);
        outcome.setTexts(m_texts, i);
        if (every && !m_sheet.isBlank(i))
            checkedRow(i, m_sheet.person(i));
        return 1;
    });
}

// Rows are checked in sheet order, each once; planning a row again finds its check. A blank
// row needs none: its check stays the empty one.
const RowCheck &Run::checkedRow(int index, const StagedPerson &person)
{
    if (index >= m_checkedRows) {
        m_checks[size_t(index)] = checkRow(person);
        m_checkedRows = index + 1;
    }
    return m_checks[size_t(index)];
}

// The people and cards of the database, compared as its columns compare them.
void Run::loadIndex()
{
    PersonIndex::Options match;
    match.firstName = m_options.matchFirstName;
    match.patronymic = m_options.matchPatronymic;
    match.caseInsensitiveNames = m_columns.column(QStringLiteral("FB_USR"), QStringLiteral("LNAME")).caseInsensitive;
    match.caseInsensitiveNumber = m_columns.column(QStringLiteral("FB_USR"), QStringLiteral("TABNUM")).caseInsensitive;
    m_index = PersonIndex(match);
    m_index.reserve(m_sheet.nonBlankRows());
    m_index.load(m_db, m_keyTableHasId);
    m_writer = std::make_unique<RowBlockWriter>(m_db, m_columns, m_keyTableHasId);
    if (m_options.update) {
        m_updater = std::make_unique<PersonUpdater>(m_columns, m_keyTableHasId);
        const auto mapped = [&](Attribute attribute) { return m_sheet.isMapped(attribute); };
        PersonUpdater::Compared compared;
        compared.person = {mapped(Attribute::Guest),     mapped(Attribute::Position),  mapped(Attribute::Department),
                           mapped(Attribute::PersonnelNumber), mapped(Attribute::Property1), mapped(Attribute::Property2),
                           mapped(Attribute::Property3), mapped(Attribute::Property4), mapped(Attribute::Balance)};
        if (mapped(Attribute::Key))
            compared.card = {mapped(Attribute::Expiry), mapped(Attribute::StartDate), mapped(Attribute::Guest)};
        m_updater->load(m_db, compared);
    }
}

// The stored people no row matched, among the departments the sheet names (or all); their
// cards closed when asked for.
void Run::listMissing()
{
    QSet<qint64> departments;
    for (const QString &name : m_departmentNames)
        if (const auto id = m_departments.id(name))
            departments.insert(*id);
    const QDate today = QDate::currentDate();
    m_missing.find(m_db, departments, m_options.missingEverywhere, m_keyTableHasId, today, m_result);
    if (m_options.expireMissing)
        m_missing.closeCards(m_db, m_columns, m_options.expireLimitPercent, today, m_result);
}

} // namespace

QString importProcessName()
{
    return QStringLiteral("personnel-import: import run");
}

namespace {

// Work on the run's connection, attached for the run unless it is already; every failure on the
// way becomes a RunFailure: the transaction was never committed, so nothing stays.
template <typename Work>
auto onConnection(Database &db, const QString &databasePath, const ConnectionSettings &settings, Work &&work)
{
    try {
        db.connect(databasePath, settings, importProcessName());
        return work(db);
    } catch (const RunFailure &) {
        throw;
    } catch (const Cancelled &) {
        throw RunFailure::interrupted();
    } catch (const AppError &error) {
        throw RunFailure(RunFailureKind::NothingWritten, error.message());
    } catch (const std::bad_alloc &) {
        throw RunFailure(RunFailureKind::NothingWritten, QStringLiteral("Недостаточно памяти."));
    }
}

// On a connection of its own (a wizard's connection may be busy on another thread).
template <typename Work>
auto onOwnConnection(const QString &databasePath, const ConnectionSettings &settings, Work &&work)
{
    Database db;
    return onConnection(db, databasePath, settings, std::forward<Work>(work));
}

} // namespace

ImportResult runImport(const QString &databasePath, const ConnectionSettings &settings,
                       const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options, Progress &progress)
{
    Database db;
    return runImport(db, databasePath, settings, sheet, options, progress);
}

ImportResult runImport(Database &connection, const QString &databasePath, const ConnectionSettings &settings,
                       const std::shared_ptr<const StagedSheet> &sheet, const ImportOptions &options, Progress &progress)
{
    ImportPipeline::requireRows(*sheet);
    return onConnection(connection, databasePath, settings, [&](Database &db) {
        Run run(db, sheet, options, progress);
        // Closing the connection after the commit cannot undo it; a failure there is only logged.
        return run.run();
    });
}

ImportResult runImport(const QString &databasePath, const ConnectionSettings &settings, const StagedSheet &sheet,
                       const ImportOptions &options, Progress &progress)
{
    return runImport(databasePath, settings, std::make_shared<const StagedSheet>(sheet), options, progress);
}

PurgeSurvey surveyPurge(const QString &databasePath, const ConnectionSettings &settings, const StagedSheet &sheet,
                        const ImportOptions &options, Progress &progress)
{
    ImportPipeline::requireRows(sheet);
    // The survey keeps no outcome: the sheet is only lent to it.
    const std::shared_ptr<const StagedSheet> lent(&sheet, [](const StagedSheet *) {});
    return onOwnConnection(databasePath, settings, [&](Database &db) { return Run(db, lent, options, progress).survey(); });
}

ImportTotals countOutcomes(const std::vector<RowOutcome> &rows)
{
    ImportTotals t;
    for (const RowOutcome &row : rows) {
        switch (row.person) {
        case RowOutcome::Person::Blank:
            ++t.blankRows;
            break;
        case RowOutcome::Person::New:
            ++t.peopleNew;
            break;
        case RowOutcome::Person::Found:
            ++t.peopleFound;
            break;
        case RowOutcome::Person::NotWritten:
            ++t.peopleNotWritten;
            break;
        }
        switch (row.card) {
        case RowOutcome::Card::None:
            break;
        case RowOutcome::Card::New:
            ++t.cardsNew;
            break;
        case RowOutcome::Card::AlreadyStored:
            ++t.cardsStored;
            break;
        case RowOutcome::Card::NotWritten:
            ++t.cardsNotWritten;
            break;
        }
        if (row.update == RowOutcome::Update::Updated)
            ++t.peopleUpdated;
        else if (row.update == RowOutcome::Update::Unchanged)
            ++t.peopleUnchanged;
        if (!row.schemesNotFound.isEmpty())
            ++t.rowsWithSchemeErrors;
        if (!row.reasons.isEmpty())
            ++t.rowsReported;
    }
    return t;
}
