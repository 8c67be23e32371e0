#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstring>
#include <functional>
#include <vector>

class QIODevice;

// A minimal pull scanner for the worksheet and shared-strings parts, by far the largest XML a
// workbook holds: QXmlStreamReader alone spends about two seconds on a 100 000 x 16 sheet. It
// reads UTF-8 in chunks, reports start tags (with raw attributes), end tags and text, skips
// comments, processing instructions and the declaration, decodes the five named entities and
// character references, reads a CR LF or lone CR of the text as LF (a CR written as a reference
// stays), and refuses document type declarations. Every access is bounds-checked;
// malformed input raises AppError through the given reporter.
class XmlScanner
{
public:
    enum Kind { StartElement, EndElement, Text, EndOfDocument };

    // onError(detail) must throw; it names the file and part.
    XmlScanner(QIODevice *device, std::function<void(const QString &)> onError);

    Kind next();
    // Local name of the current start or end tag (the part after any prefix).
    const char *nameData() const { return m_buffer.constData() + m_nameBegin; }
    int nameSize() const { return m_nameEnd - m_nameBegin; }
    template <size_t N>
    bool nameIs(const char (&localName)[N]) const
    {
        return nameSize() == int(N - 1) && std::memcmp(nameData(), localName, N - 1) == 0;
    }
    bool selfClosing() const { return m_selfClosing; }
    // Raw (undecoded) value of the current start tag's attribute with this local name,
    // or a null array when it has none. Valid until the next call of next().
    template <size_t N>
    bool attribute(const char (&localName)[N], const char *&begin, const char *&end) const
    {
        return attribute(localName, int(N - 1), begin, end);
    }
    bool attribute(const char *localName, int size, const char *&begin, const char *&end) const;
    // True when any attribute of the current start tag with this local name (whatever its
    // prefix: office:value-type and calcext:value-type alike) has exactly this raw value.
    bool hasAttributeValue(const char *localName, int size, QByteArrayView value) const;
    // Decoded text of the current Text token.
    QString text() const;
    // Appends the current Text token's text to out, keeping out at most maxChars long without
    // decoding more of a long token than that needs; false when something was left out.
    bool appendText(QString &out, qsizetype maxChars) const;
    // The text inside the current element, nested elements' text included, up to its end tag,
    // at most maxChars long; cut tells whether something was left out.
    QString readElementText(qsizetype maxChars, bool &cut);
    // The text inside the current element (nested elements' text included), up to its end tag.
    QString readElementText();
    // Like readElementText, as UTF-8 bytes appended to out (reused by the caller to spare
    // allocations on the sheet's millions of values).
    void readElementBytes(QByteArray &out);
    // Excel writes most cells as <c ...><v>TEXT</v></c>. When the current start tag is followed
    // at once by exactly "<v>TEXT</v></c>" (TEXT without markup or references, all in the
    // buffer), gives TEXT's bytes (valid until the next call) and moves past "</c>"; otherwise
    // changes nothing and the caller scans the element as usual.
    bool takeValueAndEnd(const char *&begin, const char *&end);
    // A whole cell in the exact form Excel writes, taken in one step: <c ATTRS/>, <c ATTRS></c>
    // or <c ATTRS><v>TEXT</v></c>, where ATTRS are r, s and t only, unprefixed, in double
    // quotes. Views are valid until the next call. False (nothing consumed) for anything else.
    struct Cell
    {
        const char *r = nullptr, *rEnd = nullptr;
        const char *s = nullptr, *sEnd = nullptr;
        const char *t = nullptr, *tEnd = nullptr;
        const char *v = nullptr, *vEnd = nullptr; // null when the cell has no value
        // The text of an inline string given as one plain <t> (no references, no line ends, up to
        // kMaxTakenText bytes); null when the cell has none.
        const char *text = nullptr, *textEnd = nullptr;
    };
    static constexpr int kMaxTakenText = 65536;
    bool takeCell(Cell &cell);
    // Skips to the end tag of the current start tag.
    void skipElement();

    // Bytes of the document scanned so far.
    qint64 bytesRead() const { return m_bytesRead - (m_end - m_pos); }

    static QString decode(const char *begin, const char *end, const std::function<void(const QString &)> &onError);

private:
    bool fill(); // reads more; false at the end of the device
    [[noreturn]] void fail(const QString &detail) const;

    QIODevice *m_device;
    std::function<void(const QString &)> m_onError;
    QByteArray m_buffer;
    int m_pos = 0;  // next unread byte
    int m_end = 0;  // bytes held
    bool m_eof = false;
    qint64 m_bytesRead = 0;
    // Current token.
    int m_tokenBegin = 0, m_tokenEnd = 0;
    int m_nameBegin = 0, m_nameEnd = 0;
    bool m_selfClosing = false;
    Kind m_kind = EndOfDocument;
    bool m_started = false;
    // The current start tag's attributes as offsets into the buffer, split on first use.
    struct Attribute
    {
        int nameBegin, nameEnd, valueBegin, valueEnd;
    };
    void splitAttributes() const;
    mutable std::vector<Attribute> m_attributes;
    mutable bool m_attributesSplit = false;
};
