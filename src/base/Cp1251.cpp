#include "Cp1251.h"

#include "Error.h"

#include <QStringDecoder>

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Unicode code points of the bytes 0x80..0xFF; 0xFFFD marks the one unassigned byte (0x98).
const char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The byte of every character below U+2200 (the highest the set has is U+2122); 0: none. One
// flat table: a text is encoded with one load per character.
constexpr char16_t kReverseEnd = 0x2200;
const uchar *reverseTable()
{
    static const std::array<uchar, kReverseEnd> table = [] {
        std::array<uchar, kReverseEnd> t{};
        for (int i = 0; i < 128; ++i)
            if (kHigh[i] != 0xFFFD)
                t[kHigh[i]] = uchar(0x80 + i);
        return t;
    }();
    return table.data();
}

// The byte of a character at or above U+0080; 0 when the set has none.
inline uchar highByte(char16_t c, const uchar *reverse)
{
    return c < kReverseEnd ? reverse[c] : 0;
}

// Printable ASCII and the letters А to я, of which most texts are made, have their bytes
// without the table: a character itself, or 0x350 below it (А, U+0410, is 0xC0).
constexpr char16_t kLettersFirst = 0x0410, kLettersEnd = 0x0450, kLettersShift = 0x0350;

inline bool isPlain(char16_t c)
{
    return char16_t(c - 0x20) < 0x5F || char16_t(c - kLettersFirst) < kLettersEnd - kLettersFirst;
}

#ifdef __SSE2__
// A bit pair per character of the eight at s: both set where the character is plain.
inline int plainMask(const char16_t *s, __m128i *bytesOut)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    // Unsigned comparisons, as signed ones of values with their top bit flipped.
    const __m128i flip = _mm_set1_epi16(short(0x8000));
    const __m128i ascii = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(0x20)), flip),
                                          _mm_set1_epi16(short(0x5F ^ 0x8000)));
    const __m128i letters =
        _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, _mm_set1_epi16(short(kLettersFirst))), flip),
                        _mm_set1_epi16(short((kLettersEnd - kLettersFirst) ^ 0x8000)));
    if (bytesOut) {
        const __m128i shifted = _mm_sub_epi16(v, _mm_and_si128(letters, _mm_set1_epi16(short(kLettersShift))));
        *bytesOut = _mm_packus_epi16(shifted, shifted);
    }
    return _mm_movemask_epi8(_mm_or_si128(ascii, letters));
}
#endif

// Writes the text's bytes at `out` (room for text.size()); the index of the first character
// outside the set, where it stops, or -1.
int encodeInto(const QString &text, char *out)
{
    const uchar *reverse = reverseTable();
    const char16_t *s = QStringView(text).utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = n;
#ifdef __SSE2__
        if (n - i >= 8) {
            __m128i bytes;
            if (plainMask(s + i, &bytes) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), bytes);
                i += 8;
                continue;
            }
            end = i + 8; // this block a character at a time, then on by blocks again
        }
#endif
        for (; i < end; ++i) {
            const char16_t c = s[i];
            const uchar b = c < 0x80 ? uchar(c) : highByte(c, reverse);
            if (b == 0 && c != 0)
                return int(i);
            out[i] = char(b);
        }
    }
    return -1;
}
} // namespace

namespace Cp1251 {

QString decode(const QByteArray &bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        d[i] = b < 0x80 ? QChar(b) : QChar(kHigh[b - 0x80]);
    }
    return out;
}

QString decodeUtf8OrCp1251(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? decode(bytes) : text;
}

bool encode(const QString &text, QByteArray *out, int *badIndex)
{
    out->resize(text.size());
    const int bad = encodeInto(text, out->data());
    if (bad >= 0 && badIndex)
        *badIndex = bad;
    return bad < 0;
}

qsizetype plainRun(QStringView text)
{
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
#ifdef __SSE2__
    for (; n - i >= 8; i += 8) {
        if (const int mask = plainMask(s + i, nullptr); mask != 0xFFFF)
            return i + __builtin_ctz(unsigned(~mask)) / 2;
    }
#endif
    while (i < n && isPlain(s[i]))
        ++i;
    return i;
}

int firstUnencodable(QStringView text)
{
    const uchar *reverse = reverseTable();
    const char16_t *s = QStringView(text).utf16();
    for (qsizetype i = plainRun(text); i < text.size(); ++i) {
        if (s[i] >= 0x80 && highByte(s[i], reverse) == 0)
            return int(i);
    }
    return -1;
}

namespace {

[[noreturn]] void throwUnencodable(const QString &text, int bad)
{
    const uint cp = text.at(bad).isHighSurrogate() && bad + 1 < text.size()
                        ? QChar::surrogateToUcs4(text.at(bad), text.at(bad + 1))
                        : text.at(bad).unicode();
    const QString code = QString::number(cp, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    throw AppError(QStringLiteral("Значение \"%1\" содержит символ U+%2, которого нет в кодировке Windows-1251")
                       .arg(text, code));
}

} // namespace

QByteArray encodeOrThrow(const QString &text)
{
    QByteArray out;
    int bad = -1;
    if (!encode(text, &out, &bad))
        throwUnencodable(text, bad);
    return out;
}

void encodeOrThrow(const QString &text, char *out)
{
    if (const int bad = encodeInto(text, out); bad >= 0)
        throwUnencodable(text, bad);
}

} // namespace Cp1251
