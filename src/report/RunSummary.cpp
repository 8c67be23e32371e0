/*
 * Turns a run's settings and results into captioned summary lines, the rows of the report's first
 * page and of the run log's settings sheet. Settings lines read RunSettings, with the dry run and
 * the time also taken from the result. Totals lines mix the result's own totals with two
 * breakdowns counted here over the rows. Small helpers render yes/no answers and fold the purge
 * counts into the purge line.
 */
#include "report/RunSummary.h"

#include "report/OutcomeText.h"
#include "import/ImportPipeline.h"

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("да") : QStringLiteral("нет");
}

// "да", and after a purge what it deleted: the database's counts just before it.
QString purgeText(const ImportResult &result, const RunSettings &settings)
{
    // A purge asked for but not recorded as done still reads as yes, only without the counts; no
    // purge asked for reads as no.
    if (!result.purged)
        return yesNo(settings.purge);
    return QStringLiteral("да (удалено: сотрудников %1, карт %2, подразделений %3, должностей %4)")
        .arg(result.deleted.people)
        .arg(result.deleted.cards)
        .arg(result.deleted.departments)
        .arg(result.deleted.positions);
}

// The database's totals come as the text of a count; a number where they are one.
QVariant countValue(qint64 count)
{
    return QVariant(int(count));
}

} // namespace

QString dryRunMark()
{
    return dryRunBanner();
}

bool isDryRun(const ImportResult &result, const RunSettings &settings)
{
    // True when either one says so, so a run recorded as dry is shown as dry even when the
    // settings passed in say otherwise.
    return result.dryRun || settings.dryRun;
}

QDateTime runTime(const ImportResult &result, const RunSettings &settings)
{
    // An invalid time in the settings falls back to the run's start; if that is invalid too,
    // runSettingsLines shows an empty date.
    return settings.when.isValid() ? settings.when : result.startedAt;
}

QVector<SummaryLine> runSettingsLines(const ImportResult &result, const RunSettings &settings)
{
    // The names in the match are those of the check boxes on step 3.
    QStringList match{QStringLiteral("Фамилия")};
    // Last name is always part of the match, and each ticked option adds its name: first name and
    // personnel number give "Фамилия, Имя, Табельный номер".
    if (settings.matchFirstName)
        match << QStringLiteral("Имя");
    if (settings.matchPatronymic)
        match << QStringLiteral("Отчество");
    if (settings.matchPersonnelNumber)
        match << QStringLiteral("Табельный номер");
    const QDateTime when = runTime(result, settings);
    // The order of this list is the order of the lines on the page; the start row goes in as an
    // int, the rest as text.
    return {
        {QStringLiteral("Файл Excel"), settings.file},
        {QStringLiteral("Лист"), settings.sheet},
        {QStringLiteral("Шаблон или соответствие полей"), settings.mapping},
        {QStringLiteral("Данные начинаются со строки"), settings.startRow},
        {QStringLiteral("Разделитель ключа"), settings.keySeparator},
        {QStringLiteral("Загружать сотрудника при совпадении"), match.join(QStringLiteral(", "))},
        {QStringLiteral("Удалить старые данные из БД"), purgeText(result, settings)},
        {QStringLiteral("Обновлять данные найденных сотрудников"), yesNo(settings.update)},
        {QStringLiteral("Закрыть карты отсутствующих"), yesNo(settings.expireMissing)},
        {QStringLiteral("Искать отсутствующих"),
         settings.missingEverywhere ? QStringLiteral("во всех подразделениях") : QStringLiteral("в подразделениях из листа")},
        {QStringLiteral("Пробный запуск"), yesNo(isDryRun(result, settings))},
        {QStringLiteral("Дата и время"), when.isValid() ? when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : QString()},
        {QStringLiteral("База данных"), settings.database},
    };
}

FoundBy countFoundBy(const ImportResult &result)
{
    FoundBy found;
    // Only rows whose person was found are counted; new or unwritten people are skipped.
    for (const RowOutcome &row : result.rows) {
        if (row.person != RowOutcome::Person::Found)
            continue;
        // Anything that is neither a card nor a personnel number is counted as a match by names.
        const RowOutcome::MatchedBy by = foundBy(row.matchedBy);
        int &count = by == RowOutcome::MatchedBy::Card              ? found.card
                     : by == RowOutcome::MatchedBy::PersonnelNumber ? found.personnelNumber
                                                                    : found.names;
        ++count;
    }
    return found;
}

ReportedRows countReportedRows(const ImportResult &result)
{
    ReportedRows reported;
    for (const RowOutcome &row : result.rows) {
        // Each row lands in at most one counter, and rows with no shortfall are not counted, which
        // is why the three add up to the rows reported.
        switch (rowShortfall(row)) {
        case RowShortfall::None: break;
        case RowShortfall::Person: ++reported.personNotWritten; break;
        case RowShortfall::Card: ++reported.cardNotWritten; break;
        case RowShortfall::Values: ++reported.valuesNotWritten; break;
        }
    }
    return reported;
}

QVector<SummaryLine> runTotalsLines(const ImportResult &result)
{
    const ImportTotals &t = result.totals;
    const FoundBy found = countFoundBy(result);
    const ReportedRows reported = countReportedRows(result);
    // Prefixes shortfallText's wording with "Строки: ", so the three shortfall lines use the same
    // words that shortfallText gives for each case.
    const auto rowsWhere = [](RowShortfall shortfall) { return QStringLiteral("Строки: ") + shortfallText(shortfall); };
    // Line order is the report's order. The three by-match counts under the found people are
    // counted here from the rows, while peopleFound and the other person and card figures come
    // from the result's totals.
    return {
        {QStringLiteral("Строк в листе"), int(result.rows.size())},
        {QStringLiteral("Пустые строки"), t.blankRows},
        {QStringLiteral("Сотрудники новые"), t.peopleNew},
        {QStringLiteral("Сотрудники найденные в базе"), t.peopleFound},
        {QStringLiteral("    по ФИО"), found.names},
        {QStringLiteral("    по карте"), found.card},
        {QStringLiteral("    по табельному номеру"), found.personnelNumber},
        // What an update did with the found people (none are counted when updates were not asked for).
        {QStringLiteral("    обновлены"), t.peopleUpdated},
        {QStringLiteral("    без изменений"), t.peopleUnchanged},
        {QStringLiteral("Сотрудники не записаны"), t.peopleNotWritten},
        {QStringLiteral("Нет в листе"), int(result.missing.size())},
        {QStringLiteral("Закрыто карт отсутствующих"), result.cardsClosed},
        {QStringLiteral("Карты новые"), t.cardsNew},
        {QStringLiteral("Карты уже есть у сотрудника"), t.cardsStored},
        {QStringLiteral("Карты не записаны"), t.cardsNotWritten},
        {QStringLiteral("Ошибки добавления схем доступа"), t.rowsWithSchemeErrors},
        {rowsWhere(RowShortfall::Person), reported.personNotWritten},
        {rowsWhere(RowShortfall::Card), reported.cardNotWritten},
        {rowsWhere(RowShortfall::Values), reported.valuesNotWritten},
        {QStringLiteral("Создано должностей"), result.positionsCreated},
        {QStringLiteral("Создано подразделений"), result.departmentsCreated},
        {QStringLiteral("Данные в БД: подразделения"), countValue(result.dbDepartments)},
        {QStringLiteral("Данные в БД: должности"), countValue(result.dbPositions)},
        {QStringLiteral("Данные в БД: персонал"), countValue(result.dbPeople)},
        {QStringLiteral("Данные в БД: карты персонала"), countValue(result.dbCards)},
    };
}
