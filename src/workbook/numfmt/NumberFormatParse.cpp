// Parsing of spreadsheet number-format codes (ECMA-376 Part 1 §18.8.31, as Excel reads them) into
// the sections of NumberFormatParsed.h. The parser never fails: what it does not know it shows as
// literal text, and brackets it does not know ([Red], [Color5], [DBNum1]) it drops.

#include "NumberFormatParsed.h"

#include "base/RegionalSettings.h"

#include <cmath>

namespace numfmt {

namespace {

// Copies the region's month, day and am/pm names into a new table; the genitive month list is
// taken only when it has exactly 12 entries, otherwise the nominative names stand in for it.
std::shared_ptr<const NameTables> namesOf(const RegionalSettings &s)
{
    auto t = std::make_shared<NameTables>();
    t->monthNames = s.monthNames;
    t->monthNamesGenitive = s.monthNamesGenitive.size() == 12 ? s.monthNamesGenitive : s.monthNames;
    t->monthAbbreviations = s.monthAbbreviations;
    t->dayNames = s.dayNames;
    t->dayAbbreviations = s.dayAbbreviations;
    t->am = s.amText;
    t->pm = s.pmText;
    return t;
}

// Names for a [$-LCID] tag: Russian (0x19) and English (0x09) are known; others keep the region's.
std::shared_ptr<const NameTables> namesForLanguage(int primaryLanguage)
{
    // Both tables are built once, on the first call, and the same shared objects are handed to
    // every section that carries a Russian or English tag.
    static const std::shared_ptr<const NameTables> russian = namesOf(RegionalSettings::russian());
    static const std::shared_ptr<const NameTables> english = namesOf(RegionalSettings::englishUS());
    if (primaryLanguage == 0x19)
        return russian;
    if (primaryLanguage == 0x09)
        return english;
    // A null result tells parseLocaleTag to leave the section's names unset, so buildSection later
    // falls back to the region's names.
    return nullptr;
}

// ---- first pass: raw tokens --------------------------------------------------------------------

enum class R : uint8_t {
    // First-pass kinds: Place is one of 0 # ?, Digit is 1-9, Group and Scale are comma runs, Skip
    // is "_x", Exp is "E+"/"E-", Date is a run of one date letter and Elapsed is a bracketed
    // [h]/[m]/[s] run.
    Literal, Skip, General, Text, Place, Digit, Point, Group, Scale, Percent, Slash, Exp,
    AmPm, AP, Date, Elapsed
};

// One token of the first pass; which fields carry meaning depends on kind.
struct Raw
{
    explicit Raw(R k) : kind(k) {}
    R kind;
    char16_t ch = 0;    // Place/Digit char, Date/Elapsed letter (lower case), A/P case
    int n = 0;          // Date/Elapsed run length, Scale comma count, Exp: 1 for "E+"
    QString text;       // Literal
};

// Digits 1-9 count alongside 0 # ? because they can form a fixed denominator such as "?/16", and
// because they decide whether a neighbouring comma groups or scales.
bool isNumOp(QChar c)
{
    const char16_t u = c.unicode();
    return u == '0' || u == '#' || u == '?' || (u >= '1' && u <= '9');
}

// Everything readSection collects for one section: its raw tokens, its optional condition, and
// what its [$-...] tag asked for (system date or time, genitive months, language names).
struct SectionSource
{
    std::vector<Raw> raws;
    CondOp op = CondOp::None;
    double condValue = 0;
    bool sysDate = false;
    bool sysTime = false;
    bool genitive = false;
    std::shared_ptr<const NameTables> names;
};

// Adjacent literal text is merged into the previous Literal raw, so a run such as quoted text
// followed by an escaped character becomes a single token; empty text adds nothing.
void addLiteral(std::vector<Raw> &raws, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!raws.empty() && raws.back().kind == R::Literal) {
        raws.back().text += text;
        return;
    }
    Raw r(R::Literal);
    r.text = text;
    raws.push_back(std::move(r));
}

bool parseCondition(const QString &body, CondOp &op, double &value)
{
    int i = 0;
    const int n = body.size();
    auto at = [&](int k) { return k < n ? body.at(k).unicode() : char16_t(0); };
    // The two-character operators are tested before the one-character ones, otherwise "<=5" would
    // be read as "<" with the unparsable value "=5".
    if (at(0) == '<' && at(1) == '=') { op = CondOp::Le; i = 2; }
    else if (at(0) == '<' && at(1) == '>') { op = CondOp::Ne; i = 2; }
    else if (at(0) == '>' && at(1) == '=') { op = CondOp::Ge; i = 2; }
    else if (at(0) == '<') { op = CondOp::Lt; i = 1; }
    else if (at(0) == '>') { op = CondOp::Gt; i = 1; }
    else if (at(0) == '=') { op = CondOp::Eq; i = 1; }
    else return false;
    bool ok = false;
    value = body.mid(i).trimmed().toDouble(&ok);
    // A number that does not parse resets op, so the section ends up without a condition rather
    // than with a half-set one.
    if (!ok) {
        op = CondOp::None;
        return false;
    }
    return true;
}

// "[$...]": a currency text before "-", then a hexadecimal locale id (or a BCP 47 tag).
void parseLocaleTag(const QString &body, SectionSource &src)
{
    // Example: the body "р.-419" puts "р." into the section as literal text and leaves the tag
    // "419"; a body without "-" is all currency text.
    const int dash = body.indexOf(QLatin1Char('-'));
    const QString currency = dash < 0 ? body : body.left(dash);
    addLiteral(src.raws, currency);
    if (dash < 0)
        return;
    QString tag = body.mid(dash + 1);
    // Anything after a comma in the tag is dropped before the tag is read.
    const int comma = tag.indexOf(QLatin1Char(','));
    if (comma >= 0)
        tag.truncate(comma);
    if (tag.compare(QLatin1String("x-sysdate"), Qt::CaseInsensitive) == 0) {
        src.sysDate = true;
        return;
    }
    if (tag.compare(QLatin1String("x-systime"), Qt::CaseInsensitive) == 0) {
        src.sysTime = true;
        return;
    }
    bool ok = false;
    const uint code = tag.toUInt(&ok, 16);
    // Tags that are not hexadecimal, or longer than 8 digits, are ignored apart from the currency
    // text already added.
    if (!ok || tag.size() > 8)
        return;
    // Only the low 16 bits are the locale id; higher digits are dropped, so "[$-10419]" is read as
    // 0x419.
    const uint lcid = code & 0xFFFF;
    if (lcid == 0xF800) {
        src.sysDate = true;
    } else if (lcid == 0xF400) {
        src.sysTime = true;
    } else if (lcid == 0xFC19) {
        // Russian with month names in the genitive ("1 февраля 2010"), as Russian Excel offers it.
        src.names = namesForLanguage(0x19);
        src.genitive = true;
    } else if (lcid != 0) {
        // The primary language is the low 10 bits: 0x409 & 0x3FF is 0x09, which selects the
        // English names.
        if (auto names = namesForLanguage(int(lcid & 0x3FF)))
            src.names = names;
    }
}

// Reads one section from pos; stops after its ";" (sets more) or at the end of the code.
SectionSource readSection(const QString &code, int &pos, bool &more)
{
    // Splits one section into raw tokens, walking character by character; escaped, quoted and
    // bracketed parts are consumed whole, so a ";" inside them never ends the section.
    SectionSource src;
    auto &raws = src.raws;
    const int n = code.size();
    // Example: in "0,,\"M\"" the commas follow a placeholder and precede a quote, so they become a
    // Scale of 2 (divide by a million); a later placeholder in the same section would turn them
    // into a Group instead.
    std::vector<size_t> pendingCommas; // commas that are a scale unless a digit placeholder follows
    more = false;

    // Compares the code, lowercased, with word, which must itself be written in lower case.
    auto startsWithCI = [&](int at, const char *word) {
        for (int k = 0; word[k]; ++k) {
            if (at + k >= n || code.at(at + k).toLower().unicode() != char16_t(word[k]))
                return false;
        }
        return true;
    };

    while (pos < n) {
        const QChar c = code.at(pos);
        const char16_t u = c.unicode();
        // The ";" is consumed here, and more tells the caller that another section follows.
        if (u == ';') {
            ++pos;
            more = true;
            break;
        }
        if (u == '"') {
            // A quote that is never closed makes the rest of the code literal text.
            const int close = code.indexOf(QLatin1Char('"'), pos + 1);
            const int end = close < 0 ? n : close;
            addLiteral(raws, code.mid(pos + 1, end - pos - 1));
            pos = close < 0 ? n : close + 1;
            continue;
        }
        if (u == '\\') {
            // A trailing backslash adds nothing; pos then runs past the end and the loop stops.
            if (pos + 1 < n)
                addLiteral(raws, code.mid(pos + 1, 1));
            pos += 2;
            continue;
        }
        if (u == '_') {
            // Only a Skip marker is kept; the character after "_" is consumed without being
            // stored.
            raws.push_back(Raw(R::Skip));
            pos += 2;
            continue;
        }
        if (u == '*') { // fills the width of the column: nothing in a column wide enough
            pos += 2;
            continue;
        }
        if (u == '[') {
            const int close = code.indexOf(QLatin1Char(']'), pos + 1);
            // A "[" without a closing "]" is kept as a literal character and reading goes on after
            // it.
            if (close < 0) {
                addLiteral(raws, QStringLiteral("["));
                ++pos;
                continue;
            }
            const QString body = code.mid(pos + 1, close - pos - 1);
            pos = close + 1;
            if (!body.isEmpty()) {
                const QChar first = body.at(0).toLower();
                // A body of a single repeated letter h, m or s is elapsed time: "[hh]" becomes
                // Elapsed 'h' with a length of 2, while "[hm]" falls through.
                bool same = first == QLatin1Char('h') || first == QLatin1Char('m') || first == QLatin1Char('s');
                for (QChar b : body)
                    same = same && b.toLower() == first;
                if (same) {
                    Raw r(R::Elapsed);
                    r.ch = first.unicode();
                    r.n = int(body.size());
                    raws.push_back(r);
                    continue;
                }
                if (body.at(0) == QLatin1Char('<') || body.at(0) == QLatin1Char('>') || body.at(0) == QLatin1Char('=')) {
                    parseCondition(body, src.op, src.condValue);
                    continue;
                }
                if (body.at(0) == QLatin1Char('$')) {
                    parseLocaleTag(body.mid(1), src);
                    continue;
                }
            }
            continue; // colours, [DBNum1] and the like change nothing in the text
        }
        // "General" is matched in any letter case and takes seven characters.
        if ((u == 'G' || u == 'g') && startsWithCI(pos, "general")) {
            raws.push_back(Raw(R::General));
            pos += 7;
            continue;
        }
        // The Russian word for General is matched case-insensitively over its eight letters.
        if (QStringView(code).mid(pos, 8).compare(u"основной", Qt::CaseInsensitive) == 0) {
            // General as a Russian program may write it
            raws.push_back(Raw(R::General));
            pos += 8;
            continue;
        }
        if (u == '@') {
            raws.push_back(Raw(R::Text));
            ++pos;
            continue;
        }
        // 0 # ? become Place and 1-9 Digit; a placeholder confirms that every comma still pending
        // was a thousands separator, so those raws are turned into Group.
        if (isNumOp(c)) {
            Raw r{(u == '0' || u == '#' || u == '?') ? R::Place : R::Digit};
            r.ch = u;
            raws.push_back(r);
            for (size_t k : pendingCommas)
                raws[k].kind = R::Group;
            pendingCommas.clear();
            ++pos;
            continue;
        }
        if (u == '.') {
            raws.push_back(Raw(R::Point));
            ++pos;
            continue;
        }
        // A run of commas is classified by its neighbours: after a placeholder it may group or
        // scale, after "." it may only scale, at the end of the section or before ";" it cannot
        // group, and before a placeholder it cannot scale. "#,##0" gives a Group, "0," a Scale of
        // 1, and ",0" at the start a literal comma.
        if (u == ',') {
            int end = pos;
            while (end < n && code.at(end) == QLatin1Char(',')) ++end;
            const int count = end - pos;
            const QChar before = pos > 0 ? code.at(pos - 1) : QChar();
            const QChar after = end < n ? code.at(end) : QChar();
            bool maybeGroup = false, maybeScale = false;
            if (isNumOp(before))
                maybeGroup = maybeScale = true;
            else if (before == QLatin1Char('.'))
                maybeScale = true;
            if (maybeGroup && (after.isNull() || after == QLatin1Char(';')))
                maybeGroup = false;
            if (maybeScale && isNumOp(after))
                maybeScale = false;
            if (maybeGroup && !maybeScale) {
                raws.push_back(Raw(R::Group));
            } else if (maybeScale) {
                Raw r(R::Scale);
                r.n = count;
                raws.push_back(r);
                if (maybeGroup)
                    pendingCommas.push_back(raws.size() - 1);
            } else {
                addLiteral(raws, code.mid(pos, count));
            }
            pos = end;
            continue;
        }
        if (u == '%') {
            raws.push_back(Raw(R::Percent));
            ++pos;
            continue;
        }
        if (u == '/') {
            raws.push_back(Raw(R::Slash));
            ++pos;
            continue;
        }
        // An E counts as an exponent only when a sign follows; n records "+" as 1 and "-" as 0,
        // and ch keeps the letter's case for when it must be shown as literal text.
        if ((u == 'E' || u == 'e') && pos + 1 < n && (code.at(pos + 1) == QLatin1Char('+') || code.at(pos + 1) == QLatin1Char('-'))) {
            Raw r(R::Exp);
            r.n = code.at(pos + 1) == QLatin1Char('+') ? 1 : 0;
            r.ch = u;
            raws.push_back(r);
            pos += 2;
            continue;
        }
        // Both the am/pm and the a/p markers must be recognised here, before the date-letter
        // branch below would read their "a" as a weekday letter.
        if (startsWithCI(pos, "am/pm")) {
            raws.push_back(Raw(R::AmPm));
            pos += 5;
            continue;
        }
        if (startsWithCI(pos, "a/p")) {
            Raw r(R::AP);
            // ch keeps the case of the "a" as written.
            r.ch = u;
            raws.push_back(r);
            pos += 3;
            continue;
        }
        // "B1" and "B2" are consumed whole so their "b" is not read as a Buddhist year code.
        if ((u == 'B' || u == 'b') && pos + 1 < n && (code.at(pos + 1) == QLatin1Char('1') || code.at(pos + 1) == QLatin1Char('2'))) {
            pos += 2; // calendar switch (Gregorian / Hijri): not supported, Gregorian is kept
            continue;
        }
        // A run of one date letter is counted case-insensitively, so "Mm" is a two-letter month
        // run. Runs of "a" shorter than three are literal text, while "aaa" and "aaaa" are
        // weekdays.
        const char16_t lower = c.toLower().unicode();
        if (lower == 'y' || lower == 'm' || lower == 'd' || lower == 'h' || lower == 's' || lower == 'e'
            || lower == 'b' || lower == 'g' || lower == 'a') {
            int end = pos;
            while (end < n && code.at(end).toLower().unicode() == lower) ++end;
            const int count = end - pos;
            if (lower == 'a' && count < 3) {
                addLiteral(raws, code.mid(pos, count));
            } else if (lower != 'g') { // era: nothing in the Gregorian calendar
                Raw r(R::Date);
                r.ch = lower;
                r.n = count;
                raws.push_back(r);
            }
            pos = end;
            continue;
        }
        // Any other character, such as a space, "-" or ":", is literal text.
        addLiteral(raws, QString(c));
        ++pos;
    }
    return src;
}

// Builds a Literal token carrying the given text.
Token literal(const QString &text)
{
    Token t;
    t.kind = Tok::Literal;
    t.text = text;
    return t;
}

// n is stored as int8_t, so callers keep it small: elapsed runs are capped at 100 and sub-second
// digits at 3.
Token simple(Tok kind, char16_t ch = 0, int n = 0)
{
    Token t;
    t.kind = kind;
    t.ch = ch;
    t.n = int8_t(n);
    return t;
}

// A single date, elapsed, am/pm or a/p code turns the whole section into a date section, so the
// remaining placeholders there are printed as text.
bool isDateSection(const std::vector<Raw> &raws)
{
    for (const Raw &r : raws) {
        if (r.kind == R::Date || r.kind == R::Elapsed || r.kind == R::AmPm || r.kind == R::AP)
            return true;
    }
    return false;
}

// ---- second pass: a date or time section -------------------------------------------------------

void buildDateSection(const std::vector<Raw> &raws, Section &s, const FormatLocale &loc)
{
    // Turns the raws of a date section into date tokens; number codes lose their meaning here and
    // are kept as literal characters.
    s.isDate = true;
    auto &out = s.tokens;
    // Excel's month-or-minute rule: m/mm is the minute right after an hour (or a second) code, or
    // right before a second code; otherwise the month.
    int lastTime = -1;          // index in out of the last date/time code
    // Set when the last date/time code has already been paired with a following seconds code. In
    // "mm:ss mm" the first mm becomes a minute through the ss, so the second mm is read as a
    // month.
    bool lastUsed = false;

    auto isHourOrSecond = [](Tok k) {
        return k == Tok::Hour || k == Tok::Hour2 || k == Tok::ElapsedHours || k == Tok::Second
            || k == Tok::Second2 || k == Tok::ElapsedSeconds;
    };
    auto isMinute = [](Tok k) { return k == Tok::Minute || k == Tok::Minute2 || k == Tok::ElapsedMinutes; };

    for (size_t i = 0; i < raws.size(); ++i) {
        const Raw &r = raws[i];
        switch (r.kind) {
        case R::Literal: out.push_back(literal(r.text)); break;
        case R::Skip: out.push_back(simple(Tok::Skip)); break;
        case R::Text: out.push_back(simple(Tok::Text)); s.hasText = true; break;
        // General is dropped from a date section.
        case R::General: break; // not valid with dates
        case R::Place:
        case R::Digit: out.push_back(literal(QString(QChar(r.ch)))); break;
        case R::Group:
        // A comma run keeps its length as literal commas; a Group raw with n of 0 still shows one
        // comma.
        case R::Scale: out.push_back(literal(QString(qMax(1, r.n), QLatin1Char(',')))); break;
        case R::Percent: out.push_back(literal(QStringLiteral("%"))); break;
        case R::Exp: out.push_back(literal(QString(QChar(r.ch)) + (r.n ? QLatin1Char('+') : QLatin1Char('-')))); break;
        // "/" becomes a DateSeparator token rather than literal text.
        case R::Slash: out.push_back(simple(Tok::DateSeparator)); break;
        // A point followed by up to three '0' after an earlier date or time code is a fraction of
        // a second: in "ss.00" it gives SubSecond with 2 digits and skips both zeros, while in
        // "ss.0000" the fourth zero stays as a literal character. Without an earlier code the
        // point is literal.
        case R::Point: {
            size_t k = i + 1;
            int zeros = 0;
            while (k < raws.size() && raws[k].kind == R::Place && raws[k].ch == '0' && zeros < 3) {
                ++zeros;
                ++k;
            }
            if (zeros > 0 && lastTime >= 0) {
                out.push_back(simple(Tok::SubSecond, 0, zeros));
                s.subsecDigits = qMax(s.subsecDigits, zeros);
                i = k - 1;
            } else {
                out.push_back(literal(QStringLiteral(".")));
            }
            break;
        }
        // Any am/pm marker switches the whole section to a 12-hour clock.
        case R::AmPm:
            out.push_back(simple(Tok::AmPm));
            s.hour12 = true;
            s.hasCalendar = true;
            break;
        case R::AP:
            out.push_back(simple(Tok::AP, r.ch));
            s.hour12 = true;
            s.hasCalendar = true;
            break;
        case R::Elapsed: {
            const Tok k = r.ch == 'h' ? Tok::ElapsedHours : r.ch == 'm' ? Tok::ElapsedMinutes : Tok::ElapsedSeconds;
            // The run length is capped at 100 so it fits the int8_t field in simple.
            out.push_back(simple(k, 0, qMin(r.n, 100)));
            lastTime = int(out.size()) - 1;
            lastUsed = false;
            break;
        }
        case R::Date: {
            const int c = r.n;
            Tok k = Tok::Literal;
            bool used = false;
            switch (r.ch) {
            // Three letters count as four: "yyy" gives a four-digit year, as "hhh" gives a
            // two-digit hour.
            case 'y': k = c <= 2 ? Tok::Year2 : Tok::Year4; break;
            case 'e': k = Tok::Year4; break;
            case 'b': k = c <= 2 ? Tok::BuddhistYear2 : Tok::BuddhistYear4; break;
            case 'd': k = c == 1 ? Tok::Day : c == 2 ? Tok::Day2 : c == 3 ? Tok::WeekdayAbbr : Tok::WeekdayFull; break;
            case 'a': k = c == 3 ? Tok::WeekdayAbbr : Tok::WeekdayFull; break;
            case 'h': k = c == 1 ? Tok::Hour : Tok::Hour2; break;
            case 'm':
                // For m: 3 is the abbreviation, 5 the first letter, 4 or 6 and more the full name;
                // shorter runs take the month-or-minute rule.
                if (c == 3) k = Tok::MonthAbbr;
                else if (c == 5) k = Tok::MonthLetter;
                else if (c >= 4) k = Tok::MonthFull;
                else if (lastTime >= 0 && !lastUsed && isHourOrSecond(out[size_t(lastTime)].kind))
                    k = c == 1 ? Tok::Minute : Tok::Minute2;
                else
                    k = c == 1 ? Tok::Month : Tok::Month2;
                break;
            // A seconds code turns a month just before it into a minute: "mm:ss" first reads mm as
            // Month2, then rewrites it as Minute2 here.
            case 's':
                k = c == 1 ? Tok::Second : Tok::Second2;
                if (lastTime >= 0) {
                    Token &prev = out[size_t(lastTime)];
                    if (isMinute(prev.kind)) {
                        used = true;
                    } else if (prev.kind == Tok::Month || prev.kind == Tok::Month2) {
                        prev.kind = prev.kind == Tok::Month ? Tok::Minute : Tok::Minute2;
                        used = true;
                    }
                }
                break;
            }
            out.push_back(simple(k));
            s.hasCalendar = true;
            // Every date code becomes the new lastTime, which is why "dd.00" also counts as having
            // an earlier code when a point follows.
            lastTime = int(out.size()) - 1;
            lastUsed = used;
            break;
        }
        }
    }
    (void)loc;
}

// ---- second pass: a number section -------------------------------------------------------------

void buildNumberSection(const std::vector<Raw> &raws, Section &s)
{
    // Part moves from Int to Frac at the first point, from Int to Den at the slash, and from Int
    // or Frac to Exp at an exponent mark.
    enum class Part { Int, Frac, Exp, Den };
    Part part = Part::Int;
    auto &out = s.tokens;
    // A chunk is a run of placeholders, commas included; "000-00" has two integer chunks, which
    // later turns grouping off.
    int lastIntChunkStart = -1;     // index in out of the first Int token of the current chunk
    bool prevWasNumOp = false;      // previous raw token continues a chunk of placeholders
    bool seenPoint = false;
    int chunks = 0;
    QString denDigits;              // fixed denominator digits
    int denTokenStart = -1;

    for (size_t i = 0; i < raws.size(); ++i) {
        const Raw &r = raws[i];
        bool numOp = false;
        switch (r.kind) {
        case R::Literal: out.push_back(literal(r.text)); break;
        case R::Skip: out.push_back(simple(Tok::Skip)); break;
        case R::General: out.push_back(simple(Tok::General)); s.hasGeneral = true; break;
        case R::Text: out.push_back(simple(Tok::Text)); s.hasText = true; break;
        case R::Place:
            numOp = true;
            s.hasDigits = true;
            if (part == Part::Int) {
                if (!prevWasNumOp) {
                    lastIntChunkStart = int(out.size());
                    ++chunks;
                }
                out.push_back(simple(Tok::Int, r.ch));
            } else if (part == Part::Frac) {
                out.push_back(simple(Tok::Frac, r.ch));
            } else if (part == Part::Exp) {
                out.push_back(simple(Tok::ExpDigit, r.ch));
            } else {
                if (denTokenStart < 0) denTokenStart = int(out.size());
                out.push_back(simple(Tok::Den, r.ch));
                denDigits += QChar(r.ch);
            }
            break;
        // Digits 1-9 are placeholders only in the denominator, where they fix it; elsewhere they
        // are printed as they stand.
        case R::Digit:
            if (part == Part::Den) {
                numOp = true;
                if (denTokenStart < 0) denTokenStart = int(out.size());
                out.push_back(simple(Tok::Den, r.ch));
                denDigits += QChar(r.ch);
            } else {
                out.push_back(literal(QString(QChar(r.ch))));
            }
            break;
        // Only the first point in the integer part is the decimal point; later points, or a point
        // after the exponent or fraction, are literal text.
        case R::Point:
            if (part == Part::Int && !seenPoint) {
                seenPoint = true;
                part = Part::Frac;
                out.push_back(simple(Tok::Point));
            } else {
                out.push_back(literal(QStringLiteral(".")));
            }
            break;
        // A group comma adds no token; it only switches grouping on in the integer part and lets
        // the current chunk continue past it.
        case R::Group:
            if (part == Part::Int)
                s.grouping = true;
            numOp = prevWasNumOp;
            break;
        case R::Scale:
            // Each Scale divides by 1000 to the power of its comma count: "0,," multiplies the
            // value by 1e-6.
            s.scale /= std::pow(1000.0, r.n);
            break;
        case R::Percent:
            // Every "%" multiplies the value by 100 and prints a percent sign, so "0%%" shows 0.5
            // as 5000%%.
            s.scale *= 100;
            out.push_back(literal(QStringLiteral("%")));
            break;
        case R::Slash:
            if (part == Part::Int && lastIntChunkStart >= 0 && !s.fraction) {
                // the last chunk of integer placeholders is the numerator
                for (size_t k = size_t(lastIntChunkStart); k < out.size(); ++k) {
                    if (out[k].kind == Tok::Int)
                        out[k].kind = Tok::Num;
                }
                --chunks;
                s.fraction = true;
                part = Part::Den;
                out.push_back(simple(Tok::Slash));
            } else {
                out.push_back(literal(QStringLiteral("/")));
            }
            break;
        case R::Exp:
            // An exponent needs a digit placeholder before it and cannot follow a fraction.
            if ((part == Part::Int || part == Part::Frac) && s.hasDigits && !s.fraction) {
                s.exponent = true;
                part = Part::Exp;
                out.push_back(simple(Tok::ExpMark, 0, r.n));
            } else {
                out.push_back(literal(QString(QChar(r.ch)) + (r.n ? QLatin1Char('+') : QLatin1Char('-'))));
            }
            break;
        default:
            break; // date codes do not occur here
        }
        prevWasNumOp = numOp;
    }

    // A fixed denominator ("# ?/16", "?/10"): its digits are printed as they are.
    if (s.fraction && denTokenStart >= 0) {
        QString digits;
        for (QChar c : denDigits)
            if (c.isDigit()) digits += c;
        bool hasNonZero = false;
        for (QChar c : denDigits)
            if (c.unicode() >= '1' && c.unicode() <= '9') hasNonZero = true;
        if (hasNonZero) {
            Token t = simple(Tok::DenFixed);
            t.text = QString::number(digits.toLongLong());
            s.denFixed = digits.toLongLong();
            std::vector<Token> rebuilt;
            bool placed = false;
            for (Token &tok : out) {
                if (tok.kind == Tok::Den) {
                    if (!placed) rebuilt.push_back(t);
                    placed = true;
                    continue;
                }
                rebuilt.push_back(std::move(tok));
            }
            out.swap(rebuilt);
        }
    }

    // Counts and positions.
    int ints = 0, fracs = 0, exps = 0, nums = 0, dens = 0;
    // Each kind of digit token is numbered from 0, left to right.
    for (Token &t : out) {
        switch (t.kind) {
        case Tok::Int: t.idx = int16_t(ints++); break;
        case Tok::Frac: t.idx = int16_t(fracs++); break;
        case Tok::ExpDigit: t.idx = int16_t(exps++); break;
        case Tok::Num: t.idx = int16_t(nums++); if (t.ch == '?') s.fracHasQ = true; break;
        case Tok::Den: t.idx = int16_t(dens++); if (t.ch == '?') s.fracHasQ = true; break;
        default: break;
        }
    }
    // Blanks of a fraction keep their width when the numerator or the denominator has a '?' or '0'.
    for (const Token &t : out) {
        switch (t.kind) {
        case Tok::Num:
            if (t.ch != '#') ++s.numMin;
            if (t.ch == '0') s.fracHasZero = true;
            break;
        case Tok::Den:
            if (t.ch != '#' || s.fracHasQ) ++s.denMin;
            if (t.ch == '0') s.fracHasZero = true;
            break;
        case Tok::DenFixed: s.denMin += int(t.text.size()); break;
        default: break;
        }
    }
    // ".00": Excel behaves as "#.00"
    if (ints == 0 && fracs > 0 && !s.exponent) {
        for (size_t k = 0; k < out.size(); ++k) {
            if (out[k].kind == Tok::Point) {
                out.insert(out.begin() + long(k), simple(Tok::Int, '#'));
                ints = 1;
                break;
            }
        }
    }
    s.intCount = ints;
    s.fracCount = fracs;
    s.expCount = exps;
    s.numCount = nums;
    s.denCount = dens;
    if (chunks > 1)
        s.grouping = false; // literals between the integer digits: Excel groups nothing

    // Literal and Skip tokens between the last integer digit and the numerator are marked FracGap
    // so they stay apart from other literals; a Skip becomes one space.
    if (s.fraction) {
        // literals between the integer part and the numerator
        int lastInt = -1, firstNum = -1;
        for (size_t k = 0; k < out.size(); ++k) {
            if (out[k].kind == Tok::Int) lastInt = int(k);
            if (out[k].kind == Tok::Num && firstNum < 0) firstNum = int(k);
        }
        if (lastInt >= 0 && firstNum > lastInt) {
            for (int k = lastInt + 1; k < firstNum; ++k) {
                if (out[size_t(k)].kind == Tok::Literal) out[size_t(k)].kind = Tok::FracGap;
                else if (out[size_t(k)].kind == Tok::Skip) {
                    out[size_t(k)].kind = Tok::FracGap;
                    out[size_t(k)].text = QStringLiteral(" ");
                }
            }
        }
    }
}

// Declared ahead because sectionFromCode and buildSection call each other for the system date and
// time formats.
Section buildSection(const SectionSource &src, const FormatLocale &loc, int depth);

// Parses only the first section of code, one level deeper, so a [$-F800] inside the system format
// is not expanded again.
Section sectionFromCode(const QString &code, const FormatLocale &loc, int depth)
{
    int pos = 0;
    bool more = false;
    SectionSource src = readSection(code, pos, more);
    return buildSection(src, loc, depth + 1);
}

Section buildSection(const SectionSource &src, const FormatLocale &loc, int depth)
{
    // The system long date or time replaces the section's own codes, keeping only its condition;
    // the system date also gets genitive month names.
    if ((src.sysDate || src.sysTime) && depth == 0) {
        Section s = sectionFromCode(src.sysDate ? loc.longDateCode : loc.longTimeCode, loc, depth);
        s.op = src.op;
        s.condValue = src.condValue;
        if (src.sysDate)
            s.genitive = true;
        if (!s.isDate) { // a broken setting: still show a date
            // A long date setting that yields no date codes is replaced by "dd.mm.yyyy"; the
            // genitive flag set above is lost with it.
            s = sectionFromCode(QStringLiteral("dd.mm.yyyy"), loc, depth);
            s.op = src.op;
            s.condValue = src.condValue;
        }
        return s;
    }
    Section s;
    s.op = src.op;
    s.condValue = src.condValue;
    // Names from a language tag win over the region's names.
    s.names = src.names ? src.names : loc.names;
    s.genitive = src.genitive;
    if (isDateSection(src.raws)) {
        buildDateSection(src.raws, s, loc);
    } else {
        buildNumberSection(src.raws, s);
        for (const Raw &r : src.raws)
            if (r.kind == R::Text) s.hasText = true;
    }
    return s;
}

// A section holding only General; it serves where a code leaves the number sections undefined.
Section generalSection()
{
    Section s;
    s.tokens.push_back(simple(Tok::General));
    s.hasGeneral = true;
    return s;
}

// A section holding only "@"; used when a code has no text section.
Section textSection()
{
    Section s;
    s.tokens.push_back(simple(Tok::Text));
    s.hasText = true;
    return s;
}

// Puts a Minus token in front of every other token of the section.
void addMinus(Section &s)
{
    s.tokens.insert(s.tokens.begin(), simple(Tok::Minus));
}

// Excel adds a sign to a conditional section unless its condition only admits negative numbers.
void maybeAddMinus(Section &s)
{
    // "[<0]" and "[<=-1]" admit only negative numbers and get no sign; "[<=0]", "[<5]" and
    // "[>100]" do.
    const bool negativeOnly = (s.condValue < 0 && (s.op == CondOp::Lt || s.op == CondOp::Le || s.op == CondOp::Eq))
        || (s.condValue == 0 && s.op == CondOp::Lt);
    if (!negativeOnly)
        addMinus(s);
}

} // namespace

// Builds the per-region data that parsing needs: separators, the system long date and time codes,
// and the name tables.
FormatLocale makeFormatLocale(const RegionalSettings &settings)
{
    FormatLocale loc;
    loc.decimal = settings.decimalSeparator;
    loc.group = settings.groupSeparator;
    // the date separator: the first character of the short date pattern that is not a letter
    loc.dateSeparator = QStringLiteral("/");
    // Example: a short date pattern "dd.MM.yyyy" gives "."; a pattern made only of letters keeps
    // "/".
    for (QChar c : settings.shortDateFormat) {
        if (!c.isLetter()) {
            loc.dateSeparator = QString(c);
            break;
        }
    }
    // An empty long date or long time setting falls back to a fixed code.
    loc.longDateCode = settings.longDateFormat.isEmpty() ? QStringLiteral("dd.mm.yyyy") : settings.longDateFormat;
    loc.longTimeCode = settings.longTimeFormatCode.isEmpty() ? QStringLiteral("h:mm:ss") : settings.longTimeFormatCode;
    loc.names = namesOf(settings);
    return loc;
}

// Splits the code into up to four sections and builds the positive, negative and zero sections
// plus a text section. Text after a fourth ";" is ignored, and an empty code is read as "General".
ParsedNumberFormat parseNumberFormat(const QString &codeIn, const FormatLocale &loc)
{
    ParsedNumberFormat pf;
    const QString code = codeIn.isEmpty() ? QStringLiteral("General") : codeIn;

    std::vector<Section> sections;
    int pos = 0;
    bool more = true;
    while (more && sections.size() < 4) {
        SectionSource src = readSection(code, pos, more);
        sections.push_back(buildSection(src, loc, 0));
    }
    if (more) // a fifth section: Excel refuses such a code; ignore the rest
        more = false;

    // Only the first three sections can make the code conditional; a condition on the fourth does
    // not count.
    bool conditional = false;
    for (size_t i = 0; i < sections.size() && i < 3; ++i)
        conditional = conditional || sections[i].op != CondOp::None;
    pf.conditional = conditional;

    if (conditional) {
        std::vector<Section> num(sections.begin(), sections.begin() + long(qMin<size_t>(3, sections.size())));
        // A first section without its own condition is treated as "[>0]".
        if (num[0].op == CondOp::None) {
            num[0].op = CondOp::Gt;
            num[0].condValue = 0;
        }
        // A single conditional section gets General for all other numbers.
        if (num.size() == 1)
            num.push_back(generalSection());
        // With two sections, the second receives a sign only when the first condition admits no
        // negatives: in "[>=100]0;0.00" both sections get one, while in "[<10]0;0.0" only the
        // first does.
        if (num.size() < 3) {
            maybeAddMinus(num[0]);
            if (num[1].op != CondOp::None) {
                maybeAddMinus(num[1]);
            } else {
                const Section &c = num[0];
                if (c.op == CondOp::Eq || (c.condValue >= 0 && (c.op == CondOp::Gt || c.op == CondOp::Ge)))
                    addMinus(num[1]);
            }
        } else {
            // With three sections each one is judged on its own condition; a third without a
            // condition counts as not negative-only and gets a sign.
            for (Section &s : num)
                maybeAddMinus(s);
        }
        pf.numeric = std::move(num);
        if (sections.size() == 4) {
            pf.hasTextSection = true;
            pf.text = sections[3];
        }
        return pf;
    }

    // Without conditions: positive; negative; zero; text. A section with "@" in a code of fewer than
    // four sections is the text section.
    std::vector<Section> list;
    int textIndex = -1;
    if (sections.size() < 4) {
        // With fewer than four sections, the first non-date section holding "@" becomes the text
        // section: "0;@" makes "@" the text section and leaves "0" as the only number section.
        for (size_t i = 0; i < sections.size(); ++i) {
            if (sections[i].hasText && textIndex < 0 && !sections[i].isDate)
                textIndex = int(i);
        }
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        if (int(i) != textIndex)
            list.push_back(sections[i]);
    }
    if (textIndex >= 0) {
        pf.hasTextSection = true;
        pf.text = sections[size_t(textIndex)];
    }
    // Only a code whose single section is text, such as "@", leaves no number section; numbers
    // then show as General.
    if (list.empty())
        list.push_back(generalSection());
    if (list.size() < 2) {
        // A single number section serves for negatives too, with a sign in front: "0.00" yields
        // "0.00", "-0.00" and "0.00". An explicit second section, as in "0;(0)", gets no sign.
        Section neg = list[0];
        addMinus(neg);
        list.push_back(std::move(neg));
    }
    // Zero falls back to the positive section.
    if (list.size() < 3)
        list.push_back(list[0]);
    if (list.size() == 4) {
        pf.hasTextSection = true;
        pf.text = list[3];
        list.pop_back();
    }
    // The fixed conditions pick the section by sign: positive numbers take the first, negatives
    // the second, and everything else the third.
    list[0].op = CondOp::Gt;
    list[0].condValue = 0;
    list[1].op = CondOp::Lt;
    list[1].condValue = 0;
    list[2].op = CondOp::None;
    pf.numeric = std::move(list);
    // Without a text section, text is shown as "@".
    if (!pf.hasTextSection) {
        pf.text = textSection();
    }
    return pf;
}

} // namespace numfmt
