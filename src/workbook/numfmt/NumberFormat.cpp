// The number-format engine: renders a cell value through a parsed format code (see
// NumberFormatParsed.h and NumberFormatParse.cpp) the way Excel shows it in a wide column.
//
// Numbers are rounded as Excel rounds them: first to 15 significant digits (the digits Excel
// keeps), then to the places the format shows, a tie going away from zero. The digit work uses
// integers and doubles only, so that a million cells take a fraction of a second.

#include "NumberFormat.h"
#include "NumberFormatParsed.h"

#include <QVarLengthArray>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace numfmt;

namespace {

// ---- output ------------------------------------------------------------------------------------

class Out
{
public:
    void ch(char16_t c) { m_buf.append(c); }
    void qch(QChar c) { m_buf.append(c.unicode()); }
    void str(const QString &s) { m_buf.append(reinterpret_cast<const char16_t *>(s.constData()), s.size()); }
    // Widens each byte on its own, so only ASCII gives the right characters; the callers pass
    // digits.
    void ascii(const char *s, int n)
    {
        for (int i = 0; i < n; ++i)
            m_buf.append(char16_t(uchar(s[i])));
    }
    void repeat(char16_t c, int n)
    {
        for (int i = 0; i < n; ++i)
            m_buf.append(c);
    }
    QString take() const { return QString(reinterpret_cast<const QChar *>(m_buf.constData()), m_buf.size()); }
    void clear() { m_buf.clear(); }

private:
    // Up to 96 UTF-16 units live inline, so most cells build their text without a heap allocation;
    // take() copies them into a QString.
    QVarLengthArray<char16_t, 96> m_buf;
};

// Writes v's digits, zero-padded on the left to minDigits: v = 7 with minDigits 2 gives "07", and
// v = 0 gives "0" because the do-loop always emits one digit.
void appendUInt(Out &o, uint64_t v, int minDigits = 1)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = n; i < minDigits; ++i)
        o.ch('0');
    while (n)
        o.ch(char16_t(buf[--n]));
}

// Shown when no section matches the value or a date is out of range.
const QString kOverflow = QStringLiteral("########");

// ---- decimal arithmetic ------------------------------------------------------------------------

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// Exact powers of ten up to 10^18; roundDigits indexes it with 15 - keep, which lies within the
// table for keep from 0 to 14.
const uint64_t kPow10u[] = {1ull,
                            10ull,
                            100ull,
                            1000ull,
                            10000ull,
                            100000ull,
                            1000000ull,
                            10000000ull,
                            100000000ull,
                            1000000000ull,
                            10000000000ull,
                            100000000000ull,
                            1000000000000ull,
                            10000000000000ull,
                            100000000000000ull,
                            1000000000000000ull,
                            10000000000000000ull,
                            100000000000000000ull,
                            1000000000000000000ull};

double pow10d(int n)
{
    // 10^0 to 10^22 are exact doubles and come from the table; other exponents go through
    // std::pow.
    return n >= 0 && n <= 22 ? kPow10[n] : std::pow(10.0, n);
}

// a × 10^(14 − e) rounded to an integer, from the exact value of a; NaN when out of reach.
double scale15(double a, int e)
{
    const int n = 14 - e;
    if (n >= 0 && n <= 22) {
        const double b = kPow10[n];
        const double p = a * b;
        const double fl = std::floor(p);
        const double frac = p - fl;
        // p is within half an ulp of the exact product: only near a tie is the exact error needed
        if (std::fabs(frac - 0.5) > p * 2.3e-16)
            return frac > 0.5 ? fl + 1 : fl;
        const double err = std::fma(a, b, -p); // p + err is the exact product
        return frac - 0.5 > -err ? fl + 1 : fl;
    }
    // For negative n the value is divided: fmod gives the exact remainder r, so a - r is an exact
    // multiple of u and the division rounds to a whole quotient; a remainder above half raises it
    // by one.
    if (n < 0 && n >= -22) {
        const double u = kPow10[-n];
        const double r = std::fmod(a, u);
        const double q = std::round((a - r) / u);
        return r > u / 2 ? q + 1 : q;
    }
    // NaN when n lies beyond ±22 places; toDec15 then falls back to toDec15Slow.
    return NAN;
}

// The decimal exponent of a normal positive a: 10^e <= a < 10^(e+1).
int decimalExponent(double a)
{
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e2 = int((bits >> 52) & 0x7FF) - 1023; // floor(log2 a)
    // Estimates e from the binary exponent (log10 2 ≈ 0.30103) and corrects it once against the
    // powers. Example: for a = 1000, e2 = 9 and floor(9 × 0.30103) = 2; a ≥ 10^3, so e becomes 3.
    int e = int(std::floor(e2 * 0.30102999566398120));
    if (a < pow10d(e))
        --e;
    else if (a >= pow10d(e + 1))
        ++e;
    return e;
}

void toDec15Slow(double a, uint64_t &N, int &e)
{
    char buf[64];
    // Fourteen digits after the point are 15 significant digits, correctly rounded by to_chars and
    // read back; 0.1 gives "1.00000000000000e-01", so N = 100000000000000 and e = -1.
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 14);
    *res.ptr = 0;
    // d.dddddddddddddde±XX
    uint64_t v = uint64_t(buf[0] - '0');
    const char *p = buf + 2;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        ++p;
    }
    N = v;
    e = (*p == 'e') ? std::atoi(p + 1) : 0;
    if (N >= 1000000000000000ull) {
        N /= 10;
        ++e;
    }
}

// Rounds a positive finite a to 15 significant digits as Excel keeps them:
// a ≈ N × 10^(e − 14) with 10^14 ≤ N < 10^15.
void toDec15(double a, uint64_t &N, int &e)
{
    // Subnormals skip the fast path, whose exponent estimate reads the exponent field of a normal
    // double.
    if (a < DBL_MIN) {
        toDec15Slow(a, N, e);
        return;
    }
    int ee = decimalExponent(a);
    double n = scale15(a, ee);
    // Rounding can carry n to 10^15: for a = 9.999999999999999 with e = 0 it gives 10^15, so the
    // scale is redone one decade up, giving N = 10^14 with e = 1, which is 10.
    if (n >= 1e15) {
        ++ee;
        n = scale15(a, ee);
    } else if (n < 1e14) {
        --ee;
        n = scale15(a, ee);
    }
    if (std::isnan(n)) {
        toDec15Slow(a, N, e);
        return;
    }
    if (n >= 1e15) {
        n /= 10;
        ++ee;
    }
    N = uint64_t(n);
    e = ee;
}

// Keeps the first `keep` of N's 15 digits, a tie going away from zero. 10^keep on a carry.
uint64_t roundDigits(uint64_t N, int keep)
{
    if (keep >= 15)
        return N;
    if (keep < 0)
        return 0;
    // Example: N = 123456789012345, keep = 3: u = 10^12, q = 123, and the remainder 456789012345 ×
    // 2 ≥ 10^12, so 124. With keep = 0, 0.006 (N = 6 × 10^14) rounds to 1, which is 0.01 at two
    // places.
    const uint64_t u = kPow10u[15 - keep];
    const uint64_t q = N / u;
    return (N - q * u) * 2 >= u ? q + 1 : q;
}

// A decimal value as an integer significand and a power of ten; the default is zero.
struct Dec
{
    uint64_t q = 0;
    int k = 0; // value = q × 10^k
};

// Rounds a ≥ 0 to `places` decimals as Excel shows them; whole numbers below 10^15 come back as
// they are, with k = 0.
Dec roundPlaces(double a, int places)
{
    if (a == 0)
        return {};
    if (places >= 0 && a < 1e15 && a == std::floor(a))
        return {uint64_t(a), 0};
    if (places >= 0 && places <= 8 && a < kPow10[14 - places]) {
        // Rounding to 15 significant digits first moves a·10^places by less than a·10^places·10^-14:
        // away from a tie it cannot change the result, and the direct rounding is the answer.
        const double x = a * kPow10[places];
        const double fl = std::floor(x);
        const double frac = x - fl;
        if (std::fabs(frac - 0.5) > x * 1e-14 + 1e-300)
            return {uint64_t(fl) + (frac > 0.5 ? 1 : 0), -places};
    }
    uint64_t N;
    int e;
    toDec15(a, N, e);
    // keep counts the digits of N that survive: e = 0 and places = 2 give 3, so 9.996 rounds to
    // 1000 × 10^-2, which is 10.00. At 15 or more nothing is cut and N keeps its own scale.
    const int keep = e + 1 + places;
    if (keep >= 15)
        return {N, e - 14};
    return {roundDigits(N, keep), -places};
}

// Division rounding toward minus infinity: floorDiv(-1, 3) is -1 where -1 / 3 gives 0, so the
// engineering exponent of 0.5 under ##0 is -3 and not 0.
int floorDiv(int a, int b)
{
    int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// The significand for an exponent format, rounded to `places` decimals; exp is the exponent.
Dec roundSignificand(double a, int places, int intMax, bool hasInt, int &exp)
{
    exp = 0;
    if (a == 0)
        return {};
    uint64_t N;
    int e;
    toDec15(a, N, e);
    for (;;) {
        // With several integer placeholders the exponent is a multiple of intMax: 12345 under
        // ##0.0E+0 has e = 4, exp = 3, keep 3, showing 12.3E+3. Without integer placeholders exp
        // is one higher, so all digits follow the point.
        exp = intMax > 1 ? floorDiv(e, intMax) * intMax : e;
        if (!hasInt)
            ++exp;
        const int keep = e - exp + 1 + places;
        if (keep >= 15)
            return {N, e - 14 - exp};
        const uint64_t q = roundDigits(N, keep);
        // A carry to 10^keep (9.99 under 0.0E+0 would round to 10.0) resets N to exactly 10^(e+1)
        // and chooses the exponent again, giving 1.0E+1, since the carry may cross an intMax
        // boundary; keep above 18 would index past kPow10u.
        if (keep < 0 || keep > 18 || q < kPow10u[keep])
            return {q, -places};
        N = 100000000000000ull;
        ++e;
    }
}

// Integer digits (empty below 1) and fraction digits (no trailing zeros) of q × 10^k.
struct Digits
{
    // 352 places exceed the 309 integer digits of the largest double; decToText clips zero runs to
    // fit.
    char intd[352];
    int ni = 0;
    char frac[352];
    int nf = 0;
};

void decToText(Dec d, Digits &out)
{
    // Example: q = 12345, k = -3 gives "12" and "345"; q = 5, k = -3 gives no integer digits and
    // frac "005"; q = 1500, k = -3 gives "1" and "5", trailing zeros dropped.
    out.ni = out.nf = 0;
    if (d.q == 0)
        return;
    char s[24];
    int len = 0;
    {
        char rev[24];
        uint64_t v = d.q;
        while (v) {
            rev[len++] = char('0' + v % 10);
            v /= 10;
        }
        for (int i = 0; i < len; ++i)
            s[i] = rev[len - 1 - i];
    }
    if (d.k >= 0) {
        const int zeros = qMin(d.k, int(sizeof out.intd) - len);
        std::memcpy(out.intd, s, size_t(len));
        std::memset(out.intd + len, '0', size_t(zeros));
        out.ni = len + zeros;
        return;
    }
    const int p = len + d.k; // digits before the point
    int end = len;
    while (end > 0 && s[end - 1] == '0')
        --end;
    if (p > 0) {
        std::memcpy(out.intd, s, size_t(p));
        out.ni = p;
    }
    if (end > p) {
        int n = 0;
        if (p < 0) {
            const int zeros = qMin(-p, int(sizeof out.frac) - 24);
            std::memset(out.frac, '0', size_t(zeros));
            n = zeros;
        }
        const int from = qMax(p, 0);
        std::memcpy(out.frac + n, s + from, size_t(end - from));
        out.nf = n + end - from;
    }
}

// Rounds a scaled value to 16 significant digits, to drop the noise of the multiplication.
double clamp16(double v)
{
    // Example: 1.1 × 100 is 110.00000000000001 in doubles; at 16 significant digits it is 110
    // again, so a percent format shows 110%.
    if (v == 0 || !std::isfinite(v))
        return v;
    const double d = std::ceil(std::log10(std::fabs(v)));
    const double mag = std::pow(10.0, 16 - d);
    if (!std::isfinite(mag) || mag == 0)
        return v;
    const double r = std::round(v * mag) / mag;
    return std::isfinite(r) ? r : v;
}

// ---- General -----------------------------------------------------------------------------------

void generalExp(Out &o, uint64_t N, int e, QChar dec)
{
    // Six significant digits, five when the exponent has three digits, keep the text within
    // General's width. 1.23456789e20 rounds to 123457 and shows as 1.23457E+20; trailing zeros and
    // a bare point are dropped.
    int md = (e >= 99 || e <= -99) ? 4 : 5;
    int keep = 1 + md;
    uint64_t q = roundDigits(N, keep);
    // A carry such as 9.999996 to 10.0000 adds a digit; it moves into the exponent.
    if (q >= kPow10u[keep]) {
        q /= 10;
        ++e;
    }
    char digits[8];
    for (int i = keep - 1; i >= 0; --i) {
        digits[i] = char('0' + q % 10);
        q /= 10;
    }
    o.ch(char16_t(digits[0]));
    int end = keep;
    while (end > 1 && digits[end - 1] == '0')
        --end;
    if (end > 1) {
        o.qch(dec);
        o.ascii(digits + 1, end - 1);
    }
    o.ch('E');
    o.ch(e < 0 ? '-' : '+');
    appendUInt(o, uint64_t(e < 0 ? -e : e), 2);
}

// Fixed notation with `decimals` places; false (nothing written) when more than 11 digits.
bool generalFixed(Out &o, uint64_t N, int e, int decimals, QChar dec)
{
    const int keep = e + 1 + decimals;
    Dec d{roundDigits(N, keep), -decimals};
    if (keep >= 15)
        d = Dec{N, e - 14};
    Digits dg;
    decToText(d, dg);
    // Only the integer digits are measured; the callers pick decimals so that the rest fits.
    // 123.456789012345 with 7 decimals shows 123.456789.
    if (dg.ni > 11)
        return false;
    if (dg.ni == 0)
        o.ch('0');
    else
        o.ascii(dg.intd, dg.ni);
    if (dg.nf) {
        o.qch(dec);
        o.ascii(dg.frac, dg.nf);
    }
    return true;
}

// Excel's General for a ≥ 0: at most 11 characters (the sign not counted), else the exponent form.
void general(Out &o, double a, QChar dec)
{
    if (a == 0) {
        o.ch('0');
        return;
    }
    if (a < 1e11 && a == std::floor(a)) {
        appendUInt(o, uint64_t(a));
        return;
    }
    uint64_t N;
    int e;
    toDec15(a, N, e);
    // With e + 1 integer digits, 9 - e decimals make integer, point and fraction 11 characters.
    // 99999999999.9 rounds to 12 integer digits, which generalFixed refuses, so 1E+11 is written.
    if (e >= 0 && e <= 10) {
        if (!generalFixed(o, N, e, qMax(0, 9 - e), dec))
            generalExp(o, 100000000000000ull, 11, dec);
        return;
    }
    // Nine decimals after "0." fill 11 characters: 0.000123456789012 shows as 0.000123457.
    if (e >= -4 && e <= -1) {
        generalFixed(o, N, e, 9, dec);
        return;
    }
    // Fixed notation only when every significant digit fits: "0.", -e - 1 zeros and the digits
    // must total at most 11; 0.00001 (e = -5, one digit) needs 7 characters, a longer one takes
    // the exponent form.
    if (e >= -9 && e <= -5) {
        int count = 15;
        uint64_t t = N;
        while (count > 1 && t % 10 == 0) {
            t /= 10;
            --count;
        }
        if (2 + (-e - 1) + count <= 11 && generalFixed(o, N, e, -e - 1 + count, dec))
            return;
    }
    generalExp(o, N, e, dec);
}

// ---- number sections ---------------------------------------------------------------------------

// Best fraction for x (0 ≤ x) with a denominator below 10^denDigits (continued fractions).
void bestFraction(double x, int denDigits, double &num, double &den)
{
    // Walks continued-fraction convergents until one lies within 1e-13, the expansion ends, or the
    // denominator reaches 10^denDigits, when the one before it is used: 0.333 with one digit gives
    // 1/3, because the next denominator passes 10.
    const double maxD = std::pow(10.0, qMax(1, denDigits));
    if (x == std::floor(x)) {
        num = x;
        den = 1;
        return;
    }
    double z = x;
    double lastD = 0, lastN = 0, currN = std::floor(x), currD = 1;
    do {
        z = 1 / (z - std::floor(z));
        const double tmp = currD;
        currD = currD * std::floor(z) + lastD;
        lastD = tmp;
        lastN = currN;
        currN = std::floor(x * currD + 0.5);
        if (currD >= maxD) {
            num = lastN;
            den = lastD;
            return;
        }
    } while (std::fabs(x - currN / currD) >= 1e-13 && z != std::floor(z));
    num = currN;
    den = currD;
}

struct DigitString
{
    char d[352];
    int n = 0;
};

void toDigitString(double v, DigitString &s) // v: a non-negative integer value
{
    s.n = 0;
    // Below 1.8e19 the value fits uint64_t and is written as is; larger ones go through
    // roundPlaces, giving Excel's 15 significant digits followed by zeros. Below 1 no digits are
    // given.
    if (v < 1)
        return;
    if (v < 1.8e19) {
        uint64_t u = uint64_t(v);
        char rev[24];
        int len = 0;
        while (u) {
            rev[len++] = char('0' + u % 10);
            u /= 10;
        }
        for (int i = 0; i < len; ++i)
            s.d[i] = rev[len - 1 - i];
        s.n = len;
        return;
    }
    Digits dg;
    decToText(roundPlaces(v, 0), dg);
    std::memcpy(s.d, dg.intd, size_t(dg.ni));
    s.n = dg.ni;
}

// Right-aligned digits into placeholders: the one at idx (of count) gets its digit or its blank,
// the first one also the digits that have no placeholder of their own.
void placeRight(Out &o, const char *digits, int len, int idx, int count, char16_t placeholder, bool grouping,
                QChar group)
{
    // A separator follows a position with a multiple of three digits to its right; under a blank
    // '?' a space keeps the width, under '#' nothing is written.
    auto sep = [&](int fromRight, bool shown, char16_t pad) {
        if (grouping && fromRight > 0 && fromRight % 3 == 0) {
            if (shown)
                o.qch(group);
            else if (pad == '?')
                o.ch(' ');
        }
    };
    // Example: 12345 under #,##0 (count 4): idx 0 writes the surplus 1, then its own 2 and a
    // separator with three digits to its right; idx 1 to 3 write 3, 4, 5, giving 12,345.
    if (idx == 0 && len > count) {
        for (int p = 0; p < len - count; ++p) {
            o.ch(char16_t(digits[p]));
            sep(len - 1 - p, true, 0);
        }
    }
    const int r = count - 1 - idx;
    if (r < len) {
        o.ch(char16_t(digits[len - 1 - r]));
        sep(r, true, 0);
    } else if (placeholder == '0') {
        o.ch('0');
        sep(r, true, 0);
    } else if (placeholder == '?') {
        o.ch(' ');
        sep(r, false, '?');
    }
}

void padLeftAligned(Out &o, const char *digits, int len, int idx, char16_t placeholder)
{
    // Fraction placeholders fill from the left: past the digits a '0' shows 0, a '?' a space and a
    // '#' nothing.
    if (idx < len)
        o.ch(char16_t(digits[idx]));
    else if (placeholder == '0')
        o.ch('0');
    else if (placeholder == '?')
        o.ch(' ');
}

void renderNumber(const Section &s, double value, Out &o, const FormatLocale &loc)
{
    // Works on the magnitude; every digit string is built first, by the section's kind, and the
    // sign appears only at a Minus token.
    double v = std::fabs(value);
    // clamp16 removes the noise of the scaling before rounding.
    if (s.scale != 1)
        v = clamp16(v * s.scale);

    Digits dg;          // integer and fraction digits (plain and exponent formats)
    int exp = 0;
    DigitString expDigits;
    // fractions
    DigitString fInt, fNum, fDen;
    bool haveFraction = false;

    if (s.fraction) {
        // As Excel: a mixed fraction ("# ?/?") splits off the integer; without one ("?/?") the
        // numerator takes it all. A numerator of 0 shows no fraction in a mixed one.
        const bool hasInt = s.intCount > 0;
        double integer = hasInt ? std::floor(v) : 0;
        const double f = hasInt ? v - integer : v;
        double num = 0, den = 0;
        haveFraction = s.fracHasZero || v != std::floor(v);
        if (f != 0) {
            haveFraction = true;
            if (s.denFixed > 0) {
                den = double(s.denFixed);
                // One epsilon on the product lets a numerator that floating point leaves just
                // below a .5 tie round up to the nearest whole.
                num = std::floor(f * (1 + DBL_EPSILON) * den + 0.5);
            } else {
                bestFraction(f, s.denCount, num, den);
            }
            // A zero numerator in a mixed or fixed-denominator fraction shows no fraction unless
            // fracHasZero asks for one: 3.01 under "# ?/?" is just 3.
            if (num == 0 && (hasInt || s.denFixed > 0)) {
                den = 0;
                haveFraction = s.fracHasZero;
            }
        } else if (v == 0 && !hasInt) {
            haveFraction = true;
            num = 0;
            den = 1;
        }
        // A numerator equal to the denominator carries into the integer: 2.99 under "# ?/?" gives
        // 1/1, so 3 is shown.
        if (hasInt && num != 0 && num == den) {
            integer += 1;
            num = den = 0;
            haveFraction = s.fracHasZero;
        }
        toDigitString(integer, fInt);
        // The numerator gets digits when non-zero or when a fraction with a denominator is shown;
        // a zero numerator is written as "0".
        if (num != 0 || (den != 0 && haveFraction)) {
            toDigitString(num, fNum);
            if (fNum.n == 0) {
                fNum.d[0] = '0';
                fNum.n = 1;
            }
        }
        if (den != 0)
            toDigitString(den, fDen);
        // A mixed format with neither integer digits nor a fraction still shows 0 for the value 0.
        if (hasInt && !haveFraction && fInt.n == 0) {
            fInt.d[0] = '0';
            fInt.n = 1;
        }
    } else if (s.exponent) {
        const Dec d = roundSignificand(v, s.fracCount, s.intCount, s.intCount > 0, exp);
        decToText(d, dg);
        if (dg.ni == 0 && s.intCount > 0) { // zero: the mantissa shows 0
            dg.intd[0] = '0';
            dg.ni = 1;
        }
        toDigitString(double(exp < 0 ? -exp : exp), expDigits);
        if (expDigits.n == 0) {
            expDigits.d[0] = '0';
            expDigits.n = 1;
        }
    } else if (s.intCount || s.fracCount) {
        // Rounded once to fracCount places, so a round-up reaches the integer part: 0.996 under
        // 0.00 becomes 1 with no fraction digits, and the '0' placeholders make it 1.00.
        decToText(roundPlaces(v, s.fracCount), dg);
    }

    for (const Token &t : s.tokens) {
        switch (t.kind) {
        case Tok::Literal: o.str(t.text); break;
        case Tok::Skip: o.ch(' '); break;
        case Tok::General: general(o, v, loc.decimal); break;
        case Tok::Text: break;
        case Tok::Minus:
            if (value < 0) {
                if (s.fraction || s.exponent)
                    o.ch('-');
                else if (s.intCount || s.fracCount) {
                    // The minus is dropped when a plain number rounds to zero: -0.001 under 0.00
                    // shows 0.00, not -0.00.
                    if (dg.ni > 0 || dg.nf > 0)
                        o.ch('-');
                } else {
                    o.ch('-');
                }
            }
            break;
        case Tok::Int:
            if (s.fraction)
                placeRight(o, fInt.d, fInt.n, t.idx, s.intCount, t.ch, s.grouping, loc.group);
            else
                placeRight(o, dg.intd, dg.ni, t.idx, s.intCount, t.ch, s.grouping, loc.group);
            break;
        case Tok::Point: o.qch(loc.decimal); break;
        case Tok::Frac: padLeftAligned(o, dg.frac, dg.nf, t.idx, t.ch); break;
        case Tok::ExpMark:
            o.ch('E');
            // A negative exponent always shows its minus; a plus only when t.n is set.
            if (exp < 0)
                o.ch('-');
            else if (t.n)
                o.ch('+');
            break;
        case Tok::ExpDigit: placeRight(o, expDigits.d, expDigits.n, t.idx, s.expCount, t.ch, false, loc.group); break;
        case Tok::FracGap:
            // The gap's text appears when a fraction and integer digits are both shown; it becomes
            // spaces of the same length when only the numMin or denMin flags or one of the parts
            // call for it, and nothing otherwise.
            if ((haveFraction || s.numMin || s.denMin) && (fInt.n > 0 || s.numMin)) {
                if (haveFraction && fInt.n > 0)
                    o.str(t.text);
                else
                    o.repeat(' ', int(t.text.size()));
            }
            break;
        case Tok::Num: placeRight(o, fNum.d, fNum.n, t.idx, s.numCount, t.ch, false, loc.group); break;
        case Tok::Slash:
            if (haveFraction)
                o.ch('/');
            else if (s.numMin || s.denMin)
                o.ch(' ');
            break;
        case Tok::Den:
            // Denominator digits fill from the left; a shown fraction with no denominator digits
            // and '0' in the last place reads as 0/1.
            if (t.idx < fDen.n)
                o.ch(char16_t(fDen.d[t.idx]));
            else if (haveFraction && fDen.n == 0 && t.ch == '0' && t.idx == s.denCount - 1)
                o.ch('1'); // "0/1"
            else if (t.ch == '0')
                o.ch('0');
            else if (t.ch == '?' || (s.fracHasQ && t.ch != '#'))
                o.ch(' ');
            break;
        case Tok::DenFixed:
            // The fixed denominator text appears only beside a shown numerator; otherwise spaces
            // of the same width keep it aligned.
            if (haveFraction && fNum.n > 0)
                o.str(t.text);
            else
                o.repeat(' ', int(t.text.size()));
            break;
        default: o.str(t.text); break;
        }
    }
}

// ---- date and time sections --------------------------------------------------------------------

void civilFromDays(int64_t z, int &y, int &m, int &d) // days since 1970-01-01
{
    // Counts in 400-year eras of 146 097 days from a March-based year, which puts the leap day at
    // each year's end; z = 0 gives 1 January 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

// Serial day of the 1900 system (with its fictitious 29.02.1900) to year, month, day.
void ymdFromSerial1900(int64_t serial, int &y, int &m, int &d)
{
    if (serial == 0) {
        y = 1900; m = 1; d = 0;
        return;
    }
    if (serial == 60) {
        y = 1900; m = 2; d = 29;
        return;
    }
    // Serial 60 is the 29 February 1900 that has no real day, so later serials lose one. 25 567
    // days separate 1900-01-01 from 1970-01-01: serial 1 gives 1 January 1900, serial 61 gives 1
    // March 1900 and serial 25569 gives 1 January 1970.
    const int64_t days = serial < 60 ? serial : serial - 1; // days after 31.12.1899
    civilFromDays(days - 25568, y, m, d);
}

void twoDigits(Out &o, int v)
{
    // Writes only the last two digits, zero-padded.
    o.ch(char16_t('0' + (v / 10) % 10));
    o.ch(char16_t('0' + v % 10));
}

// False when the value cannot be shown as a date (the caller shows the overflow text).
bool renderDate(const Section &s, double value, bool date1904, Out &o, const FormatLocale &loc)
{
    bool negative = false;
    if (value < 0) {
        // The 1900 system shows no negative date or time. In the 1904 system Excel shows the
        // magnitude with a minus sign (negative times); elapsed-only codes ([h], [mm]) show a sign too.
        if (s.hasCalendar && !date1904)
            return false;
        negative = true;
        value = -value;
    }
    static const int64_t kPow[] = {1, 10, 100, 1000};
    // The fraction of the day is rounded to whole units of 1/P second, with P from 1 to 1000 by
    // the sub-second digits shown; without them half a second rounds up.
    const int64_t P = kPow[qBound(0, s.subsecDigits, 3)];
    double dayPart = std::floor(value);
    const double frac = value - dayPart;
    int64_t units = int64_t(std::floor(frac * 86400.0 * double(P) + 0.5));
    const int64_t perDay = 86400 * P;
    // Rounding can reach a whole day (23:59:59.6 without sub-seconds), which then moves into the
    // day count.
    if (units >= perDay) {
        dayPart += 1;
        units -= perDay;
    }
    if (dayPart > 4.0e9)
        return false;
    const int64_t days = int64_t(dayPart);
    const int64_t secs = units / P;
    const int64_t sub = units % P;
    const int hour = int(secs / 3600), minute = int(secs / 60 % 60), second = int(secs % 60);

    int y = 1900, mo = 1, d = 0, weekday = 0; // weekday: Monday 0
    if (s.hasCalendar) {
        // Day 0 of the 1904 system is serial 1462 of the 1900 system.
        const int64_t serial = days + (date1904 ? 1462 : 0);
        if (serial > 2958465) // after 31.12.9999
            return false;
        ymdFromSerial1900(serial, y, mo, d);
        // Monday is 0: serial 1 gives 6 (Sunday) and serial 2 gives 0.
        weekday = int(((serial + 6) % 7 + 6) % 7); // serial 1 (01.01.1900) is a Sunday in Excel
    }
    const NameTables &names = *s.names;
    // Elapsed tokens count from day 0 and do not wrap: 1.5 under [h] shows 36.
    const int64_t totalSecs = days * 86400 + secs;

    if (negative)
        o.ch('-');
    for (const Token &t : s.tokens) {
        switch (t.kind) {
        case Tok::Literal: o.str(t.text); break;
        case Tok::Skip: o.ch(' '); break;
        case Tok::DateSeparator: o.str(loc.dateSeparator); break;
        case Tok::Year2: twoDigits(o, y % 100); break;
        case Tok::Year4: appendUInt(o, uint64_t(y), 4); break;
        case Tok::BuddhistYear2: twoDigits(o, (y + 543) % 100); break;
        case Tok::BuddhistYear4: appendUInt(o, uint64_t(y + 543), 4); break;
        case Tok::Month: appendUInt(o, uint64_t(mo)); break;
        case Tok::Month2: twoDigits(o, mo); break;
        case Tok::MonthAbbr: o.str(names.monthAbbreviations.value(mo - 1)); break;
        case Tok::MonthFull:
            o.str(s.genitive ? names.monthNamesGenitive.value(mo - 1) : names.monthNames.value(mo - 1));
            break;
        case Tok::MonthLetter: o.str(names.monthNames.value(mo - 1).left(1)); break;
        case Tok::Day: appendUInt(o, uint64_t(d)); break;
        case Tok::Day2: twoDigits(o, d); break;
        case Tok::WeekdayAbbr: o.str(names.dayAbbreviations.value(weekday)); break;
        case Tok::WeekdayFull: o.str(names.dayNames.value(weekday)); break;
        case Tok::Hour:
        case Tok::Hour2: {
            int h = hour;
            if (s.hour12) {
                // The 12-hour clock shows both midnight and noon as 12.
                h = hour % 12;
                if (h == 0)
                    h = 12;
            }
            if (t.kind == Tok::Hour2)
                twoDigits(o, h);
            else
                appendUInt(o, uint64_t(h));
            break;
        }
        case Tok::Minute: appendUInt(o, uint64_t(minute)); break;
        case Tok::Minute2: twoDigits(o, minute); break;
        case Tok::Second: appendUInt(o, uint64_t(second)); break;
        case Tok::Second2: twoDigits(o, second); break;
        case Tok::SubSecond: {
            o.qch(loc.decimal);
            char buf[4];
            int64_t v = sub;
            // Writes sub with subsecDigits digits, keeping leading zeros, then cuts them to the
            // token's length: sub = 5 with two digits is "05".
            for (int i = s.subsecDigits - 1; i >= 0; --i) {
                buf[i] = char('0' + v % 10);
                v /= 10;
            }
            o.ascii(buf, qMin<int>(t.n, s.subsecDigits));
            break;
        }
        case Tok::AmPm: o.str(hour < 12 ? names.am : names.pm); break;
        case Tok::AP:
            if (t.ch == 'a')
                o.ch(hour < 12 ? 'a' : 'p');
            else
                o.ch(hour < 12 ? 'A' : 'P');
            break;
        case Tok::ElapsedHours: appendUInt(o, uint64_t(totalSecs / 3600), t.n); break;
        case Tok::ElapsedMinutes: appendUInt(o, uint64_t(totalSecs / 60), t.n); break;
        case Tok::ElapsedSeconds: appendUInt(o, uint64_t(totalSecs), t.n); break;
        case Tok::Text: break;
        default: o.str(t.text); break;
        }
    }
    return true;
}

// ---- text ---------------------------------------------------------------------------------------

QString renderText(const Section &s, const QString &text)
{
    Out o;
    for (const Token &t : s.tokens) {
        switch (t.kind) {
        case Tok::Text: o.str(text); break;
        case Tok::Skip: o.ch(' '); break;
        case Tok::Minus: break;
        // There is no number in a text section, so placeholders show their own character.
        case Tok::Int: case Tok::Frac: case Tok::ExpDigit: case Tok::Num: case Tok::Den: o.ch(t.ch); break;
        case Tok::Point: o.ch('.'); break;
        case Tok::Slash: case Tok::DateSeparator: o.ch('/'); break;
        case Tok::General: o.str(text); break;
        default: o.str(t.text); break;
        }
    }
    return o.take();
}

bool matches(const Section &s, double v)
{
    // Sections are tried in order and the first match wins; one without a condition matches any
    // value.
    switch (s.op) {
    case CondOp::None: return true;
    case CondOp::Lt: return v < s.condValue;
    case CondOp::Le: return v <= s.condValue;
    case CondOp::Gt: return v > s.condValue;
    case CondOp::Ge: return v >= s.condValue;
    case CondOp::Eq: return v == s.condValue;
    case CondOp::Ne: return v != s.condValue;
    }
    return true;
}

} // namespace

// ---- NumberFormatter ----------------------------------------------------------------------------

NumberFormatter::NumberFormatter(const RegionalSettings &settings)
    : m_settings(settings)
    , m_locale(std::make_unique<FormatLocale>(makeFormatLocale(settings)))
{
}

NumberFormatter::~NumberFormatter() = default;

QString NumberFormatter::overflowText()
{
    return kOverflow;
}

const ParsedNumberFormat &NumberFormatter::parsed(const QString &formatCode)
{
    // A reader passes the same few code strings again and again: recognise them by their data.
    // The copies kept here hold that data alive, so an equal pointer means the same text.
    const QChar *data = formatCode.constData();
    const qsizetype size = formatCode.size();
    for (const Recent &r : m_recent) {
        if (r.parsed && r.code.constData() == data && r.code.size() == size)
            return *r.parsed;
    }
    // m_cache keeps every parsed code for the formatter's life; m_recent is a ring of kRecent
    // copies overwritten in turn, giving a pointer compare before the hash lookup.
    auto it = m_cache.constFind(formatCode);
    if (it == m_cache.constEnd())
        it = m_cache.insert(formatCode, std::make_shared<ParsedNumberFormat>(parseNumberFormat(formatCode, *m_locale)));
    Recent &slot = m_recent[m_nextRecent];
    m_nextRecent = (m_nextRecent + 1) % kRecent;
    slot.code = formatCode;
    slot.parsed = it.value().get();
    return *slot.parsed;
}

QString NumberFormatter::format(const CellValue &value, const QString &formatCode, bool date1904)
{
    switch (value.type) {
    case CellValue::Type::Empty:
        return QString();
    case CellValue::Type::Error:
        return m_settings.errorText(value.text);
    case CellValue::Type::Text: {
        const ParsedNumberFormat &pf = parsed(formatCode);
        // Without a text section the text is shown as it stands.
        return pf.hasTextSection ? renderText(pf.text, value.text) : value.text;
    }
    case CellValue::Type::Boolean: {
        // Excel shows a logical value as its word, through the code's text section if it has one.
        const QString word = value.number != 0 ? m_settings.trueText : m_settings.falseText;
        const ParsedNumberFormat &pf = parsed(formatCode);
        return pf.hasTextSection ? renderText(pf.text, word) : word;
    }
    case CellValue::Type::Number:
        break;
    }

    const double v = value.number;
    // Infinity and NaN show as the #NUM! error text.
    if (!std::isfinite(v))
        return m_settings.errorText(QStringLiteral("#NUM!"));
    const ParsedNumberFormat &pf = parsed(formatCode);
    const Section *section = nullptr;
    for (const Section &s : pf.numeric) {
        if (matches(s, v)) {
            section = &s;
            break;
        }
    }
    // When every section has a condition and none holds, the overflow text is shown.
    if (!section)
        return kOverflow;
    Out o;
    if (section->isDate) {
        if (!renderDate(*section, v, date1904, o, *m_locale))
            return kOverflow;
    } else {
        renderNumber(*section, v, o, *m_locale);
    }
    return o.take();
}

// ---- built-in formats ---------------------------------------------------------------------------

namespace {

// The short date pattern of the settings ("dd.MM.yyyy", "M/d/yyyy") as a format code.
QString shortDateCode(const RegionalSettings &s)
{
    // M becomes m, d and y stay, and other letters are escaped with a backslash so the parser
    // takes them as literals: "dd.MM.yyyy" gives "dd.mm.yyyy".
    QString out;
    for (QChar c : s.shortDateFormat) {
        if (c == QLatin1Char('M'))
            out += QLatin1Char('m');
        else if (c == QLatin1Char('d') || c == QLatin1Char('y'))
            out += c;
        else if (c.isLetter())
            out += QLatin1Char('\\') + c;
        else if (c == QLatin1Char('/'))
            out += c; // the date separator
        else
            out += c;
    }
    return out;
}

// Maps an id to the one whose code it shares: 64 becomes 38 and 70 becomes 13; ids not listed stay
// as given, and unknown ones end as General in the switch.
int builtinFallback(int id)
{
    // Ids a file may use without defining them, as Excel 2019 shows them.
    if (id >= 5 && id <= 8) return id + 32;       // currency: as 37-40
    if (id >= 23 && id <= 26) return 0;
    if (id >= 27 && id <= 31) return 14;          // East Asian dates
    if (id >= 32 && id <= 35) return 21;          // East Asian times
    if (id == 36) return 14;
    if (id >= 50 && id <= 58) return 14;
    if (id >= 59 && id <= 62) return id - 58;     // Thai: 1-4
    if (id >= 63 && id <= 66) return id - 26;     // Thai currency: as 37-40
    if (id == 67 || id == 68) return id - 58;     // 9, 10
    if (id >= 69 && id <= 71) return id - 57;     // 12, 13, 14
    if (id >= 72 && id <= 75) return id - 58;     // 14-17
    if (id >= 76 && id <= 78) return id - 56;     // 20-22
    if (id >= 79 && id <= 81) return id - 34;     // 45-47
    return id;
}

} // namespace

QString NumberFormatter::builtinFormatCode(int id)
{
    // Built once on first use and reused by every later call.
    static const RegionalSettings russian = RegionalSettings::russian();
    return builtinFormatCode(id, russian);
}

QString NumberFormatter::builtinFormatCode(int id, const RegionalSettings &settings)
{
    id = builtinFallback(id);
    const QString date = shortDateCode(settings);
    // A dotted short date picks the dotted forms of codes 15 to 17 and the ruble accounting forms
    // 41 to 44; otherwise the dashed and dollar forms.
    const bool dotted = date.contains(QLatin1Char('.'));
    switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/?\?");
    case 14: return date;
    case 15: return dotted ? QStringLiteral("dd.mmm.yy") : QStringLiteral("d-mmm-yy");
    case 16: return dotted ? QStringLiteral("dd.mmm") : QStringLiteral("d-mmm");
    case 17: return dotted ? QStringLiteral("mmm.yy") : QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return date + QStringLiteral(" h:mm");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    // 41-44 (accounting) are written into every file Excel saves; these are the Russian forms.
    case 41:
        return dotted ? QStringLiteral("_-* #,##0\\ _₽_-;\\-* #,##0\\ _₽_-;_-* \"-\"\\ _₽_-;_-@_-")
                      : QStringLiteral("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)");
    case 42:
        return dotted ? QStringLiteral("_-* #,##0\\ \"₽\"_-;\\-* #,##0\\ \"₽\"_-;_-* \"-\"\\ \"₽\"_-;_-@_-")
                      : QStringLiteral("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)");
    case 43:
        return dotted ? QStringLiteral("_-* #,##0.00\\ _₽_-;\\-* #,##0.00\\ _₽_-;_-* \"-\"??\\ _₽_-;_-@_-")
                      : QStringLiteral("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)");
    case 44:
        return dotted ? QStringLiteral("_-* #,##0.00\\ \"₽\"_-;\\-* #,##0.00\\ \"₽\"_-;_-* \"-\"??\\ \"₽\"_-;_-@_-")
                      : QStringLiteral("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return QStringLiteral("General");
    }
}
