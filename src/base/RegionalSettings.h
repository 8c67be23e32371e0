#pragma once

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class QCollator;

// How "the system" writes dates, times and numbers. The program behaves as on a Russian
// Windows installation whatever the machine's locale; tests may build other settings.
class RegionalSettings
{
public:
    QChar decimalSeparator = QLatin1Char(',');
    QChar groupSeparator = QChar(0x00A0);
    QString shortDateFormat = QStringLiteral("dd.MM.yyyy");
    QString longTimeFormat = QStringLiteral("H:mm:ss");
    // Display texts used by the spreadsheet number formats.
    QStringList monthNames;       // 12 full names, nominative
    QStringList monthNamesGenitive; // 12 full names as used after a day number ("1 января")
    QStringList monthAbbreviations; // 12
    QStringList dayNames;         // 7, Monday first
    QStringList dayAbbreviations; // 7, Monday first
    QString trueText;
    QString falseText;
    QString amText;
    QString pmText;
    QString longDateFormat;       // system long date as an Excel format code
    QString longTimeFormatCode;   // system long time as an Excel format code
    QString collationLocale = QStringLiteral("ru_RU");

    static RegionalSettings russian();
    static RegionalSettings englishUS();

    // The settings in force for the process (Russian unless a test replaced them).
    static const RegionalSettings &current();
    static void setCurrent(const RegionalSettings &settings);

    QString formatDate(const QDate &date) const;
    QString formatTime(const QTime &time) const;
    // Short date, a blank and the long time; the date alone when the time is midnight exactly.
    QString formatDateTime(const QDateTime &dateTime) const;
    QString today() const { return formatDate(QDate::currentDate()); }

    // Spreadsheet error codes (#DIV/0! ...) in this region's language.
    QString errorText(const QString &englishCode) const;

    // Case-insensitive ordering in the region's collation; 0 only for texts equal but for case.
    int compare(const QString &a, const QString &b) const;
    // Sorts texts in the region's collation, letter case ignored (equal-but-for-case texts keep their order).
    void sort(QStringList &texts) const;

private:
    QStringList m_errorCodes;
    QStringList m_errorTexts;
    std::shared_ptr<QCollator> m_collator;
    void makeCollator();
};
