#include "CardNumber.h"

#include "base/Error.h"

namespace {
// Digits of a value in the given base, upper case, left-padded with zeros to minWidth.
// Written without intermediate strings: the round trip over every card number calls it millions of times.
QString digits(quint64 value, unsigned base, int minWidth)
{
    char16_t buffer[64];
    int n = 0;
    do {
        buffer[63 - n++] = u"0123456789ABCDEF"[value % base];
        value /= base;
    } while (value != 0);
    while (n < minWidth && n < 64)
        buffer[63 - n++] = u'0';
    return QString(reinterpret_cast<const QChar *>(buffer + 64 - n), n);
}

QString hexOf(quint64 value, int minWidth = 1)
{
    return digits(value, 16, minWidth);
}

QString padLeft(const QString &text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char('0')) + text;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Optional leading blanks, optional sign, digits, nothing else; within the signed 64-bit range.
bool parseInt64(const QString &text, qint64 *value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == n)
        return false;
    quint64 magnitude = 0;
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    for (; i < n; ++i) {
        if (!isDigit(text[i]))
            return false;
        const quint64 digit = quint64(text[i].unicode() - '0');
        if (magnitude > (limit - digit) / 10)
            return false;
        magnitude = magnitude * 10 + digit;
    }
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    return true;
}

// Blanks, sign, digits with at most one decimal separator, optional exponent, blanks.
bool readsAsFloat(const QString &text, QChar separator)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const int start = i;
    while (i < n && isDigit(text[i]))
        ++i;
    if (i < n && text[i] == separator) {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i == start)
        return false;
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
            ++i;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    return i == n;
}
} // namespace

QString keyPart(const QString &text, int part)
{
    const int p = int(text.indexOf(QLatin1Char('-')));
    if (part == 1)
        return padLeft(p < 0 ? QString() : text.left(p), 3);
    if (part == 2)
        return padLeft(p < 0 ? text : text.mid(p + 1), 5);
    return text;
}

QString keyPartsToHex(qint32 facility, qint32 number)
{
    // Facility digits, then at least four number digits, the whole padded to 12.
    char16_t buffer[32];
    int n = 0;
    quint32 v = quint32(number);
    do {
        buffer[31 - n++] = u"0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v != 0 || n < 4);
    v = quint32(facility);
    do {
        buffer[31 - n++] = u"0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v != 0);
    while (n < 12)
        buffer[31 - n++] = u'0';
    return QString(reinterpret_cast<const QChar *>(buffer + 32 - n), n);
}

QString decimalTextToHex(const QString &text)
{
    qint64 value = 0;
    if (!parseInt64(text, &value))
        throw invalidIntegerError(text);
    return hexOf(quint64(value));
}

int lastDigitPosition(const QString &text, const RegionalSettings &settings)
{
    int last = 0;
    for (int i = 0; i < text.size(); ++i)
        if (isDigit(text[i]) || text[i] == settings.decimalSeparator)
            last = i + 1;
    return last;
}

DecimalCard decodeDecimalCard(const QString &text, const RegionalSettings &settings)
{
    QString dec = text.left(lastDigitPosition(text, settings));
    if (!readsAsFloat(dec, settings.decimalSeparator))
        dec = QStringLiteral("0");
    qint64 value = 0;
    if (!parseInt64(dec, &value))
        throw invalidIntegerError(dec);
    DecimalCard r;
    r.decimal = dec;
    r.value = value;
    r.hex = hexOf(quint64(value), 12);
    // The dashed form comes from the last six hex digits: two of facility, four of number.
    const quint64 bits = quint64(value);
    const unsigned facility = unsigned((bits >> 16) & 0xFF);
    const unsigned number = unsigned(bits & 0xFFFF);
    const char16_t key[9] = {char16_t(u'0' + facility / 100), char16_t(u'0' + facility / 10 % 10),
                             char16_t(u'0' + facility % 10),   u'-',
                             char16_t(u'0' + number / 10000),  char16_t(u'0' + number / 1000 % 10),
                             char16_t(u'0' + number / 100 % 10), char16_t(u'0' + number / 10 % 10),
                             char16_t(u'0' + number % 10)};
    r.dashed = QString(reinterpret_cast<const QChar *>(key), 9);
    return r;
}

bool parseInt32(const QString &text, qint32 *value)
{
    qint64 v = 0;
    if (!parseInt64(text, &v) || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = qint32(v);
    return true;
}
