#pragma once

#include "db/SqlValue.h"

#include <QHash>
#include <QString>
#include <array>
#include <optional>

class Database;

// The columns the import writes, as this database defines them (lengths, types, defaults and
// collations are the installation's, not ours), and the checks a value must pass before it is
// sent: a value that fails is left out and reported instead of failing a statement.
class TargetColumns
{
public:
    enum class Kind { Missing, Text, Integer, Date, Other };
    struct Column
    {
        Kind kind = Kind::Missing;
        int length = 0;              // characters, for text
        bool caseInsensitive = false; // its collation ignores letter case
        bool hasDefault = false;      // a default or an identity: leaving it out is not writing NULL
    };

    // The columns the checks and the plans of every row use, resolved once by load().
    enum class Field {
        LastName, FirstName, Patronymic, Guest, PersonnelNumber, Property1, Property2, Property3, Property4,
        Balance, CardUid, CardExpiry, CardStart, CardGuest, SchemeName, Count
    };

    // Reads the definitions of FB_USR, FB_DOL, FB_POD, FB_ODO, FB_KEY, FB_KEY_H, FB_TDG, fb_upd.
    void load(Database &db);
    Column column(const QString &table, const QString &name) const;
    const Column &column(Field field) const { return m_fields[size_t(field)]; }

    // Why the value cannot be stored in the column, in the operator's words; empty when it can.
    // Texts are checked for length and for Windows-1251; numbers and dates are converted as
    // the database converts them (asked of the server for forms not recognised here).
    QString problem(Database &db, const QString &table, const QString &name, const QString &value);
    // The value as the column holds it: a whole number for an integer column, a date for a date
    // column, the text for the rest. For a value that problem() accepts.
    SqlValue typedValue(Database &db, const QString &table, const QString &name, const QString &value);
    QString problem(Database &db, Field field, const QString &value);
    // True when the value goes into a text column as it stands: within its length, every
    // character one it can hold. Settled at a glance for most texts, and problem()'s first look;
    // false says nothing more (problem() tells why, or that it fits after all).
    bool fitsAsText(Field field, const QString &value) const;
    SqlValue typedValue(Database &db, Field field, const QString &value);
    // Both at once: the problem, and the value as the column holds it when there is none.
    struct Verdict
    {
        QString problem;
        SqlValue value;
    };
    Verdict check(Database &db, Field field, const QString &value);

private:
    Verdict check(Database &db, const Column &c, const QString &table, const QString &name, const QString &value);
    // The verdict reached without the server and without the column's name; none when it takes either.
    static std::optional<Verdict> checkHere(const Column &c, const QString &value);
    // The verdict checkHere leaves: a column the database lacks, or the server's.
    Verdict checkElsewhere(Database &db, const Column &c, const QString &table, const QString &name,
                           const QString &value);
    Verdict askServer(Database &db, const QString &table, const QString &name, const QString &value, Kind kind);

    QHash<QString, Column> m_columns; // "TABLE.COLUMN", upper case
    std::array<Column, size_t(Field::Count)> m_fields;
    QHash<QString, Verdict> m_verdicts; // "TABLE.COLUMN\nvalue" -> verdict, for server checks
};

// A control character the database must not hold: below U+0020 but tab, line feed and carriage
// return, and U+007F.
bool isControlCharacter(char16_t code);
// The character at `index` (a surrogate pair whole) and its code, "U+1F600".
QString characterAt(const QString &text, int index);
QString characterCode(const QString &text, int index);

// "«value»", cut to about 60 characters, as messages quote a value; control characters shown as
// their pictures.
QString quotedValue(const QString &value);
