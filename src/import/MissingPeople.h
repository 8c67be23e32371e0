#pragma once

#include "import/ImportResult.h"

#include <QDate>
#include <QSet>
#include <algorithm>
#include <vector>

class Database;
class TargetColumns;

// The stored people whom no row of the sheet matched, and the closing of their cards. Every
// person a row may mean counts as present: the person it found or wrote, and every namesake.
class MissingPeople
{
public:
    // Room for the people of this many rows, so the sets never grow on the way.
    void reserve(int rows)
    {
        m_present.reserve(rows);
        m_created.reserve(size_t(rows));
    }
    void markPresent(qint64 id) { m_present.insert(id); }
    void markPresent(const std::vector<qint64> &ids)
    {
        for (const qint64 id : ids)
            m_present.insert(id);
    }
    // A person this run writes: never one of those in scope (find() looks at them first, so
    // they need no place among the present). Ids a run makes only ever grow.
    void markCreated(qint64 id)
    {
        Q_ASSERT(m_created.empty() || m_created.back() < id);
        m_created.push_back(id);
    }

    // Fills the result's missing list, the people in scope and those with a card still valid
    // the day before `today`. Without `everywhere`, only the people of `departments` count.
    void find(Database &db, const QSet<qint64> &departments, bool everywhere, bool keyTableHasId, const QDate &today,
              ImportResult &result);
    // Ends the validity of those cards the day before `today`, with a change notice for each in
    // a key table with ID. Refused with AppError, before anything is written, when the people
    // who would lose a card are more than `limitPercent` of those in scope.
    void closeCards(Database &db, const TargetColumns &columns, int limitPercent,
                    const QDate &today, ImportResult &result);

private:
    struct Card
    {
        size_t missing = 0; // index in the result's missing list
        QString uid;
        qint64 id = 0; // 0: none (a key table without ID, or a card without one)
    };
    QSet<qint64> m_present;
    std::vector<qint64> m_created; // ascending
    bool created(qint64 id) const { return std::binary_search(m_created.cbegin(), m_created.cend(), id); }
    std::vector<Card> m_valid; // the missing people's cards still valid
};
