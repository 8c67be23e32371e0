#pragma once

#include "base/Int64Map.h"

#include <QHash>
#include <QString>
#include <vector>

class Database;

// The people and cards the person match needs, read once at the start of a run and kept
// current as the run writes, so that a match costs no round trip and no scan of namesakes.
// Texts are compared as the database compares them: trailing blanks ignored, and letter case
// too where the column's collation ignores it. A person is kept as two independent 64-bit
// digests of the compared texts, not as the texts: 100 000 people fit in a few megabytes.
class PersonIndex
{
public:
    struct Options
    {
        bool firstName = true;
        bool patronymic = true;
        bool caseInsensitiveNames = false;
        bool caseInsensitiveNumber = false;
    };

    // The compared form of a person's name parts, worked out once and used for every lookup of
    // the same row.
    struct Digest
    {
        quint64 chain = 0, check = 0;
        bool operator==(const Digest &other) const { return chain == other.chain && check == other.check; }
    };

    PersonIndex() = default;
    explicit PersonIndex(const Options &options) : m_options(options) {}

    // cardsById: the card is known by its decimal number (key table with ID), else by its UID.
    void load(Database &db, bool cardsById);
    // Room for this many people in all, so that the index never holds two copies while it grows.
    void reserve(int people);

    // The id of the first person with these name parts (those the options include), in the
    // order the database returned them; 0 when none.
    qint64 findByNames(const QString &last, const QString &first, const QString &middle) const;
    qint64 findByNames(const Digest &names) const;
    // Every person with these name parts, in the order of findByNames; with storedOnly, only
    // those load() read (a run that adds namesakes by the thousand walks none of them).
    std::vector<qint64> findAllByNames(const QString &last, const QString &first, const QString &middle,
                                       bool storedOnly = false) const;
    std::vector<qint64> findAllByNames(const Digest &names, bool storedOnly = false) const;
    Digest nameDigest(const QString &last, const QString &first, const QString &middle) const;
    // Every person with this personnel number, whatever their names.
    std::vector<qint64> holdersOfNumber(const QString &number) const;
    // The first person with this personnel number and these name parts; 0 when none.
    qint64 findByPersonnelNumber(const QString &number, const QString &last, const QString &first,
                                 const QString &middle) const;
    // Whether the card is stored, and its owner's id (0 or a missing person when nobody's).
    bool findCard(const QString &card, qint64 *owner) const;
    // As findCard, by the card's number, where cards are known by number (loaded by id).
    bool findCardNumber(qint64 number, qint64 *owner) const;
    bool hasPerson(qint64 id) const { return indexOf(id) >= 0; }
    // Whether load() read anybody.
    bool hasStoredPeople() const { return m_stored > 0; }
    // Whether load() read the person: stored before the run, not added by it.
    bool isStored(qint64 id) const
    {
        const int index = indexOf(id);
        return index >= 0 && index < m_stored;
    }
    // Whether the person has these name parts.
    bool namesMatch(qint64 id, const QString &last, const QString &first, const QString &middle) const;
    bool namesMatch(qint64 id, const Digest &names) const;

    void addPerson(qint64 id, const QString &last, const QString &first, const QString &middle,
                   const QString &personnelNumber);
    // sheetIndex: the staged row a person of this run comes from; -1 for a stored person.
    void addPerson(qint64 id, const Digest &names, const QString &personnelNumber, int sheetIndex = -1);
    // The staged row a person added by this run comes from; -1 for a stored or unknown person.
    int sheetIndexOf(qint64 id) const
    {
        const int index = indexOf(id);
        return index >= 0 ? m_people[size_t(index)].sheetIndex : -1;
    }
    void addCard(const QString &card, qint64 owner);
    void addCardNumber(qint64 number, qint64 owner);

    // Additions after a mark can be taken back (a block the database refused).
    int mark() const { return m_undoBase + int(m_undo.size()); }
    void undoTo(int mark);
    void forgetUndo() { forgetUndoBefore(mark()); }
    // What was added before the mark stays for good; later marks keep their meaning.
    void forgetUndoBefore(int mark);


private:
    struct Person
    {
        qint64 id = 0;
        Digest names, number; // number.chain == 0 and check == 0: no personnel number
        bool hasNumber = false;
        int sheetIndex = -1; // fits in the padding after hasNumber
    };
    // People who share a digest's chain part, in the order they were added.
    struct Chains
    {
        struct Ends
        {
            int first = -1, last = -1;
        };
        Int64Map<Ends> ends;
        std::vector<int> next, previous; // by person index; -1: none
        void append(quint64 hash, int person);
        void removeLast(quint64 hash, int person); // the person added last
    };

    Digest numberDigest(const QString &number) const;

    Options m_options;
    bool m_cardsById = false;
    std::vector<Person> m_people;
    // The people by id and by name are filled on the first look-up that needs those added since:
    // a run that adds people by new cards never asks, and each addition costs no look-up in a
    // large table. The first of the people is in each, up to the count beside it.
    mutable Int64Map<int> m_byId;
    mutable int m_byIdFilled = 0;
    mutable Chains m_names;
    mutable int m_namesFilled = 0;
    // The index of the first person with this id; -1 when none.
    int indexOf(qint64 id) const;
    void fillNames(int upTo) const;
    // Made on the first look-up by personnel number: a run that never asks keeps none.
    mutable Chains m_numbers;
    mutable bool m_numbersMade = false;
    void makeNumbers() const;
    Int64Map<qint64> m_cardsByNumber;      // card id -> owner
    QHash<QString, qint64> m_cardsByUid;   // card UID -> owner
    struct Undo
    {
        bool isCard;
        QString uid;
        qint64 number;
    };
    std::vector<Undo> m_undo;
    int m_undoBase = 0; // additions already kept for good, counted by mark()
    bool m_loading = false; // what load() reads is never taken back
    int m_stored = 0;       // people load() read; they come first in m_people and in every chain
};
