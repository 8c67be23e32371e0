#pragma once

#include "workbook/CellValue.h"
#include "base/RegionalSettings.h"

#include <QHash>
#include <QString>
#include <memory>

namespace numfmt {
struct ParsedNumberFormat;
struct FormatLocale;
}
using ParsedNumberFormat = numfmt::ParsedNumberFormat;

// Turns a cell value into the text a spreadsheet program shows for it under the given
// regional settings, as in a column wide enough for the text. Each distinct format code
// is parsed once and cached, so one formatter should serve a whole sheet.
//
// Covered: General; the format-code grammar (up to four sections, conditions, colours, quoted and
// escaped literals, _x, *x, 0 # ? . , %, thousands scaling, exponents, fractions, @, [$-LCID] tags
// with [$-F800]/[$-F400] for the system long date/time); dates and times of the 1900 system
// (serial 60 is the fictitious 29.02.1900) and of the 1904 system; booleans and error codes in the
// region's language. Dates that cannot be shown (negative, past 31.12.9999) give a run of "#".
// Not thread-safe (the cache); use one formatter per thread.
class NumberFormatter
{
public:
    explicit NumberFormatter(const RegionalSettings &settings = RegionalSettings::current());
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter &) = delete;
    NumberFormatter &operator=(const NumberFormatter &) = delete;

    // formatCode: "General", "0.00", "dd.mm.yyyy", ... ; date1904: the workbook's date system.
    // An empty code is General.
    QString format(const CellValue &value, const QString &formatCode, bool date1904 = false);

    // Format code of a built-in number format id as the region's spreadsheet program shows it
    // (14 is "dd.mm.yyyy" in Russian); "General" for ids that have none. Ids that a file uses
    // without defining fall back as Excel does (5-8 as 37-40, 23-26 as General, 27-31 and
    // 50-58 as 14, ...). This one gives the Russian forms, the program's region.
    static QString builtinFormatCode(int id);
    // The same for other regional settings (the short date of 14 and 22 follows the settings).
    static QString builtinFormatCode(int id, const RegionalSettings &settings);

    // What a date that cannot be shown (negative, or after 31.12.9999) displays.
    static QString overflowText();

private:
    const ParsedNumberFormat &parsed(const QString &formatCode);
    RegionalSettings m_settings;
    std::unique_ptr<numfmt::FormatLocale> m_locale;
    QHash<QString, std::shared_ptr<ParsedNumberFormat>> m_cache;
    static constexpr int kRecent = 8;
    struct Recent
    {
        QString code;
        const ParsedNumberFormat *parsed = nullptr;
    };
    Recent m_recent[kRecent];
    int m_nextRecent = 0;
};
