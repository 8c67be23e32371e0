/*
 * Decides how a delimited text file is encoded, and decodes single-byte Cyrillic text.
 * EncodingDetector is fed the file in chunks: it keeps the first 256 KiB and checks UTF-8 over the
 * whole stream, carrying a partial sequence across chunk boundaries and recording where the first
 * bad byte lies. verdict is called after the last chunk. A byte-order mark decides outright; a
 * high enough share of valid UTF-8 sequences keeps UTF-8; otherwise the kept start is read as
 * Windows-1251, KOI8-R and CP866 and scored against Russian letter frequencies, and the best
 * convincing reading wins or an AppError is thrown. The remaining functions decode, name and parse
 * charset labels, and word the note on damaged UTF-8.
 */
#include "TextEncoding.h"

#include "SheetSource.h"

#include "base/Cp1251.h"
#include "base/Error.h"

#include <array>
#include <cmath>

namespace {

// The Russian look is judged on this much of the file's start: thousands of names.
constexpr qsizetype kHeadSize = 256 * 1024;
// Share of valid UTF-8 among the non-ASCII sequences from which a file stays UTF-8.
constexpr double kUtf8Share = 0.95;

// Code points of the bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kKoi8R = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580, 0x2584, 0x2588, 0x258C, 0x2590,
    0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248, 0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7,
    0x2550, 0x2551, 0x2552, 0x0451, 0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569, 0x256A, 0x256B, 0x256C, 0x00A9,
    0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433, 0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E,
    0x043F, 0x044F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E,
    0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412, 0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};
constexpr std::array<char16_t, 128> kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// Builds the table from Cp1251::decode itself, so judging and decoding use the same mapping; an
// entry the decoder does not produce stays 0 and is judged Other.
std::array<char16_t, 128> Cp1251Table()
{
    std::array<char16_t, 128> table{};
    QByteArray bytes(128, '\0');
    for (int i = 0; i < 128; ++i)
        bytes[i] = char(0x80 + i);
    const QString text = Cp1251::decode(bytes);
    for (int i = 0; i < 128 && i < text.size(); ++i)
        table[size_t(i)] = text[i].unicode();
    return table;
}

// Letter frequencies of Russian text, per cent (а to я, then ё).
constexpr double kRussianFrequency[33] = {8.01, 1.59, 4.54, 1.70, 2.98, 8.45, 0.94, 1.65, 7.35, 1.21, 3.49,
                                          4.40, 3.21, 6.70, 10.97, 2.81, 4.73, 5.47, 6.26, 2.62, 0.26, 0.97,
                                          0.48, 1.44, 0.73, 0.36, 0.04, 1.90, 1.74, 0.32, 0.64, 2.01, 0.20};

enum class Kind : uchar { Other, Upper, Lower, Symbol };

// How one single-byte reading of the file's start looks.
struct Reading
{
    TextEncoding encoding;
    qint64 high = 0;      // non-ASCII bytes
    // Only letters and Symbol-kind characters count as plausible.
    qint64 plausible = 0; // ... read as Russian letters or the punctuation Russian texts use
    qint64 letters = 0;
    qint64 pairs = 0;     // letter after letter
    qint64 badCase = 0;   // ... a capital after a small letter
    // Sum of log2 of each Russian letter's frequency share.
    double logSum = 0;
    // With no non-ASCII bytes, the share is 1, so a pure-ASCII start is not penalised.
    double plausibleShare() const { return high ? double(plausible) / double(high) : 1.0; }
    double badCaseShare() const { return pairs ? double(badCase) / double(pairs) : 0.0; }
    double meanLog() const { return letters ? logSum / double(letters) : 0.0; }
    // Mean log2 frequency less penalties of up to 10 each. Mean -5 with 95% plausible and 2% bad
    // case gives -5 - 0.5 - 0.2 = -5.7.
    double score() const { return meanLog() - 10 * (1 - plausibleShare()) - 10 * badCaseShare(); }
    bool convincing() const
    {
        // Below 12 letters, frequencies say too little, so only the two shares are tested. The
        // -5.6 limit sits between common letters, such as о at log2 0.1097 ≈ -3.2, and junk
        // weighted -10.
        return plausibleShare() >= 0.9 && badCaseShare() <= 0.1 && (letters < 12 || meanLog() >= -5.6);
    }
};

Reading Judge(TextEncoding encoding, const std::array<char16_t, 128> &table, const QByteArray &bytes)
{
    // Per byte: its kind and its letter's weight, worked out once.
    std::array<Kind, 128> kind{};
    std::array<double, 128> weight{};
    for (int i = 0; i < 128; ++i) {
        const char16_t c = table[size_t(i)];
        int letter = -1;
        // Letter index 0..31 runs from А/а to Я/я, and Ё/ё take 32, matching the order of
        // kRussianFrequency.
        if (c >= 0x0410 && c <= 0x042F) {
            kind[size_t(i)] = Kind::Upper;
            letter = c - 0x0410;
        } else if (c >= 0x0430 && c <= 0x044F) {
            kind[size_t(i)] = Kind::Lower;
            letter = c - 0x0430;
        } else if (c == 0x0401 || c == 0x0451) {
            kind[size_t(i)] = c == 0x0401 ? Kind::Upper : Kind::Lower;
            letter = 32;
        } else if (c == 0x0406 || c == 0x0407 || c == 0x0404 || c == 0x0490 || c == 0x040E) {
            kind[size_t(i)] = Kind::Upper; // letters of the neighbouring languages: rare in Russian
        } else if (c == 0x0456 || c == 0x0457 || c == 0x0454 || c == 0x0491 || c == 0x045E) {
            kind[size_t(i)] = Kind::Lower;
        } else {
            // Typographic punctuation, the no-break space, the numero sign and the like are
            // plausible but are not letters.
            switch (c) {
            case 0x00A0: case 0x00AB: case 0x00BB: case 0x2116: case 0x2013: case 0x2014: case 0x2026:
            case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x201E: case 0x2022: case 0x00B0:
            case 0x00B7: case 0x00A7: case 0x20AC: case 0x00A9: case 0x00B1:
                kind[size_t(i)] = Kind::Symbol;
                break;
            default:
                kind[size_t(i)] = Kind::Other;
            }
        }
        weight[size_t(i)] = letter >= 0 ? std::log2(kRussianFrequency[letter] / 100.0) : -10.0;
    }
    Reading r{encoding};
    Kind previous = Kind::Other;
    for (const char ch : bytes) {
        const uchar b = uchar(ch);
        // An ASCII byte breaks the run, so only adjacent non-ASCII letters form pairs: "аБ" gives
        // one pair and one bad case, while "а Б" gives none.
        if (b < 0x80) {
            previous = Kind::Other;
            continue;
        }
        const Kind k = kind[b - 0x80];
        ++r.high;
        if (k == Kind::Upper || k == Kind::Lower) {
            ++r.plausible;
            ++r.letters;
            r.logSum += weight[b - 0x80];
            if (previous == Kind::Upper || previous == Kind::Lower) {
                ++r.pairs;
                if (previous == Kind::Lower && k == Kind::Upper)
                    ++r.badCase;
            }
        } else if (k == Kind::Symbol) {
            ++r.plausible;
        }
        previous = k;
    }
    return r;
}

QString Percent(double share)
{
    // Flooring keeps 94.99% shown as 94, not rounded up to the 95 threshold that it missed.
    return QString::number(int(std::floor(share * 100)));
}

} // namespace

EncodingDetector::EncodingDetector() = default;

void EncodingDetector::feed(QByteArrayView chunk)
{
    // Reserves once, on the first chunk, for at most the head's size.
    if (m_head.isEmpty())
        m_head.reserve(qMin(chunk.size(), kHeadSize));
    if (m_head.size() < kHeadSize)
        m_head.append(chunk.first(qMin(chunk.size(), kHeadSize - m_head.size())));
    // The UTF-8 check sees every byte, not only the kept head.
    feedUtf8(reinterpret_cast<const uchar *>(chunk.data()), chunk.size());
}

// m_need, m_low and m_high persist between calls, so a sequence split across two chunks is still
// checked whole.
void EncodingDetector::feedUtf8(const uchar *p, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i) {
        const uchar b = p[i];
        if (m_need > 0) {
            // The first continuation byte may have a narrowed range; later ones allow 80..BF, and
            // a sequence counts as valid only when complete.
            if (b >= m_low && b <= m_high) {
                m_low = 0x80;
                m_high = 0xBF;
                if (--m_need == 0)
                    ++m_valid;
                continue;
            }
            // The sequence broke off: one bad sequence, and this byte starts afresh.
            m_need = 0;
            m_low = 0x80;
            m_high = 0xBF;
            ++m_invalid;
            if (m_firstBadLine == 0) {
                m_firstBadLine = m_line;
                m_firstBadColumn = m_column;
            }
        }
        if (b < 0x80) {
            if (m_firstBadLine == 0) { // lines and columns matter only up to the first bad byte
                if (b == '\n') {
                    ++m_line;
                    m_column = 0;
                } else {
                    ++m_column;
                }
            }
            continue;
        }
        // Lead bytes advance the column but continuation bytes do not, so for valid UTF-8 a column
        // is a character.
        ++m_column;
        // Per the UTF-8 rules, E0 with A0 rules out overlong forms, ED with 9F rules out
        // surrogates, and F0 and F4 bound four-byte forms; C0, C1, F5..FF and stray continuation
        // bytes are invalid.
        if (b >= 0xC2 && b <= 0xDF) {
            m_need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_need = 2;
            if (b == 0xE0)
                m_low = 0xA0;
            else if (b == 0xED)
                m_high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_need = 3;
            if (b == 0xF0)
                m_low = 0x90;
            else if (b == 0xF4)
                m_high = 0x8F;
        } else {
            ++m_invalid;
            if (m_firstBadLine == 0) {
                m_firstBadLine = m_line;
                m_firstBadColumn = m_column;
            }
        }
    }
}

EncodingVerdict EncodingDetector::verdict(const QString &displayName) const
{
    EncodingVerdict v;
    // After a UTF-8 mark, counting still goes on so that bad sequences are reported; the UTF-16
    // marks return at once.
    if (m_head.startsWith("\xEF\xBB\xBF")) {
        v.encoding = TextEncoding::Utf8;
        v.bomSize = 3;
    } else if (m_head.startsWith("\xFF\xFE")) {
        v.encoding = TextEncoding::Utf16Le;
        v.bomSize = 2;
        return v;
    } else if (m_head.startsWith("\xFE\xFF")) {
        v.encoding = TextEncoding::Utf16Be;
        v.bomSize = 2;
        return v;
    }
    qint64 invalid = m_invalid;
    qint64 firstLine = m_firstBadLine, firstColumn = m_firstBadColumn;
    // A sequence cut off by the end of the file counts as one more bad sequence.
    if (m_need > 0) { // the file ends inside a sequence
        ++invalid;
        if (firstLine == 0) {
            firstLine = m_line;
            firstColumn = m_column;
        }
    }
    const qint64 sequences = m_valid + invalid;
    // No non-ASCII bytes gives a share of 1, so plain ASCII is read as UTF-8.
    const double validShare = sequences ? double(m_valid) / double(sequences) : 1.0;
    // A UTF-8 mark keeps UTF-8 whatever the share. 96 valid and 4 bad give 0.96, so UTF-8 is kept
    // with 4 bad sequences reported.
    if (v.bomSize > 0 || validShare >= kUtf8Share) {
        v.badSequences = invalid;
        v.firstBadLine = firstLine;
        // The byte-order mark was counted as a character of the first line; it is none.
        v.firstBadColumn = firstColumn - (v.bomSize > 0 && firstLine == 1 ? 1 : 0);
        return v;
    }
    // Built once, on first use.
    static const std::array<char16_t, 128> cp1251 = Cp1251Table();
    // The readings judge only the kept head, not the whole file.
    const Reading readings[] = {Judge(TextEncoding::Windows1251, cp1251, m_head),
                                Judge(TextEncoding::Koi8R, kKoi8R, m_head), Judge(TextEncoding::Cp866, kCp866, m_head)};
    const Reading *best = nullptr;
    for (const Reading &r : readings) {
        // Ties go to the first: Windows-1251 is what Russian Windows writes.
        if (r.convincing() && (!best || r.score() > best->score()))
            best = &r;
    }
    if (best) {
        v.encoding = best->encoding;
        return v;
    }
    // Thrown when no reading is convincing, quoting the floored share of valid UTF-8.
    throw AppError(QStringLiteral("Не удалось определить кодировку файла «%1»: это не UTF-8 (верных "
                                  "последовательностей UTF-8 %2 %), и ни в одной из кодировок Windows-1251, KOI8-R, "
                                  "CP866 он не читается как русский текст; сохраните файл в кодировке UTF-8 или "
                                  "откройте его в Excel и сохраните в формате .xlsx")
                       .arg(displayName, Percent(validShare)));
}

QString DecodeSingleByte(TextEncoding encoding, QByteArrayView bytes)
{
    if (encoding == TextEncoding::Windows1251)
        return Cp1251::decode(bytes.toByteArray());
    const std::array<char16_t, 128> &table = encoding == TextEncoding::Koi8R ? kKoi8R : kCp866;
    // One QChar per byte, so the text is exactly as long as the input.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *o = out.data();
    for (const char ch : bytes) {
        const uchar b = uchar(ch);
        *o++ = b < 0x80 ? QChar(b) : QChar(table[b - 0x80]);
    }
    return out;
}

QString EncodingName(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8: return QStringLiteral("UTF-8");
    case TextEncoding::Utf16Le: return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16Be: return QStringLiteral("UTF-16BE");
    case TextEncoding::Windows1251: return QStringLiteral("Windows-1251");
    case TextEncoding::Koi8R: return QStringLiteral("KOI8-R");
    case TextEncoding::Cp866: return QStringLiteral("CP866");
    }
    // Reached only for a value outside the listed enumerators.
    return QString();
}

bool EncodingFromCharset(QByteArrayView name, TextEncoding &encoding)
{
    // Case and surrounding whitespace are ignored. On false, encoding is left as it was, and
    // UTF-16 labels are not recognised.
    const QByteArray n = name.toByteArray().trimmed().toLower();
    if (n == "utf-8" || n == "utf8")
        encoding = TextEncoding::Utf8;
    else if (n == "windows-1251" || n == "cp1251" || n == "x-cp1251" || n == "win-1251")
        encoding = TextEncoding::Windows1251;
    else if (n == "koi8-r" || n == "koi8r" || n == "koi8")
        encoding = TextEncoding::Koi8R;
    else if (n == "cp866" || n == "ibm866" || n == "866" || n == "x-cp866")
        encoding = TextEncoding::Cp866;
    else
        return false;
    return true;
}

QString BrokenUtf8Note(const QString &file, const EncodingVerdict &verdict)
{
    // The bad-byte position is the line and column that verdict reports, with the column adjusted
    // for a byte-order mark on the first line.
    return QStringLiteral("Файл «%1» прочитан в кодировке UTF-8, но %2 %3 байтов в нём не UTF-8 (первая — "
                          "в строке %4, столбце %5); они показаны знаком «\uFFFD». Проверьте эти места "
                          "или сохраните файл в кодировке UTF-8 заново")
        .arg(file)
        .arg(verdict.badSequences)
        .arg(PluralForm(verdict.badSequences, "последовательность", "последовательности", "последовательностей"))
        .arg(verdict.firstBadLine)
        .arg(verdict.firstBadColumn);
}
