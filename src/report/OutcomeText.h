#pragma once

#include "import/ImportResult.h"

#include <QString>

// What became of a row, as the operator reads it (the run log) and as the run's JSON codes it.
// Every outcome's words stand in one table, in OutcomeText.cpp.

// The person's outcome, without the id so that the log's filter groups the rows: "новый",
// "найден по карте", "пустая строка", ...
QString personLogText(const RowOutcome &row);
// The card's outcome: "новая", "уже есть у сотрудника", "не записана"; empty without a card.
QString cardOutcomeText(const RowOutcome &row);

// Codes of the JSON: "blank", "new", "found", "notWritten".
QString personCode(RowOutcome::Person person);
// The row's code: a found person whom the run updated is "updated", else as above.
QString personCode(const RowOutcome &row);
// What an update did with a found person: "обновлён", "без изменений"; empty when not asked.
QString updateText(RowOutcome::Update update);
// The attribute of a change as the log names it: "ГОСТЬ", or "ГОСТЬ (карта)" for the card's.
QString changeAttributeText(const AttributeChange &change);
// "names", "card", "personnelNumber"; a found person with no match recorded counts as found
// by names.
QString matchCode(RowOutcome::MatchedBy matchedBy);
// "none", "new", "alreadyStored", "notWritten".
QString cardCode(RowOutcome::Card card);

// What of a row with a reason of its own did not get into the database, the most first: the
// person (and with it everything of the row), the card of a person written, or only some other
// value (a position, a property, a scheme's assignment) of a person written.
enum class RowShortfall { None, Person, Card, Values };
RowShortfall rowShortfall(const RowOutcome &row);
// "сотрудник не записан", "карта не записана", "не записаны отдельные значения"; empty for none.
QString shortfallText(RowShortfall shortfall);

// What matched a found person, read as the breakdown of found people counts it: a match not
// recorded is a match by names.
RowOutcome::MatchedBy foundBy(RowOutcome::MatchedBy matchedBy);

// A found person has an id in the database, and a new one once the run is committed.
bool hasPersonId(const RowOutcome &row, bool dryRun);

// The row's ФИО as the log shows it: the name parts that are there, one space between them.
QString personLogName(const RowOutcome &row);
