#pragma once

#include "db/Database.h"
#include "db/SqlValue.h"

#include <QString>
#include <QStringList>
#include <ctime>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

class TargetColumns;

// The columns an update may set, in the order the block's statement lists them; a new person's
// insert names the same person columns, after the name parts.
inline const char *const kUpdatedPersonColumns[] = {"GUEST", "DOLZ", "PODR", "TABNUM", "DOP1",
                                                    "DOP2",  "DOP3", "DOP4", "BALANCE"};
inline const char *const kUpdatedCardColumns[] = {"EXPD", "GDATE", "FLAG3"};
constexpr size_t kUpdatedPersonColumnCount = std::size(kUpdatedPersonColumns);
constexpr size_t kUpdatedCardColumnCount = std::size(kUpdatedCardColumns);

// A new person's FB_USR values after ID: the name parts (FNAME, LNAME, SNAME), then those of
// kUpdatedPersonColumns the insert names, in that order. Rows naming the same columns share a
// statement.
struct NewPersonValues
{
    SqlValue names[3];
    SqlValue columns[kUpdatedPersonColumnCount];
    quint16 named = 0; // bit i: the insert names kUpdatedPersonColumns[i]
};

// What one staged row writes, decided before it is sent.
struct RowPlan
{
    int row = 0;       // index of the row in the staged sheet
    int indexMark = 0; // the person index before the row was planned
    bool insertPerson = false;
    qint64 personId = 0;
    NewPersonValues person;
    std::vector<qint64> schemes; // FB_ODO ids to assign for this year and the next
    bool insertCard = false;
    bool notice = false; // a change notice for the card (key table with ID)
    struct Card
    {
        QString uid, hex;
        qint64 number = 0;           // the decimal form, FB_KEY.ID in a key table with ID
        SqlValue expiry, start, guest; // as the columns hold them
    } card;
    // Values of a found person and of their stored card that differ from the sheet, by column.
    struct Update
    {
        std::vector<std::pair<QString, SqlValue>> person; // FB_USR columns among kUpdatedPersonColumns
        std::vector<std::pair<QString, SqlValue>> card;   // FB_KEY columns among kUpdatedCardColumns
        QString cardUid;     // the stored card, by UID
        qint64 cardId = 0;   //   and by ID in a key table with ID (0: none)
        bool isEmpty() const { return person.empty() && card.empty(); }
    } update;
};

// Sends several rows in one round trip: an executable block holding, for each row, the
// person's insert, the scheme assignments not made yet and the card unless stored, with its
// change notice. Every row of a block has the same shape (flags switch its parts on), so a
// few statement texts serve a whole run.
class RowBlockWriter
{
public:
    static constexpr int kMaxRows = 16; // a power of two

    RowBlockWriter(Database &db, const TargetColumns &columns, bool keyTableHasId);
    ~RowBlockWriter();

    // A block's statements with their values, made without the database: it can be sent from
    // another thread while the next block is being made.
    struct Encoded
    {
        std::vector<std::pair<PreparedStatement *, PreparedStatement::Message>> statements;
    };

    // Whether the row can join the block without passing the statement's limits.
    bool fits(const std::vector<RowPlan> &block, const RowPlan &next) const;
    // A new person's values and a new card's move into the messages, which lay them out at
    // once: the plans keep what confirming them needs (ids, switches, updates).
    Encoded encode(std::vector<RowPlan> &block);
    // The database undoes a block's statement whole when it refuses it.
    void send(const Encoded &encoded);
    void write(std::vector<RowPlan> block) { send(encode(block)); }

private:
    static QStringList personColumns(quint16 named);
    int personBytes(const RowPlan &inserting) const;
    void encodeChunk(std::vector<RowPlan> &block, size_t schemeOffset, bool firstChunk, Encoded &encoded);
    void readClock();

    Database &m_db;
    const TargetColumns &m_columns;
    bool m_keyTableHasId;
    struct Shape;
    std::vector<std::unique_ptr<Shape>> m_shapes; // statements prepared so far, by shape
    // The clock as blocks stamp it: the year of the scheme assignments, the notices' time.
    std::time_t m_clockSecond = -1;
    int m_year = 0;
    SqlValue m_noticeTime;
    int m_updateBytes = 0;                        // a row's updates in the message
    mutable std::vector<std::pair<quint16, int>> m_personBytes; // a new person's, by the columns named
};

// The time of a change notice as fb_upd.time_upd takes it: a timestamp to the second, or the
// regional text where the column is text.
SqlValue noticeTime(const TargetColumns &columns);
