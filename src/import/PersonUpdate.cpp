#include "PersonUpdate.h"

#include "PersonIndex.h"
#include "TargetColumns.h"
#include "db/Database.h"

#include <algorithm>

namespace {

constexpr Attribute kPersonAttributes[] = {Attribute::Guest,     Attribute::Position,  Attribute::Department,
                                           Attribute::PersonnelNumber, Attribute::Property1, Attribute::Property2,
                                           Attribute::Property3, Attribute::Property4, Attribute::Balance};
constexpr Attribute kCardAttributes[] = {Attribute::Expiry, Attribute::StartDate, Attribute::Guest};
static_assert(std::size(kPersonAttributes) == kUpdatedPersonColumnCount);
static_assert(std::size(kCardAttributes) == kUpdatedCardColumnCount);

constexpr size_t kPositionColumn = 1, kDepartmentColumn = 2, kNumberColumn = 3;

// The database pads the shorter text with blanks before it compares.
QString comparableText(const QString &text, bool caseInsensitive)
{
    int end = int(text.size());
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    const QString trimmed = text.left(end);
    return caseInsensitive ? trimmed.toUpper() : trimmed;
}

} // namespace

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
        QStringList names;
        for (size_t i = 0; i < count; ++i)
            names << (wanted[i] ? QString::fromLatin1(columns[i]) : QStringLiteral("null"));
        return names.join(QLatin1Char(','));
    };
    const auto names = [&](const QString &sql, QHash<qint64, QString> &into) {
        db.forEachRow(sql, {}, [&](const SqlRow &row) {
            into.insert(row[0].toInt64().value_or(0), row[1].toText().value_or(QString()));
        });
    };
    names(QStringLiteral("select id, name from FB_DOL"), m_positions);
    names(QStringLiteral("select id, name from FB_POD"), m_departments);
    m_people.reserve(int(db.selectInteger(QStringLiteral("select count(*) from FB_USR")).value_or(0)));
    db.forEachRow(QStringLiteral("select ID,%1 from FB_USR")
                      .arg(selected(kUpdatedPersonColumns, kUpdatedPersonColumnCount, compared.person.data())),
                  {}, [&](const SqlRow &row) {
                      std::array<SqlValue, kUpdatedPersonColumnCount> values;
                      for (size_t i = 0; i < values.size(); ++i)
                          values[i] = row[i + 1];
                      m_people.insert(row[0].toInt64().value_or(0), std::move(values));
                  });
    if (std::none_of(compared.card.begin(), compared.card.end(), [](bool wanted) { return wanted; }))
        return;
    const QString cardColumns = selected(kUpdatedCardColumns, kUpdatedCardColumnCount, compared.card.data());
    const QString sql = m_keyTableHasId
                            ? QStringLiteral("select ID, GUID, %1 from FB_KEY where ID is not null").arg(cardColumns)
                            : QStringLiteral("select UID, GUID, %1 from FB_KEY where UID is not null").arg(cardColumns);
    db.forEachRow(sql, {}, [&](const SqlRow &row) {
        StoredCard card;
        card.owner = row[1].toInt64().value_or(0);
        if (m_keyTableHasId)
            card.id = row[0].toInt64().value_or(0);
        for (size_t i = 0; i < card.values.size(); ++i)
            card.values[i] = row[i + 2];
        const QString identity = m_keyTableHasId ? QString::number(card.id) : row[0].toText().value_or(QString());
        // The first stored row of a card is the one the index knows.
        if (!m_cards.contains(identity))
            m_cards.insert(identity, card);
    });
}

QString PersonUpdater::cardKey(const QString &identity) const
{
    return m_keyTableHasId ? QString::number(identity.trimmed().toLongLong()) : identity;
}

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
    return same(m_personCaseInsensitive[kNumberColumn], (*stored)[kNumberColumn], number);
}

qint64 PersonUpdater::plan(qint64 personId, const SheetValues &values, const PersonIndex &index, RowPlan &plan,
                           RowOutcome &outcome)
{
    qint64 numberHolder = 0;
    const auto stored = m_people.constFind(personId);
    if (stored != m_people.constEnd()) {
        for (size_t i = 0; i < kUpdatedPersonColumnCount; ++i) {
            const std::optional<SqlValue> &wanted = values.person[i];
            const char *column = kUpdatedPersonColumns[i];
            if (!wanted || same(m_personCaseInsensitive[i], (*stored)[i], *wanted))
                continue;
            if (i == kNumberColumn) {
                const QString number = wanted->toString();
                for (const qint64 holder : index.holdersOfNumber(number))
                    if (holder != personId && holdsNumber(holder, number)) {
                        numberHolder = holder;
                        break;
                    }
                if (numberHolder)
                    continue;
            }
            plan.update.person.emplace_back(QLatin1String(column), *wanted);
            const QString shownNew = i == kPositionColumn     ? values.positionName
                                     : i == kDepartmentColumn ? values.departmentName
                                                              : shown(column, *wanted);
            outcome.changes.push_back({kPersonAttributes[i], false, shown(column, (*stored)[i]), shownNew});
        }
    }
    if (!values.cardIdentity.isEmpty()) {
        const auto card = m_cards.constFind(cardKey(values.cardIdentity));
        if (card != m_cards.constEnd() && card->owner == personId) {
            for (size_t i = 0; i < kUpdatedCardColumnCount; ++i) {
                const std::optional<SqlValue> &wanted = values.card[i];
                const char *column = kUpdatedCardColumns[i];
                if (!wanted || same(m_cardCaseInsensitive[i], card->values[i], *wanted))
                    continue;
                plan.update.card.emplace_back(QLatin1String(column), *wanted);
                outcome.changes.push_back({kCardAttributes[i], true, shown(column, card->values[i]), shown(column, *wanted)});
            }
            plan.update.cardUid = values.cardUid;
            plan.update.cardId = card->id;
        }
    }
    if (outcome.changes.size() > 1)
        std::stable_sort(outcome.changes.begin(), outcome.changes.end(), [](const AttributeChange &a, const AttributeChange &b) {
        return attributeNumber(a.attribute) < attributeNumber(b.attribute);
    });
    outcome.update = outcome.changes.empty() ? RowOutcome::Update::Unchanged : RowOutcome::Update::Updated;
    return numberHolder;
}

void PersonUpdater::written(const RowPlan &plan)
{
    const auto column = [](const char *const *columns, size_t count, const QString &name) {
        for (size_t i = 0; i < count; ++i)
            if (name == QLatin1String(columns[i]))
                return i;
        return count;
    };
    if (!plan.update.person.empty()) {
        auto stored = m_people.find(plan.personId);
        if (stored != m_people.end())
            for (const auto &change : plan.update.person)
                (*stored)[column(kUpdatedPersonColumns, kUpdatedPersonColumnCount, change.first)] = change.second;
    }
    if (!plan.update.card.empty()) {
        const QString key = m_keyTableHasId ? QString::number(plan.update.cardId) : plan.update.cardUid;
        auto card = m_cards.find(key);
        if (card != m_cards.end())
            for (const auto &change : plan.update.card)
                card->values[column(kUpdatedCardColumns, kUpdatedCardColumnCount, change.first)] = change.second;
    }
}
