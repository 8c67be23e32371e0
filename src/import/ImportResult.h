#pragma once

#include "staging/Attribute.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// One stored value a run changes (or a dry run would change), as the operator reads it: names,
// not ids; dates dd.mm.yyyy.
struct AttributeChange
{
    Attribute attribute = Attribute::LastName;
    bool ofCard = false; // the row's card, not the person (the guest flag is both)
    QString oldValue, newValue;
};

// What a run did with one staged row. Every row of the sheet gets one, blank rows included.
struct RowOutcome
{
    enum class Person : std::uint8_t { Blank, New, Found, NotWritten };
    enum class MatchedBy : std::uint8_t { None, Names, Card, PersonnelNumber };
    enum class Card : std::uint8_t { None, New, AlreadyStored, NotWritten };

    // With updates asked for, a found person is Updated (anything stored changes) or Unchanged.
    enum class Update : std::uint8_t { NotAsked, Updated, Unchanged };

    // The small fields first, side by side: there is one outcome per sheet row.
    int row = 0;               // the sheet's row number
    Person person = Person::Blank;
    MatchedBy matchedBy = MatchedBy::None;
    Card card = Card::None;
    Update update = Update::NotAsked;
    qint64 personId = 0;       // New or Found
    QString lastName, firstName, patronymic; // as staged
    QString personnelNumber;   // as staged
    QString key;               // as staged
    QStringList schemesNotFound; // as they stood in the list
    QStringList schemesAssigned; // trimmed names
    QStringList reasons;         // why something of the row was left out, in the operator's words
    // Remarks on what the run did with the row that leave nothing out (a name an earlier version
    // stored cut, a namesake of a new person); shown with the reasons, never counted as a shortfall.
    QStringList notes;
    std::vector<AttributeChange> changes; // in attribute order

    // "Last First Patronymic" as staged, as the reports name a row.
    QString name() const { return lastName + QLatin1Char(' ') + firstName + QLatin1Char(' ') + patronymic; }
};

// What a purge deleted: the database's counts just before it.
struct PurgeCounts
{
    qint64 people = 0, cards = 0, departments = 0, positions = 0;
};

struct ImportTotals
{
    int peopleNew = 0, peopleFound = 0, peopleNotWritten = 0;
    int cardsNew = 0, cardsStored = 0, cardsNotWritten = 0;
    int blankRows = 0;
    int rowsWithSchemeErrors = 0; // people with at least one scheme not found
    int rowsReported = 0;         // rows with a reason of their own
    int peopleUpdated = 0, peopleUnchanged = 0; // found people, when updates were asked for
};

// A stored person whom no row of the sheet matched.
struct MissingPerson
{
    qint64 personId = 0;
    QString lastName, firstName, patronymic;
    QString department;      // its name; empty when none
    QString personnelNumber;
    QStringList cards;       // every card, in the dashed form
    QStringList closed;      // the cards whose validity this run ended
};

// Everything a completed run leaves behind; plain values, turned into tables only where a grid
// or the report shows them.
struct ImportResult
{
    std::vector<RowOutcome> rows;
    ImportTotals totals;
    bool dryRun = false;
    int positionsCreated = 0, departmentsCreated = 0;
    // "select count(*)" of FB_POD, FB_DOL, FB_USR, FB_KEY at the end of the run.
    qint64 dbDepartments = 0, dbPositions = 0, dbPeople = 0, dbCards = 0;
    QDateTime startedAt;
    bool updating = false;          // updates of found people were asked for
    bool missingEverywhere = false; // the missing people were looked for in every department
    std::vector<MissingPerson> missing;
    int peopleInScope = 0;          // stored people among whom the missing were looked for
    int peopleToClose = 0;          // missing people with a card still valid
    int cardsClosed = 0;
    bool purged = false;  // the old data was deleted first
    PurgeCounts deleted;  // with purged: what the purge deleted

    int schemeErrorCount() const { return totals.rowsWithSchemeErrors; }
    int rowErrorCount() const { return totals.rowsReported; }
    // Something was reported: a row left out in part or whole, or a scheme not found.
    bool anythingReported() const { return totals.rowsWithSchemeErrors > 0 || totals.rowsReported > 0; }
};

// Totals counted from the rows.
ImportTotals countOutcomes(const std::vector<RowOutcome> &rows);
