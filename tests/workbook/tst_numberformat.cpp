// The number-format engine as tables of (value, format code, expected text).
//
// Expected texts were checked against Excel's documented behaviour, the facts gathered in
// shared/notes/excel-display.md and the npm package numfmt (which mimics Excel; its Russian
// locale agrees with these rows wherever the engine's Russian settings apply). A row whose
// Excel output is not certain says so in its comment.
//
// In expected texts "~" stands for the no-break space U+00A0 (the Russian digit grouping).

#include "workbook/numfmt/NumberFormat.h"

#include <QtTest>

#include <cmath>

namespace {

// Used on expected texts only, never on format codes, so a "~" in a code stays a literal tilde.
QString nb(QString s)
{
    s.replace(QLatin1Char('~'), QChar(0x00A0));
    return s;
}

// Which CellValue check() builds: Bool reads the number as true when non-zero, Err takes its text
// as the error code, Empty leaves a default value.
enum Kind { Num, Txt, Bool, Err, Empty };

} // namespace

// Lets Kind serve as a QTest column type.
Q_DECLARE_METATYPE(Kind)

class TestNumberFormat : public QObject
{
    Q_OBJECT

private:
    // One row: region ("ru" or "en"), value, code, the workbook's date system, expected text.
    static void row(const char *tag, const char *region, Kind kind, double number, const QString &text,
                    const QString &code, bool date1904, const QString &expected)
    {
        // The stream order here must match the column order set up in columns().
        QTest::newRow(tag) << QString::fromLatin1(region) << kind << number << text << code << date1904 << nb(expected);
    }
    static void num(const char *tag, double v, const QString &code, const QString &expected)
    {
        row(tag, "ru", Num, v, QString(), code, false, expected);
    }
    static void num1904(const char *tag, double v, const QString &code, const QString &expected)
    {
        row(tag, "ru", Num, v, QString(), code, true, expected);
    }
    static void en(const char *tag, double v, const QString &code, const QString &expected)
    {
        row(tag, "en", Num, v, QString(), code, false, expected);
    }
    static void txt(const char *tag, const QString &t, const QString &code, const QString &expected)
    {
        row(tag, "ru", Txt, 0, t, code, false, expected);
    }
    // Every _data function that adds rows through row() calls this first.
    static void columns()
    {
        QTest::addColumn<QString>("region");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("date1904");
        QTest::addColumn<QString>("expected");
    }

private slots:
    void general_data();
    // Each table is checked by the same check(), so the _data functions differ only in their rows.
    void general() { check(); }
    void numbers_data();
    void numbers() { check(); }
    void dates_data();
    void dates() { check(); }
    void textsAndOthers_data();
    void textsAndOthers() { check(); }
    void englishUS_data();
    void englishUS() { check(); }

    void builtinCodes_data();
    void builtinCodes();
    void builtinDisplay_data();
    void builtinDisplay();

    void cacheServesAlternatingCodes();
    void formatterKeepsItsSettings();

private:
    void check();
};

void TestNumberFormat::check()
{
    QFETCH(QString, region);
    QFETCH(Kind, kind);
    QFETCH(double, number);
    QFETCH(QString, text);
    QFETCH(QString, code);
    QFETCH(bool, date1904);
    QFETCH(QString, expected);
    CellValue v;
    switch (kind) {
    case Num: v = CellValue::fromNumber(number); break;
    case Txt: v = CellValue::fromText(text); break;
    case Bool: v = CellValue::fromBool(number != 0); break;
    case Err: v = CellValue::fromError(text); break;
    case Empty: break;
    }
    // "en" selects the en-US settings; any other region gets the Russian ones.
    NumberFormatter f(region == QLatin1String("en") ? RegionalSettings::englishUS() : RegionalSettings::russian());
    // date1904 picks the 1904 date system for this call only.
    QCOMPARE(f.format(v, code, date1904), expected);
}

// ---- General -----------------------------------------------------------------------------------

void TestNumberFormat::general_data()
{
    columns();
    num("zero", 0, "General", "0");
    num("one", 1, "General", "1");
    num("negative integer", -1, "General", "-1");
    num("decimal comma", 1234.5, "General", "1234,5");          // no grouping in General
    num("negative decimal", -1234.5678, "General", "-1234,5678");
    // Eleven digits still fit: 12345678901 is 11 characters.
    num("11 digits whole", 12345678901, "General", "12345678901");
    // Twelve digits do not, so the value shows six significant digits with an exponent:
    // 1.23456789012 rounds to 1,23457.
    num("12 digits: exponent", 123456789012, "General", "1,23457E+11");
    // The sign is not counted in the 11 characters (SSF and numfmt, both tested against Excel; the
    // notes' "including sign" is not what they show).
    num("negative 11 digits", -12345678901, "General", "-12345678901");
    num("small: exponent", 1.234567E-05, "General", "1,23457E-05");
    // Fixed notation within 11 characters: "0,000123457" is exactly 11, so the last digits are
    // rounded off.
    num("small: fixed, rounded to 11 chars", 0.0001234567, "General", "0,000123457");
    num("1e-5 fits fixed", 0.00001, "General", "0,00001");
    // 1234567 takes 7 characters and the comma one more, leaving three decimals: 1234567,891.
    num("rounded to fit 11 chars", 1234567.891234, "General", "1234567,891");
    num("two thirds", 2.0 / 3.0, "General", "0,666666667");
    num("pi", 3.14159265358979, "General", "3,141592654");
    // 0.1 + 0.2 is 0.30000000000000004 as a double; at 15 significant digits it is 0.3.
    num("15 significant digits: 0.1+0.2", 0.1 + 0.2, "General", "0,3");
    num("beyond 15 digits", 123456789012345678.0, "General", "1,23457E+17");
    num("large exponent", 1e100, "General", "1E+100");
    num("tiny exponent", 1.5e-10, "General", "1,5E-10");
    // At ten significant digits 9.999999999999 rounds to 10, and the trailing zeros and the comma
    // go.
    num("rounds up past 9.99999", 9.999999999999, "General", "10");
    // Not certain in Excel: 11-digit integer parts round to the unit (numfmt), SSF truncates.
    num("11 digits and a half", 12345678901.5, "General", "12345678902");
    // 99999999999.5 rounds to 100000000000, twelve digits, so it turns to an exponent.
    num("rounds to 12 digits: exponent", 99999999999.5, "General", "1E+11"); // not certain (numfmt)
    num("empty code is General", 42.5, "", "42,5");
    num("General inside literals", 5, "General\" шт.\"", "5 шт.");
    num("General case-insensitive", 7.25, "general", "7,25");
    num("General written in Russian", 7.25, "Основной", "7,25"); // as some Russian programs write it
    num("General negative section", -3.5, "General;\"минус \"General", "минус 3,5");
}

// ---- numbers: the format-code grammar ----------------------------------------------------------

void TestNumberFormat::numbers_data()
{
    columns();
    // placeholders
    num("0 rounds half away", 2.5, "0", "3");
    num("0 negative half", -2.5, "0", "-3");
    num("0.00", 1234.5, "0.00", "1234,50");
    // Rounding to 15 significant digits first gives 2.675, which then rounds to 2,68.
    num("0.00 from 15 digits: 2.675", 2.675, "0.00", "2,68");  // 2.67499999999999982 in binary
    num("0.00 from 15 digits: 1.005", 1.005, "0.00", "1,01");
    // In the Russian settings "," in a code groups with a no-break space and "." becomes the
    // decimal comma.
    num("#,##0.00", 1234.5, "#,##0.00", "1~234,50");
    num("#,##0.00 negative", -1234567.891, "#,##0.00", "-1~234~567,89");
    num("#,##0 zero", 0, "#,##0", "0");
    // "#" shows no digit for a zero integer part, so zero with no decimal places is empty.
    num("#,### zero is empty", 0, "#,###", "");
    num("# zero is empty", 0, "#", "");
    // The decimal comma stays even when no decimal digit follows.
    num("#.## keeps the separator", 1, "#.##", "1,");
    num("0.## keeps the separator", 1, "0.##", "1,");
    num("0.## with digits", 1.5, "0.##", "1,5");
    num(".00 below one", 0.5, ".00", ",50");
    num(".00 above one", 12.5, ".00", "12,50");
    num("00000 personnel number", 123, "00000", "00123");
    num("00000 longer number", 123456, "00000", "123456");
    // Each "?" with no digit becomes a space: 1.5 gives "1,5" and two spaces.
    num("? pads with spaces", 1.5, "0.0??", "1,5  ");
    num("? aligned integer", 5, "???0", "   5");
    num("0#0 mixed", 5, "0#0", "05");
    num("SSN style literals among digits", 123456789, "000-00-0000", "123-45-6789");
    num("group comma between zeros", 1234567, "0,0", "1~234~567");
    num("many decimals past 15 digits", 0.1 + 0.2, "0.00000000000000000", "0,30000000000000000");
    // Only 15 significant digits are kept; the rest become zeros.
    num("integer past 15 digits", 1234567890123456789.0, "0", "1234567890123460000");
    // Not certain: numfmt shows no minus when the rounded text is all zeros; older Excel
    // versions were reported to show "-0,00".
    num("negative rounding to zero", -0.001, "0.00", "0,00");
    // thousands scaling
    num("trailing comma: thousands", 1234567, "#,##0,", "1~235");
    // Two commas divide by a million: 1234567890 becomes 1234.56789, shown to one decimal as
    // 1234,6.
    num("two commas: millions", 1234567890, "0.0,,", "1234,6");
    num("scaled with text", 1234567, "#,##0,\" тыс.\"", "1~235 тыс.");
    num("scaled with millions text", 2500000, "0.00,,\"M\"", "2,50M");
    // percent
    num("percent", 0.1234, "0.0%", "12,3%");
    num("percent integer", 0.5, "0%", "50%");
    // exponents
    num("exponent", 12345.678, "0.00E+00", "1,23E+04");
    num("exponent negative", 0.00012345, "0.00E+00", "1,23E-04");
    // With E- a positive exponent has no sign.
    num("exponent E- hides plus", 12345.678, "0.00E-00", "1,23E04");
    // With "##0" before the point the exponent is a multiple of 3: 1234567 is 1.234567E+6, shown
    // as 1,2E+6.
    num("engineering ##0.0E+0", 1234567, "##0.0E+0", "1,2E+6");
    num("engineering small", 0.001, "##0.0E+0", "1,0E-3");
    num("exponent of zero", 0, "0.00E+00", "0,00E+00");
    // 9.999 rounds to a mantissa of 10,00, carried to 1,00 with the exponent raised to 1.
    num("exponent rounding carries", 9.999, "0.00E+00", "1,00E+01");
    num("exponent negative value", -12345.678, "0.00E+00", "-1,23E+04");
    // fractions
    num("fraction # ?/?", 1.5, "# ?/?", "1 1/2");
    // 0.333 is closest to 1/3 with two-digit parts; the zero whole part and the unused digit
    // places show as spaces.
    num("fraction # ?\?/?\?", 0.333, "# ?\?/?\?", "  1/3 ");
    // A whole number blanks the fraction part, a space for each of the four places of " ?/?".
    num("fraction whole number", 2, "# ?/?", "2    ");
    num("fraction zero", 0, "# ?/?", "0    ");
    num("fraction improper", 1.75, "?/?", "7/4");
    num("fraction improper zero", 0, "?/?", "0/1");
    // With a fixed denominator the numerator is rounded: 0.3 × 8 = 2.4 gives 2/8.
    num("fraction fixed denominator", 0.3, "# ?/8", " 2/8");
    num("fraction denominator 100", 1.25, "# ?\?/100", "1 25/100");
    num("fraction negative", -1.5, "# ?/?", "-1 1/2");
    // With up to three digits, 0.14159265 is closest to 16/113.
    num("fraction 3 digits", 3.14159265358979, "# ??\?/??\?", "3  16/113");
    // 0.9999 is closest to 1 with one-digit parts, so it shows as the whole 1 and a blank
    // fraction.
    num("fraction rounds up to whole", 0.9999, "# ?/?", "1    ");
    // sections and signs
    num("one section adds the minus", -1.1, "0", "-1");
    // An explicit negative section gets no automatic minus; this one writes none.
    num("explicit negative section: no minus", -1.1, "0;0", "1");
    num("negative in parentheses", -1.5, "0.00;(0.00)", "(1,50)");
    num("zero section", 0, "0.00;-0.00;\"ноль\"", "ноль");
    num("zero section, positive", 3, "0.00;-0.00;\"ноль\"", "3,00");
    // An empty third section shows zero as nothing.
    num("empty zero section", 0, "0;-0;;@", "");
    num("hidden everything", 5, ";;;", "");
    num("negative uses the second section", -5, "0;[Red]\"минус \"0", "минус 5");
    // A section with no digit placeholders still gets the minus in front.
    num("literal-only section gets the minus", -5, "\"значение\"", "-значение");
    // conditions (sign rules as numfmt documents them; not certain for every form in Excel)
    num("condition first section", 150, "[>100]\"много\";0", "много");
    num("condition else section", 50, "[>100]\"много\";0", "50");
    num("condition else negative keeps minus", -5, "[>=100]0;0", "-5");
    // A section chosen by [<0] shows the value without its sign.
    num("condition [<0] drops the sign", -5, "[<0]0;0", "5");
    num("three conditions: second", -500, "[>100]0;[<-100]0;0", "500");
    num("three conditions: third keeps minus", -5, "[>100]0;[<-100]0;0", "-5");
    num("condition with equality", 0, "[=0]\"ноль\";0", "ноль");
    // When no section's condition holds, the result is hash marks.
    num("conditions not met: hashes", 5, "[>100]0;[<-100]0", "########");
    // 4951234567 is above 9999999, so the second section applies and its digits fill from the
    // right: (495) 123-4567.
    num("phone number condition", 4951234567, "[<=9999999]###-####;(###) ###-####", "(495) 123-4567");
    // colours change nothing
    num("colour", -1.5, "[Red]0.00", "-1,50");
    num("colour index", 1.5, "[Color10]0.00", "1,50");
    num("colour in Russian", 1.5, "[Красный]0.00", "1,50"); // a code written localised
    num("colours in two sections", -1.5, "[Blue]0.00;[Red]-0.00", "-1,50");
    // literals, escapes, _x and *x
    num("quoted literal", 5, "\"Итого: \"0", "Итого: 5");
    num("trailing quoted unit", 5, "0\" шт.\"", "5 шт.");
    num("unquoted Cyrillic", 5, "0 шт", "5 шт");
    // Each "\0" is a literal zero and only the last 0 is a placeholder, giving 0005.
    num("backslash escapes", 5, "\\0\\0\\00", "0005");
    num("escaped dash between digits", 12, "0\\-0", "1-2");
    num("escaped backslash", 1, "\"a\"\\\\\"b\"0", "a\\b1");
    num("plain literal characters", 5, "(+0)$", "(+5)$");
    // "_x" leaves one space in place of the character after it.
    num("_x is one space", 1.5, "0.00_)", "1,50 ");
    num("_x in parentheses format", -1.5, "0.00_);(0.00)", "(1,50)");
    // "*x" repeats a fill character up to a width, which plain text does not have, so it adds
    // nothing.
    num("*x fills nothing", 5, "*-0", "5");
    // The "_-" pads give the leading and trailing spaces, and "*" fills nothing.
    num("accounting format", 1234.5, "_-* #,##0.00\\ \"₽\"_-;\\-* #,##0.00\\ \"₽\"_-;_-* \"-\"??\\ \"₽\"_-;_-@_-",
        " 1~234,50 ₽ ");
    // The zero section prints "-" and its two "?" places as spaces before the currency.
    num("accounting zero", 0, "_-* #,##0.00\\ \"₽\"_-;\\-* #,##0.00\\ \"₽\"_-;_-* \"-\"??\\ \"₽\"_-;_-@_-", " -   ₽ ");
    // locale and currency tags
    num("currency tag after", 1234.5, "#,##0.00 [$₽-419]", "1~234,50 ₽");
    num("currency tag before", 1234.5, "[$$-409]#,##0.00", "$1~234,50");
    num("locale tag alone", 1234.5, "[$-419]#,##0.00", "1~234,50");
}

// ---- dates and times ---------------------------------------------------------------------------

void TestNumberFormat::dates_data()
{
    columns();
    // Serial 40210 is 1 February 2010 in the 1900 system, used throughout these rows.
    num("dd.mm.yyyy", 40210, "dd.mm.yyyy", "01.02.2010");
    num("d.m.yy", 40210, "d.m.yy", "1.2.10");
    num("yyyy-mm-dd", 44197, "yyyy-mm-dd", "2021-01-01");
    num("upper-case codes", 40210, "DD.MM.YYYY", "01.02.2010");
    num("date with text section", 40210, "dd.mm.yyyy;@", "01.02.2010");
    // "/" in a date is the system's date separator (Excel localises it; "\/" keeps a slash).
    // Not checked on a Russian Excel; reported for other locales by users of xlsx writers.
    num("slash is the date separator", 40210, "dd/mm/yyyy", "01.02.2010");
    num("escaped slash stays", 40210, "dd\\/mm\\/yyyy", "01/02/2010");
    // the 1900 system
    num("serial 0", 0, "dd.mm.yyyy", "00.01.1900");
    num("serial 1", 1, "dd.mm.yyyy", "01.01.1900");
    num("serial 59", 59, "dd.mm.yyyy", "28.02.1900");
    // Serial 60 is a 29 February 1900 that the 1900 system counts although that year had none, so
    // 61 is 1 March.
    num("serial 60 fictitious", 60, "dd.mm.yyyy", "29.02.1900");
    num("serial 61", 61, "dd.mm.yyyy", "01.03.1900");
    num("serial 1 is a Sunday", 1, "dddd", "воскресенье");
    // Serial 61 gives the real weekday of 1 March 1900, while serial 1 comes out a Sunday because
    // the count runs through the fictitious day.
    num("serial 61 is a Thursday", 61, "dddd", "четверг");
    // 2958465 is the last date shown; one more gives hash marks, as do negative dates and times.
    num("last date", 2958465, "dd.mm.yyyy", "31.12.9999");
    num("past the last date", 2958466, "dd.mm.yyyy", "########");
    num("negative date", -1, "dd.mm.yyyy", "########");
    num("negative time", -0.25, "h:mm", "########");
    // 0.9999999 of a day rounds up to midnight of a day past the last date.
    num("time rounding past the last date", 2958465.9999999, "dd.mm.yyyy h:mm", "########");
    // the 1904 system
    num1904("1904: serial 0", 0, "dd.mm.yyyy", "01.01.1904");
    num1904("1904: serial 38748", 38748, "dd.mm.yyyy", "01.02.2010");
    num1904("1904: weekday", 0, "dddd", "пятница");
    num1904("1904: elapsed hours", 1.5, "[h]:mm", "36:00");
    // Not certain: in the 1904 system Excel shows negative times with a minus sign.
    num1904("1904: negative time", -0.25, "h:mm", "-6:00");
    // names
    num("month name", 40210, "mmmm", "Февраль");
    num("month abbreviation", 40210, "d mmm yy", "1 фев 10");
    // Five m give the first letter of the month name.
    num("month first letter", 40210, "mmmmm", "Ф");
    num("weekday", 40210, "dddd", "понедельник");
    num("weekday abbreviation", 40210, "ddd", "Пн");
    // Russian Excel keeps the nominative in a plain code (LibreOffice declines it); the genitive
    // comes with [$-FC19] and with the system long date.
    num("nominative after a day", 40210, "d mmmm yyyy", "1 Февраль 2010");
    num("[$-FC19] genitive", 40210, "[$-FC19]dd mmmm yyyy \\г\\.;@", "01 февраля 2010 г.");
    num("[$-F800] system long date", 40210, "[$-F800]dddd, mmmm dd, yyyy", "1 февраля 2010 г.");
    num("[$-F400] system long time", 0.75, "[$-F400]h:mm:ss AM/PM", "18:00:00");
    num("[$-x-sysdate] system long date", 40210, "[$-x-sysdate]dddd, mmmm dd, yyyy", "1 февраля 2010 г.");
    num("[$-419] Russian names", 40210, "[$-419]mmmm yyyy", "Февраль 2010");
    num("[$-409] English names", 40210, "[$-409]d mmmm yyyy", "1 February 2010");
    // times
    num("h:mm", 0.5, "h:mm", "12:00");
    num("hh:mm:ss", 0.0423611111111111, "hh:mm:ss", "01:01:00");
    num("date and time", 40210.75, "dd.mm.yyyy h:mm", "01.02.2010 18:00");
    // Seconds are rounded: 10.67 s shows as 11.
    num("seconds round (10.67 s shows 11)", 10.67 / 86400, "h:mm:ss", "0:00:11");
    // 0.9999999 of a day is 86399.99 s, which rounds to 86400, so the time becomes 0:00:00 and the
    // date moves on a day.
    num("rounding carries into the next day", 40210.9999999, "dd.mm.yyyy h:mm:ss", "02.02.2010 0:00:00");
    // 10:29:40 shows 10:29: minutes are cut, not rounded, so 40 seconds do not make 10:30.
    num("minutes are not rounded up", (10 * 3600 + 29 * 60 + 40) / 86400.0, "h:mm", "10:29");
    // With ".0" after the seconds the tenths are rounded instead: 10.67 s gives 10,7, with the
    // decimal comma.
    num("fraction of a second", 10.67 / 86400, "mm:ss.0", "00:10,7");
    num("hundredths", (3661 + 0.25) / 86400, "h:mm:ss.00", "1:01:01,25");
    num("thousandths", 0.123 / 86400, "ss.000", "00,123");
    num("AM/PM noon", 0.5, "h:mm AM/PM", "12:00 PM");
    num("AM/PM midnight", 0, "h:mm AM/PM", "12:00 AM");
    num("AM/PM afternoon", 0.75, "hh:mm AM/PM", "06:00 PM");
    num("A/P", 0.75, "h:mm A/P", "6:00 P");
    num("a/p lower case", 0.25, "h:mm a/p", "6:00 a");
    // month or minute
    num("mm after h is minutes", 0.5 + 5 / 1440.0, "h:mm", "12:05");
    num("mm before ss is minutes", 5 / 1440.0 + 7 / 86400.0, "mm:ss", "05:07");
    num("mm alone is the month", 40210.5, "mm", "02");
    num("m with literals after h", 0.5 + 5 / 1440.0, "h \"ч\" m \"мин\"", "12 ч 5 мин");
    num("m after d is the month", 40210.5, "d.m h:mm", "1.2 12:00");
    // elapsed time
    num("[h]:mm:ss", 1.5, "[h]:mm:ss", "36:00:00");
    num("[h]:mm", 2 + 1 / 1440.0, "[h]:mm", "48:01");
    // 1/24 of a day plus 5 s is 60 min 5 s.
    num("[mm]:ss", 1 / 24.0 + 5 / 86400.0, "[mm]:ss", "60:05");
    num("[ss]", 1 / 1440.0, "[ss]", "60");
    num("[hh] pads", 0.125, "[hh]", "03");
    // A negative elapsed time with minutes shows hash marks, while hours alone show -12.
    num("elapsed negative with minutes", -0.5, "[h]:mm:ss", "########");
    num("elapsed only: negative", -0.5, "[h]", "-12");  // not certain (numfmt)
    // a time of day on a date serial
    num("time of a date", 40210.25, "h:mm", "6:00");
}

// ---- text, booleans, errors --------------------------------------------------------------------

void TestNumberFormat::textsAndOthers_data()
{
    columns();
    // Texts pass through numeric codes unchanged.
    txt("text through General", "Иванов", "General", "Иванов");
    txt("text through a number code", "abc", "0.00", "abc");
    txt("text through @", "abc", "@", "abc");
    // The fourth section is for text; "@" inside it stands for the text.
    txt("text section", "abc", "0;-0;0;\"текст: \"@", "текст: abc");
    // With two sections, one holding "@" serves text.
    txt("text section in second place", "abc", "0.00;\"<\"@\">\"", "<abc>");
    txt("fourth section without @", "abc", "0;-0;0;\"текст\"", "текст");
    txt("hidden text", "abc", ";;;", "");
    txt("text with _x", "abc", "_(@_)", " abc ");
    txt("date code with text section", "abc", "dd.mm.yyyy;@", "abc");
    txt("empty text", "", "@", "");
    num("number through @", 5, "@", "5");
    num("number through @: General", 1234.5, "@", "1234,5");
    // Booleans and errors come out in the language of the settings.
    row("true", "ru", Bool, 1, QString(), "General", false, "ИСТИНА");
    row("false", "ru", Bool, 0, QString(), "0.00", false, "ЛОЖЬ");
    // Not certain: numfmt passes logical values through the text section, as here.
    row("boolean through the text section", "ru", Bool, 1, QString(), "0;0;0;\"[\"@\"]\"", false, "[ИСТИНА]");
    row("#DIV/0!", "ru", Err, 0, "#DIV/0!", "General", false, "#ДЕЛ/0!");
    row("#N/A", "ru", Err, 0, "#N/A", "0.00", false, "#Н/Д");
    row("#VALUE!", "ru", Err, 0, "#VALUE!", "@", false, "#ЗНАЧ!");
    row("#REF!", "ru", Err, 0, "#REF!", "General", false, "#ССЫЛКА!");
    row("#NAME?", "ru", Err, 0, "#NAME?", "General", false, "#ИМЯ?");
    row("#NUM!", "ru", Err, 0, "#NUM!", "General", false, "#ЧИСЛО!");
    row("#NULL!", "ru", Err, 0, "#NULL!", "General", false, "#ПУСТО!");
    row("empty cell", "ru", Empty, 0, QString(), "0.00", false, "");
    // NaN shows as the number error #ЧИСЛО!.
    num("not a number", std::nan(""), "General", "#ЧИСЛО!");
}

// ---- the same engine with en-US settings --------------------------------------------------------

void TestNumberFormat::englishUS_data()
{
    columns();
    // The same codes under en-US settings group with "," and use "." for decimals.
    en("en-US #,##0.00", 1234.5, "#,##0.00", "1,234.50");
    en("en-US General", 1234.5, "General", "1234.5");
    en("en-US General exponent", 123456789012, "General", "1.23457E+11");
    en("en-US percent", 0.125, "0.0%", "12.5%");
    // "/" here is the en-US date separator, so it stays a slash.
    en("en-US date slash", 40210, "m/d/yyyy", "2/1/2010");
    en("en-US month name", 40210, "mmmm d, yyyy", "February 1, 2010");
    en("en-US long date", 40210, "[$-F800]dddd, mmmm dd, yyyy", "Monday, February 1, 2010");
    en("en-US long time", 0.75, "[$-F400]h:mm:ss AM/PM", "6:00:00 PM");
    en("en-US sub-second point", 10.67 / 86400, "mm:ss.0", "00:10.7");
    row("en-US true", "en", Bool, 1, QString(), "General", false, "TRUE");
    row("en-US error", "en", Err, 0, "#DIV/0!", "General", false, "#DIV/0!");
}

// ---- built-in format ids -------------------------------------------------------------------------

void TestNumberFormat::builtinCodes_data()
{
    // builtinFormatCode gives the format code for a built-in id.
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::newRow("0") << 0 << "General";
    QTest::newRow("1") << 1 << "0";
    QTest::newRow("2") << 2 << "0.00";
    QTest::newRow("3") << 3 << "#,##0";
    QTest::newRow("4") << 4 << "#,##0.00";
    QTest::newRow("9") << 9 << "0%";
    QTest::newRow("10") << 10 << "0.00%";
    QTest::newRow("11") << 11 << "0.00E+00";
    QTest::newRow("12") << 12 << "# ?/?";
    QTest::newRow("13") << 13 << "# ?\?/?\?";
    QTest::newRow("14") << 14 << "dd.mm.yyyy";
    QTest::newRow("15") << 15 << "dd.mmm.yy";
    QTest::newRow("16") << 16 << "dd.mmm";
    QTest::newRow("17") << 17 << "mmm.yy";
    QTest::newRow("18") << 18 << "h:mm AM/PM";
    QTest::newRow("19") << 19 << "h:mm:ss AM/PM";
    QTest::newRow("20") << 20 << "h:mm";
    QTest::newRow("21") << 21 << "h:mm:ss";
    QTest::newRow("22") << 22 << "dd.mm.yyyy h:mm";
    QTest::newRow("37") << 37 << "#,##0 ;(#,##0)";
    QTest::newRow("39") << 39 << "#,##0.00;(#,##0.00)";
    QTest::newRow("45") << 45 << "mm:ss";
    QTest::newRow("46") << 46 << "[h]:mm:ss";
    QTest::newRow("47 (ECMA's mmss.0)") << 47 << "mm:ss.0";
    QTest::newRow("48") << 48 << "##0.0E+0";
    QTest::newRow("49") << 49 << "@";
    // ids missing from a file, as Excel 2019 falls back (SSF)
    QTest::newRow("5 as 37") << 5 << "#,##0 ;(#,##0)";
    QTest::newRow("8 as 40") << 8 << "#,##0.00;[Red](#,##0.00)";
    QTest::newRow("23 as General") << 23 << "General";
    QTest::newRow("27 as 14") << 27 << "dd.mm.yyyy";
    QTest::newRow("31 as 14") << 31 << "dd.mm.yyyy";
    QTest::newRow("50 as 14") << 50 << "dd.mm.yyyy";
    QTest::newRow("58 as 14") << 58 << "dd.mm.yyyy";
    QTest::newRow("59 as 1") << 59 << "0";
    QTest::newRow("76 as 20") << 76 << "h:mm";
    QTest::newRow("81 as 47") << 81 << "mm:ss.0";
    QTest::newRow("unknown id") << 200 << "General";
}

void TestNumberFormat::builtinCodes()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QCOMPARE(NumberFormatter::builtinFormatCode(id), code);
    // With the Russian settings passed explicitly, each id must give the same code as with none.
    QCOMPARE(NumberFormatter::builtinFormatCode(id, RegionalSettings::russian()), code);
}

void TestNumberFormat::builtinDisplay_data()
{
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("id");
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("expected");
    auto add = [](const char *tag, const char *region, int id, double v, const char *expected) {
        // Expected texts are read as UTF-8 before "~" is replaced.
        QTest::newRow(tag) << QString::fromLatin1(region) << id << v << nb(QString::fromUtf8(expected));
    };
    add("3 grouping", "ru", 3, 1234567, "1~234~567");
    add("4 grouping", "ru", 4, 1234.5, "1~234,50");
    add("9 percent", "ru", 9, 0.25, "25%");
    add("10 percent", "ru", 10, 0.25, "25,00%");
    add("11 exponent", "ru", 11, 12345, "1,23E+04");
    add("12 fraction", "ru", 12, 1.5, "1 1/2");
    add("14 date", "ru", 14, 40210.5, "01.02.2010");
    // The month abbreviation comes from the settings, so the Russian id 15 shows "фев".
    add("15 date", "ru", 15, 40210.5, "01.фев.10");
    add("16 date", "ru", 16, 40210.5, "01.фев");
    add("17 date", "ru", 17, 40210.5, "фев.10");
    add("18 time", "ru", 18, 40210.5, "12:00 PM");
    add("20 time", "ru", 20, 40210.5, "12:00");
    add("21 time", "ru", 21, 40210.5, "12:00:00");
    add("22 date and time", "ru", 22, 40210.5, "01.02.2010 12:00");
    add("37 positive", "ru", 37, 1234, "1~234 ");
    add("37 negative", "ru", 37, -1234, "(1~234)");
    add("39 negative", "ru", 39, -1234.5, "(1~234,50)");
    // 0.000123495370370370 of a day is 10.67 s: id 45 rounds it to 00:11, while id 47 keeps tenths
    // as 00:10,7.
    add("45 minutes", "ru", 45, 0.000123495370370370, "00:11");
    add("46 elapsed", "ru", 46, 1.5, "36:00:00");
    add("47 tenths", "ru", 47, 0.000123495370370370, "00:10,7");
    add("48 engineering", "ru", 48, 1234567, "1,2E+6");
    add("49 text", "ru", 49, 5, "5");
    // For en-US the same ids give other codes: 14 shows month/day/year.
    add("en-US 14", "en", 14, 40210.5, "2/1/2010");
    add("en-US 15", "en", 15, 40210.5, "1-Feb-10");
    add("en-US 22", "en", 22, 40210.5, "2/1/2010 12:00");
}

void TestNumberFormat::builtinDisplay()
{
    QFETCH(QString, region);
    QFETCH(int, id);
    QFETCH(double, number);
    QFETCH(QString, expected);
    const RegionalSettings s = region == QLatin1String("en") ? RegionalSettings::englishUS() : RegionalSettings::russian();
    NumberFormatter f(s);
    // The code is fetched for the row's settings, then formatted with those same settings.
    QCOMPARE(f.format(CellValue::fromNumber(number), NumberFormatter::builtinFormatCode(id, s)), expected);
}

// ---- the cache -----------------------------------------------------------------------------------

void TestNumberFormat::cacheServesAlternatingCodes()
{
    NumberFormatter f(RegionalSettings::russian());
    const QString codes[] = {QStringLiteral("dd.mm.yyyy"), QStringLiteral("0.00"), QStringLiteral("General"),
                             QStringLiteral("00000")};
    const QString expected[] = {QStringLiteral("01.02.2010"), QStringLiteral("40210,00"), QStringLiteral("40210"),
                                QStringLiteral("40210")};
    for (int round = 0; round < 3; ++round) {
        // Four codes in turn, three times over, so any state kept between calls must still give
        // each code its own result.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(f.format(CellValue::fromNumber(40210), codes[i]), expected[i]);
    }
    // the same code text from another string object
    QCOMPARE(f.format(CellValue::fromNumber(40210), QString::fromLatin1("dd.mm.yyyy")), expected[0]);
}

void TestNumberFormat::formatterKeepsItsSettings()
{
    // The formatter copies its settings: changing the process's settings later does not affect it.
    const RegionalSettings before = RegionalSettings::current();
    // The current settings are Russian when the formatter is built with no settings of its own.
    RegionalSettings::setCurrent(RegionalSettings::russian());
    NumberFormatter f;
    // Switching to en-US afterwards must not change the grouping and the comma the formatter
    // already has.
    RegionalSettings::setCurrent(RegionalSettings::englishUS());
    QCOMPARE(f.format(CellValue::fromNumber(1234.5), QStringLiteral("#,##0.00")), nb(QStringLiteral("1~234,50")));
    // Restores the settings found at the start so later cases run under them.
    RegionalSettings::setCurrent(before);
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_numberformat.moc"
