#pragma once

#include "import/ImportResult.h"
#include "report/RunSettings.h"

#include <QByteArray>

// The run as JSON for scheduled runs (UTF-8, indented):
//   { "dryRun": bool, "settings": {file, sheet, mapping, startRow, keySeparator,
//       match: {firstName, patronymic, personnelNumber}, purge, when (ISO 8601), database},
//     "totals": {rows, blankRows, peopleNew, peopleFound, peopleFoundByNames, peopleFoundByCard,
//       peopleFoundByPersonnelNumber, peopleNotWritten, cardsNew, cardsAlreadyStored,
//       cardsNotWritten, rowsWithSchemeErrors, rowsReported (split into rowsPersonNotWritten,
//       rowsCardNotWritten and rowsValuesNotWritten), positionsCreated, departmentsCreated},
//     "database": {departments, positions, people, cards},
//     "rows": [ {row, lastName, firstName, patronymic, personnelNumber, key,
//       person: "blank"|"new"|"found"|"notWritten", matchedBy: "names"|"card"|"personnelNumber"
//       (found only), personId (new and found only), card: "none"|"new"|"alreadyStored"|"notWritten",
//       schemesAssigned: [..], schemesNotFound: [..], reasons: [..]} ] }
// The database's counts are numbers where the database gave one, else its text.
QByteArray runJson(const ImportResult &result, const RunSettings &settings);
