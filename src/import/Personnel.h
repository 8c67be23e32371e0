#pragma once

#include <QString>
#include <optional>

class Database;
class ImportHooks;
class RegionalSettings;
class WorkTable;

// What findOrInsertPerson did: found (existingId set), inserted (written, no existingId) or
// failed (not written, with the database's message in error).
struct PersonWriteResult
{
    bool written = false;
    std::optional<QString> existingId;
    QString error;
};

// The values of one person, prepared from a staging row.
struct PersonValues
{
    QString id;             // identifier drawn for the row
    QString lastName;       // trimmed
    QString firstName;      // trimmed
    QString patronymic;     // trimmed
    QString positionId;     // empty: DOLZ is left out
    QString departmentId;   // empty: PODR is left out
    QString guest;          // as staged ("0" when empty)
    QString personnelNumber; // as staged
    QString property1, property2, property3, property4; // as staged
    QString balance;        // as staged
    QString key;            // the card the person must already hold to match; empty: none
};

// BALANCE is written when the text reads as a number whose value is 0 or more.
bool balanceWritten(const QString &balance, const RegionalSettings &settings);

// Finds the person (last name always, first name and patronymic when asked, and the card when
// a key is given) or inserts him or her. Database failures become the failed result.
PersonWriteResult findOrInsertPerson(const PersonValues &person, bool matchFirstName, bool matchPatronymic, Database &db);

// The personnel phase: every staging row that names a person is found or written, recorded in
// rowUserIDs (person id, spreadsheet row) and given its access schemes for this year and the
// next. Schemes not found go to schemeErrors; people not written to rowErrors.
void importPeople(WorkTable &excelData, WorkTable &rowUserIDs, WorkTable &schemeErrors, WorkTable &rowErrors,
                   WorkTable &positionIDs, WorkTable &departmentIDs, Database &db, ImportHooks &hooks);
