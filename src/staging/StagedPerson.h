#pragma once

#include <QHash>
#include <QString>
#include <vector>

class WorkTable;

// One staged sheet row as the import consumes it, built once from the staging table.
// Names and the key are trimmed of blanks and control characters; position, department,
// properties, personnel number and balance are kept as staged (the dictionaries compare names
// exactly as staged); guest, expiry and start date carry their defaults when empty.
struct StagedPerson
{
    int row = 0; // the sheet's row number
    QString lastName, firstName, patronymic;
    QString personnelNumber;
    QString position, department;
    QString properties[4];
    QString guest;      // "0" when empty
    QString key;        // trimmed; empty: no card
    QString stagedKey;  // as staged, as the reports show it
    QString expiry;     // "01.01.1900" when empty
    QString startDate;  // today when empty
    QString schemes;    // the comma-separated list as staged
    QString balance;
    // "Last First Patronymic" as staged, as reports name the row.
    QString displayName;
    // False for a row that names nobody (no last and no first name).
    bool namesPerson = false;
    // Every mapped cell of the row is empty: the import skips it without a word.
    bool blank = true;
};

// The staged rows with what the import needs to know about the mapping.
struct StagedSheet
{
    std::vector<StagedPerson> people;
    // Sheet column (1 = A) of each mapped attribute, by attribute name.
    QHash<QString, int> columns;
    bool isMapped(const QString &attribute) const { return columns.contains(attribute); }
    // "C (ДОЛЖНОСТЬ)": where a value came from, for messages; the attribute alone when unmapped.
    QString columnLabel(const QString &attribute) const;
    // Rows that name somebody.
    int nonBlankRows() const;
};

// Builds the rows from a staging table and the column map it was built with, without moving
// either table's cursor.
StagedSheet stageSheet(const WorkTable &staging, const WorkTable &columnMap);

// "A", "B", ... "AA" for a 1-based column number.
QString columnLetters(int column);
