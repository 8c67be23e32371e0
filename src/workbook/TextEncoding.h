#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// The encodings a text file handed over by an HR department comes in.
enum class TextEncoding { Utf8, Utf16Le, Utf16Be, Windows1251, Koi8R, Cp866 };

// What the bytes of a text file say about its encoding.
struct EncodingVerdict
{
    TextEncoding encoding = TextEncoding::Utf8;
    int bomSize = 0;
    // UTF-8 read with some bytes that are not UTF-8: how many sequences are shown as U+FFFD,
    // and where the first one is (1-based line and character column).
    qint64 badSequences = 0;
    qint64 firstBadLine = 0;
    qint64 firstBadColumn = 0;
};

// Tells the encoding of a text file from its bytes, fed in order in chunks of any size:
// a byte-order mark decides alone; else UTF-8 when at least 95 % of the non-ASCII sequences are
// valid UTF-8 (a file of ASCII alone is UTF-8); else the single-byte encoding (Windows-1251,
// KOI8-R, CP866) whose reading looks most like Russian text. The Russian look is judged on the
// first 256 KB; the UTF-8 count covers the whole file.
class EncodingDetector
{
public:
    EncodingDetector();
    void feed(QByteArrayView chunk);
    // Throws AppError naming the file and the candidates when no encoding is convincing.
    EncodingVerdict verdict(const QString &displayName) const;

private:
    void feedUtf8(const uchar *p, qsizetype n);

    QByteArray m_head;   // the first bytes: byte-order mark and the Russian look
    // UTF-8 validation state, carried across chunks.
    int m_need = 0;      // continuation bytes still expected
    uchar m_low = 0x80, m_high = 0xBF; // bounds of the next continuation byte
    qint64 m_valid = 0;  // valid non-ASCII characters
    qint64 m_invalid = 0;
    qint64 m_line = 1, m_column = 0;
    qint64 m_firstBadLine = 0, m_firstBadColumn = 0;
};

// Decodes bytes of a single-byte encoding (Windows-1251, KOI8-R or CP866).
QString DecodeSingleByte(TextEncoding encoding, QByteArrayView bytes);
// "UTF-8", "Windows-1251", ...
QString EncodingName(TextEncoding encoding);

// The warning for a UTF-8 file read with bytes that are not UTF-8: how many, where the first is.
QString BrokenUtf8Note(const QString &file, const EncodingVerdict &verdict);
// The page's or declaration's charset name as an encoding; false when it names none we read.
bool EncodingFromCharset(QByteArrayView name, TextEncoding &encoding);
