#include "StagingQueries.h"

#include "base/Int64Map.h"

#include "staging/StagedPerson.h"
#include "staging/TextHash.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <unordered_set>

QString firstNotEmpty(const QString &a, const QString &b)
{
    return a.isEmpty() ? b : a;
}

QString listItem(const QString &separator, const QString &list, int n)
{
    if (list.isEmpty() || n <= 0 || separator.isEmpty())
        return QString();
    QString x = list;
    if (!x.endsWith(separator))
        x += separator;
    QString item;
    for (int i = 0; i < n; ++i) {
        const int p = x.indexOf(separator);
        if (p < 0) {
            item.clear();
            x.clear();
            continue;
        }
        item = x.left(p);
        x = x.mid(p + separator.size());
    }
    return item;
}

int listCount(const QString &list, QChar separator)
{
    return 1 + int(list.count(separator));
}

bool isNumeric(const QString &text, const RegionalSettings &settings)
{
    const int n = int(text.size());
    int i = 0;
    auto digits = [&] {
        const int start = i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'))
            ++i;
        return i - start;
    };
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const int mantissaStart = i;
    const int intDigits = digits();
    QString normal = text.mid(mantissaStart, intDigits);
    if (i < n && text[i] == settings.decimalSeparator) {
        ++i;
        const int fracStart = i;
        const int fracDigits = digits();
        normal += QLatin1Char('.') + text.mid(fracStart, fracDigits);
    }
    if (i == mantissaStart)
        return false;
    QString exponent;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        const int expStart = i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        digits();
        exponent = text.mid(expStart, i - expStart);
    }
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i != n)
        return false;
    // A value beyond the floating-point range is not a number.
    if (normal == QLatin1String("."))
        return true;
    bool ok = true;
    const double mantissa = normal.toDouble(&ok);
    if (!ok)
        return false;
    const QString expDigits = exponent.isEmpty() || exponent == QLatin1String("+") || exponent == QLatin1String("-")
                                  ? QString()
                                  : exponent;
    if (expDigits.isEmpty() || mantissa == 0)
        return std::isfinite(mantissa);
    bool eok = false;
    const double e = expDigits.toDouble(&eok);
    const double value = mantissa * std::pow(10.0, e);
    return eok && std::isfinite(value);
}

namespace {

// The non-empty values, letter case ignored, each in the form first met, in the order met.
QStringList firstForms(const QStringList &all)
{
    QStringList values;
    std::unordered_set<QString, TextHasher> seen;
    for (const QString &v : all) {
        if (!v.isEmpty() && seen.insert(foldCase(v)).second)
            values << v;
    }
    return values;
}

} // namespace

QStringList distinctValues(const QStringList &all)
{
    QStringList values = firstForms(all);
    RegionalSettings::current().sort(values);
    return values;
}

QStringList distinctValues(const StagedSheet &sheet, Attribute attribute)
{
    return distinctValues(sheet.firstOccurrences(attribute));
}

bool balanceWritten(const QString &balance, const RegionalSettings &settings)
{
    // The common case, a few digits and nothing else, is a number of 0 or more on its face.
    if (!balance.isEmpty() && balance.size() <= 15
        && std::all_of(balance.cbegin(), balance.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return true;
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

namespace {

// How many non-empty texts a column holds, letter case ignored, for a column whose texts rarely
// repeat (keys): counted by the hash of each folded text, without a list or a set of them; two
// texts are compared only where their hashes meet.
int distinctFoldedCount(const StagedSheet &sheet, Attribute attribute)
{
    Int64Map<int> firstRows; // by hash: 1 + the row that brought it
    firstRows.reserve(size_t(sheet.size()));
    std::unordered_set<QString, TextHasher> unequal; // texts whose hash another text took first
    int count = 0;
    for (int r = 0; r < sheet.size(); ++r) {
        const QString text = sheet.text(r, attribute);
        if (text.isEmpty())
            continue;
        const QString folded = foldCase(text);
        int &first = firstRows[textHash(folded, 0)];
        if (first == 0) {
            first = r + 1;
            ++count;
        } else if (foldCase(sheet.text(first - 1, attribute)) != folded && unequal.insert(folded).second) {
            ++count;
        }
    }
    return count;
}

} // namespace

SummaryCounts summaryCounts(const StagedSheet &sheet)
{
    SummaryCounts c;
    c.people = 0;
    for (int r = 0; r < sheet.size(); ++r)
        c.people += sheet.isBlank(r) ? 0 : 1;
    // Only how many: nothing to sort.
    c.cards = distinctFoldedCount(sheet, Attribute::Key);
    c.departments = int(firstForms(sheet.firstOccurrences(Attribute::Department)).size());
    c.positions = int(firstForms(sheet.firstOccurrences(Attribute::Position)).size());
    return c;
}

QString trimControl(const QString &text)
{
    int start = 0;
    int end = int(text.size());
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}
