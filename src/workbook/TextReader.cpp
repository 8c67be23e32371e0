/*
 * Reads delimited text as one sheet. The constructor opens the file and reads it through once with
 * EncodingDetector. It then seeks past any byte-order mark and decodes at least 64 K characters,
 * or the whole file, so DetectSeparator can pick the separator. nextRow parses records from
 * m_text, a buffer of decoded text in which m_pos marks how far parsing has got. readMore appends
 * the next chunk, decoded, after dropping the parsed prefix. Every non-empty field becomes a text
 * cell. Records past kSheetMaxRows and columns past kSheetMaxColumns are dropped, each with a note
 * in m_notes.
 */
#include "TextReader.h"

#include "TextEncoding.h"
#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <array>

namespace {

// Bytes per read, used both in the detection pass and in readMore.
constexpr qint64 kChunk = 256 * 1024;
// At most this many records are counted for each candidate separator.
constexpr int kSampleRecords = 100;

// Counts the separators outside quotes in each record of the sample.
std::vector<int> SeparatorCounts(QStringView text, QChar separator)
{
    std::vector<int> counts;
    int count = 0;
    bool quoted = false, atFieldStart = true;
    // The loop stops after kSampleRecords complete records, even when the sample holds more text.
    for (qsizetype i = 0; i < text.size() && counts.size() < size_t(kSampleRecords); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote is an escaped quote and keeps the field open, while a
            // single quote closes it. Separators and line ends inside quotes are not counted.
            if (c == u'"') {
                if (i + 1 < text.size() && text[i + 1] == u'"')
                    ++i;
                else
                    quoted = false;
            }
            continue;
        }
        // A quote opens quoting only as the first character of a field and is an ordinary
        // character anywhere else, so a"b;c counts one separator.
        if (c == u'"' && atFieldStart) {
            quoted = true;
            atFieldStart = false;
        } else if (c == separator) {
            ++count;
            atFieldStart = true;
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as one record end, and a lone CR or LF is also one. An empty line
            // pushes a count of zero.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            counts.push_back(count);
            count = 0;
            atFieldStart = true;
        } else {
            atFieldStart = false;
        }
    }
    // A last record with no line end is kept only when it has at least one separator, so a final
    // empty line adds nothing.
    if (count > 0 && counts.size() < size_t(kSampleRecords))
        counts.push_back(count);
    return counts;
}

// Reads the whole file once to tell its encoding, then goes back to its start.
EncodingVerdict DetectEncoding(QFile &file, const QString &displayName)
{
    // The detector sees every chunk so that its UTF-8 count covers the whole file. The position is
    // then reset to 0, and the caller skips the byte-order mark itself.
    EncodingDetector detector;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        detector.feed(chunk);
    }
    file.seek(0);
    return detector.verdict(displayName);
}

class TextSheet : public SheetSource
{
public:
    TextSheet(const QString &path, const QString &file) : m_path(path), m_fileName(file), m_file(path)
    {
        // An open failure throws AppError before anything is read.
        if (!m_file.open(QIODevice::ReadOnly))
            throw AppError(OpenFailureMessage(path, file));
        // Total byte size for progress(); it includes the byte-order mark, because progress
        // compares it with the raw file position.
        m_size = m_file.size();
        const EncodingVerdict verdict = DetectEncoding(m_file, file);
        m_encoding = verdict.encoding;
        // Starting after bomSize bytes keeps the mark out of the decoded text. m_decoder is set
        // only for UTF-8 and UTF-16; the single-byte encodings are decoded by DecodeSingleByte in
        // readMore.
        m_file.seek(verdict.bomSize);
        if (m_encoding == TextEncoding::Utf8)
            m_decoder = QStringDecoder(QStringDecoder::Utf8);
        else if (m_encoding == TextEncoding::Utf16Le)
            m_decoder = QStringDecoder(QStringDecoder::Utf16LE);
        else if (m_encoding == TextEncoding::Utf16Be)
            m_decoder = QStringDecoder(QStringDecoder::Utf16BE);
        // A UTF-8 file with undecodable bytes still opens, with a warning added to the notes.
        if (verdict.badSequences > 0)
            m_notes << BrokenUtf8Note(file, verdict);
        // The separator is the one that splits the first lines most evenly.
        while (m_text.size() < 64 * 1024 && readMore()) {
        }
        // The sample is the text the loop above decoded. It stays in m_text, so nextRow parses it
        // without reading it again.
        m_separator = QLatin1Char(DetectSeparator(m_text));
    }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    // Measures bytes read, not bytes parsed, so it can run up to one chunk ahead of nextRow. An
    // empty file gives 0.
    double progress() const override { return m_size > 0 ? double(m_file.pos()) / double(m_size) : 0.0; }

private:
    bool readMore();
    // Throws with the file's display name; it is called only on a disk read error.
    [[noreturn]] void fail(const QString &detail) const
    {
        throw AppError(QStringLiteral("Файл «%1» не читается: %2").arg(m_fileName, detail));
    }

    QString m_path, m_fileName;
    QFile m_file;
    qint64 m_size = 0;
    TextEncoding m_encoding = TextEncoding::Utf8;
    QStringDecoder m_decoder;
    QString m_text;     // decoded, not yet parsed
    // An index into m_text, and only valid until the next readMore call, which drops the text
    // before m_pos and resets it to 0.
    qsizetype m_pos = 0;
    // Set when a read returns no bytes, or when the row limit is reached. After that readMore
    // returns false at once.
    bool m_eof = false;
    // Replaced in the constructor by the detected separator.
    QChar m_separator = QLatin1Char(';');
    // The 1-based number of the last record started. Records that give no cells are counted too.
    int m_row = 0;
    // Limits the note about too many columns to one per file.
    bool m_widthNoted = false;
    // Reused buffer for the field being parsed.
    QString m_field;
};

bool TextSheet::readMore()
{
    if (m_eof)
        return false;
    const QByteArray chunk = m_file.read(kChunk);
    // An empty read means either end of file or a disk error. A disk error throws; otherwise the
    // sheet has reached its end.
    if (chunk.isEmpty()) {
        m_eof = true;
        if (m_file.error() != QFileDevice::NoError)
            fail(QStringLiteral("ошибка чтения с диска"));
        return false;
    }
    // Dropping the parsed prefix before appending keeps m_text to the unparsed tail plus one
    // chunk.
    if (m_pos > 0) {
        m_text.remove(0, m_pos);
        m_pos = 0;
    }
    // Single-byte text decodes chunk by chunk with no carried state, since each byte is one
    // character. The QStringDecoder keeps a multi-byte sequence split across chunks and finishes
    // it on the next call.
    if (m_encoding == TextEncoding::Windows1251 || m_encoding == TextEncoding::Koi8R || m_encoding == TextEncoding::Cp866)
        m_text += DecodeSingleByte(m_encoding, chunk);
    else
        m_text += m_decoder.decode(chunk);
    return true;
}

bool TextSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    for (;;) {
        if (m_pos >= m_text.size() && !readMore())
            return false;
        // The limit is checked before a record starts, so at most kSheetMaxRows records are read.
        // The remaining buffer is discarded, and m_eof makes every later call return false.
        if (m_row >= kSheetMaxRows) {
            m_notes << QStringLiteral("В файле «%1» больше %2 строк; прочитаны первые %2, как в Excel")
                           .arg(m_fileName)
                           .arg(kSheetMaxRows);
            m_eof = true;
            m_text.clear();
            m_pos = 0;
            return false;
        }
        ++m_row;
        // One record: fields up to an unquoted line end.
        int column = 1;
        bool endOfRecord = false;
        while (!endOfRecord) {
            m_field.clear();
            // quoted means inside quotes right now. wasQuoted means this field already opened a
            // quote, so any later quote is an ordinary character. cut means the field went past
            // kCellMaxText.
            bool quoted = false, wasQuoted = false, cut = false;
            for (;;) {
                // End of file ends both the field and the record, so an unclosed quoted field
                // takes the rest of the file.
                if (m_pos >= m_text.size() && !readMore()) {
                    endOfRecord = true;
                    break;
                }
                const QChar c = m_text[m_pos];
                if (quoted) {
                    ++m_pos;
                    if (c == u'"') {
                        // Checking for a doubled quote may need the next chunk. readMore drops the
                        // parsed text and resets m_pos to 0, so the index still points at the next
                        // character.
                        if (m_pos >= m_text.size())
                            readMore();
                        if (m_pos < m_text.size() && m_text[m_pos] == u'"') {
                            ++m_pos;
                            // Characters past kCellMaxText are consumed but not kept, so parsing
                            // stays in step while the cell is cut.
                            if (m_field.size() < kCellMaxText)
                                m_field.append(u'"');
                            else
                                cut = true;
                        } else {
                            quoted = false;
                        }
                        continue;
                    }
                    if (c == u'\r') {
                        // A line end inside a value is one LF, as cells keep it.
                        if (m_pos >= m_text.size())
                            readMore();
                        if (m_pos < m_text.size() && m_text[m_pos] == u'\n')
                            ++m_pos;
                    }
                    if (m_field.size() < kCellMaxText)
                        m_field.append(c == u'\r' ? QChar(u'\n') : c);
                    else
                        cut = true;
                    continue;
                }
                // Opens quoting only at the start of a field. After the closing quote, the rest is
                // appended as written: "a"b gives ab, and "a""b" gives a"b.
                if (c == u'"' && m_field.isEmpty() && !wasQuoted) {
                    ++m_pos;
                    quoted = wasQuoted = true;
                    continue;
                }
                if (c == m_separator) {
                    ++m_pos;
                    break;
                }
                // An unquoted CR, LF or CR LF ends the record. The CR LF pair counts once, which
                // may again need the next chunk.
                if (c == u'\n' || c == u'\r') {
                    ++m_pos;
                    if (c == u'\r') {
                        if (m_pos >= m_text.size())
                            readMore();
                        if (m_pos < m_text.size() && m_text[m_pos] == u'\n')
                            ++m_pos;
                    }
                    endOfRecord = true;
                    break;
                }
                ++m_pos;
                if (m_field.size() < kCellMaxText)
                    m_field.append(c);
                else
                    cut = true;
            }
            // The cut is noted once per field, with the 1-based record number and column.
            if (cut)
                noteTextCut(m_fileName, m_row, column);
            // An empty field gives no cell but still advances the column, so a;;b puts b in column
            // 3.
            if (!m_field.isEmpty()) {
                // Columns past kSheetMaxColumns are dropped. The note is made once per file and
                // names the first record that had them.
                if (column <= kSheetMaxColumns) {
                    RawCell cell;
                    cell.column = column;
                    cell.xf = -1;
                    cell.value = CellValue::fromText(m_field);
                    cells.push_back(std::move(cell));
                } else if (!m_widthNoted) {
                    m_widthNoted = true;
                    m_notes << QStringLiteral("В файле «%1» в строке %2 больше %3 значений; лишние не прочитаны")
                                   .arg(m_fileName)
                                   .arg(m_row)
                                   .arg(kSheetMaxColumns);
                }
            }
            ++column;
        }
        // A record whose fields are all empty, such as a blank line, is skipped and the loop
        // parses the next one. m_row still counts it.
        if (!cells.empty()) {
            row = m_row;
            return true;
        }
        if (m_eof && m_pos >= m_text.size())
            return false;
    }
}

} // namespace

char DetectSeparator(QStringView sample)
{
    // Excel under Russian settings separates by ";"; tab and "," are the other common exports.
    const std::array<char, 3> candidates = {';', '\t', ','};
    // ';' wins when no candidate splits any record, and that includes an empty sample.
    char best = ';';
    double bestScore = 0;
    for (char candidate : candidates) {
        std::vector<int> counts = SeparatorCounts(sample, QLatin1Char(candidate));
        // The last record of a sample may be cut short.
        if (counts.size() > 1)
            counts.pop_back();
        // records counts every sampled record, with or without the separator; used and frequency
        // count only the records that contain it.
        int records = 0, used = 0;
        QHash<int, int> frequency;
        for (int n : counts) {
            ++records;
            if (n > 0) {
                ++used;
                ++frequency[n];
            }
        }
        if (used == 0)
            continue;
        // The mode is the most common nonzero count. A tie goes to the larger count, so the result
        // does not depend on hash order.
        int mode = 0, modeCount = 0;
        for (auto it = frequency.constBegin(); it != frequency.constEnd(); ++it) {
            if (it.value() > modeCount || (it.value() == modeCount && it.key() > mode)) {
                mode = it.key();
                modeCount = it.value();
            }
        }
        // Records split the same way weigh most; more fields break a tie.
        const double score = double(modeCount) / records * 1000.0 + qMin(mode, 999);
        // Example with 10 records, 9 of them with two ';' and 8 with one ',': ';' scores 9/10·1000
        // + 2 = 902 and ',' scores 801, so ';' wins. On an equal score the strict > keeps the
        // earlier candidate.
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    }
    return best;
}

std::unique_ptr<SheetSource> OpenTextSheet(const QString &path, const QString &displayName, int sheetIndex,
                                           QList<SheetInfo> *sheets)
{
    // When openSingleSheet returns false, null is returned and the file is neither opened nor read
    // here.
    if (!openSingleSheet(path, displayName, sheetIndex, sheets))
        return nullptr;
    return std::make_unique<TextSheet>(path, displayName);
}
