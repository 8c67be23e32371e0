/*
 * Finds the stored people whom no sheet row accounted for and ends the validity of their
 * still-valid cards. find() runs first: it counts the people in scope, lists the missing ones with
 * their names and every card they hold, and keeps in m_valid the cards still valid on `today`.
 * closeCards() then reads m_valid and the counts find() left in the result, and indexes that
 * result's missing list, so it must follow find() on the same result. The present and created ids
 * must be recorded before find(), which reads them.
 */
#include "MissingPeople.h"

#include "RowBlock.h"
#include "TargetColumns.h"
#include "import/ImportPipeline.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QHash>
#include <algorithm>

namespace {

// The end of validity the import writes for a card the sheet gives none: no end at all.
const QDate kNoEnd(1900, 1, 1);

// A card counts as still valid when its end is empty, unreadable, the no-end date, or later than
// `day`. With day = 9 March, an end of 10 March is valid and an end of 9 March is not.
bool validAfter(const SqlValue &end, const QDate &day)
{
    if (end.isNull())
        return true;
    QDate date;
    if (end.type() == SqlValue::Type::Date)
        date = *end.toDate();
    else if (end.type() == SqlValue::Type::Timestamp)
        date = end.toDateTime()->date();
    else
        date = QDate::fromString(end.toString().trimmed(), QStringLiteral("dd.MM.yyyy"));
    return !date.isValid() || date == kNoEnd || date > day;
}

} // namespace

void MissingPeople::find(Database &db, const QSet<qint64> &departments, bool everywhere, bool keyTableHasId,
                         const QDate &today, ImportResult &result)
{
    result.missing.clear();
    result.peopleInScope = 0;
    result.missingEverywhere = everywhere;
    m_valid.clear();
    // Ids and departments first: a run into an almost empty database reads back mostly the
    // people it wrote, whose names need not travel. Names are read only when somebody is missing.
    const auto missing = [&](qint64 id, const SqlValue &department, bool count) {
        // People this run wrote are neither in scope nor missing, whatever their department.
        if (created(id))
            return false;
        // A department that does not read as a number is looked up as department 0.
        if (!everywhere && !departments.contains(department.toInt64().value_or(0)))
            return false;
        // Only the first pass counts; the second pass calls this again for the same people and
        // must leave the count as it is.
        if (count)
            ++result.peopleInScope;
        return !m_present.contains(id);
    };
    // When every stored person is one this run wrote, nobody is in scope: one count says so.
    const qint64 written = std::count_if(result.rows.cbegin(), result.rows.cend(), [](const RowOutcome &row) {
        return row.person == RowOutcome::Person::New;
    });
    // Example: 40 stored people and 40 rows that each wrote a new person means the run wrote
    // everybody, so nothing more is read and peopleInScope stays 0.
    if (db.selectInteger(QStringLiteral("select count(*) from FB_USR")).value_or(0) == written)
        return;
    bool anyMissing = false;
    db.forEachRow(QStringLiteral("select ID, PODR from FB_USR"), {}, [&](const SqlRow &row) {
        // The call comes before `|| anyMissing` so that it runs, and counts, for every row even
        // after a missing person has been found.
        anyMissing = missing(row[0].toInt64().value_or(0), row[1], true) || anyMissing;
    });
    QHash<qint64, size_t> missingIndex;
    const auto text = [](const SqlValue &cell) { return cell.toText().value_or(QString()); };
    // The names, personnel number and department name are read in a second pass only when the
    // first found somebody missing. missingIndex maps a person's id to their place in
    // result.missing for the card pass.
    if (anyMissing) {
        db.forEachRow(QStringLiteral("select u.ID, u.LNAME, u.FNAME, u.SNAME, u.PODR, u.TABNUM, p.NAME from FB_USR u "
                                     "left join FB_POD p on p.ID = u.PODR"),
                      {}, [&](const SqlRow &row) {
                          const qint64 id = row[0].toInt64().value_or(0);
                          if (!missing(id, row[4], false))
                              return;
                          MissingPerson person;
                          person.personId = id;
                          person.lastName = text(row[1]);
                          person.firstName = text(row[2]);
                          person.patronymic = text(row[3]);
                          person.personnelNumber = text(row[5]);
                          person.department = text(row[6]);
                          missingIndex.insert(id, result.missing.size());
                          result.missing.push_back(std::move(person));
                      });
    }
    if (result.missing.empty())
        return;
    // Cards are matched to people by GUID, the owner's person id. Every card goes to the person's
    // list, and only those still valid today go to m_valid. `closing` counts each person once,
    // however many such cards they hold.
    const QDate dayBefore = today.addDays(-1);
    QSet<qint64> closing;
    const QString sql = keyTableHasId ? QStringLiteral("select GUID, UID, EXPD, ID from FB_KEY where GUID is not null")
                                      : QStringLiteral("select GUID, UID, EXPD from FB_KEY where GUID is not null");
    db.forEachRow(sql, {}, [&](const SqlRow &row) {
        const auto found = missingIndex.constFind(row[0].toInt64().value_or(0));
        if (found == missingIndex.constEnd())
            return;
        MissingPerson &person = result.missing[*found];
        const QString uid = text(row[1]);
        person.cards << uid;
        if (validAfter(row[2], dayBefore)) {
            // Without an ID column the card is recorded with id 0, which closeCards takes as an
            // update by UID and owner.
            m_valid.push_back({*found, uid, keyTableHasId ? row[3].toInt64().value_or(0) : 0});
            closing.insert(person.personId);
        }
    });
    result.peopleToClose = int(closing.size());
}

void MissingPeople::closeCards(Database &db, const TargetColumns &columns, int limitPercent,
                               const QDate &today, ImportResult &result)
{
    if (m_valid.empty())
        return;
    // Checked in 64 bits before any write. Example: 3 people to close of 20 in scope with
    // limitPercent 10 gives 300 > 200, so the run fails with nothing written; 2 of 20 gives 200,
    // which passes. peopleInScope is not zero here, because each person behind m_valid was counted
    // in scope by find().
    if (qint64(result.peopleToClose) * 100 > qint64(limitPercent) * result.peopleInScope)
        throw RunFailure(RunFailureKind::NothingWritten,
                         QStringLiteral("Закрытие карт отменено: карты закрылись бы у %1 из %2 сотрудников %3 (%4 %), "
                                        "а допускается не больше %5 %")
                           .arg(result.peopleToClose)
                           .arg(result.peopleInScope)
                           .arg(result.missingEverywhere ? QStringLiteral("базы")
                                                         : QStringLiteral("подразделений из листа"))
                           .arg(QString::number(double(result.peopleToClose) * 100.0 / double(result.peopleInScope), 'f', 1))
                           .arg(limitPercent));
    const QDate dayBefore = today.addDays(-1);
    // The end date is written as a date or as dd.MM.yyyy text, matching the kind of the
    // card-expiry column.
    const SqlValue end = columns.column(TargetColumns::Field::CardExpiry).kind == TargetColumns::Kind::Date
                             ? SqlValue(dayBefore)
                             : SqlValue(dayBefore.toString(QStringLiteral("dd.MM.yyyy")));
    const SqlValue now = noticeTime(columns);
    for (const Card &card : m_valid) {
        // With a card ID, the row is updated by ID and a change notice of type 3 is logged for it
        // at the notice time. Without one, the update matches UID and owner and logs no notice.
        if (card.id != 0) {
            db.execute(QStringLiteral("update FB_KEY set EXPD = ? where ID = ?"), {end, card.id});
            db.execute(QStringLiteral("insert into fb_upd (type_upd,id_upd,flag_upd,time_upd) values (3,?,1,?)"),
                       {card.id, now});
        } else {
            db.execute(QStringLiteral("update FB_KEY set EXPD = ? where UID = ? and GUID = ?"),
                       {end, card.uid, result.missing[card.missing].personId});
        }
        // Cards are recorded as closed after their update, in m_valid order.
        result.missing[card.missing].closed << card.uid;
        ++result.cardsClosed;
    }
}
