/*
 * Keeps in memory the people and cards a run matches against, holding each person's texts as
 * digests, with lookups by id, by names, by personnel number and by card. load() reads what the
 * database holds, and addPerson and addCard then extend it as the run writes. Each addition made
 * outside load() gets an undo entry, so that undoTo can drop it again. The id, name and number
 * lookups are built lazily from m_people, each with a count of people already entered, and undoTo
 * lowers those counts when it removes the last person. Chains link people sharing a digest's chain
 * value in index order, so a search walks only likely namesakes and confirms each with the full
 * digest.
 */
#include "PersonIndex.h"

#include "db/Database.h"
#include "staging/TextHash.h"

#include <QVarLengthArray>
#include <algorithm>

namespace {

// The database pads the shorter text with blanks before it compares.
QString withoutTrailingBlanks(const QString &text)
{
    int end = int(text.size());
    while (end > 0 && text[end - 1] == QLatin1Char(' '))
        --end;
    // Returns the text itself when it has no trailing blanks, else its left part: "AB  " gives
    // "AB".
    return end == text.size() ? text : text.left(end);
}

} // namespace

// Links the person at the end of the hash's chain, with next and previous kept as arrays indexed
// by person. Example: with persons 0 and 3 already in one chain, appending 5 sets next[3] to 5 and
// previous[5] to 3, and makes 5 the chain's last.
void PersonIndex::Chains::append(quint64 hash, int person)
{
    // The arrays grow with -1, so indexes not yet in any chain read as unlinked.
    if (int(next.size()) <= person) {
        next.resize(size_t(person) + 1, -1);
        previous.resize(size_t(person) + 1, -1);
    }
    Ends &e = ends[hash];
    next[size_t(person)] = -1;
    previous[size_t(person)] = e.last;
    if (e.last >= 0)
        next[size_t(e.last)] = person;
    else
        e.first = person;
    e.last = person;
}

// Unlinks the person only when they are last in the chain; any other call leaves the chain as it
// is. A chain left empty loses its entry, so lookups find no chain rather than an empty one.
void PersonIndex::Chains::removeLast(quint64 hash, int person)
{
    Ends *found = ends.find(hash);
    if (!found || found->last != person)
        return;
    const int before = previous[size_t(person)];
    if (before < 0)
        ends.remove(hash);
    else {
        next[size_t(before)] = -1;
        found->last = before;
    }
}

namespace {

// A digest's key, built on the stack: names are short.
using KeyBuffer = QVarLengthArray<char16_t, 256>;

// Appends the text as the column compares it: trailing blanks dropped, upper case when the
// collation ignores letter case.
void appendComparable(KeyBuffer &key, const QString &text, bool caseInsensitive)
{
    QStringView trimmed(text);
    while (trimmed.endsWith(u' '))
        trimmed.chop(1);
    if (!caseInsensitive) {
        key.append(trimmed.utf16(), trimmed.size());
        return;
    }
    // Latin and Cyrillic letters change case one for one; other scripts take the full rules.
    const bool simple = std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) {
        return c.unicode() < 0x80 || (c.unicode() >= 0x400 && c.unicode() < 0x500);
    });
    // Per-character upper case maps one character to one; other scripts go through
    // QString::toUpper on the whole text.
    if (!simple) {
        const QString upper = trimmed.toString().toUpper();
        key.append(QStringView(upper).utf16(), upper.size());
        return;
    }
    for (const QChar c : trimmed)
        key.append(c.toUpper().unicode());
}

} // namespace

PersonIndex::Digest PersonIndex::nameDigest(const QString &last, const QString &first, const QString &middle) const
{
    const bool ci = m_options.caseInsensitiveNames;
    KeyBuffer key;
    appendComparable(key, last, ci);
    // A zero separates the parts, so "AB" + "C" and "A" + "BC" give different keys. The separator
    // is written even when a part is left out, so the layout of the key stays the same.
    key.append(u'\0');
    if (m_options.firstName)
        appendComparable(key, first, ci);
    key.append(u'\0');
    if (m_options.patronymic)
        appendComparable(key, middle, ci);
    const QStringView view(key.constData(), key.size());
    // Two hashes of the same key with different seeds: `chain` picks the chain, and both must
    // agree for a match, so a collision in one alone does not merge two people.
    return {textHash(view, 0x9e3779b97f4a7c15ULL), textHash(view, 0x2545f4914f6cdd1dULL)};
}

PersonIndex::Digest PersonIndex::numberDigest(const QString &number) const
{
    KeyBuffer key;
    appendComparable(key, number, m_options.caseInsensitiveNumber);
    const QStringView view(key.constData(), key.size());
    return {textHash(view, 0x51afd7ed558ccd1ULL), textHash(view, 0x7fb5d329728ea185ULL)};
}

void PersonIndex::load(Database &db, bool cardsById)
{
    // The reset below discards the capacity reserved before load(). That capacity is kept here and
    // added to the stored count, so the people this run adds still fit.
    const int extra = int(m_people.capacity());
    *this = PersonIndex(m_options);
    m_cardsById = cardsById;
    // While m_loading is set, additions make no undo entries, so what the database already holds
    // is never taken back.
    m_loading = true;
    reserve(int(db.selectInteger(QStringLiteral("select count(*) from FB_USR")).value_or(0)) + extra);
    const auto text = [](const SqlValue &cell) { return cell.toText().value_or(QString()); };
    // One pass each over the people and the cards; the rest of the run asks memory.
    // Trailing blanks never count in a name: fixed-width name columns travel without them.
    db.forEachRow(QStringLiteral("select ID, trim(trailing from LNAME), trim(trailing from FNAME), "
                                 "trim(trailing from SNAME), TABNUM from FB_USR"),
                  {}, [&](const SqlRow &row) {
        addPerson(row[0].toInt64().value_or(0), text(row[1]), text(row[2]), text(row[3]), text(row[4]));
    });
    if (cardsById) {
        db.forEachRow(QStringLiteral("select ID, GUID from FB_KEY where ID is not null"), {}, [&](const SqlRow &row) {
            // The query returns only rows with a non-null ID, so the ID is dereferenced directly.
            // An owner that does not read as a number is stored as owner 0.
            addCardNumber(*row[0].toInt64(), row[1].toInt64().value_or(0));
        });
    } else {
        db.forEachRow(QStringLiteral("select UID, GUID from FB_KEY where UID is not null"), {}, [&](const SqlRow &row) {
            addCard(*row[0].toText(), row[1].toInt64().value_or(0));
        });
    }
    m_loading = false;
    // The people read so far are the stored ones; everything added later has a higher index.
    m_stored = int(m_people.size());
}

int PersonIndex::indexOf(qint64 id) const
{
    if (const int *found = m_byId.find(quint64(id)))
        return *found;
    // Every person has been entered and the id was not among them.
    if (m_byIdFilled == int(m_people.size()))
        return -1;
    m_byId.reserve(m_people.capacity());
    // Enters the people added since the last fill. For a repeated id the first index stays, so
    // lookups return the earliest person with that id.
    for (; m_byIdFilled < int(m_people.size()); ++m_byIdFilled) {
        const quint64 key = quint64(m_people[size_t(m_byIdFilled)].id);
        if (!m_byId.contains(key))
            m_byId[key] = m_byIdFilled;
    }
    const int *found = m_byId.find(quint64(id));
    return found ? *found : -1;
}

void PersonIndex::fillNames(int upTo) const
{
    // Filling runs in index order, so each chain stays in ascending index order.
    if (m_namesFilled >= upTo)
        return;
    m_names.ends.reserve(m_people.capacity());
    for (; m_namesFilled < upTo; ++m_namesFilled)
        m_names.append(m_people[size_t(m_namesFilled)].names.chain, m_namesFilled);
}

void PersonIndex::makeNumbers() const
{
    // Built once over all people. After that, addPerson appends to it directly, so it stays
    // complete.
    if (m_numbersMade)
        return;
    m_numbersMade = true;
    m_numbers.ends.reserve(m_people.capacity());
    for (size_t i = 0; i < m_people.size(); ++i)
        if (m_people[i].hasNumber)
            m_numbers.append(m_people[i].number.chain, int(i));
}

void PersonIndex::reserve(int people)
{
    m_people.reserve(size_t(people));
    m_names.next.reserve(size_t(people));
    m_names.previous.reserve(size_t(people));
    m_cardsByNumber.reserve(size_t(people));
}

qint64 PersonIndex::findByNames(const QString &last, const QString &first, const QString &middle) const
{
    return findByNames(nameDigest(last, first, middle));
}

qint64 PersonIndex::findByNames(const Digest &wanted) const
{
    // All people must be in the name chains. The walk returns the first person, in index order,
    // whose full digest matches.
    fillNames(int(m_people.size()));
    const Chains::Ends *found = m_names.ends.find(wanted.chain);
    if (!found)
        return 0;
    for (int i = found->first; i >= 0; i = m_names.next[size_t(i)])
        if (m_people[size_t(i)].names == wanted)
            return m_people[size_t(i)].id;
    return 0;
}

std::vector<qint64> PersonIndex::findAllByNames(const QString &last, const QString &first, const QString &middle,
                                                bool storedOnly) const
{
    return findAllByNames(nameDigest(last, first, middle), storedOnly);
}

std::vector<qint64> PersonIndex::findAllByNames(const Digest &wanted, bool storedOnly) const
{
    std::vector<qint64> ids;
    // With storedOnly, only indexes below m_stored count, and the chains are filled that far and
    // no further.
    const int end = storedOnly ? m_stored : int(m_people.size());
    if (end == 0)
        return ids;
    // Chains hold ascending indexes, so the walk below can stop at the first index at or past
    // `end`.
    fillNames(end);
    const Chains::Ends *found = m_names.ends.find(wanted.chain);
    if (!found)
        return ids;
    // A chain lists people in the order they were added: the stored ones first.
    for (int i = found->first; i >= 0 && i < end; i = m_names.next[size_t(i)])
        if (m_people[size_t(i)].names == wanted)
            ids.push_back(m_people[size_t(i)].id);
    return ids;
}

std::vector<qint64> PersonIndex::holdersOfNumber(const QString &number) const
{
    std::vector<qint64> ids;
    const Digest wanted = numberDigest(number);
    makeNumbers();
    const Chains::Ends *found = m_numbers.ends.find(wanted.chain);
    if (!found)
        return ids;
    for (int i = found->first; i >= 0; i = m_numbers.next[size_t(i)])
        if (m_people[size_t(i)].hasNumber && m_people[size_t(i)].number == wanted)
            ids.push_back(m_people[size_t(i)].id);
    return ids;
}

qint64 PersonIndex::findByPersonnelNumber(const QString &number, const QString &last, const QString &first,
                                          const QString &middle) const
{
    const Digest wanted = numberDigest(number);
    makeNumbers();
    const Chains::Ends *found = m_numbers.ends.find(wanted.chain);
    if (!found)
        return 0;
    const Digest names = nameDigest(last, first, middle);
    // Both the number's digest and the names' digest must match; holders of the number with other
    // names are skipped.
    for (int i = found->first; i >= 0; i = m_numbers.next[size_t(i)]) {
        const Person &p = m_people[size_t(i)];
        if (p.hasNumber && p.number == wanted && p.names == names)
            return p.id;
    }
    return 0;
}

bool PersonIndex::findCard(const QString &card, qint64 *owner) const
{
    // For cards known by number, the text must read as a whole integer after trimming, or the card
    // is not found. Otherwise the UID is looked up without trailing blanks, as the database
    // compares it.
    if (m_cardsById) {
        bool ok = false;
        const qint64 number = QStringView(card).trimmed().toLongLong(&ok);
        return ok && findCardNumber(number, owner);
    }
    const auto found = m_cardsByUid.constFind(withoutTrailingBlanks(card));
    if (found == m_cardsByUid.constEnd())
        return false;
    *owner = *found;
    return true;
}

bool PersonIndex::findCardNumber(qint64 number, qint64 *owner) const
{
    const qint64 *found = m_cardsByNumber.find(quint64(number));
    if (!found)
        return false;
    *owner = *found;
    return true;
}

bool PersonIndex::namesMatch(qint64 id, const QString &last, const QString &first, const QString &middle) const
{
    return namesMatch(id, nameDigest(last, first, middle));
}

bool PersonIndex::namesMatch(qint64 id, const Digest &names) const
{
    const int index = indexOf(id);
    return index >= 0 && m_people[size_t(index)].names == names;
}

void PersonIndex::addPerson(qint64 id, const QString &last, const QString &first, const QString &middle,
                            const QString &personnelNumber)
{
    addPerson(id, nameDigest(last, first, middle), personnelNumber);
}

void PersonIndex::addPerson(qint64 id, const Digest &names, const QString &personnelNumber, int sheetIndex)
{
    // The new person's index is the vector's size before the push.
    const int index = int(m_people.size());
    Person person;
    person.id = id;
    person.sheetIndex = sheetIndex;
    person.names = names;
    person.hasNumber = !personnelNumber.isEmpty();
    if (person.hasNumber)
        person.number = numberDigest(personnelNumber);
    m_people.push_back(person);
    // Names enter their chain lazily through fillNames. Numbers are appended here only once
    // makeNumbers has run, since it will not run again.
    if (person.hasNumber && m_numbersMade)
        m_numbers.append(person.number.chain, index);
    // The entry only records that a person was added; undoTo removes the last person for it.
    if (!m_loading)
        m_undo.push_back({false, QString(), 0});
}
void PersonIndex::addCardNumber(qint64 number, qint64 owner)
{
    // The first owner of a card stays. A repeat adds no undo entry, so undoing never removes a
    // card it did not add.
    if (m_cardsByNumber.contains(quint64(number)))
        return;
    m_cardsByNumber[quint64(number)] = owner;
    if (!m_loading)
        m_undo.push_back({true, QString(), number});
}

void PersonIndex::addCard(const QString &card, qint64 owner)
{
    if (m_cardsById) {
        bool ok = false;
        const qint64 number = QStringView(card).trimmed().toLongLong(&ok);
        if (ok)
            addCardNumber(number, owner);
        return;
    }
    const QString uid = withoutTrailingBlanks(card);
    if (m_cardsByUid.contains(uid))
        return;
    m_cardsByUid.insert(uid, owner);
    if (!m_loading)
        m_undo.push_back({true, uid, 0});
}

void PersonIndex::forgetUndoBefore(int mark)
{
    // Example: m_undoBase 10 with five entries (marks 10 to 15) and mark 13 removes the first
    // three entries and sets m_undoBase to 13, so mark() is still 15 and later marks keep their
    // values. A mark at or below the base removes nothing.
    const int kept = qBound(0, mark - m_undoBase, int(m_undo.size()));
    m_undo.erase(m_undo.begin(), m_undo.begin() + kept);
    m_undoBase += kept;
}

void PersonIndex::undoTo(int mark)
{
    // Never goes below m_undoBase, so additions already kept for good stay. Entries come off
    // newest first.
    while (this->mark() > qMax(mark, m_undoBase)) {
        const Undo undo = m_undo.back();
        m_undo.pop_back();
        if (undo.isCard) {
            if (m_cardsById)
                m_cardsByNumber.remove(quint64(undo.number));
            else
                m_cardsByUid.remove(undo.uid);
            continue;
        }
        // People are only ever appended: the last one goes.
        const int index = int(m_people.size()) - 1;
        const Person &person = m_people.back();
        // The person leaves the id map only if the map points at this index; an earlier person
        // with the same id keeps their entry. The fill count drops to this index, so the next
        // lookup refills from there.
        if (index < m_byIdFilled) {
            if (const int *found = m_byId.find(quint64(person.id)); found && *found == index)
                m_byId.remove(quint64(person.id));
            m_byIdFilled = index;
        }
        // A person already in the name chains is last in their chain, because chains are in index
        // order and this is the highest index.
        if (index < m_namesFilled) {
            m_names.removeLast(person.names.chain, index);
            m_namesFilled = index;
        }
        // Once numbers are made, every person with a number is in a chain, so this one is removed
        // too.
        if (person.hasNumber && m_numbersMade)
            m_numbers.removeLast(person.number.chain, index);
        m_people.pop_back();
    }
}
