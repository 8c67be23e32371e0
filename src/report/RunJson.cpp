/*
 * Builds the JSON report of an import run from an ImportResult and its RunSettings. runJson
 * assembles four blocks (settings, totals, database counts and one object per sheet row) plus a
 * list of stored people no row matched, then serialises the root object as indented UTF-8. Each
 * per-row object comes from rowObject and each missing person from missingObject. The run's dryRun
 * flag is passed down so rowObject can decide, through hasPersonId, whether a row's person id is
 * reported.
 */
#include "report/RunJson.h"

#include "report/OutcomeText.h"
#include "report/RunSummary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Wraps a 64-bit count from the database as a JSON value for the "database" block.
QJsonValue count(qint64 number)
{
    return QJsonValue(number);
}

// The keys from "row" to "notes" are always present. "matchedBy" and "personId" are added only
// under the conditions below, and "changes" is always present, as an empty array when the row
// changed nothing.
QJsonObject rowObject(const RowOutcome &row, bool dryRun)
{
    // texts() is called once, so all five name and key fields come from the same StagedTexts
    // value.
    const StagedTexts texts = row.texts();
    QJsonObject object{
        {QStringLiteral("row"), row.row},
        {QStringLiteral("lastName"), texts.lastName},
        {QStringLiteral("firstName"), texts.firstName},
        {QStringLiteral("patronymic"), texts.patronymic},
        {QStringLiteral("personnelNumber"), texts.personnelNumber},
        {QStringLiteral("key"), texts.key},
        {QStringLiteral("person"), personCode(row)},
        {QStringLiteral("card"), cardCode(row.card)},
        {QStringLiteral("schemesAssigned"), QJsonArray::fromStringList(row.schemesAssigned)},
        {QStringLiteral("schemesNotFound"), QJsonArray::fromStringList(row.schemesNotFound)},
        {QStringLiteral("reasons"), QJsonArray::fromStringList(row.reasons)},
        {QStringLiteral("notes"), QJsonArray::fromStringList(row.notes)},
    };
    // Only a found person has a match method; for every other person outcome the key is left out
    // rather than written as null.
    if (row.person == RowOutcome::Person::Found)
        object.insert(QStringLiteral("matchedBy"), matchCode(row.matchedBy));
    QJsonArray changes;
    for (const AttributeChange &change : row.changes) {
        QJsonObject item{{QStringLiteral("attribute"), attributeName(change.attribute)},
                         {QStringLiteral("old"), change.oldValue},
                         {QStringLiteral("new"), change.newValue}};
        // "ofCard" is written only when true, so a reader must treat its absence as false.
        if (change.ofCard)
            item.insert(QStringLiteral("ofCard"), true);
        changes.append(item);
    }
    object.insert(QStringLiteral("changes"), changes);
    // The key is omitted, not set to null, whenever hasPersonId rejects the row for this run's
    // dry-run state.
    if (hasPersonId(row, dryRun))
        object.insert(QStringLiteral("personId"), row.personId);
    return object;
}

// One stored person no sheet row matched; "cards" and "closed" are string arrays that may be
// empty.
QJsonObject missingObject(const MissingPerson &person)
{
    return {{QStringLiteral("personId"), person.personId},
            {QStringLiteral("lastName"), person.lastName},
            {QStringLiteral("firstName"), person.firstName},
            {QStringLiteral("patronymic"), person.patronymic},
            {QStringLiteral("department"), person.department},
            {QStringLiteral("personnelNumber"), person.personnelNumber},
            {QStringLiteral("cards"), QJsonArray::fromStringList(person.cards)},
            {QStringLiteral("closed"), QJsonArray::fromStringList(person.closed)}};
}

} // namespace

QByteArray runJson(const ImportResult &result, const RunSettings &settings)
{
    const QDateTime when = runTime(result, settings);
    // "when" becomes JSON null when runTime gives an invalid date. "missingScope" turns the
    // missingEverywhere flag into "all" or "departments".
    const QJsonObject settingsObject{
        {QStringLiteral("file"), settings.file},
        {QStringLiteral("sheet"), settings.sheet},
        {QStringLiteral("mapping"), settings.mapping},
        {QStringLiteral("startRow"), settings.startRow},
        {QStringLiteral("keySeparator"), settings.keySeparator},
        {QStringLiteral("match"), QJsonObject{{QStringLiteral("firstName"), settings.matchFirstName},
                                              {QStringLiteral("patronymic"), settings.matchPatronymic},
                                              {QStringLiteral("personnelNumber"), settings.matchPersonnelNumber}}},
        {QStringLiteral("purge"), settings.purge},
        {QStringLiteral("update"), settings.update},
        {QStringLiteral("expireMissing"), settings.expireMissing},
        {QStringLiteral("missingScope"), settings.missingEverywhere ? QStringLiteral("all") : QStringLiteral("departments")},
        {QStringLiteral("when"), when.isValid() ? QJsonValue(when.toString(Qt::ISODate)) : QJsonValue()},
        {QStringLiteral("database"), settings.database},
    };
    const ImportTotals &t = result.totals;
    const FoundBy found = countFoundBy(result);
    const ReportedRows reported = countReportedRows(result);
    // "rows" counts every outcome, blank rows included. "peopleMissing" is the length of
    // result.missing. The found-by and reported splits come from countFoundBy and
    // countReportedRows, not from the stored totals.
    const QJsonObject totals{
        {QStringLiteral("rows"), int(result.rows.size())},
        {QStringLiteral("blankRows"), t.blankRows},
        {QStringLiteral("peopleNew"), t.peopleNew},
        {QStringLiteral("peopleFound"), t.peopleFound},
        {QStringLiteral("peopleFoundByNames"), found.names},
        {QStringLiteral("peopleFoundByCard"), found.card},
        {QStringLiteral("peopleFoundByPersonnelNumber"), found.personnelNumber},
        {QStringLiteral("peopleNotWritten"), t.peopleNotWritten},
        {QStringLiteral("cardsNew"), t.cardsNew},
        {QStringLiteral("cardsAlreadyStored"), t.cardsStored},
        {QStringLiteral("cardsNotWritten"), t.cardsNotWritten},
        {QStringLiteral("rowsWithSchemeErrors"), t.rowsWithSchemeErrors},
        {QStringLiteral("rowsReported"), t.rowsReported},
        {QStringLiteral("rowsPersonNotWritten"), reported.personNotWritten},
        {QStringLiteral("rowsCardNotWritten"), reported.cardNotWritten},
        {QStringLiteral("rowsValuesNotWritten"), reported.valuesNotWritten},
        {QStringLiteral("positionsCreated"), result.positionsCreated},
        {QStringLiteral("departmentsCreated"), result.departmentsCreated},
        {QStringLiteral("peopleUpdated"), t.peopleUpdated},
        {QStringLiteral("peopleUnchanged"), t.peopleUnchanged},
        {QStringLiteral("peopleMissing"), int(result.missing.size())},
        {QStringLiteral("peopleInScope"), result.peopleInScope},
        {QStringLiteral("cardsClosed"), result.cardsClosed},
    };
    const QJsonObject database{
        {QStringLiteral("departments"), count(result.dbDepartments)},
        {QStringLiteral("positions"), count(result.dbPositions)},
        {QStringLiteral("people"), count(result.dbPeople)},
        {QStringLiteral("cards"), count(result.dbCards)},
    };
    // Row objects keep the order of result.rows, so they follow the sheet order.
    QJsonArray rows;
    for (const RowOutcome &row : result.rows)
        rows.append(rowObject(row, result.dryRun));
    QJsonArray missing;
    for (const MissingPerson &person : result.missing)
        missing.append(missingObject(person));
    // The top-level "dryRun" comes from isDryRun over both result and settings, while the per-row
    // person-id test above receives result.dryRun alone.
    const QJsonObject root{
        {QStringLiteral("dryRun"), isDryRun(result, settings)},
        {QStringLiteral("settings"), settingsObject},
        {QStringLiteral("totals"), totals},
        {QStringLiteral("database"), database},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("missing"), missing},
    };
    // QJsonDocument::toJson always produces UTF-8; Indented lays out one key per line.
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
