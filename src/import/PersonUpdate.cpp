/*
 * Keeps, for one import run, the stored values of each person and card that rows may update,
 * decides which of a row's values differ from them, and records what was written so later rows
 * compare with the new values. load reads every person's compared columns, and card columns when
 * any are compared, encodes each row with PackedValues and keeps only its Place in m_people or
 * m_cards. plan decodes a record, compares column by column with same, and fills the update and
 * its change list. written then re-encodes a changed record and repoints its hash entry. load must
 * run before plan, and written only after the plan's update reached the database.
 */
#include "PersonUpdate.h"

#include "PersonIndex.h"
#include "TargetColumns.h"
#include "db/Database.h"

#include <algorithm>
#include <cstring>

namespace {

// Attributes reported for the person columns, indexed like kUpdatedPersonColumns: plan pairs entry
// i here with column i there, and the static_asserts tie both lengths to the column counts.
constexpr Attribute kPersonAttributes[] = {Attribute::Guest,     Attribute::Position,  Attribute::Department,
                                           Attribute::PersonnelNumber, Attribute::Property1, Attribute::Property2,
                                           Attribute::Property3, Attribute::Property4, Attribute::Balance};
// Attributes for the card columns, indexed like kUpdatedCardColumns; Guest appears in both lists,
// so a guest change may come from the person or from the card.
constexpr Attribute kCardAttributes[] = {Attribute::Expiry, Attribute::StartDate, Attribute::Guest};
static_assert(std::size(kPersonAttributes) == kUpdatedPersonColumnCount);
static_assert(std::size(kCardAttributes) == kUpdatedCardColumnCount);

// Indexes of the person columns that plan treats apart: position and department show the sheet's
// names instead of ids, and the number column goes through the holder check.
constexpr size_t kPositionColumn = 1, kDepartmentColumn = 2, kNumberColumn = 3;

// The database pads the shorter text with blanks before it compares.
QString comparableText(const QString &text, bool caseInsensitive)
{
    // Only trailing blanks are cut and leading ones stay: with caseInsensitive, "Smith  " and
    // "smith" both give "SMITH", while " Smith" stays different.
    int end = int(text.size());
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    const QString trimmed = text.left(end);
    return caseInsensitive ? trimmed.toUpper() : trimmed;
}

// Tag byte written before each packed value; read switches on it to know which payload and how
// many bytes follow.
enum class PackedType : char { Null, Integer, Decimal, Double, Text, Date, Time, Timestamp };

// Appends the value's raw bytes in host byte order; take reads them back with the same type and
// width.
template <typename T>
void put(std::vector<char> &bytes, const T &value)
{
    const char *p = reinterpret_cast<const char *>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(T));
}

// Copies a T out with memcpy, which works on unaligned bytes, and advances p past it; callers must
// ask for the same types in the same order that put wrote them.
template <typename T>
T take(const char *&p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    p += sizeof(T);
    return value;
}

} // namespace

// Encodes the values into m_record first, so the record's size is known before a chunk is chosen,
// then copies it into the last chunk. Each value is a PackedType byte and its payload: 8 bytes for
// an integer, units plus a 1-byte scale for a decimal, a 4-byte length and UTF-8 bytes for text,
// the Julian day for a date, milliseconds of the day for a time.
PersonUpdater::PackedValues::Place PersonUpdater::PackedValues::append(const SqlValue *values, size_t count)
{
    // m_record is reused across calls, so its buffer is not reallocated for each record.
    m_record.clear();
    for (size_t i = 0; i < count; ++i) {
        const SqlValue &value = values[i];
        switch (value.type()) {
        case SqlValue::Type::Null:
            put(m_record, PackedType::Null);
            break;
        case SqlValue::Type::Integer:
            put(m_record, PackedType::Integer);
            put(m_record, *value.toInt64());
            break;
        case SqlValue::Type::Decimal: {
            const SqlDecimal decimal = *value.toDecimal();
            put(m_record, PackedType::Decimal);
            put(m_record, decimal.units);
            put(m_record, qint8(decimal.scale));
            break;
        }
        case SqlValue::Type::Double:
            put(m_record, PackedType::Double);
            put(m_record, *value.toDouble());
            break;
        case SqlValue::Type::Text: {
            const QByteArray utf8 = value.toText()->toUtf8();
            put(m_record, PackedType::Text);
            put(m_record, quint32(utf8.size()));
            m_record.insert(m_record.end(), utf8.begin(), utf8.end());
            break;
        }
        case SqlValue::Type::Date:
            put(m_record, PackedType::Date);
            put(m_record, value.toDate()->toJulianDay());
            break;
        case SqlValue::Type::Time:
            put(m_record, PackedType::Time);
            put(m_record, qint32(value.toTime()->msecsSinceStartOfDay()));
            break;
        case SqlValue::Type::Timestamp: {
            const QDateTime dateTime = *value.toDateTime();
            put(m_record, PackedType::Timestamp);
            put(m_record, dateTime.date().toJulianDay());
            put(m_record, qint32(dateTime.time().msecsSinceStartOfDay()));
            // A timestamp keeps its time spec and its offset at that moment, not a zone; read
            // rebuilds a zone-based value as a fixed offset.
            put(m_record, qint8(dateTime.timeSpec()));
            put(m_record, qint32(dateTime.offsetFromUtc()));
            break;
        }
        }
    }
    constexpr size_t kChunk = 1 << 20;
    // A record goes into a new chunk when it would pass the last chunk's reserved capacity, so no
    // chunk reallocates and earlier Places keep pointing at their bytes. With 1,048,570 bytes used
    // and a 10-byte record, 1,048,580 exceeds 1,048,576 and the record starts a new chunk at
    // offset 0.
    if (m_chunks.empty() || m_chunks.back().size() + m_record.size() > m_chunks.back().capacity()) {
        m_chunks.emplace_back();
        // A record larger than a chunk gets a chunk reserved to its own size.
        m_chunks.back().reserve(std::max(kChunk, m_record.size()));
    }
    std::vector<char> &chunk = m_chunks.back();
    // The chunk index goes above bit 32 and the offset below: a record at offset 16 of the second
    // chunk is 0x100000010.
    const Place place = (Place(m_chunks.size() - 1) << 32) | Place(chunk.size());
    chunk.insert(chunk.end(), m_record.begin(), m_record.end());
    return place;
}

// Nothing in the bytes marks where a record ends, so count and the column order must match the
// append that made the record.
void PersonUpdater::PackedValues::read(Place place, SqlValue *values, size_t count) const
{
    const char *p = m_chunks[size_t(place >> 32)].data() + (place & 0xffffffffu);
    for (size_t i = 0; i < count; ++i) {
        switch (take<PackedType>(p)) {
        case PackedType::Null:
            values[i] = SqlValue();
            break;
        case PackedType::Integer:
            values[i] = take<qint64>(p);
            break;
        case PackedType::Decimal: {
            SqlDecimal decimal;
            decimal.units = take<qint64>(p);
            decimal.scale = take<qint8>(p);
            values[i] = decimal;
            break;
        }
        case PackedType::Double:
            values[i] = take<double>(p);
            break;
        case PackedType::Text: {
            const quint32 size = take<quint32>(p);
            // Text is decoded from the stored UTF-8 length, and p then skips exactly that many
            // bytes.
            values[i] = QString::fromUtf8(p, qsizetype(size));
            p += size;
            break;
        }
        case PackedType::Date:
            values[i] = QDate::fromJulianDay(take<qint64>(p));
            break;
        case PackedType::Time:
            values[i] = QTime::fromMSecsSinceStartOfDay(take<qint32>(p));
            break;
        case PackedType::Timestamp: {
            const QDate date = QDate::fromJulianDay(take<qint64>(p));
            const QTime time = QTime::fromMSecsSinceStartOfDay(take<qint32>(p));
            const auto zone = Qt::TimeSpec(take<qint8>(p));
            const qint32 offsetFromUtc = take<qint32>(p);
            // An offset spec is rebuilt with its offset, a zone spec as the same fixed offset
            // since the zone was not stored, and local time or UTC with the spec alone.
            values[i] = zone == Qt::OffsetFromUTC ? QDateTime(date, time, zone, offsetFromUtc)
                        : zone == Qt::TimeZone     ? QDateTime(date, time, Qt::OffsetFromUTC, offsetFromUtc)
                                                   : QDateTime(date, time, zone);
            break;
        }
        }
    }
}

// Decodes a person's whole record into an array indexed like kUpdatedPersonColumns; columns that
// load did not select come back as NULL.
PersonUpdater::PersonValues PersonUpdater::personValues(PackedValues::Place place) const
{
    PersonValues values;
    m_packed.read(place, values.data(), values.size());
    return values;
}

PersonUpdater::CardValues PersonUpdater::cardValues(PackedValues::Place place) const
{
    CardValues values;
    m_packed.read(place, values.data(), values.size());
    return values;
}

// Reads each updated column's collation from FB_USR and FB_KEY once, so same knows per column
// whether letter case counts.
PersonUpdater::PersonUpdater(const TargetColumns &columns, bool keyTableHasId) : m_keyTableHasId(keyTableHasId)
{
    for (size_t i = 0; i < kUpdatedPersonColumnCount; ++i)
        m_personCaseInsensitive[i] =
            columns.column(QStringLiteral("FB_USR"), QLatin1String(kUpdatedPersonColumns[i])).caseInsensitive;
    for (size_t i = 0; i < kUpdatedCardColumnCount; ++i)
        m_cardCaseInsensitive[i] =
            columns.column(QStringLiteral("FB_KEY"), QLatin1String(kUpdatedCardColumns[i])).caseInsensitive;
}

void PersonUpdater::load(Database &db, const Compared &compared)
{
    // Columns not compared are read as NULL: a select of fewer values costs less.
    const auto selected = [](const char *const *columns, size_t count, const bool *wanted) {
        // One entry per column, "null" where the column is not wanted, so the values from row[1]
        // on line up with the column arrays: wanted {true,false} over columns A, B gives "A,null".
        QStringList names;
        for (size_t i = 0; i < count; ++i)
            names << (wanted[i] ? QString::fromLatin1(columns[i]) : QStringLiteral("null"));
        return names.join(QLatin1Char(','));
    };
    // Loads an id-to-name table; a NULL id is kept under 0 and a NULL name as empty text.
    const auto names = [&](const QString &sql, QHash<qint64, QString> &into) {
        db.forEachRow(sql, {}, [&](const SqlRow &row) {
            into.insert(row[0].toInt64().value_or(0), row[1].toText().value_or(QString()));
        });
    };
    names(QStringLiteral("select id, name from FB_DOL"), m_positions);
    names(QStringLiteral("select id, name from FB_POD"), m_departments);
    // Reserves the hash for the current person count, which spares rehashing while every person is
    // inserted.
    m_people.reserve(int(db.selectInteger(QStringLiteral("select count(*) from FB_USR")).value_or(0)));
    db.forEachRow(QStringLiteral("select ID,%1 from FB_USR")
                      .arg(selected(kUpdatedPersonColumns, kUpdatedPersonColumnCount, compared.person.data())),
                  {}, [&](const SqlRow &row) {
                      // row[0] is the ID; the record holds the selected columns from row[1] on,
                      // NULL for those not compared.
                      m_people.insert(row[0].toInt64().value_or(0), m_packed.append(&row[1], kUpdatedPersonColumnCount));
                  });
    // With no card column compared, m_cards stays empty and plan finds no card to update.
    if (std::none_of(compared.card.begin(), compared.card.end(), [](bool wanted) { return wanted; }))
        return;
    const QString cardColumns = selected(kUpdatedCardColumns, kUpdatedCardColumnCount, compared.card.data());
    // A card's identity is its ID when the key table has one, otherwise its UID; GUID is the
    // owner's person id, and rows without an identity are skipped.
    const QString sql = m_keyTableHasId
                            ? QStringLiteral("select ID, GUID, %1 from FB_KEY where ID is not null").arg(cardColumns)
                            : QStringLiteral("select UID, GUID, %1 from FB_KEY where UID is not null").arg(cardColumns);
    db.forEachRow(sql, {}, [&](const SqlRow &row) {
        StoredCard card;
        card.owner = row[1].toInt64().value_or(0);
        if (m_keyTableHasId)
            card.id = row[0].toInt64().value_or(0);
        // The hash key is the ID as decimal text, the same form cardKey and written build, or the
        // UID as stored.
        const QString identity = m_keyTableHasId ? QString::number(card.id) : row[0].toText().value_or(QString());
        // The first stored row of a card is the one the index knows.
        if (!m_cards.contains(identity)) {
            card.values = m_packed.append(&row[2], kUpdatedCardColumnCount);
            m_cards.insert(identity, card);
        }
    });
}

// With numeric ids, the index's identity is trimmed and reparsed, so " 0012" finds the card stored
// under "12"; text that is not a number becomes "0". UIDs are used as given.
QString PersonUpdater::cardKey(const QString &identity) const
{
    return m_keyTableHasId ? QString::number(identity.trimmed().toLongLong()) : identity;
}

// Tells whether writing the wanted value would leave the stored one unchanged. Equal values match;
// a NULL matches only NULL; if either side is text, both compare as text without trailing blanks,
// uppercased when the column ignores case; two values of one other type already failed the first
// test; different non-text types compare by their text.
bool PersonUpdater::same(bool caseInsensitive, const SqlValue &stored, const SqlValue &wanted)
{
    if (stored == wanted)
        return true;
    if (stored.isNull() || wanted.isNull())
        return false;
    if (stored.type() == SqlValue::Type::Text || wanted.type() == SqlValue::Type::Text)
        return comparableText(stored.toString(), caseInsensitive) == comparableText(wanted.toString(), caseInsensitive);
    if (stored.type() == wanted.type())
        return stored == wanted;
    return stored.toString() == wanted.toString();
}

// Text for the change list: position and department ids become their names, falling back to the
// id's text when the id is unknown; dates and timestamps show day.month.year; NULL shows as empty.
QString PersonUpdater::shown(const char *column, const SqlValue &value) const
{
    if (value.isNull())
        return QString();
    const QLatin1String name(column);
    if (name == QLatin1String("DOLZ"))
        return m_positions.value(value.toInt64().value_or(0), value.toString());
    if (name == QLatin1String("PODR"))
        return m_departments.value(value.toInt64().value_or(0), value.toString());
    if (value.type() == SqlValue::Type::Date)
        return value.toDate()->toString(QStringLiteral("dd.MM.yyyy"));
    if (value.type() == SqlValue::Type::Timestamp)
        return value.toDateTime()->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return value.toString();
}

bool PersonUpdater::holdsNumber(qint64 personId, const QString &number) const
{
    const auto stored = m_people.constFind(personId);
    // Someone this run wrote keeps the number the index was told.
    if (stored == m_people.constEnd())
        return true;
    // Otherwise the person holds the number only while the stored value still equals it under the
    // column's case rule.
    return same(m_personCaseInsensitive[kNumberColumn], personValues(*stored)[kNumberColumn], number);
}

// Plans only values the sheet gives that differ from the stored ones. A number that another person
// still holds is dropped and the first such holder is returned. Card values are compared only when
// the row's card is stored and owned by this person.
qint64 PersonUpdater::plan(qint64 personId, const SheetValues &values, const PersonIndex &index, RowPlan &plan,
                           RowOutcome &outcome)
{
    qint64 numberHolder = 0;
    const auto found = m_people.constFind(personId);
    if (found != m_people.constEnd()) {
        const PersonValues stored = personValues(*found);
        for (size_t i = 0; i < kUpdatedPersonColumnCount; ++i) {
            const std::optional<SqlValue> &wanted = values.person[i];
            const char *column = kUpdatedPersonColumns[i];
            if (!wanted || same(m_personCaseInsensitive[i], stored[i], *wanted))
                continue;
            if (i == kNumberColumn) {
                const QString number = wanted->toString();
                // The index may still list people whose number changed during this run;
                // holdsNumber checks the stored value, so only a current holder blocks the write.
                for (const qint64 holder : index.holdersOfNumber(number))
                    if (holder != personId && holdsNumber(holder, number)) {
                        numberHolder = holder;
                        break;
                    }
                if (numberHolder)
                    continue;
            }
            plan.update.person.emplace_back(QLatin1String(column), *wanted);
            // Position and department values are ids, so the new side shows the name the sheet
            // gave instead of looking the id up.
            const QString shownNew = i == kPositionColumn     ? values.positionName
                                     : i == kDepartmentColumn ? values.departmentName
                                                              : shown(column, *wanted);
            outcome.changes.push_back({kPersonAttributes[i], false, shown(column, stored[i]), shownNew});
        }
    }
    if (!values.cardIdentity.isEmpty()) {
        const auto card = m_cards.constFind(cardKey(values.cardIdentity));
        if (card != m_cards.constEnd() && card->owner == personId) {
            const CardValues stored = cardValues(card->values);
            for (size_t i = 0; i < kUpdatedCardColumnCount; ++i) {
                const std::optional<SqlValue> &wanted = values.card[i];
                const char *column = kUpdatedCardColumns[i];
                if (!wanted || same(m_cardCaseInsensitive[i], stored[i], *wanted))
                    continue;
                plan.update.card.emplace_back(QLatin1String(column), *wanted);
                outcome.changes.push_back({kCardAttributes[i], true, shown(column, stored[i]), shown(column, *wanted)});
            }
            // The card's uid and id go into the plan even when no card value changed; written uses
            // them to find the card again.
            plan.update.cardUid = values.cardUid;
            plan.update.cardId = card->id;
        }
    }
    // Person and card changes are merged in attribute order; stable_sort keeps a person change
    // ahead of a card change with the same attribute, such as Guest.
    if (outcome.changes.size() > 1)
        std::stable_sort(outcome.changes.begin(), outcome.changes.end(), [](const AttributeChange &a, const AttributeChange &b) {
        return attributeNumber(a.attribute) < attributeNumber(b.attribute);
    });
    // Updated as soon as the change list holds anything.
    outcome.update = outcome.changes.empty() ? RowOutcome::Update::Unchanged : RowOutcome::Update::Updated;
    return numberHolder;
}

// Reapplies the plan's written values so later rows compare with them: each changed record is
// decoded, patched by column name, appended anew to the packed store and its hash entry repointed;
// the old bytes stay in their chunk.
void PersonUpdater::written(const RowPlan &plan)
{
    // Finds a column's index by name; count comes back when no name matches.
    const auto column = [](const char *const *columns, size_t count, const QString &name) {
        for (size_t i = 0; i < count; ++i)
            if (name == QLatin1String(columns[i]))
                return i;
        return count;
    };
    if (!plan.update.person.empty()) {
        auto found = m_people.find(plan.personId);
        if (found != m_people.end()) {
            PersonValues stored = personValues(*found);
            for (const auto &change : plan.update.person)
                stored[column(kUpdatedPersonColumns, kUpdatedPersonColumnCount, change.first)] = change.second;
            *found = m_packed.append(stored.data(), stored.size());
        }
    }
    if (!plan.update.card.empty()) {
        // Rebuilds the key load used: the card's ID as decimal text, or its UID.
        const QString key = m_keyTableHasId ? QString::number(plan.update.cardId) : plan.update.cardUid;
        auto card = m_cards.find(key);
        if (card != m_cards.end()) {
            CardValues stored = cardValues(card->values);
            for (const auto &change : plan.update.card)
                stored[column(kUpdatedCardColumns, kUpdatedCardColumnCount, change.first)] = change.second;
            card->values = m_packed.append(stored.data(), stored.size());
        }
    }
}
