/*
 * Builds the two preset regional settings and keeps the process-wide current one, created on first
 * use as the Russian preset and replaceable through setCurrent, with a mutex around both. Dates
 * and times are written with the C locale and the stored patterns, so output depends only on these
 * settings and not on the machine. Error codes are translated by looking them up in two parallel
 * lists. Ordering folds case first and then asks a QCollator that makeCollator builds from
 * collationLocale, so each preset makes its collator only after setting that locale.
 */
#include "RegionalSettings.h"

#include <QCollator>
#include <QLocale>
#include <QMutex>

#include <algorithm>

namespace {
// Guards g_current, both its lazy creation in current() and its replacement in setCurrent().
QMutex g_mutex;
std::unique_ptr<RegionalSettings> g_current;
}

RegionalSettings RegionalSettings::russian()
{
    // Separators and date and time patterns keep the header's defaults (decimal comma, no-break
    // space for groups, dd.MM.yyyy, H:mm:ss); only the display texts are filled in here.
    RegionalSettings s;
    s.monthNames = {QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"),
                    QStringLiteral("Апрель"), QStringLiteral("Май"), QStringLiteral("Июнь"),
                    QStringLiteral("Июль"), QStringLiteral("Август"), QStringLiteral("Сентябрь"),
                    QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    s.monthNamesGenitive = {QStringLiteral("января"), QStringLiteral("февраля"), QStringLiteral("марта"),
                            QStringLiteral("апреля"), QStringLiteral("мая"), QStringLiteral("июня"),
                            QStringLiteral("июля"), QStringLiteral("августа"), QStringLiteral("сентября"),
                            QStringLiteral("октября"), QStringLiteral("ноября"), QStringLiteral("декабря")};
    s.monthAbbreviations = {QStringLiteral("янв"), QStringLiteral("фев"), QStringLiteral("мар"),
                            QStringLiteral("апр"), QStringLiteral("май"), QStringLiteral("июн"),
                            QStringLiteral("июл"), QStringLiteral("авг"), QStringLiteral("сен"),
                            QStringLiteral("окт"), QStringLiteral("ноя"), QStringLiteral("дек")};
    s.dayNames = {QStringLiteral("понедельник"), QStringLiteral("вторник"), QStringLiteral("среда"),
                  QStringLiteral("четверг"), QStringLiteral("пятница"), QStringLiteral("суббота"),
                  QStringLiteral("воскресенье")};
    s.dayAbbreviations = {QStringLiteral("Пн"), QStringLiteral("Вт"), QStringLiteral("Ср"),
                          QStringLiteral("Чт"), QStringLiteral("Пт"), QStringLiteral("Сб"),
                          QStringLiteral("Вс")};
    s.trueText = QStringLiteral("ИСТИНА");
    s.falseText = QStringLiteral("ЛОЖЬ");
    s.amText = QStringLiteral("AM");
    s.pmText = QStringLiteral("PM");
    s.longDateFormat = QStringLiteral("d mmmm yyyy \"г.\"");
    s.longTimeFormatCode = QStringLiteral("h:mm:ss");
    // m_errorCodes and m_errorTexts are matched by position in errorText, so both lists must keep
    // the same length and order; the last code maps to itself.
    s.m_errorCodes = {QStringLiteral("#NULL!"), QStringLiteral("#DIV/0!"), QStringLiteral("#VALUE!"),
                      QStringLiteral("#REF!"), QStringLiteral("#NAME?"), QStringLiteral("#NUM!"),
                      QStringLiteral("#N/A"), QStringLiteral("#GETTING_DATA")};
    s.m_errorTexts = {QStringLiteral("#ПУСТО!"), QStringLiteral("#ДЕЛ/0!"), QStringLiteral("#ЗНАЧ!"),
                      QStringLiteral("#ССЫЛКА!"), QStringLiteral("#ИМЯ?"), QStringLiteral("#ЧИСЛО!"),
                      QStringLiteral("#Н/Д"), QStringLiteral("#GETTING_DATA")};
    s.collationLocale = QStringLiteral("ru_RU");
    s.makeCollator();
    return s;
}

RegionalSettings RegionalSettings::englishUS()
{
    RegionalSettings s;
    // Unlike the Russian preset, the US one overrides the separators and both patterns.
    s.decimalSeparator = QLatin1Char('.');
    s.groupSeparator = QLatin1Char(',');
    s.shortDateFormat = QStringLiteral("M/d/yyyy");
    s.longTimeFormat = QStringLiteral("h:mm:ss AP");
    s.monthNames = {QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
                    QStringLiteral("April"), QStringLiteral("May"), QStringLiteral("June"),
                    QStringLiteral("July"), QStringLiteral("August"), QStringLiteral("September"),
                    QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    // English has no separate form after a day number, so the genitive list repeats the nominative
    // names.
    s.monthNamesGenitive = s.monthNames;
    s.monthAbbreviations = {QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                            QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                            QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                            QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    s.dayNames = {QStringLiteral("Monday"), QStringLiteral("Tuesday"), QStringLiteral("Wednesday"),
                  QStringLiteral("Thursday"), QStringLiteral("Friday"), QStringLiteral("Saturday"),
                  QStringLiteral("Sunday")};
    s.dayAbbreviations = {QStringLiteral("Mon"), QStringLiteral("Tue"), QStringLiteral("Wed"),
                          QStringLiteral("Thu"), QStringLiteral("Fri"), QStringLiteral("Sat"),
                          QStringLiteral("Sun")};
    s.trueText = QStringLiteral("TRUE");
    s.falseText = QStringLiteral("FALSE");
    s.amText = QStringLiteral("AM");
    s.pmText = QStringLiteral("PM");
    s.longDateFormat = QStringLiteral("dddd, mmmm d, yyyy");
    s.longTimeFormatCode = QStringLiteral("h:mm:ss AM/PM");
    // With both lists empty, errorText returns every code unchanged.
    s.m_errorCodes = {};
    s.m_errorTexts = {};
    s.collationLocale = QStringLiteral("en_US");
    s.makeCollator();
    return s;
}

void RegionalSettings::makeCollator()
{
    // Compare and sort fold case themselves before collating; the case-insensitive collator makes
    // case ignored on its side as well.
    m_collator = std::make_shared<QCollator>(QLocale(collationLocale));
    m_collator->setCaseSensitivity(Qt::CaseInsensitive);
}

const RegionalSettings &RegionalSettings::current()
{
    QMutexLocker lock(&g_mutex);
    if (!g_current)
        g_current = std::make_unique<RegionalSettings>(russian());
    return *g_current;
}

void RegionalSettings::setCurrent(const RegionalSettings &settings)
{
    QMutexLocker lock(&g_mutex);
    g_current = std::make_unique<RegionalSettings>(settings);
}

QString RegionalSettings::formatDate(const QDate &date) const
{
    // QLocale::c() keeps the result the same on every machine; with the default pattern
    // dd.MM.yyyy, day 5 of month 3 comes out as "05.03." followed by the four-digit year.
    return QLocale::c().toString(date, shortDateFormat);
}

QString RegionalSettings::formatTime(const QTime &time) const
{
    return QLocale::c().toString(time, longTimeFormat);
}

QString RegionalSettings::formatDateTime(const QDateTime &dateTime) const
{
    const QTime t = dateTime.time();
    // Only hours, minutes and seconds are checked, so a time of 0:00:00 plus some milliseconds
    // still prints the date alone; 14:05:00 prints the date, a blank and "14:05:00" under H:mm:ss.
    if (t.hour() == 0 && t.minute() == 0 && t.second() == 0)
        return formatDate(dateTime.date());
    return formatDate(dateTime.date()) + QLatin1Char(' ') + formatTime(t);
}

QString RegionalSettings::errorText(const QString &englishCode) const
{
    // The lookup is an exact, case-sensitive match; a code not in the list, or any code when the
    // lists are empty, comes back as given.
    const int i = m_errorCodes.indexOf(englishCode);
    return i >= 0 ? m_errorTexts.at(i) : englishCode;
}

int RegionalSettings::compare(const QString &a, const QString &b) const
{
    // Folding first makes "Abc" and "ABC" identical here, which is the only case that returns 0.
    const QString fa = a.toCaseFolded();
    const QString fb = b.toCaseFolded();
    if (fa == fb)
        return 0;
    // Without a collator (a default-constructed object never calls makeCollator) c stays 0 and the
    // code-unit order of the folded texts below decides.
    int c = m_collator ? m_collator->compare(fa, fb) : 0;
    if (c == 0)
        c = fa < fb ? -1 : 1; // keep a strict order for texts the collation calls equal
    return c;
}

// The stable sort keeps the input order only for texts whose folded forms are identical; all other
// ties in the collation are broken by folded code-unit order, as compare does.
void RegionalSettings::sort(QStringList &texts) const
{
    // Sort keys are computed once per text; comparing them is far cheaper than collating.
    struct Entry
    {
        QCollatorSortKey key;
        QString folded;
        QString text;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(texts.size()));
    for (const QString &t : texts) {
        const QString folded = t.toCaseFolded();
        // The key is made from the folded text, and the original text is carried along so it can
        // be written back unchanged.
        entries.push_back({m_collator->sortKey(folded), folded, t});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        const int c = a.key.compare(b.key);
        return c != 0 ? c < 0 : a.folded < b.folded;
    });
    // Entries are as many as texts, so the sorted originals overwrite the list in place position
    // by position.
    for (int i = 0; i < texts.size(); ++i)
        texts[i] = entries[size_t(i)].text;
}
