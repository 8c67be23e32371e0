/*
 * Writes the people of a staged sheet into FB_USR and assigns their schemes in FB_TDG.
 * importPeople walks every staged row, builds a PersonValues from it and calls findOrInsertPerson,
 * which finds a matching person or inserts a new one in a single database block. The resulting id
 * is recorded in rowUserIDs and handed to assignSchemes, which resolves scheme names through the
 * per-run SchemeIds cache. Person write failures and unknown schemes are collected into rowErrors
 * and schemeErrors without stopping the loop; a refused scheme assignment propagates out of
 * importPeople.
 */
#include "Personnel.h"

#include "Blocks.h"
#include "Identifiers.h"
#include "ImportRun.h"
#include "Keys.h"
#include "RunTables.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "base/RegionalSettings.h"
#include "db/Database.h"
#include "staging/StagingQueries.h"
#include "staging/WorkTable.h"

#include <QDate>
#include <QHash>
#include <QVariantList>

bool balanceWritten(const QString &balance, const RegionalSettings &settings)
{
    if (!isNumeric(balance, settings))
        return false;
    // The text has the shape isNumeric accepts; rebuild it in the C form to read its value.
    // Fractions, exponents and numbers beyond 32 bits count by their value like whole ones.
    const QString text = balance.trimmed();
    QString normal;
    int i = 0;
    const int n = int(text.size());
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        normal += text[i++];
    QString whole, fraction, exponent;
    while (i < n && text[i].isDigit())
        whole += text[i++];
    if (i < n && text[i] == settings.decimalSeparator) {
        ++i;
        while (i < n && text[i].isDigit())
            fraction += text[i++];
    }
    // A missing whole or fraction part becomes 0, so with a comma separator ",5" gives "0.5",
    // "12," gives "12.0" and "-12,5e3" gives "-12.5e3".
    normal += (whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.')
        + (fraction.isEmpty() ? QStringLiteral("0") : fraction);
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            exponent += text[i++];
        while (i < n && text[i].isDigit())
            exponent += text[i++];
        if (exponent.isEmpty() || exponent == QLatin1String("+") || exponent == QLatin1String("-"))
            exponent += QLatin1Char('0');
        normal += QLatin1Char('e') + exponent;
    }
    bool ok = false;
    const double value = normal.toDouble(&ok);
    return ok && value >= 0;
}

// Returns written with existingId set when a matching person was found, written alone when the
// person was inserted under p.id, or, on a database error, a default result carrying the message.
PersonWriteResult findOrInsertPerson(const PersonValues &p, bool matchFirstName, bool matchPatronymic, Database &db)
{
    PersonWriteResult result;
    try {
        // The match select and the insert run in one block: the person is looked up first
        // and inserted only when the select returned no row.
        QStringList names{QStringLiteral("P_ID"), QStringLiteral("P_FNAME"), QStringLiteral("P_LNAME"),
                          QStringLiteral("P_SNAME")};
        QVariantList values{p.id, p.firstName, p.lastName, p.patronymic};
        QString columns = QStringLiteral("INSERT INTO FB_USR(ID,FNAME,LNAME,SNAME");
        QString marks = QStringLiteral(":P_ID,:P_FNAME,:P_LNAME,:P_SNAME");
        // Adds one optional column: its name to the insert, its :P_ parameter to the marks, and
        // its name and value to the block inputs, keeping names and values in the same order.
        const auto optional = [&](const QString &value, const char *column) {
            columns += QLatin1Char(',') + QLatin1String(column);
            marks += QStringLiteral(",:P_") + QLatin1String(column);
            names << QStringLiteral("P_") + QLatin1String(column);
            values << value;
        };
        // Empty sheet values are left out, so the insert names no value for those columns.
        if (!p.guest.isEmpty())
            optional(p.guest, "GUEST");
        if (!p.positionId.isEmpty())
            optional(p.positionId, "DOLZ");
        if (!p.departmentId.isEmpty())
            optional(p.departmentId, "PODR");
        if (!p.personnelNumber.isEmpty())
            optional(p.personnelNumber, "TABNUM");
        if (!p.property1.isEmpty())
            optional(p.property1, "DOP1");
        if (!p.property2.isEmpty())
            optional(p.property2, "DOP2");
        if (!p.property3.isEmpty())
            optional(p.property3, "DOP3");
        if (!p.property4.isEmpty())
            optional(p.property4, "DOP4");
        if (balanceWritten(p.balance, RegionalSettings::current()))
            optional(p.balance, "BALANCE");
        const QString insert = columns + QStringLiteral(") VALUES (") + marks + QLatin1Char(')');

        QString select = QStringLiteral("select u.id from FB_USR u ");
        // Without a key the join is left, so people with no card can match; with a key it is inner
        // and the card's UID must equal the key.
        select += p.key.isEmpty() ? QStringLiteral(" left ") : QStringLiteral(" inner ");
        select += QStringLiteral("join FB_KEY k on k.GUID = u.id where ");
        if (!p.key.isEmpty()) {
            select += QStringLiteral("k.UID = :P_KEY and ");
            names << QStringLiteral("P_KEY");
            values << p.key;
        }
        // The last name is always matched; first name and patronymic only when the run asks for
        // them.
        select += QStringLiteral("u.LNAME = :P_LNAME");
        if (matchFirstName)
            select += QStringLiteral(" and u.FNAME = :P_FNAME");
        if (matchPatronymic)
            select += QStringLiteral(" and u.SNAME = :P_SNAME");

        // The suspend stands outside the if, so the block always returns one row, and after an
        // insert FOUND_ID is still null.
        const QString block = Blocks::Inputs(names)
            + QStringLiteral(" returns (FOUND_ID varchar(1000) character set WIN1251) as begin ")
            // The first row the database returns, as a plain select would give it.
            + QStringLiteral("for ") + select + QStringLiteral(" into :FOUND_ID do leave; ")
            + QStringLiteral("if (FOUND_ID is null) then ") + insert + QStringLiteral("; suspend; end");

        const QString found = db.selectValue(block, values, QStringLiteral("FOUND_ID"));
        result.written = true;
        if (!found.isEmpty())
            result.existingId = found;
    } catch (const AppError &e) {
        // Resetting drops anything set before the error, so the caller sees only the message.
        result = PersonWriteResult();
        result.error = e.message();
    }
    return result;
}

namespace {

// FB_ODO is never written by the import, so a scheme's id is looked up once per run.
class SchemeIds
{
public:
    explicit SchemeIds(Database &db) : m_db(db) {}
    // Queries FB_ODO only on the first request for a name; the result is cached whether or not a
    // scheme was found, so a missing name is also queried once.
    QString find(const QString &name)
    {
        auto it = m_ids.constFind(name);
        if (it != m_ids.constEnd())
            return *it;
        const QString id =
            m_db.selectValue(QStringLiteral("select id from FB_ODO where name = ?"), {name}, QStringLiteral("id"));
        m_ids.insert(name, id);
        return id;
    }

private:
    Database &m_db;
    QHash<QString, QString> m_ids;
};

// The existing-assignment test and the insert of one scheme, as one executable block.
QString assignmentBlock(int schemes)
{
    // The text inputs are the person id and one scheme id per slot, P_TD1 to P_TDn, with the two
    // years declared after them; callers must pass values in exactly this order.
    QStringList texts{QStringLiteral("P_USERID")};
    for (int i = 1; i <= schemes; ++i)
        texts << QStringLiteral("P_TD%1").arg(i);
    QString block = Blocks::Inputs(texts, {QStringLiteral("P_Y"), QStringLiteral("P_Y1")}) + QStringLiteral(" as begin ");
    // Each scheme is inserted only when the person has no FB_TDG row for it with the same pair of
    // years, so running the block again adds nothing twice.
    for (int i = 1; i <= schemes; ++i)
        block += QStringLiteral("if (not exists (select USERID from FB_TDG where USERID = :P_USERID and TD = :P_TD%1 "
                                "and GYEAR1 = :P_Y and GYEAR2 = :P_Y1)) then insert into FB_TDG "
                                "(USERID,TD,GYEAR1,GRAPH1,GYEAR2) values (:P_USERID,:P_TD%1,:P_Y,8888,:P_Y1); ")
                     .arg(i);
    return block + QStringLiteral("end");
}

void assignSchemes(const QString &list, const QString &personId, SchemeIds &schemes, Database &db,
                   QString &failedNames, QString &failedStates)
{
    if (list.isEmpty())
        return;
    const QString separator = QStringLiteral(",");
    // Items are numbered from 1 for listItem. A name that finds no scheme is reported as listed,
    // with a fixed state text, each entry ending in a carriage return.
    const int n = listCount(list, QLatin1Char(','));
    QStringList found;
    for (int k = 1; k <= n; ++k) {
        const QString item = listItem(separator, list, k);
        const QString schemeId = schemes.find(trimControl(item));
        if (schemeId.isEmpty()) {
            failedNames += item + QLatin1Char('\r');
            failedStates += QStringLiteral("Схема не добавлена\r");
            continue;
        }
        found << schemeId;
    }
    if (found.isEmpty())
        return;
    // Assignments cover the current calendar year and the next one.
    const int year = QDate::currentDate().year();
    // All of the person's assignments travel in one round trip, in list order.
    QVariantList values{personId};
    for (const QString &schemeId : found)
        values << schemeId;
    values << year << year + 1;
    try {
        // With three found schemes, assignmentBlock(3) takes the person id, the three scheme ids,
        // year and year + 1.
        db.execute(assignmentBlock(int(found.size())), values);
    } catch (const AppError &) {
        // The block was undone as a whole; one scheme at a time keeps the assignments made
        // before the one the database refuses and ends the run on that one's error.
        for (const QString &schemeId : found)
            db.execute(assignmentBlock(1), {personId, schemeId, year, year + 1});
        // Reached only when every single-scheme block succeeded; the batch's error is then passed
        // on.
        throw;
    }
}

} // namespace

void importPeople(WorkTable &excelData, WorkTable &rowUserIDs, WorkTable &schemeErrors, WorkTable &rowErrors,
                   WorkTable &positionIDs, WorkTable &departmentIDs, Database &db, ImportHooks &hooks)
{
    hooks.setPercent(0);
    excelData.disableControls();
    // Resume re-enables the work table's controls on every exit, including a thrown Cancelled or
    // database error.
    struct Resume
    {
        WorkTable &t;
        ~Resume() { t.enableControls(); }
    } resume{excelData};

    SchemeIds schemes(db);
    const int rows = excelData.recordCount();
    const int rowField = excelData.fieldIndex(QStringLiteral("id"));
    excelData.first();
    for (int r = 0; r < rows; ++r) {
        excelData.setCursor(r);
        // A new id is drawn for every row, and is kept only when the person is inserted.
        const QString id = QString::number(newId());
        const QString lastName = stagedValue(Attr::LastName, excelData);
        const QString firstName = stagedValue(Attr::FirstName, excelData);
        // Rows where firstNotEmpty gives nothing for the two names are skipped but still advance
        // the progress.
        if (!firstNotEmpty(lastName, firstName).isEmpty()) {
            const QString stagedKey = stagedValue(Attr::Key, excelData);
            PersonValues person;
            person.id = id;
            person.lastName = trimControl(lastName);
            person.firstName = trimControl(firstName);
            person.patronymic = trimControl(stagedValue(Attr::Patronymic, excelData));
            person.positionId = idByName(stagedValue(Attr::Position, excelData), positionIDs);
            person.departmentId = idByName(stagedValue(Attr::Department, excelData), departmentIDs);
            person.guest = stagedValue(Attr::Guest, excelData);
            person.personnelNumber = stagedValue(Attr::PersonnelNumber, excelData);
            person.property1 = stagedValue(Attr::Property1, excelData);
            person.property2 = stagedValue(Attr::Property2, excelData);
            person.property3 = stagedValue(Attr::Property3, excelData);
            person.property4 = stagedValue(Attr::Property4, excelData);
            person.balance = stagedValue(Attr::Balance, excelData);
            // The person holds the card in the dashed form the card phase stores, whatever
            // form the sheet gives it in; a key that does not convert is compared as staged.
            if (!stagedKey.isEmpty()) {
                const KeyForms forms = deriveKeyForms(stagedKey);
                person.key = forms.ok ? forms.uid : stagedKey;
            }

            const PersonWriteResult written =
                findOrInsertPerson(person, hooks.matchFirstName(), hooks.matchPatronymic(), db);
            if (!written.written) {
                appendRowError(rowErrors, excelData.integer(rowField), stagedPersonName(excelData), stagedKey,
                               written.error);
            } else {
                // A found match keeps its own id, otherwise the inserted id is used; rowUserIDs
                // pairs it with the sheet row's id.
                const QString personId = written.existingId.value_or(id);
                rowUserIDs.append();
                rowUserIDs.setText(0, personId);
                rowUserIDs.setText(1, excelData.text(rowField));
                rowUserIDs.post();

                // Scheme failures are gathered per person: one schemeErrors row lists every name
                // of that person that found no scheme.
                QString failedNames, failedStates;
                assignSchemes(stagedValue(Attr::Schemes, excelData), personId, schemes, db, failedNames,
                              failedStates);
                if (!failedNames.isEmpty()) {
                    schemeErrors.append();
                    schemeErrors.setText(0, stagedPersonName(excelData));
                    schemeErrors.setText(1, stagedKey);
                    schemeErrors.setText(2, failedNames);
                    schemeErrors.setText(3, failedStates);
                    schemeErrors.post();
                }
            }
        }
        // Progress runs one row ahead and is capped at rows: with 4 rows, r = 0 reports 50 %, r =
        // 1 reports 75 % and r = 2 already 100 %.
        hooks.setPercent(double(qMin(r + 2, rows)) * 100.0 / double(rows));
        if (hooks.isCancelled()) {
            // Cancelling commits first, so the people and schemes written so far stay.
            db.commit();
            throw Cancelled();
        }
    }
    db.commit();
}
