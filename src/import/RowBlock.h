#pragma once

#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

class Database;
class TargetColumns;

// What one staged row writes, decided before it is sent.
struct RowPlan
{
    int row = 0;       // index of the row in the staged sheet
    int indexMark = 0; // the person index before the row was planned
    bool insertPerson = false;
    qint64 personId = 0;
    // FB_USR columns after ID, in statement order, with their values (a null QVariant: NULL).
    std::vector<std::pair<QString, QVariant>> person;
    std::vector<qint64> schemes; // FB_ODO ids to assign for this year and the next
    bool insertCard = false;
    bool notice = false; // a change notice for the card (key table with ID)
    struct Card
    {
        QString uid, hex, dec, expiry, start, guest;
    } card;
};

// Sends several rows in one round trip: an executable block holding, for each row, the
// person's insert, the scheme assignments not made yet and the card unless stored, with its
// change notice. Every row of a block has the same shape (flags switch its parts on), so a
// few statement texts serve a whole run.
class RowBlockWriter
{
public:
    static constexpr int kMaxRows = 8;

    RowBlockWriter(Database &db, const TargetColumns &columns, bool keyTableHasId);

    // Whether the row can join the block without passing the statement's limits.
    bool fits(const std::vector<RowPlan> &block, const RowPlan &next) const;
    // One statement for the block; the database undoes it whole when it refuses it.
    void write(const std::vector<RowPlan> &block);

private:
    QStringList personColumns(const RowPlan &plan) const;
    static bool sameColumns(const RowPlan &a, const RowPlan &b);
    void writeChunk(const std::vector<RowPlan> &block, size_t schemeOffset, bool firstChunk);

    Database &m_db;
    const TargetColumns &m_columns;
    bool m_keyTableHasId;
};
