#pragma once

#include "RowBlock.h"
#include "db/SqlValue.h"
#include "import/ImportResult.h"

#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

class Database;
class PersonIndex;
class TargetColumns;

// What a row gives for a found person, by the columns an update may set: only values the sheet
// holds (an empty cell and a staging default give nothing) that the database can store.
struct SheetValues
{
    std::array<std::optional<SqlValue>, kUpdatedPersonColumnCount> person; // DOLZ and PODR as ids
    QString positionName, departmentName; // as the sheet names them, for the change list
    // The row's card when it is this person's stored card; empty otherwise.
    QString cardIdentity; // as the person index knows cards
    QString cardUid;
    std::array<std::optional<SqlValue>, kUpdatedCardColumnCount> card;
};

// The stored values of people and cards that an update compares with a row, read once at the
// start of a run and kept current as the run's updates are written. Values compare as the
// database compares them: texts without trailing blanks, and without letter case where the
// column's collation ignores it; numbers and dates as numbers and dates.
class PersonUpdater
{
public:
    // Which columns a run compares: those of the attributes its sheet maps.
    struct Compared
    {
        std::array<bool, kUpdatedPersonColumnCount> person{};
        std::array<bool, kUpdatedCardColumnCount> card{};
    };
    PersonUpdater(const TargetColumns &columns, bool keyTableHasId);
    // Reads the compared columns of every person and, when any is compared, of every card.
    void load(Database &db, const Compared &compared);

    // Fills the plan's update and the outcome's changes for a found person. A personnel number
    // that another person holds is not written: its holder's id comes back, 0 otherwise.
    qint64 plan(qint64 personId, const SheetValues &values, const PersonIndex &index, RowPlan &plan,
                RowOutcome &outcome);
    // The plan's update reached the database: later rows compare with its values.
    void written(const RowPlan &plan);

private:
    // Stored values end to end, a few bytes each, rather than a variant per column: a person's
    // compared columns take one offset. A value written anew goes at the end.
    class PackedValues
    {
    public:
        // Where a record begins: its chunk in the high half, its offset in the low.
        using Place = quint64;
        Place append(const SqlValue *values, size_t count);
        void read(Place place, SqlValue *values, size_t count) const;

    private:
        // Chunks of a fixed size rather than one growing buffer: no copy while it grows, no
        // room reserved twice over.
        std::vector<std::vector<char>> m_chunks;
        std::vector<char> m_record; // the record being encoded
    };
    using PersonValues = std::array<SqlValue, kUpdatedPersonColumnCount>;
    using CardValues = std::array<SqlValue, kUpdatedCardColumnCount>;
    struct StoredCard
    {
        qint64 owner = 0;
        qint64 id = 0;
        PackedValues::Place values = 0;
    };
    static bool same(bool caseInsensitive, const SqlValue &stored, const SqlValue &wanted);
    QString shown(const char *column, const SqlValue &value) const;
    QString cardKey(const QString &identity) const;
    bool holdsNumber(qint64 personId, const QString &number) const;
    PersonValues personValues(PackedValues::Place place) const;
    CardValues cardValues(PackedValues::Place place) const;

    bool m_keyTableHasId;
    // Whose collation ignores letter case, by column.
    std::array<bool, kUpdatedPersonColumnCount> m_personCaseInsensitive{};
    std::array<bool, kUpdatedCardColumnCount> m_cardCaseInsensitive{};
    PackedValues m_packed;
    QHash<qint64, PackedValues::Place> m_people; // id -> the person's values
    QHash<QString, StoredCard> m_cards;
    QHash<qint64, QString> m_positions, m_departments; // names by id
};
