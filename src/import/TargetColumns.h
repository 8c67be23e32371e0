#pragma once

#include <QHash>
#include <QString>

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
    };

    // Reads the definitions of FB_USR, FB_DOL, FB_POD, FB_ODO, FB_KEY, FB_KEY_H, FB_TDG, fb_upd.
    void load(Database &db);
    Column column(const QString &table, const QString &name) const;

    // Why the value cannot be stored in the column, in the operator's words; empty when it can.
    // Texts are checked for length and for Windows-1251; numbers and dates are converted as
    // the database converts them (asked of the server for forms not recognised here).
    QString problem(Database &db, const QString &table, const QString &name, const QString &value);

private:
    QHash<QString, Column> m_columns; // "TABLE.COLUMN", upper case
    QHash<QString, QString> m_verdicts; // "TABLE.COLUMN\nvalue" -> problem, for server checks
};

// "«value»", cut to about 60 characters, as messages quote a value.
QString quotedValue(const QString &value);
