/*
 * Turns a row's outcome into the words the run log shows and the codes the JSON carries. Each
 * table pairs an enum value with its operator text and its code, and the lookup templates search a
 * table linearly. A value without an entry is an AppError. A found person takes the text from the
 * match table and the code from the update table, so "updated" appears only when the run changed
 * something.
 */
#include "report/OutcomeText.h"

#include "base/Error.h"

namespace {

using Person = RowOutcome::Person;
using MatchedBy = RowOutcome::MatchedBy;
using Card = RowOutcome::Card;
using Update = RowOutcome::Update;

template <typename Value>
struct Words
{
    Value value;
    const char16_t *text; // what the operator reads
    const char *code;     // what the JSON says
};

// A found person's text is the match's, below.
constexpr Words<Person> kPersonWords[] = {
    {Person::Blank, u"пустая строка", "blank"},
    {Person::New, u"новый", "new"},
    {Person::Found, nullptr, "found"},
    {Person::NotWritten, u"не записан", "notWritten"},
};

// None shares the words and code of a match by names, as foundBy counts it.
constexpr Words<MatchedBy> kMatchWords[] = {
    {MatchedBy::None, u"найден по ФИО", "names"},
    {MatchedBy::Names, u"найден по ФИО", "names"},
    {MatchedBy::Card, u"найден по карте", "card"},
    {MatchedBy::PersonnelNumber, u"найден по табельному номеру", "personnelNumber"},
};

// A found person's code stays "found" unless the run changed something stored for them.
constexpr Words<Update> kUpdateWords[] = {
    {Update::NotAsked, u"", "found"},
    {Update::Updated, u"обновлён", "updated"},
    {Update::Unchanged, u"без изменений", "found"},
};

// The empty text for None is what leaves cardOutcomeText empty for a row without a card.
constexpr Words<Card> kCardWords[] = {
    {Card::None, u"", "none"},
    {Card::New, u"новая", "new"},
    {Card::AlreadyStored, u"уже есть у сотрудника", "alreadyStored"},
    {Card::NotWritten, u"не записана", "notWritten"},
};

constexpr Words<RowShortfall> kShortfallWords[] = {
    {RowShortfall::None, u"", "none"},
    {RowShortfall::Person, u"сотрудник не записан", "person"},
    {RowShortfall::Card, u"карта не записана", "card"},
    {RowShortfall::Values, u"не записаны отдельные значения", "values"},
};

template <typename Value, size_t N>
const Words<Value> &wordsOf(const Words<Value> (&table)[N], Value value)
{
    // A linear search; each table holds one entry per enum value.
    for (const Words<Value> &words : table)
        if (words.value == value)
            return words;
    // Only a value added to the enum without its words gets here.
    throw AppError(QStringLiteral("Нет текста для исхода строки с кодом %1").arg(int(value)));
}

template <typename Value, size_t N>
QString textOf(const Words<Value> (&table)[N], Value value)
{
    return QString::fromUtf16(wordsOf(table, value).text);
}

template <typename Value, size_t N>
QString codeOf(const Words<Value> (&table)[N], Value value)
{
    return QString::fromLatin1(wordsOf(table, value).code);
}

} // namespace

QString personLogText(const RowOutcome &row)
{
    // A person found by card and updated reads "найден по карте, обновлён"; with NotAsked, the
    // match text stands alone.
    if (row.person == Person::Found && row.update != Update::NotAsked)
        return textOf(kMatchWords, row.matchedBy) + QStringLiteral(", ") + textOf(kUpdateWords, row.update);
    if (row.person == Person::Found)
        return textOf(kMatchWords, row.matchedBy);
    return textOf(kPersonWords, row.person);
}

QString cardOutcomeText(const RowOutcome &row)
{
    return textOf(kCardWords, row.card);
}

QString personCode(RowOutcome::Person person)
{
    return codeOf(kPersonWords, person);
}

QString personCode(const RowOutcome &row)
{
    // Found with NotAsked or Unchanged is coded "found"; only Updated is coded "updated".
    if (row.person == Person::Found)
        return codeOf(kUpdateWords, row.update);
    return personCode(row.person);
}

QString updateText(RowOutcome::Update update)
{
    return textOf(kUpdateWords, update);
}

QString changeAttributeText(const AttributeChange &change)
{
    return attributeName(change.attribute) + (change.ofCard ? QStringLiteral(" (карта)") : QString());
}

QString matchCode(RowOutcome::MatchedBy matchedBy)
{
    return codeOf(kMatchWords, matchedBy);
}

QString cardCode(RowOutcome::Card card)
{
    return codeOf(kCardWords, card);
}

RowShortfall rowShortfall(const RowOutcome &row)
{
    // A row without reasons of its own has no shortfall, whatever its outcome. Otherwise the most
    // severe case wins, checked in the order person, card, values.
    if (row.reasons.isEmpty())
        return RowShortfall::None;
    if (row.person == Person::NotWritten)
        return RowShortfall::Person;
    if (row.card == Card::NotWritten)
        return RowShortfall::Card;
    return RowShortfall::Values;
}

QString shortfallText(RowShortfall shortfall)
{
    return textOf(kShortfallWords, shortfall);
}

RowOutcome::MatchedBy foundBy(RowOutcome::MatchedBy matchedBy)
{
    return matchedBy == MatchedBy::None ? MatchedBy::Names : matchedBy;
}

// Only a committed run leaves new people with an id; a found person has one either way.
bool hasPersonId(const RowOutcome &row, bool dryRun)
{
    // A dry run's new people are rolled back: their codes never exist.
    return row.person == Person::Found || (row.person == Person::New && !dryRun);
}

QString personLogName(const RowOutcome &row)
{
    QStringList parts;
    const StagedTexts texts = row.texts();
    // Empty parts are skipped, so a row without a patronymic gets no trailing or double space.
    for (const QString &part : {texts.lastName, texts.firstName, texts.patronymic})
        if (!part.isEmpty())
            parts << part;
    return parts.join(QLatin1Char(' '));
}
