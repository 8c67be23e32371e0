#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class WorkTable;

// One staged sheet row as the import consumes it. Names and the key are trimmed of blanks and
// control characters; position, department, properties, personnel number and balance are kept
// as staged (the dictionaries compare names exactly as staged); guest, expiry and start date
// carry their defaults when empty.
struct StagedPerson
{
    int row = 0; // the sheet's row number
    QString lastName, firstName, patronymic;
    QString stagedLastName, stagedFirstName, stagedPatronymic; // as staged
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
    // False for a row that names nobody (no last and no first name).
    bool namesPerson = false;
    // Every mapped cell of the row is empty: the import skips it without a word.
    bool blank = true;
};

// The staged rows with what the import needs to know about the mapping. The texts are kept
// once per mapped attribute (a sheet of 100 000 rows is held without a copy per row of the
// attributes it does not have); each row's StagedPerson is assembled from them on request.
class StagedSheet
{
public:
    int size() const { return int(m_rows.size()); }
    StagedPerson person(int index) const;
    bool isBlank(int index) const { return m_flags[size_t(index)] & kBlank; }

    // Sheet column (1 = A) of each mapped attribute, by attribute name.
    QHash<QString, int> columns;
    bool isMapped(const QString &attribute) const { return columns.contains(attribute); }
    // The surname comes from a column of its own or from a full-name column.
    bool mapsSurname() const;
    // "C (ДОЛЖНОСТЬ)": where a value came from, for messages; the attribute alone when unmapped.
    QString columnLabel(const QString &attribute) const;
    // Rows that name somebody.
    int nonBlankRows() const;
    // One attribute's texts down the sheet, as staged; empty when it is not mapped.
    QStringList values(const QString &attribute) const;

private:
    friend StagedSheet stageSheet(const WorkTable &staging, const WorkTable &columnMap);
    enum : std::uint8_t { kBlank = 1, kNamesPerson = 2 };
    std::vector<int> m_rows;
    std::vector<std::uint8_t> m_flags;
    // By attribute id - 1; empty for an attribute the sheet does not map.
    std::vector<std::vector<QString>> m_values;
    QString m_today;
};

// Builds the rows from a staging table and the column map it was built with, without moving
// either table's cursor. Values repeated down a column (positions, departments, dates, scheme
// lists) share one text.
StagedSheet stageSheet(const WorkTable &staging, const WorkTable &columnMap);

// "A", "B", ... "AA" for a 1-based column number.
QString columnLetters(int column);
