#include "PersonIndex.h"

#include "db/Database.h"

namespace {

// The database pads the shorter text with blanks before it compares.
QString withoutTrailingBlanks(const QString &text)
{
    int end = int(text.size());
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    return end == text.size() ? text : text.left(end);
}

QString comparable(const QString &text, bool caseInsensitive)
{
    const QString trimmed = withoutTrailingBlanks(text);
    return caseInsensitive ? trimmed.toUpper() : trimmed;
}

} // namespace

QString PersonIndex::nameKey(const QString &last, const QString &first, const QString &middle) const
{
    const bool ci = m_options.caseInsensitiveNames;
    QString key = comparable(last, ci);
    key += QChar(0);
    if (m_options.firstName)
        key += comparable(first, ci);
    key += QChar(0);
    if (m_options.patronymic)
        key += comparable(middle, ci);
    return key;
}

QString PersonIndex::numberKey(const QString &number) const
{
    return comparable(number, m_options.caseInsensitiveNumber);
}

QString PersonIndex::cardKey(const QString &card)
{
    return withoutTrailingBlanks(card);
}

void PersonIndex::load(Database &db, bool cardsById)
{
    m_people.clear();
    m_byId.clear();
    m_byNames.clear();
    m_byNumber.clear();
    m_cards.clear();
    m_undo.clear();
    // One pass each over the people and the cards; the rest of the run asks memory.
    db.forEachRow(QStringLiteral("select ID, LNAME, FNAME, SNAME, TABNUM from FB_USR"), {}, [&](const QStringList &row) {
        Person p;
        p.id = row.value(0).toLongLong();
        p.lastName = row.value(1);
        p.firstName = row.value(2);
        p.patronymic = row.value(3);
        p.personnelNumber = row.value(4);
        addPerson(p);
    });
    const QString cards = cardsById ? QStringLiteral("select ID, GUID from FB_KEY where ID is not null")
                                    : QStringLiteral("select UID, GUID from FB_KEY where UID is not null");
    db.forEachRow(cards, {}, [&](const QStringList &row) {
        const QString key = cardKey(row.value(0));
        if (!m_cards.contains(key))
            m_cards.insert(key, row.value(1).toLongLong());
    });
    m_undo.clear();
}

const PersonIndex::Person *PersonIndex::findByNames(const QString &last, const QString &first,
                                                    const QString &middle) const
{
    const auto found = m_byNames.constFind(nameKey(last, first, middle));
    if (found == m_byNames.constEnd() || found->empty())
        return nullptr;
    return &m_people[size_t(found->front())];
}

const PersonIndex::Person *PersonIndex::findByPersonnelNumber(const QString &number, const QString &last,
                                                              const QString &first, const QString &middle) const
{
    const auto found = m_byNumber.constFind(numberKey(number));
    if (found == m_byNumber.constEnd())
        return nullptr;
    for (int index : *found) {
        const Person &p = m_people[size_t(index)];
        if (namesMatch(p, last, first, middle))
            return &p;
    }
    return nullptr;
}

bool PersonIndex::findCard(const QString &card, qint64 *owner) const
{
    const auto found = m_cards.constFind(cardKey(card));
    if (found == m_cards.constEnd())
        return false;
    *owner = *found;
    return true;
}

const PersonIndex::Person *PersonIndex::person(qint64 id) const
{
    const auto found = m_byId.constFind(id);
    return found == m_byId.constEnd() ? nullptr : &m_people[size_t(*found)];
}

bool PersonIndex::namesMatch(const Person &person, const QString &last, const QString &first,
                             const QString &middle) const
{
    return nameKey(person.lastName, person.firstName, person.patronymic) == nameKey(last, first, middle);
}

void PersonIndex::addPerson(const Person &person)
{
    const int index = int(m_people.size());
    m_people.push_back(person);
    if (!m_byId.contains(person.id))
        m_byId.insert(person.id, index);
    m_byNames[nameKey(person.lastName, person.firstName, person.patronymic)].push_back(index);
    if (!person.personnelNumber.isEmpty())
        m_byNumber[numberKey(person.personnelNumber)].push_back(index);
    m_undo.push_back({false, QString()});
}

void PersonIndex::addCard(const QString &card, qint64 owner)
{
    const QString key = cardKey(card);
    if (m_cards.contains(key))
        return;
    m_cards.insert(key, owner);
    m_undo.push_back({true, key});
}

void PersonIndex::undoTo(int mark)
{
    while (int(m_undo.size()) > mark) {
        const Undo undo = m_undo.back();
        m_undo.pop_back();
        if (undo.isCard) {
            m_cards.remove(undo.key);
            continue;
        }
        // People are only ever appended: the last one goes.
        const Person person = m_people.back();
        const int index = int(m_people.size()) - 1;
        m_people.pop_back();
        if (m_byId.value(person.id, -1) == index)
            m_byId.remove(person.id);
        auto names = m_byNames.find(nameKey(person.lastName, person.firstName, person.patronymic));
        if (names != m_byNames.end() && !names->empty() && names->back() == index)
            names->pop_back();
        if (!person.personnelNumber.isEmpty()) {
            auto numbers = m_byNumber.find(numberKey(person.personnelNumber));
            if (numbers != m_byNumber.end() && !numbers->empty() && numbers->back() == index)
                numbers->pop_back();
        }
    }
}
