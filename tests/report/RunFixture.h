/*
 * Hand-built report inputs: an ImportResult whose rows cover each row outcome, and the RunSettings
 * of that run. MakeOutcome fills one RowOutcome, EveryOutcome puts rows 2 to 9 together and
 * derives the totals from them, and MakeSettings gives fixed settings. Both builders take dryRun
 * so that a test can make a matching pair. All timestamps, paths and counts are fixed, so the
 * output built from them can be compared exactly.
 */
#pragma once

// A run result built by hand that holds every outcome a row can have, and the settings of the run.

#include "import/ImportResult.h"
#include "report/RunSettings.h"

#include <QDateTime>

// The trailing lists default to empty, so most rows name only their person, match and card
// outcome.
inline RowOutcome MakeOutcome(int row, const QString &name, const QString &number, const QString &key,
                              RowOutcome::Person person, RowOutcome::MatchedBy matchedBy, qint64 id,
                              RowOutcome::Card card, const QStringList &notFound = {}, const QStringList &reasons = {},
                              const QStringList &assigned = {})
{
    RowOutcome outcome;
    outcome.row = row;
    // "Last First Patronymic": the first word, the second, the rest.
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // StagedTexts takes last name, first name, patronymic, personnel number and key, in that
    // order.
    outcome.setTexts(StagedTexts{words.value(0), words.value(1), words.mid(2).join(QLatin1Char(' ')), number, key});
    outcome.person = person;
    outcome.matchedBy = matchedBy;
    outcome.personId = id;
    outcome.card = card;
    outcome.schemesNotFound = notFound;
    outcome.reasons = reasons;
    outcome.schemesAssigned = assigned;
    return outcome;
}

// Rows 2..9: new with a new card; blank; found by names, card already stored; found by card;
// found by personnel number, card not written (held by another); not written; new without a card,
// seven schemes not found; found by names, two reasons.
inline ImportResult EveryOutcome(bool dryRun)
{
    using P = RowOutcome::Person;
    using M = RowOutcome::MatchedBy;
    using C = RowOutcome::Card;
    ImportResult result;
    result.rows = {
        MakeOutcome(2, QStringLiteral("Иванов Иван Иванович"), QStringLiteral("0007"), QStringLiteral("012-34567"),
                    P::New, M::None, 1799266790742, C::New, {}, {}, {QStringLiteral("Общий")}),
        MakeOutcome(3, QString(), QString(), QString(), P::Blank, M::None, 0, C::None),
        MakeOutcome(4, QStringLiteral("Петров Петр Петрович"), QStringLiteral("0008"), QStringLiteral("012-00001"),
                    P::Found, M::Names, 55, C::AlreadyStored),
        MakeOutcome(5, QStringLiteral("Сидоров Сидор"), QString(), QStringLiteral("012-00002"), P::Found, M::Card, 56,
                    C::AlreadyStored),
        MakeOutcome(6, QStringLiteral("Кузнецова Анна"), QStringLiteral("T-15"), QStringLiteral("012-00003"), P::Found,
                    M::PersonnelNumber, 57, C::NotWritten, {},
                    {QStringLiteral("Карта 012-00003 уже выдана сотруднику Орлов Олег (код 12)")}),
        MakeOutcome(7, QStringLiteral("Смирнов"), QString(), QString(), P::NotWritten, M::None, 0, C::None, {},
                    {QStringLiteral("Должность длиннее 100 символов")}),
        MakeOutcome(8, QStringLiteral("Волков Виктор"), QString(), QString(), P::New, M::None, 102, C::None,
                    {QStringLiteral("Нет1"), QStringLiteral(" Нет2"), QStringLiteral("Нет3"), QStringLiteral("Нет4"),
                     QStringLiteral("Нет5"), QStringLiteral("Нет6"), QStringLiteral("Нет7")},
                    {}, {QStringLiteral("Общий")}),
        MakeOutcome(9, QStringLiteral("Орлова Ольга"), QStringLiteral("0010"), QStringLiteral("abc"), P::Found, M::Names,
                    58, C::NotWritten, {},
                    {QStringLiteral("Ключ «abc» не является номером карты"), QStringLiteral("Баланс «-5» отрицательный")}),
    };
    // Totals come from the rows and are set after them, so they always match the outcomes listed.
    result.totals = countOutcomes(result.rows);
    result.dryRun = dryRun;
    // These database counts are fixed figures and are not derived from the rows.
    result.positionsCreated = 3;
    result.departmentsCreated = 2;
    result.dbDepartments = 12;
    result.dbPositions = 30;
    result.dbPeople = 304;
    result.dbCards = 298;
    // startedAt is fixed in UTC, while settings.when below has no time spec, so Qt takes it as
    // local time.
    result.startedAt = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), Qt::UTC);
    return result;
}

inline RunSettings MakeSettings(bool dryRun)
{
    RunSettings settings;
    settings.file = QStringLiteral("/home/hr/Сотрудники март.xlsx");
    settings.sheet = QStringLiteral("Лист1");
    // Each pair maps a column number to the field it fills.
    settings.mapping = QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,4=КЛЮЧ");
    settings.startRow = 2;
    settings.keySeparator = QStringLiteral("/");
    settings.matchFirstName = true;
    settings.matchPatronymic = false;
    settings.matchPersonnelNumber = true;
    settings.purge = false;
    // Repeats the flag given to EveryOutcome so that the settings and the result describe the same
    // kind of run.
    settings.dryRun = dryRun;
    settings.database = QStringLiteral("/var/lib/access/CBASE.FDB");
    settings.when = QDateTime(QDate(2024, 3, 5), QTime(12, 7, 3));
    return settings;
}
