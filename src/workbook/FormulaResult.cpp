/*
 * Guesses the kind of value a spreadsheet formula yields (Number, Text, Boolean, or Any when it
 * cannot tell) from its outermost operation, for formulas stored as text or as a BIFF8 token
 * array. FormulaResultOfText strips a dialect prefix and the leading '=' and hands the rest to
 * ResultOf. ResultOf looks for the loosest-binding operator at the top level, and otherwise
 * classifies a lone operand, looking function names up through ResultOfFunction.
 * FormulaResultOfBiff walks the tokens to the last value-giving one and classifies it by token
 * code or function number. ResultContradicts then compares either verdict with the type of a
 * cell's stored result.
 */
#include "FormulaResult.h"

#include <QHash>

// Only the outermost operation of a formula is looked at: enough to see that a text join cannot
// have given a number, without evaluating anything.

namespace {

// Looks a function name up by its upper-cased form, after removing an _XLFN. or _XLWS. prefix, so
// "_xlfn.concat" becomes "CONCAT" and gives Text; a name in none of the three lists gives Any.
FormulaResult ResultOfFunction(QStringView name)
{
    // Built once, on the first call, by the immediately invoked lambda; later calls only read the
    // table.
    static const QHash<QString, FormulaResult> table = [] {
        QHash<QString, FormulaResult> t;
        for (const char *f : {"CONCATENATE", "CONCAT", "TEXTJOIN", "LEFT", "LEFTB", "RIGHT", "RIGHTB", "MID", "MIDB",
                              "UPPER", "LOWER", "PROPER", "TRIM", "CLEAN", "SUBSTITUTE", "REPLACE", "REPLACEB", "REPT",
                              "TEXT", "FIXED", "DOLLAR", "CHAR", "UNICHAR", "T", "ADDRESS"})
            t.insert(QString::fromLatin1(f), FormulaResult::Text);
        for (const char *f : {"SUM", "SUMIF", "SUMIFS", "SUMPRODUCT", "COUNT", "COUNTA", "COUNTIF", "COUNTIFS",
                              "COUNTBLANK", "AVERAGE", "MIN", "MAX", "ROUND", "ROUNDUP", "ROUNDDOWN", "INT", "ABS", "LEN",
                              "FIND", "SEARCH", "VALUE", "DATE", "TODAY", "NOW", "YEAR", "MONTH", "DAY", "HOUR",
                              "MINUTE", "SECOND", "WEEKDAY", "ROW", "COLUMN", "ROWS", "COLUMNS", "MOD", "PRODUCT",
                              "DATEDIF", "DATEVALUE", "EDATE", "EOMONTH", "CODE", "MATCH"})
            t.insert(QString::fromLatin1(f), FormulaResult::Number);
        for (const char *f : {"AND", "OR", "NOT", "XOR", "ISBLANK", "ISNUMBER", "ISTEXT", "ISNONTEXT", "ISERROR",
                              "ISERR", "ISNA", "ISLOGICAL", "EXACT", "TRUE", "FALSE"})
            t.insert(QString::fromLatin1(f), FormulaResult::Boolean);
        return t;
    }();
    QString upper = name.toString().toUpper();
    // The two prefixes are tried in turn on the already upper-cased text, so "_XLFN._XLWS.X" loses
    // both.
    for (const QLatin1String prefix : {QLatin1String("_XLFN."), QLatin1String("_XLWS.")}) {
        if (upper.startsWith(prefix))
            upper.remove(0, prefix.size());
    }
    return table.value(upper, FormulaResult::Any);
}

// Characters that may form a function name before its '(': letters, digits, '_' and '.'. The dot
// lets a prefixed name such as "_xlfn.CONCAT" pass whole.
bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'.';
}

// Classifies one expression. depth counts the parentheses already peeled off, and past 20 levels
// the answer is Any, so deep nesting cannot recurse without bound.
FormulaResult ResultOf(QStringView f, int depth)
{
    f = f.trimmed();
    if (f.isEmpty() || depth > 20)
        return FormulaResult::Any;
    // The lowest-precedence operator outside parentheses, strings and sheet names decides.
    int level = 0;
    // The three flags rank operators: comparisons bind loosest, then '&', then arithmetic. The
    // checks after the loop follow that order, so "A1+1&\"x\"" gives Text and "A1&B1=C1" gives
    // Boolean.
    bool comparison = false, join = false, arithmetic = false;
    // operandSeen tells a binary + or - from a leading sign. In "-A1" the '-' comes before any
    // operand and is not arithmetic, while in "A1-1" it is.
    bool operandSeen = false;
    for (qsizetype i = 0; i < f.size(); ++i) {
        const QChar c = f[i];
        // A quoted string or quoted sheet name is jumped over whole, so the operators inside
        // "\"a&b\"" or "'x+y'!A1" are not counted. An unclosed quote gives Any.
        if (c == u'"' || c == u'\'') {
            const qsizetype close = f.indexOf(c, i + 1);
            if (close < 0)
                return FormulaResult::Any;
            i = close;
            operandSeen = true;
            continue;
        }
        // All three bracket kinds share one level counter, and operators count only at level 0, so
        // in "SUM(A1+B1)" the '+' is ignored and the call decides.
        if (c == u'(' || c == u'[' || c == u'{') {
            ++level;
            continue;
        }
        if (c == u')' || c == u']' || c == u'}') {
            --level;
            operandSeen = true;
            continue;
        }
        if (level != 0)
            continue;
        if (c == u'=' || c == u'<' || c == u'>') {
            comparison = true;
        } else if (c == u'&') {
            join = true;
        } else if ((c == u'+' || c == u'-') && operandSeen) {
            // A sign after an exponent's E is part of a number, not an operator.
            if (!(i >= 2 && (f[i - 1] == u'E' || f[i - 1] == u'e') && f[i - 2].isDigit()))
                arithmetic = true;
        } else if (c == u'*' || c == u'/' || c == u'^' || c == u'%') {
            arithmetic = true;
        }
        // Every other visible character, operators included, marks an operand as seen. Only blanks
        // and signs leave it unset, so a run of leading signs stays unary.
        if (!c.isSpace() && c != u'+' && c != u'-')
            operandSeen = true;
    }
    if (comparison)
        return FormulaResult::Boolean;
    if (join)
        return FormulaResult::Text;
    if (arithmetic)
        return FormulaResult::Number;
    // One operand, possibly signed.
    while (!f.isEmpty() && (f.front() == u'+' || f.front() == u'-')) {
        const bool negative = f.front() == u'-';
        f = f.mid(1).trimmed();
        if (negative)
            return FormulaResult::Number;
    }
    if (f.isEmpty())
        return FormulaResult::Any;
    if (f.front() == u'"')
        return FormulaResult::Text;
    // A parenthesised expression is classified by its inside: "(1+2)" recurses on "1+2" and gives
    // Number.
    if (f.front() == u'(' && f.back() == u')')
        return ResultOf(f.mid(1, f.size() - 2), depth + 1);
    // A number literal must parse whole. "1E+5" reaches here because its sign was not counted as
    // an operator, and it parses to Number; "1A" gives Any.
    if (f.front().isDigit() || f.front() == u'.') {
        bool ok = false;
        f.toDouble(&ok);
        return ok ? FormulaResult::Number : FormulaResult::Any;
    }
    if (f.compare(u"TRUE", Qt::CaseInsensitive) == 0 || f.compare(u"FALSE", Qt::CaseInsensitive) == 0)
        return FormulaResult::Boolean;
    // A function call: the name must run up to the first '(' and the text must end with ')', so
    // "SUM(A:A)" looks up "SUM". "Sheet1!A1" stops at '!' and gives Any.
    qsizetype n = 0;
    while (n < f.size() && IsNameChar(f[n]))
        ++n;
    if (n > 0 && n < f.size() && f[n] == u'(' && f.back() == u')')
        return ResultOfFunction(f.left(n));
    return FormulaResult::Any; // a reference or a name: anything
}

} // namespace

// Example: "of:=A1&B1" starts with the letters "of" followed by ":=". It is cut to "=A1&B1", the
// '=' is dropped, and ResultOf sees "A1&B1" and gives Text. A prefix longer than 16 letters or
// digits is not recognised.
FormulaResult FormulaResultOfText(QStringView formula)
{
    // A namespace prefix names the dialect: "of:=" (OpenFormula, LibreOffice), "msoxl:=".
    qsizetype n = 0;
    while (n < formula.size() && n < 16 && formula[n].isLetterOrNumber())
        ++n;
    if (n > 0 && n + 1 < formula.size() && formula[n] == u':' && formula[n + 1] == u'=')
        formula = formula.mid(n + 1);
    if (formula.startsWith(u'='))
        formula = formula.mid(1);
    return ResultOf(formula, 0);
}

// Error and Empty never contradict, since any formula can fail or yield nothing, and Any never
// contradicts. Otherwise the stored type must match the kind, so a Text formula with a stored
// Number is a contradiction.
bool ResultContradicts(FormulaResult kind, CellValue::Type stored)
{
    if (stored == CellValue::Type::Error || stored == CellValue::Type::Empty)
        return false; // any formula can fail
    switch (kind) {
    case FormulaResult::Any: return false;
    case FormulaResult::Number: return stored != CellValue::Type::Number;
    case FormulaResult::Text: return stored != CellValue::Type::Text;
    case FormulaResult::Boolean: return stored != CellValue::Type::Boolean;
    }
    return false;
}

// Each token is one code byte followed by skip payload bytes. Codes 0x20 and up are classed by
// their low five bits alone, so 0x21, 0x41 and 0x61 all take the fixed-argument function path.
FormulaResult FormulaResultOfBiff(const uchar *tokens, int size)
{
    // Walks the parsed expression to its last token, which is the outermost operation.
    int i = 0;
    // last is the offset of the latest value-giving token; lastFunction is its function number, or
    // -1 when that token is not a function call.
    int last = -1, lastFunction = -1;
    while (i < size) {
        const uchar ptg = tokens[i];
        const int at = i++;
        int skip = 0;
        if (ptg >= 0x20) {
            switch (ptg & 0x1F) {
            case 0x00: skip = 7; break;  // array
            case 0x01: skip = 2; break;  // function, fixed arguments
            case 0x02: skip = 3; break;  // function, variable arguments
            case 0x03: skip = 4; break;  // name
            case 0x04: skip = 4; break;  // reference
            case 0x05: skip = 8; break;  // area
            case 0x06: case 0x07: case 0x08: skip = 6; break; // memory area tokens
            case 0x09: skip = 2; break;
            case 0x0A: skip = 4; break;
            case 0x0B: skip = 8; break;
            case 0x0C: skip = 4; break;
            case 0x0D: skip = 8; break;
            case 0x19: skip = 6; break;  // external name
            case 0x1A: skip = 6; break;  // 3-D reference
            case 0x1B: skip = 10; break; // 3-D area
            case 0x1C: skip = 6; break;
            case 0x1D: skip = 10; break;
            // A class with no known payload length stops the walk, since the next token cannot be
            // found, and gives Any.
            default: return FormulaResult::Any;
            }
            // For fixed arguments the two payload bytes are the function number, little-endian.
            // For variable arguments the first payload byte is passed over and the next two, with
            // the top bit masked off, give it: bytes 0x22 0x02 0x04 0x00 give function 4.
            if ((ptg & 0x1F) == 0x01 && i + 2 <= size)
                lastFunction = tokens[i] | tokens[i + 1] << 8;
            else if ((ptg & 0x1F) == 0x02 && i + 3 <= size)
                lastFunction = (tokens[i + 1] | tokens[i + 2] << 8) & 0x7FFF;
            else
                lastFunction = -1;
            last = at;
        } else {
            switch (ptg) {
            case 0x01: case 0x02: skip = 4; break; // shared or table formula: no result kind here
            case 0x17: {                            // string
                if (i + 2 > size)
                    return FormulaResult::Any;
                const int cch = tokens[i];
                // Example: a count of 3 with bit 0 of the flag byte set takes 2 + 6 payload bytes,
                // two per character; with the bit clear it takes 2 + 3.
                skip = 2 + ((tokens[i + 1] & 0x01) ? 2 * cch : cch);
                break;
            }
            case 0x19: {                            // attribute: no value of its own
                if (i + 3 > size)
                    return FormulaResult::Any;
                // Attribute tokens leave last unchanged, except the one-argument SUM form, which
                // becomes the outermost operation with function number 4. In the jump-table form a
                // count of 2 adds (2 + 1) * 2 = 6 bytes to the base 3.
                const uchar kind = tokens[i];
                skip = 3;
                if (kind & 0x04) // choose: a jump table follows
                    skip += ((tokens[i + 1] | tokens[i + 2] << 8) + 1) * 2;
                if (kind & 0x10) { // a one-argument SUM
                    last = at;
                    lastFunction = 4;
                }
                // The continue bypasses the common step below, which would otherwise make this
                // token last.
                i += skip;
                continue;
            }
            case 0x1C: case 0x1D: skip = 1; break;
            case 0x1E: skip = 2; break;
            case 0x1F: skip = 8; break;
            // These two codes are passed over without becoming last, so the kind comes from the
            // token before them.
            case 0x12: case 0x15:
                continue; // unary plus and parentheses keep their operand's kind
            default:
                // The remaining codes in this range carry no payload; any other code has an
                // unknown length and gives Any.
                if (ptg >= 0x03 && ptg <= 0x16)
                    skip = 0;
                else
                    return FormulaResult::Any;
            }
            last = at;
            lastFunction = -1;
        }
        i += skip;
    }
    // Any is returned when no value-giving token was found, or when the last token's payload runs
    // past size, such as a string length reaching beyond the array.
    if (last < 0 || i > size)
        return FormulaResult::Any;
    const uchar ptg = tokens[last];
    // Function calls are judged by function number against three lists. A name, reference or area
    // token as last leaves lastFunction at -1 and falls to Any.
    if (ptg >= 0x20) {
        switch (lastFunction) {
        case 30: case 31: case 48: case 111: case 112: case 113: case 114: case 115: case 116: case 118:
        case 119: case 120: case 130: case 162: case 336:
            return FormulaResult::Text;
        case 0: case 4: case 5: case 6: case 7: case 8: case 9: case 32: case 33: case 39: case 65: case 67:
        case 68: case 69: case 74: case 121: case 124: case 169: case 221: case 345: case 346:
            return FormulaResult::Number;
        case 2: case 3: case 34: case 35: case 36: case 37: case 38: case 117: case 127: case 128: case 129:
            return FormulaResult::Boolean;
        default:
            return FormulaResult::Any;
        }
    }
    // Codes below 0x20 are judged by the code itself. An attribute token can only be last here
    // through the one-argument SUM form.
    if (ptg == 0x19)
        return FormulaResult::Number; // the one-argument SUM
    if (ptg == 0x08 || ptg == 0x17)
        return FormulaResult::Text;
    if ((ptg >= 0x03 && ptg <= 0x07) || ptg == 0x13 || ptg == 0x14 || ptg == 0x1E || ptg == 0x1F)
        return FormulaResult::Number;
    if ((ptg >= 0x09 && ptg <= 0x0E) || ptg == 0x1D)
        return FormulaResult::Boolean;
    return FormulaResult::Any;
}
