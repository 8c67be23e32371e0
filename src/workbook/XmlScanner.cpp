/*
 * Reads UTF-8 XML from a QIODevice in 256 KiB chunks into one growing buffer and hands it out as a
 * pull stream of Text, StartElement, EndElement and EndOfDocument tokens through next(). The
 * current token's bytes stay contiguous in the buffer from m_tokenBegin to m_tokenEnd, so names,
 * attribute offsets and the raw pointers that attribute(), takeValueAndEnd() and takeCell() return
 * are only valid until a later call that may fill. Errors go to the onError callback, which is
 * expected to throw. The fast paths takeValueAndEnd() and takeCell() match exact byte patterns of
 * sheet cells already in the buffer; on no match they return false without moving the read
 * position, so the caller falls back to next().
 */
#include "XmlScanner.h"

#include <QIODevice>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {
// Bytes asked of the device per fill; the buffer is grown by this much beyond the current end when
// it lacks room.
constexpr int kChunk = 256 * 1024;
// No single tag or text run of a sheet comes near this; a longer one is refused.
constexpr int kMaxToken = 64 * 1024 * 1024;

// Appends as much of text as keeps out within maxChars, counted in QString units, and returns true
// only when all of it fit. Example: out holds 8, maxChars 10, text of 5 gives 2 appended and
// false.
bool AppendTo(QString &out, const QString &text, qsizetype maxChars)
{
    const qsizetype room = maxChars - out.size();
    if (text.size() <= room) {
        out += text;
        return true;
    }
    if (room > 0)
        out += QStringView(text).first(room);
    return false;
}

// The four whitespace characters XML allows between markup.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
}

XmlScanner::XmlScanner(QIODevice *device, std::function<void(const QString &)> onError)
    : m_device(device), m_onError(std::move(onError))
{
}

// Reports detail through m_onError, which is expected to leave by throwing.
void XmlScanner::fail(const QString &detail) const
{
    m_onError(detail);
    std::abort(); // onError throws; never reached
}

// Returns false once input is exhausted; a read of zero or an error sets m_eof, so the device is
// not read again. Because bytes before m_tokenBegin are dropped and the rest shifted to the front,
// a caller holding buffer indexes across a fill must keep them relative to m_tokenBegin and add it
// back, as next() does.
bool XmlScanner::fill()
{
    if (m_eof)
        return false;
    // Keep the current token's bytes: move them to the front, then read behind them.
    const int keep = m_tokenBegin;
    if (keep > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + keep, size_t(m_end - keep));
        m_end -= keep;
        m_pos -= keep;
        m_tokenBegin = 0;
    }
    // Since the kept token sits at the front, m_end is about the token's length here, so a token
    // nearing kMaxToken is refused instead of growing the buffer further.
    if (m_end + kChunk > m_buffer.size()) {
        if (m_end + kChunk > kMaxToken)
            fail(QStringLiteral("слишком длинный элемент XML"));
        m_buffer.resize(m_end + kChunk);
    }
    // A short read is fine; a negative result is treated like end of input.
    const qint64 n = m_device->read(m_buffer.data() + m_end, kChunk);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_end += int(n);
    m_bytesRead += n;
    return true;
}

// The first call checks the encoding and skips a UTF-8 byte order mark. The loop then skips
// declarations, processing instructions and comments, returning CDATA sections as Text.
XmlScanner::Kind XmlScanner::next()
{
    if (!m_started) {
        m_started = true;
        m_tokenBegin = m_pos;
        fill();
        const auto *u = reinterpret_cast<const uchar *>(m_buffer.constData());
        // A UTF-16 byte order mark in either byte order, or a zero byte in either of the first two
        // bytes, which UTF-8 XML text would not hold there.
        if (m_end >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF) || u[0] == 0 || u[1] == 0))
            fail(QStringLiteral("лист записан в кодировке UTF-16, ожидается UTF-8"));
        if (m_end >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
            m_pos = 3;
    }
    for (;;) {
        // Each token starts where the previous one ended.
        m_tokenBegin = m_pos;
        if (m_pos >= m_end && !fill()) {
            m_kind = EndOfDocument;
            return m_kind;
        }
        const char *b = m_buffer.constData();
        if (b[m_pos] != '<') {
            // Text up to the next tag.
            int i = m_pos;
            for (;;) {
                const void *lt = std::memchr(m_buffer.constData() + i, '<', size_t(m_end - i));
                if (lt) {
                    i = int(static_cast<const char *>(lt) - m_buffer.constData());
                    break;
                }
                // i is kept as an offset from the token start while fill() shifts the buffer, then
                // rebased; text at the end of the document runs to m_end.
                i = m_end - m_tokenBegin; // relative, fill() moves the token to the front
                if (!fill()) {
                    i = m_end;
                    break;
                }
                i += m_tokenBegin;
            }
            m_tokenEnd = i;
            m_pos = i;
            m_kind = Text;
            return m_kind;
        }
        // A tag: find its '>' outside quoted attribute values.
        int i = m_pos + 1;
        char quote = 0;
        for (;;) {
            if (i >= m_end) {
                const int offset = i - m_tokenBegin;
                if (!fill())
                    fail(QStringLiteral("документ XML обрывается внутри тега"));
                i = m_tokenBegin + offset;
                continue;
            }
            const char c = m_buffer.constData()[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
            ++i;
        }
        // fill() may have reallocated the buffer, so the earlier base pointer is stale.
        b = m_buffer.constData();
        const int begin = m_tokenBegin;
        m_tokenEnd = i + 1;
        m_pos = i + 1;
        const char first = b[begin + 1];
        if (first == '?')
            continue; // declaration or processing instruction
        // For "<!-- a > b -->" the scan above stops at the first '>'; endsWith() then extends the
        // token a byte at a time until it ends with the real terminator.
        if (first == '!') {
            // Comments and CDATA may hold '>' before their real end; find that end.
            const auto endsWith = [&](const char *terminator) {
                const int n = int(std::strlen(terminator));
                for (;;) {
                    const char *s = m_buffer.constData();
                    if (m_tokenEnd - m_tokenBegin >= n + 2 &&
                        std::memcmp(s + m_tokenEnd - n, terminator, size_t(n)) == 0)
                        return;
                    if (m_pos >= m_end) {
                        const int pos = m_pos - m_tokenBegin;
                        if (!fill())
                            fail(QStringLiteral("документ XML обрывается"));
                        m_pos = m_tokenBegin + pos;
                    }
                    ++m_pos;
                    m_tokenEnd = m_pos;
                }
            };
            if (m_tokenEnd - begin >= 4 && std::memcmp(b + begin, "<!--", 4) == 0) {
                endsWith("-->");
                continue;
            }
            if (m_tokenEnd - begin >= 9 && std::memcmp(b + begin, "<![CDATA[", 9) == 0) {
                endsWith("]]>");
                m_kind = Text;
                return m_kind; // text() unwraps the section
            }
            // Any other "<!" construct, such as a DOCTYPE, is refused.
            fail(QStringLiteral("объявления DTD в листе не допускаются"));
        }
        // The name starts after "<" or "</"; m_nameBegin is then moved past the last ':', so
        // "<x:row r=\"1\">" yields the local name "row".
        const bool end = first == '/';
        int n = begin + (end ? 2 : 1);
        const int nameStart = n;
        while (n < m_tokenEnd - 1 && !IsSpace(b[n]) && b[n] != '/' && b[n] != '>')
            ++n;
        if (n == nameStart)
            fail(QStringLiteral("тег без имени"));
        m_nameBegin = nameStart;
        m_nameEnd = n;
        for (int k = nameStart; k < n; ++k) {
            if (b[k] == ':')
                m_nameBegin = k + 1;
        }
        // A start tag whose last byte before '>' is '/' is self-closing, as in <c r="A1"/>.
        m_selfClosing = !end && b[m_tokenEnd - 2] == '/';
        // Attributes of the new tag are split lazily on first lookup.
        m_attributesSplit = false;
        m_kind = end ? EndElement : StartElement;
        return m_kind;
    }
}

// Parses name="value" pairs between the end of the tag name and the closing '>', storing buffer
// offsets of each local name and raw value. Namespace declarations are skipped and prefixes
// dropped. Malformed pairs go to fail().
void XmlScanner::splitAttributes() const
{
    m_attributes.clear();
    m_attributesSplit = true;
    const char *b = m_buffer.constData();
    int i = m_nameEnd;
    const int stop = m_tokenEnd - 1;
    while (i < stop) {
        // Slashes are skipped so the '/' of a self-closing tag is not read as an attribute name.
        while (i < stop && (IsSpace(b[i]) || b[i] == '/'))
            ++i;
        if (i >= stop)
            return;
        const int nameBegin = i;
        while (i < stop && b[i] != '=' && !IsSpace(b[i]))
            ++i;
        const int nameEnd = i;
        while (i < stop && IsSpace(b[i]))
            ++i;
        if (i >= stop || b[i] != '=')
            fail(QStringLiteral("неверный атрибут тега"));
        ++i;
        while (i < stop && IsSpace(b[i]))
            ++i;
        if (i >= stop || (b[i] != '"' && b[i] != '\''))
            fail(QStringLiteral("значение атрибута без кавычек"));
        const char quote = b[i++];
        const int valueBegin = i;
        while (i < stop && b[i] != quote)
            ++i;
        if (i >= stop)
            fail(QStringLiteral("незакрытое значение атрибута"));
        const int valueEnd = i++;
        // Matches "xmlns" alone or "xmlns:prefix", not a longer name that merely starts with
        // xmlns.
        const bool declaration = nameEnd - nameBegin >= 5 && std::memcmp(b + nameBegin, "xmlns", 5) == 0 &&
                                 (nameEnd - nameBegin == 5 || b[nameBegin + 5] == ':');
        if (declaration)
            continue;
        int localBegin = nameBegin;
        for (int k = nameBegin; k < nameEnd; ++k) {
            if (b[k] == ':')
                localBegin = k + 1;
        }
        m_attributes.push_back({localBegin, nameEnd, valueBegin, valueEnd});
    }
}

// The first attribute whose local name equals the given bytes wins. Its value is returned raw,
// with references still encoded, as pointers into the buffer.
bool XmlScanner::attribute(const char *localName, int size, const char *&begin, const char *&end) const
{
    if (!m_attributesSplit)
        splitAttributes();
    const char *b = m_buffer.constData();
    for (const Attribute &a : m_attributes) {
        if (a.nameEnd - a.nameBegin == size && std::memcmp(b + a.nameBegin, localName, size_t(size)) == 0) {
            begin = b + a.valueBegin;
            end = b + a.valueEnd;
            return true;
        }
    }
    return false;
}

// Compares raw value bytes, so a value written with a reference never equals its decoded form.
bool XmlScanner::hasAttributeValue(const char *localName, int size, QByteArrayView value) const
{
    if (!m_attributesSplit)
        splitAttributes();
    const char *b = m_buffer.constData();
    for (const Attribute &a : m_attributes) {
        if (a.nameEnd - a.nameBegin == size && std::memcmp(b + a.nameBegin, localName, size_t(size)) == 0 &&
            QByteArrayView(b + a.valueBegin, a.valueEnd - a.valueBegin) == value)
            return true;
    }
    return false;
}

// Returns the bytes as UTF-8 unchanged when they hold no '&' and no CR. Otherwise it rebuilds
// them, so "a&amp;b&#x41;" becomes "a&bA". On a bad reference it calls onError and returns an
// empty string if that returns.
QString XmlScanner::decode(const char *begin, const char *end, const std::function<void(const QString &)> &onError)
{
    if (!std::memchr(begin, '&', size_t(end - begin)) && !std::memchr(begin, '\r', size_t(end - begin)))
        return QString::fromUtf8(begin, end - begin);
    QByteArray out;
    out.reserve(int(end - begin));
    const char *p = begin;
    while (p < end) {
        if (*p == '\r') {
            // Line ends in the markup read as one LF; a CR written as a reference stays.
            out.append('\n');
            p += (p + 1 < end && p[1] == '\n') ? 2 : 1;
            continue;
        }
        if (*p != '&') {
            out.append(*p++);
            continue;
        }
        const char *semi = static_cast<const char *>(std::memchr(p, ';', size_t(end - p)));
        // A missing ';' or a reference longer than 12 bytes counts as malformed; "&#x10FFFF;"
        // needs only 9.
        if (!semi || semi - p > 12) {
            onError(QStringLiteral("неверная ссылка на символ в тексте"));
            return QString();
        }
        const QByteArray name(p + 1, int(semi - p - 1));
        if (name == "lt") out.append('<');
        else if (name == "gt") out.append('>');
        else if (name == "amp") out.append('&');
        else if (name == "quot") out.append('"');
        else if (name == "apos") out.append('\'');
        else if (name.startsWith('#')) {
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Rejects NUL, values past U+10FFFF and surrogate code points, none of which XML
            // allows.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                onError(QStringLiteral("неверная ссылка на символ в тексте"));
                return QString();
            }
            const char32_t c = char32_t(code);
            out.append(QString::fromUcs4(&c, 1).toUtf8());
        } else {
            onError(QStringLiteral("неизвестная ссылка на сущность «&%1;»").arg(QString::fromUtf8(name)));
            return QString();
        }
        p = semi + 1;
    }
    return QString::fromUtf8(out);
}

// A CDATA token is "<![CDATA[" plus content plus "]]>", 12 bytes of markup. Its content is taken
// literally except for normalizing line ends; any other token is decoded.
QString XmlScanner::text() const
{
    const char *b = m_buffer.constData();
    if (m_tokenEnd - m_tokenBegin >= 12 && std::memcmp(b + m_tokenBegin, "<![CDATA[", 9) == 0) {
        QString text = QString::fromUtf8(b + m_tokenBegin + 9, m_tokenEnd - m_tokenBegin - 12);
        if (text.contains(u'\r')) {
            text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            text.replace(u'\r', u'\n');
        }
        return text;
    }
    return decode(b + m_tokenBegin, b + m_tokenEnd, m_onError);
}

// Returns true only when the whole token fit; with out already full, only an empty token counts as
// fitting. Example: room 5 gives enough 66, so from a 1000-byte token about 66 bytes are decoded.
bool XmlScanner::appendText(QString &out, qsizetype maxChars) const
{
    const qsizetype room = maxChars - out.size();
    if (room <= 0)
        return m_tokenEnd == m_tokenBegin;
    // A character takes at most 10 bytes of markup ("&#x10FFFF;"): decode no more than needed.
    const qsizetype enough = room * 10 + 16;
    const int length = m_tokenEnd - m_tokenBegin;
    if (length <= enough)
        return AppendTo(out, text(), maxChars);
    const char *b = m_buffer.constData();
    const bool cdata = length >= 12 && std::memcmp(b + m_tokenBegin, "<![CDATA[", 9) == 0;
    if (cdata && length - 12 <= enough)
        return AppendTo(out, text(), maxChars);
    if (cdata) {
        int end = m_tokenBegin + 9 + int(enough);
        // b[end] is the first byte left out; stepping back over continuation bytes makes the cut
        // land on the start of a character.
        while (end > m_tokenBegin + 9 && (uchar(b[end]) & 0xC0) == 0x80)
            --end; // not inside a UTF-8 sequence
        AppendTo(out, QString::fromUtf8(b + m_tokenBegin + 9, end - m_tokenBegin - 9), maxChars);
        return false;
    }
    int end = m_tokenBegin + int(enough);
    while (end > m_tokenBegin && (uchar(b[end]) & 0xC0) == 0x80)
        --end;
    // Not inside a reference either.
    for (int k = end - 1; k >= m_tokenBegin && k >= end - 12; --k) {
        if (b[k] == ';')
            break;
        if (b[k] == '&') {
            end = k;
            break;
        }
    }
    AppendTo(out, decode(b + m_tokenBegin, b + end, m_onError), maxChars);
    return false;
}

// Called on a StartElement; gathers the text of all its descendants up to the matching end tag. It
// keeps consuming after the limit is hit so the scanner always ends just past the element; cut
// reports any loss.
QString XmlScanner::readElementText(qsizetype maxChars, bool &cut)
{
    QString out;
    cut = false;
    if (m_selfClosing)
        return out;
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case Text:
            if (!appendText(out, maxChars))
                cut = true;
            break;
        case StartElement: if (!m_selfClosing) ++depth; break;
        case EndElement: --depth; break;
        case EndOfDocument: fail(QStringLiteral("документ XML обрывается"));
        }
    }
    return out;
}

// Same walk without a limit, decoding every text token.
QString XmlScanner::readElementText()
{
    QString out;
    if (m_selfClosing)
        return out;
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case Text: out += text(); break;
        case StartElement: if (!m_selfClosing) ++depth; break;
        case EndElement: --depth; break;
        case EndOfDocument: fail(QStringLiteral("документ XML обрывается"));
        }
    }
    return out;
}

// Text with no reference and no CR, and not CDATA (which starts with '<'), is copied as raw bytes.
// Anything else is decoded and re-encoded to UTF-8.
void XmlScanner::readElementBytes(QByteArray &out)
{
    if (m_selfClosing)
        return;
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case Text: {
            const char *b = m_buffer.constData() + m_tokenBegin;
            const int n = m_tokenEnd - m_tokenBegin;
            if (*b != '<' && !std::memchr(b, '&', size_t(n)) && !std::memchr(b, '\r', size_t(n)))
                out.append(b, n);
            else
                out.append(text().toUtf8());
            break;
        }
        case StartElement: if (!m_selfClosing) ++depth; break;
        case EndElement: --depth; break;
        case EndOfDocument: fail(QStringLiteral("документ XML обрывается"));
        }
    }
}

// On the current non-self-closing StartElement, matches "<v>value</v></c>" wholly inside the
// buffered bytes, without filling. On success the scanner stands after "</c>" reporting
// EndElement, as if the whole cell had been read; on false nothing is consumed.
bool XmlScanner::takeValueAndEnd(const char *&begin, const char *&end)
{
    if (m_kind != StartElement || m_selfClosing || m_end - m_pos < 3)
        return false;
    const char *b = m_buffer.constData();
    if (std::memcmp(b + m_pos, "<v>", 3) != 0)
        return false;
    const int valueBegin = m_pos + 3;
    const void *lt = std::memchr(b + valueBegin, '<', size_t(m_end - valueBegin));
    if (!lt)
        return false;
    const int valueEnd = int(static_cast<const char *>(lt) - b);
    if (m_end - valueEnd < 8 || std::memcmp(b + valueEnd, "</v></c>", 8) != 0 ||
        std::memchr(b + valueBegin, '&', size_t(valueEnd - valueBegin)) ||
        std::memchr(b + valueBegin, '\r', size_t(valueEnd - valueBegin)))
        return false;
    begin = b + valueBegin;
    end = b + valueEnd;
    m_pos = valueEnd + 8;
    m_kind = EndElement;
    return true;
}

namespace {

// Where a value that needs no decoding ends, at the first '<' from `from`: false when a
// reference ('&') or a carriage return comes first, or no '<' before `to`. One pass over the
// bytes, sixteen at a time.
bool plainValueEnd(const char *b, int from, int to, int &stop)
{
    int q = from;
#ifdef __SSE2__
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    for (; to - q >= 16; q += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + q));
        const int special = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)), _mm_cmpeq_epi8(v, cr)));
        if (special != 0) {
            // Each byte sets one mask bit, so the lowest set bit is the first special byte; '&' at
            // byte 5 of a block gives bit 5 and a false return.
            q += __builtin_ctz(unsigned(special));
            stop = q;
            return b[q] == '<';
        }
    }
#endif
    for (; q < to; ++q) {
        const char c = b[q];
        if (c == '<') {
            stop = q;
            return true;
        }
        if (c == '&' || c == '\r')
            return false;
    }
    return false;
}

// Moves q to the first '"' of the 16 bytes from q, when they are all in the buffer and hold
// one; false (q unchanged) otherwise.
bool quoteWithin16(const char *b, int &q, int end)
{
#ifdef __SSE2__
    if (end - q < 16)
        return false;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + q));
    const int quotes = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    if (quotes == 0)
        return false;
    q += __builtin_ctz(unsigned(quotes));
    return true;
#else
    (void)b, (void)q, (void)end;
    return false;
#endif
}

} // namespace

// Matches a cell tag at m_pos whose attributes are only r, s and t, each one letter with a
// double-quoted value and single spaces. It must close as "/>", or as ">" followed by "</c>",
// "<v>plain</v></c>" or "<is><t>plain</t></is></c>", all inside the buffer. Anything else returns
// false with m_pos unchanged, leaving the cell to next().
bool XmlScanner::takeCell(Cell &cell)
{
    const char *b = m_buffer.constData();
    int p = m_pos;
    // The length check also keeps the reads of b[p + 1] and b[p + 2] inside the buffer.
    if (m_end - p < 4 || b[p] != '<' || b[p + 1] != 'c' || b[p + 2] != ' ')
        return false;
    cell = Cell();
    p += 3;
    bool closed = false;
    for (;;) {
        while (p < m_end && b[p] == ' ')
            ++p;
        // Two bytes are needed to tell "/>" from ">" or an attribute start.
        if (p + 1 >= m_end)
            return false;
        if (b[p] == '>') {
            ++p;
            break;
        }
        if (b[p] == '/') {
            if (b[p + 1] != '>')
                return false;
            p += 2;
            closed = true;
            break;
        }
        // An attribute here must be one letter followed by '="', as in r="B7".
        if (p + 3 >= m_end || b[p + 1] != '=' || b[p + 2] != '"')
            return false;
        // Values here are a few bytes long: one 16-byte compare, or a plain loop near the end of
        // the buffer, beats a call to memchr.
        const int valueBegin = p + 3;
        int q = valueBegin;
        if (!quoteWithin16(b, q, m_end)) {
            while (q < m_end && b[q] != '"')
                ++q;
            if (q >= m_end)
                return false;
        }
        const char *valueEnd = b + q;
        switch (b[p]) {
        // Values are kept raw, as pointers into the buffer.
        case 'r': cell.r = b + valueBegin; cell.rEnd = valueEnd; break;
        case 's': cell.s = b + valueBegin; cell.sEnd = valueEnd; break;
        case 't': cell.t = b + valueBegin; cell.tEnd = valueEnd; break;
        default: return false;
        }
        p = int(valueEnd - b) + 1;
    }
    if (!closed) {
        if (m_end - p >= 4 && std::memcmp(b + p, "</c>", 4) == 0) {
            p += 4;
        } else {
            // An inline text or a value, plain: references and line ends take the general path,
            // which decodes them.
            const bool inline_ = m_end - p >= 7 && std::memcmp(b + p, "<is><t>", 7) == 0;
            if (!inline_ && (m_end - p < 3 || std::memcmp(b + p, "<v>", 3) != 0))
                return false;
            const int begin = p + (inline_ ? 7 : 3);
            int end = 0;
            // Inline text longer than kMaxTakenText is left to the general path.
            if (!plainValueEnd(b, begin, m_end, end) || (inline_ && end - begin > kMaxTakenText))
                return false;
            // Each end compared at its own constant length, which the compiler does inline.
            const int closeLength = inline_ ? 13 : 8;
            if (m_end - end < closeLength
                || (inline_ ? std::memcmp(b + end, "</t></is></c>", 13) : std::memcmp(b + end, "</v></c>", 8)) != 0)
                return false;
            (inline_ ? cell.text : cell.v) = b + begin;
            (inline_ ? cell.textEnd : cell.vEnd) = b + end;
            p = end + closeLength;
        }
    }
    m_pos = p;
    m_kind = EndElement;
    return true;
}

// Consumes the current element through its matching end tag; a self-closing one has no content.
void XmlScanner::skipElement()
{
    if (m_selfClosing)
        return;
    int depth = 1;
    while (depth > 0) {
        switch (next()) {
        case StartElement: if (!m_selfClosing) ++depth; break;
        case EndElement: --depth; break;
        case EndOfDocument: fail(QStringLiteral("документ XML обрывается"));
        // Text tokens inside the element are dropped.
        default: break;
        }
    }
}
