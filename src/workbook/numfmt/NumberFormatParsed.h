#pragma once

// Private to the number-format engine (NumberFormat.cpp, NumberFormatParse.cpp): the parsed form
// of one format code. A code is parsed once per formatter and reused for every cell.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class RegionalSettings;

namespace numfmt {

// Texts a date section needs: the region's, or those of a [$-LCID] tag in the code.
struct NameTables
{
    QStringList monthNames;         // 12, nominative
    QStringList monthNamesGenitive; // 12, after a day number
    QStringList monthAbbreviations; // 12
    QStringList dayNames;           // 7, Monday first
    QStringList dayAbbreviations;   // 7, Monday first
    QString am;
    QString pm;
};

// What the parser and the renderer take from the regional settings.
struct FormatLocale
{
    QChar decimal;
    QChar group;
    QString dateSeparator;          // what an unescaped "/" in a date section shows
    QString longDateCode;           // [$-F800]
    QString longTimeCode;           // [$-F400]
    std::shared_ptr<const NameTables> names;
};

FormatLocale makeFormatLocale(const RegionalSettings &settings);

enum class Tok : uint8_t {
    Literal,      // text
    Skip,         // "_x": one space
    General,      // the General number form of the value
    Text,         // "@": the cell's text
    Minus,        // the sign Excel adds to a one-section format for a negative number
    Int,          // integer digit placeholder ch: '0' '#' '?'
    Point,        // the decimal separator
    Frac,         // fraction-part digit placeholder
    ExpMark,      // "E+"/"E-" (n = 1 for "E+")
    ExpDigit,     // exponent digit placeholder
    Num,          // numerator digit placeholder
    Slash,        // fraction bar
    Den,          // denominator digit placeholder
    DenFixed,     // a fixed denominator, printed as text
    FracGap,      // literal between the integer part and the numerator of a fraction (text)
    // date and time
    Year2, Year4, BuddhistYear2, BuddhistYear4,
    Month, Month2, MonthAbbr, MonthFull, MonthLetter,
    Day, Day2, WeekdayAbbr, WeekdayFull,
    Hour, Hour2, Minute, Minute2, Second, Second2,
    SubSecond,    // decimal separator and n digits of the second
    AmPm,         // settings' AM/PM texts
    AP,           // "A"/"P" (ch = 'A' or 'a')
    ElapsedHours, ElapsedMinutes, ElapsedSeconds, // n = at least this many digits
    DateSeparator // the region's date separator
};

struct Token
{
    Tok kind = Tok::Literal;
    char16_t ch = 0;
    int8_t n = 0;
    int16_t idx = 0;            // placeholders: position from the left within their part
    QString text;
};

enum class CondOp : uint8_t { None, Lt, Le, Gt, Ge, Eq, Ne };

struct Section
{
    std::vector<Token> tokens;

    CondOp op = CondOp::None;
    double condValue = 0;

    bool isDate = false;        // has date or time codes
    bool hasCalendar = false;   // has codes other than the elapsed [h] [m] [s]
    bool hour12 = false;        // AM/PM or A/P present
    int subsecDigits = 0;       // 0..3
    bool genitive = false;      // month names after a day number ([$-FC19], system long date)
    std::shared_ptr<const NameTables> names;

    bool hasGeneral = false;
    bool hasText = false;
    bool hasDigits = false;     // any 0 # ? placeholder (integer, fraction or exponent)
    bool grouping = false;
    double scale = 1;           // % and trailing commas
    int intCount = 0;
    int fracCount = 0;
    bool exponent = false;
    int expCount = 0;
    bool fraction = false;
    int numCount = 0;
    int denCount = 0;           // denominator placeholders (0 with a fixed denominator)
    int64_t denFixed = 0;       // fixed denominator, 0 when none
    bool fracHasQ = false;      // a '?' in the numerator or denominator
    bool fracHasZero = false;   // a '0' there: the fraction is always shown ("1 0/1")
    int numMin = 0;             // numerator placeholders that are not '#'
    int denMin = 0;             // denominator places that are not '#' (all of them with a '?' about)
};

struct ParsedNumberFormat
{
    // Sections numbers choose from, in order; with conditions the first whose condition holds,
    // otherwise positive / negative / zero as Excel assigns them.
    std::vector<Section> numeric;
    bool conditional = false;
    bool hasTextSection = false;
    Section text;               // used for text (and booleans) when hasTextSection
};

ParsedNumberFormat parseNumberFormat(const QString &code, const FormatLocale &locale);

} // namespace numfmt
