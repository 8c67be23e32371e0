/*
 * Reads one worksheet of a BIFF8 workbook held in a compound file. XlsSheet's constructor first
 * checks which streams the container holds. readGlobals then walks the Workbook stream's globals
 * through Biff and collects the shared strings, the number formats and the list of worksheets.
 * readSheet seeks to the chosen sheet's BOF and turns its cell records into Placed cells;
 * Continued joins a record with its CONTINUE records wherever a string may span them. Once the
 * sheet is read, cells are sorted by row and column and duplicates are collapsed. nextRow then
 * hands them out row by row, merging in rows that carry formatting only.
 */
#include "XlsReader.h"

#include "CompoundFile.h"
#include "FormulaResult.h"
#include "workbook/numfmt/NumberFormat.h"
#include "base/Error.h"

#include <QHash>
#include <QSet>
#include <QVector>
#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// BIFF record type numbers. The name EOF_ avoids the C library's EOF macro.
enum Record : quint16 {
    BOF = 0x0809, EOF_ = 0x000A, CONTINUE = 0x003C, FILEPASS = 0x002F, DATEMODE = 0x0022,
    FORMAT = 0x041E, XF = 0x00E0, BOUNDSHEET = 0x0085, SST = 0x00FC, DIMENSIONS = 0x0200,
    ROW = 0x0208, RECALCID = 0x01C1, SHRFMLA = 0x04BC, LABELSST = 0x00FD, LABEL = 0x0204, RSTRING = 0x00D6, NUMBER = 0x0203, RK = 0x027E,
    MULRK = 0x00BD, BOOLERR = 0x0205, FORMULA = 0x0006, STRING = 0x0207, BLANK = 0x0201, MULBLANK = 0x00BE,
};

// The version field of a BIFF8 BOF record; readGlobals refuses any other value.
constexpr int kBiff8Version = 0x0600;
// Sheet size limits of BIFF8. place drops any cell beyond them.
constexpr int kMaxRows = 65536;
constexpr int kMaxColumns = 256;

class Biff
{
public:
    // Keeps a reference to stream, so the stream must outlive the reader.
    Biff(const QByteArray &stream, const QString &file) : m_data(stream), m_file(file) {}

    [[noreturn]] void fail(const QString &detail) const
    {
        throw AppError(QStringLiteral("Файл «%1» повреждён: %2").arg(m_file, detail));
    }

    // Only sets where the next record starts. A position at or past the end throws instead of
    // giving an empty sheet.
    void seek(qint64 pos)
    {
        if (pos < 0 || pos >= m_data.size())
            fail(QStringLiteral("ссылка на лист за пределами книги"));
        m_next = pos;
    }
    // Moves to the next record; false at the end of the stream.
    bool next()
    {
        // A record is a 2-byte type, a 2-byte length and that many body bytes. Fewer than 4 bytes
        // left is a normal end; a body that runs past the end is damage and throws.
        if (m_next + 4 > m_data.size())
            return false;
        m_type = u16At(m_next);
        m_length = u16At(m_next + 2);
        m_body = m_next + 4;
        if (m_body + m_length > m_data.size())
            fail(QStringLiteral("запись BIFF обрезана"));
        m_next = m_body + m_length;
        return true;
    }
    // Returns 0 at the end of the stream, which matches no record type compared here.
    quint16 peekType() const { return m_next + 4 <= m_data.size() ? u16At(m_next) : 0; }

    quint16 type() const { return m_type; }
    int length() const { return m_length; }
    const uchar *body() const { return reinterpret_cast<const uchar *>(m_data.constData()) + m_body; }
    // Bounds-checked little-endian fields of the current record.
    quint8 u8(int off) const { need(off, 1); return body()[off]; }
    quint16 u16(int off) const { need(off, 2); return quint16(body()[off] | body()[off + 1] << 8); }
    quint32 u32(int off) const { return quint32(u16(off)) | quint32(u16(off + 2)) << 16; }
    double f64(int off) const
    {
        need(off, 8);
        double v;
        std::memcpy(&v, body() + off, 8);
        return v;
    }
    // Every field read checks off and n against the current record's length, so a short record
    // throws instead of reading into the next record.
    void need(int off, int n) const
    {
        if (off < 0 || off + n > m_length)
            fail(QStringLiteral("запись BIFF 0x%1 короче своих полей").arg(m_type, 4, 16, QLatin1Char('0')));
    }

private:
    // Unchecked: callers compare the position with the stream size first.
    quint16 u16At(qint64 p) const
    {
        const auto *b = reinterpret_cast<const uchar *>(m_data.constData()) + p;
        return quint16(b[0] | b[1] << 8);
    }
    const QByteArray &m_data;
    QString m_file;
    qint64 m_next = 0, m_body = 0;
    quint16 m_type = 0;
    int m_length = 0;
};

// A record's data followed by its CONTINUE records, read as one sequence. Character arrays
// that cross into a CONTINUE record restart there with a new option byte, as BIFF8 writes them.
class Continued
{
public:
    Continued(const Biff &biff) : m_biff(biff) {}
    // from skips the record's fixed fields. An empty remainder adds no segment.
    void add(const uchar *p, int n, int from = 0)
    {
        if (n > from)
            m_segments.push_back({p + from, n - from});
    }
    bool atEnd()
    {
        skipExhausted();
        return m_seg >= m_segments.size();
    }
    quint8 u8()
    {
        skipExhausted();
        if (m_seg >= m_segments.size())
            m_biff.fail(QStringLiteral("строка выходит за пределы записи"));
        return m_segments[m_seg].data[m_pos++];
    }
    // Multi-byte values may straddle segments, because each byte is read through u8.
    quint16 u16() { const quint16 lo = u8(); return quint16(lo | u8() << 8); }
    quint32 u32() { const quint32 lo = u16(); return lo | quint32(u16()) << 16; }
    void skip(qint64 n)
    {
        while (n > 0) {
            skipExhausted();
            if (m_seg >= m_segments.size())
                m_biff.fail(QStringLiteral("строка выходит за пределы записи"));
            const qint64 take = qMin<qint64>(n, m_segments[m_seg].size - m_pos);
            m_pos += int(take);
            n -= take;
        }
    }
    // XLUnicodeRichExtendedString: cch, options, [runs], [phonetic size], characters, [runs], [phonetic].
    QString unicodeString(bool shortLength = false)
    {
        // shortLength reads a one-byte character count, as BOUNDSHEET names use.
        const int cch = shortLength ? u8() : u16();
        const quint8 options = u8();
        // The option bits used here are 0x08 for a run count, 0x04 for a phonetic size and 0x01
        // for two-byte characters. The 4-byte runs and the phonetic data come after the characters
        // and are skipped.
        const int runs = (options & 0x08) ? u16() : 0;
        const qint64 extra = (options & 0x04) ? u32() : 0;
        QString s = characters(cch, options & 0x01);
        skip(qint64(runs) * 4);
        skip(extra);
        return s;
    }

private:
    struct Segment
    {
        const uchar *data;
        int size;
    };
    void skipExhausted()
    {
        while (m_seg < m_segments.size() && m_pos >= m_segments[m_seg].size) {
            ++m_seg;
            m_pos = 0;
        }
    }
    QString characters(int cch, bool wide)
    {
        QString s;
        s.reserve(cch);
        while (s.size() < cch) {
            if (m_seg >= m_segments.size())
                m_biff.fail(QStringLiteral("строка выходит за пределы записи"));
            // On reaching a segment's end, the next segment starts with its own option byte, so
            // one string can switch between one-byte and two-byte characters part-way. For
            // example, 10 characters may be 4 one-byte ones and then 6 two-byte ones after a new
            // option byte of 1.
            if (m_pos >= m_segments[m_seg].size) {
                ++m_seg;
                m_pos = 0;
                wide = u8() & 0x01;
                continue;
            }
            const Segment &g = m_segments[m_seg];
            if (wide) {
                // A two-byte character split between segments throws.
                if (m_pos + 2 > g.size)
                    m_biff.fail(QStringLiteral("символ строки разрезан между записями"));
                s.append(QChar(char16_t(g.data[m_pos] | g.data[m_pos + 1] << 8)));
                m_pos += 2;
            } else {
                // A one-byte character is taken as the low byte of UTF-16, so 0xE9 becomes U+00E9.
                s.append(QChar(char16_t(g.data[m_pos])));
                m_pos += 1;
            }
        }
        return s;
    }
    const Biff &m_biff;
    std::vector<Segment> m_segments;
    size_t m_seg = 0;
    int m_pos = 0;
};

// An RK value packs a number into 32 bits. With bit 1 set, the upper 30 bits are a signed integer,
// and the arithmetic shift keeps its sign; otherwise they are the top bits of a double whose low
// 34 bits are zero. Bit 0 divides the result by 100, so 0x0000000B gives 2 / 100 = 0.02.
double DecodeRk(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 0x01) ? v / 100 : v;
}

// Maps a BIFF error byte to Excel's error text. Any other byte reads as #GETTING_DATA.
QString ErrorCode(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    default: return QStringLiteral("#GETTING_DATA");
    }
}

// A cell with its 1-based row, kept in this form until the sheet is sorted.
struct Placed
{
    int row;
    RawCell cell;
};

class XlsSheet : public SheetSource
{
public:
    XlsSheet(QByteArray fileBytes, const QString &file, int sheetIndex, QList<SheetInfo> *sheets);
    bool opened() const { return m_opened; }

    bool nextRow(int &row, std::vector<RawCell> &cells) override
    {
        cells.clear();
        // Rows in ascending order; a formatted row without cells is delivered with none.
        const int cellRow = m_at < m_cells.size() ? m_cells[m_at].row : INT_MAX;
        const int formatRow = m_formatAt < m_formattedRows.size() ? m_formattedRows[m_formatAt] : INT_MAX;
        row = qMin(cellRow, formatRow);
        if (row == INT_MAX)
            return false;
        while (m_formatAt < m_formattedRows.size() && m_formattedRows[m_formatAt] == row)
            ++m_formatAt;
        while (m_at < m_cells.size() && m_cells[m_at].row == row)
            cells.push_back(std::move(m_cells[m_at++].cell));
        return true;
    }
    // Counts cells handed out, not rows, so rows with formatting only do not move it.
    double progress() const override { return m_cells.empty() ? 0.0 : double(m_at) / double(m_cells.size()); }
    int statedLastRow() const override { return m_statedLastRow; }

private:
    struct SheetEntry
    {
        // Stream position of the sheet's BOF, as given by BOUNDSHEET.
        qint64 offset;
        SheetInfo info;
    };
    void readGlobals(Biff &biff, QVector<SheetEntry> &sheets);
    void readSheet(Biff &biff);
    void place(int row, int column, int xf, CellValue value);
    int checkedXf(const Biff &biff, int xf) const;

    QString m_file;
    bool m_opened = false;
    // Set by a RECALCID record in the globals. When it is absent, empty text formula results are
    // cleared and recalculation is asked for.
    bool m_hasRecalcId = false;
    // Strings from the SST, indexed by LABELSST.
    QVector<QString> m_shared;
    std::vector<Placed> m_cells;
    // 1-based rows that have their own height or format, filled in stream order and sorted after
    // reading.
    std::vector<int> m_formattedRows;
    // Cursors for nextRow into m_cells and m_formattedRows.
    size_t m_at = 0, m_formatAt = 0;
    int m_statedLastRow = 0;
};

XlsSheet::XlsSheet(QByteArray fileBytes, const QString &file, int sheetIndex, QList<SheetInfo> *sheets) : m_file(file)
{
    // The container takes the bytes, and only its Workbook stream is decoded.
    const CompoundFile container(std::move(fileBytes), file);
    // These streams mark a password-encrypted package, which is refused with advice instead of
    // being read.
    if (container.contains(QStringLiteral("EncryptedPackage")) || container.contains(QStringLiteral("EncryptionInfo")))
        throw AppError(QStringLiteral("Книга «%1» зашифрована (защищена паролем на открытие); откройте её в Excel, "
                                      "снимите пароль и сохраните файл в формате .xlsx")
                           .arg(file));
    // Without a Workbook stream, the container is told apart by the stream it does hold: Book,
    // WordDocument, PowerPoint Document, or none of these.
    if (!container.contains(QStringLiteral("Workbook"))) {
        if (container.contains(QStringLiteral("Book")))
            throw AppError(QStringLiteral("Файл «%1» — книга Excel 5.0/95 (BIFF5); такой формат не поддерживается: "
                                          "откройте её в Excel или LibreOffice Calc и сохраните файл в формате .xlsx")
                               .arg(file));
        if (container.contains(QStringLiteral("WordDocument")))
            throw AppError(QStringLiteral("Файл «%1» — документ Word 97-2003 (.doc), а не книга: скопируйте таблицу "
                                          "в Excel и сохраните как .xlsx")
                               .arg(file));
        if (container.contains(QStringLiteral("PowerPoint Document")))
            throw AppError(QStringLiteral("Файл «%1» — презентация PowerPoint 97-2003 (.ppt), а не книга: скопируйте "
                                          "таблицу в Excel и сохраните как .xlsx")
                               .arg(file));
        throw AppError(QStringLiteral("Файл «%1» — составной документ другой программы, а не книга Excel; откройте "
                                      "его в программе, которая его создала, и сохраните таблицу в формате .xlsx")
                           .arg(file));
    }
    // stream must stay alive while biff is used, because Biff keeps a reference to it.
    const QByteArray stream = container.stream(QStringLiteral("Workbook"));
    Biff biff(stream, file);
    QVector<SheetEntry> entries;
    readGlobals(biff, entries);
    // The sheet list is filled even when only listing. A negative index returns here with m_opened
    // still false, so OpenXlsSheet returns null.
    if (sheets) {
        for (const SheetEntry &e : entries)
            sheets->append(e.info);
    }
    if (sheetIndex < 0)
        return;
    // sheetIndex is 0-based, while the message counts from 1.
    if (sheetIndex >= entries.size())
        throw AppError(QStringLiteral("В книге «%1» нет листа с номером %2 (листов в книге: %3)")
                           .arg(file)
                           .arg(sheetIndex + 1)
                           .arg(entries.size()));
    // Excel recalculates a workbook that no recent Excel calculated (no recalculation id).
    m_formulas.recalculationAsked = !m_hasRecalcId;
    // seek checks only that the offset lies inside the Workbook stream.
    biff.seek(entries[sheetIndex].offset);
    readSheet(biff);
    // stable_sort keeps repeated records of the same cell in stream order. The compaction below
    // relies on that so the later record wins.
    std::stable_sort(m_cells.begin(), m_cells.end(), [](const Placed &a, const Placed &b) {
        return a.row != b.row ? a.row < b.row : a.cell.column < b.cell.column;
    });
    // A cell written twice keeps its last value; compacted in place.
    size_t kept = 0;
    // kept is the length of the compacted prefix. For example, (1,A),(1,A′),(1,B) becomes
    // (1,A′),(1,B) with kept = 2.
    for (size_t i = 0; i < m_cells.size(); ++i) {
        if (kept > 0 && m_cells[kept - 1].row == m_cells[i].row &&
            m_cells[kept - 1].cell.column == m_cells[i].cell.column)
            m_cells[kept - 1] = std::move(m_cells[i]);
        else if (kept++ != i)
            m_cells[kept - 1] = std::move(m_cells[i]);
    }
    m_cells.resize(kept);
    // Sorted so nextRow can merge it with the cell rows; duplicates remain and nextRow skips them
    // together.
    std::sort(m_formattedRows.begin(), m_formattedRows.end());
    m_opened = true;
}

// Returns the index unchanged when it is in range, or 0 when the workbook has no XF records. An
// index past the XF records throws.
int XlsSheet::checkedXf(const Biff &biff, int xf) const
{
    if (m_xfFormats.isEmpty())
        return 0; // no cell formats at all: every cell shows as General
    if (xf >= m_xfFormats.size())
        biff.fail(QStringLiteral("ячейка ссылается на несуществующий формат ячейки номер %1 (форматов в книге: %2)")
                      .arg(xf)
                      .arg(m_xfFormats.size()));
    return xf;
}

void XlsSheet::readGlobals(Biff &biff, QVector<SheetEntry> &sheets)
{
    // The globals must open with BOF, whose version field tells BIFF8 apart from older formats.
    if (!biff.next() || biff.type() != BOF)
        biff.fail(QStringLiteral("поток книги не начинается с записи BOF"));
    const int version = biff.u16(0);
    if (version != kBiff8Version)
        throw AppError(QStringLiteral("Файл «%1» — книга Excel 5.0/95 (BIFF5); такой формат не поддерживается: "
                                      "откройте её в Excel или LibreOffice Calc и сохраните файл в формате .xlsx")
                           .arg(m_file));
    // custom maps FORMAT ids to their codes. xfIds holds each XF record's format id in record
    // order, so an XF index is a position in m_xfFormats.
    QHash<int, QString> custom;
    QVector<int> xfIds;
    while (biff.next()) {
        switch (biff.type()) {
        // The globals of a workbook encrypted in the BIFF stream carry FILEPASS, and reading stops
        // with advice.
        case FILEPASS:
            throw AppError(QStringLiteral("Книга «%1» зашифрована (защищена паролем на открытие); откройте её в "
                                          "Excel, снимите пароль и сохраните файл в формате .xlsx")
                               .arg(m_file));
        case RECALCID:
            m_hasRecalcId = true;
            break;
        case DATEMODE:
            // The 1904 date system is on only when the field equals 1.
            m_date1904 = biff.u16(0) == 1;
            break;
        case FORMAT: {
            Continued c(biff);
            // The format id is at offset 0 and its string starts at offset 2.
            c.add(biff.body(), biff.length(), 2);
            custom.insert(biff.u16(0), c.unicodeString());
            break;
        }
        case XF:
            xfIds.append(biff.u16(2));
            break;
        case BOUNDSHEET:
            // Worksheets in tab order; macro, chart and VBA sheets have no cells.
            if (biff.u8(5) == 0) {
                Continued c(biff);
                c.add(biff.body(), biff.length(), 6);
                SheetEntry entry;
                entry.offset = biff.u32(0);
                entry.info.hidden = (biff.u8(4) & 0x03) != 0;
                entry.info.name = c.unicodeString(true);
                sheets.append(entry);
            }
            break;
        case SST: {
            Continued c(biff);
            // The strings start at offset 8, after the total and unique counts. Every following
            // CONTINUE record is joined, since strings may span records.
            c.add(biff.body(), biff.length(), 8);
            const quint32 unique = biff.u32(4);
            while (biff.peekType() == CONTINUE) {
                biff.next();
                c.add(biff.body(), biff.length());
            }
            // Each string takes at least 3 bytes, so the declared count cannot reserve wildly.
            m_shared.reserve(int(qMin<quint32>(unique, quint32(biff.length() + 1) * 8u)));
            // Reading stops at the declared count or when the data runs out, whichever comes
            // first. A count above the strings present therefore gives fewer entries instead of an
            // error.
            for (quint32 i = 0; i < unique && !c.atEnd(); ++i)
                m_shared.append(c.unicodeString());
            break;
        }
        default:
            break;
        }
        // The globals end at their EOF. Sheet substreams are reached later by seek, not by reading
        // on.
        if (biff.type() == EOF_)
            break;
    }
    if (sheets.isEmpty())
        throw AppError(QStringLiteral("В книге «%1» нет ни одного рабочего листа").arg(m_file));
    // Each XF's format code is the custom one when a FORMAT record defined its id, and otherwise
    // the built-in code for that id.
    m_xfFormats.reserve(xfIds.size());
    for (int id : xfIds)
        m_xfFormats.append(custom.contains(id) ? custom.value(id) : NumberFormatter::builtinFormatCode(id));
}

void XlsSheet::place(int row, int column, int xf, CellValue value)
{
    // row and column arrive 0-based from the record. Out-of-range cells are dropped without a
    // note; FORMULA detects this because the cell count does not change.
    if (row >= kMaxRows || column >= kMaxColumns)
        return;
    RawCell cell;
    // Stored 1-based, like the row pushed below.
    cell.column = column + 1;
    cell.xf = xf;
    cell.value = std::move(value);
    if (cell.value.type == CellValue::Type::Text && cell.value.text.size() > kCellMaxText) {
        // A record may hold up to 65 535 characters; a cell shows no more than its limit.
        cell.value.text.truncate(kCellMaxText);
        noteTextCut(m_file, row + 1, column + 1);
    }
    m_cells.push_back({row + 1, std::move(cell)});
}

void XlsSheet::readSheet(Biff &biff)
{
    if (!biff.next() || biff.type() != BOF)
        biff.fail(QStringLiteral("лист не начинается с записи BOF"));
    // Formula cells, judged once the sheet is read: a text result comes in a later STRING
    // record, and a shared formula's expression in a SHRFMLA record after its first cell.
    struct Formula
    {
        // Index into m_cells. It stays valid because cells are only appended while the sheet is
        // read, and are sorted only afterwards in the constructor.
        size_t cell;
        FormulaResult kind;
        quint32 master; // row << 16 | column of the shared formula's first cell, or ~0u
    };
    std::vector<Formula> formulas;
    // The result kind of each shared formula, keyed by its first cell's packed position.
    QHash<quint32, FormulaResult> sharedKinds;
    // Set only when the last FORMULA was the first cell of a shared formula, so the next SHRFMLA
    // is paired with it. Any other FORMULA clears it.
    qint64 lastFormulaMaster = -1;
    int depth = 1;
    qint64 pendingString = -1; // the formula cell whose text result the next STRING record holds
    // Stops at the sheet's own EOF, when depth returns to 0. Records between a nested BOF and its
    // EOF are skipped.
    while (depth > 0 && biff.next()) {
        const quint16 type = biff.type();
        if (type == BOF) {
            ++depth; // an embedded chart's substream
            continue;
        }
        if (type == EOF_) {
            --depth;
            continue;
        }
        if (depth > 1)
            continue;
        switch (type) {
        case DIMENSIONS:
            // The row bound at offset 4, capped at kMaxRows.
            m_statedLastRow = int(qMin<quint32>(biff.u32(4), quint32(kMaxRows)));
            break;
        case ROW: {
            const quint16 flags = biff.u16(12);
            // Own height (fUnsynced) or own format (fGhostDirty) extends the used range.
            if (flags & 0x00C0)
                m_formattedRows.push_back(biff.u16(0) + 1);
            break;
        }
        case LABELSST: {
            // An index past the strings read from the SST is damage and throws.
            const quint32 index = biff.u32(6);
            if (index >= quint32(m_shared.size()))
                biff.fail(QStringLiteral("нет общей строки номер %1").arg(index));
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)), CellValue::fromText(m_shared[int(index)]));
            break;
        }
        case LABEL:
        case RSTRING: {
            Continued c(biff);
            // The string, with its two-byte length, starts at offset 6. Rich-text runs after it
            // are not read.
            c.add(biff.body(), biff.length(), 6);
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)), CellValue::fromText(c.unicodeString()));
            break;
        }
        case NUMBER:
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)), CellValue::fromNumber(biff.f64(6)));
            break;
        case RK:
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)), CellValue::fromNumber(DecodeRk(biff.u32(6))));
            break;
        case MULRK: {
            const int row = biff.u16(0), first = biff.u16(2);
            // Each entry is 6 bytes (XF, RK), placed after the 4 bytes of row and first column and
            // before the 2-byte last column. A 30-byte record gives (30 − 6) / 6 = 4 cells.
            const int count = (biff.length() - 6) / 6;
            for (int i = 0; i < count; ++i)
                place(row, first + i, checkedXf(biff, biff.u16(4 + 6 * i)),
                      CellValue::fromNumber(DecodeRk(biff.u32(6 + 6 * i))));
            break;
        }
        case BLANK:
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)), CellValue());
            break;
        case MULBLANK: {
            const int row = biff.u16(0), first = biff.u16(2);
            // Entries are 2-byte XF indexes, so a 14-byte record gives (14 − 6) / 2 = 4 blank
            // cells.
            const int count = (biff.length() - 6) / 2;
            for (int i = 0; i < count; ++i)
                place(row, first + i, checkedXf(biff, biff.u16(4 + 2 * i)), CellValue());
            break;
        }
        case BOOLERR: {
            // A nonzero byte 7 makes byte 6 an error code; otherwise byte 6 is a boolean.
            const quint8 v = biff.u8(6);
            place(biff.u16(0), biff.u16(2), checkedXf(biff, biff.u16(4)),
                  biff.u8(7) ? CellValue::fromError(ErrorCode(v)) : CellValue::fromBool(v != 0));
            break;
        }
        case FORMULA: {
            const int row = biff.u16(0), column = biff.u16(2), xf = checkedXf(biff, biff.u16(4));
            CellValue value;
            // A new FORMULA cancels any STRING or SHRFMLA pairing left from the previous one.
            pendingString = -1;
            lastFormulaMaster = -1;
            const size_t before = m_cells.size();
            bool textResult = false;
            // A result whose top two bytes are 0xFFFF is not a number. Byte 6 then gives its kind,
            // and any unknown kind reads as empty text.
            if (biff.u16(12) == 0xFFFF) {
                switch (biff.u8(6)) {
                case 0: // the text follows in a STRING record
                    value = CellValue::fromText(QString());
                    textResult = true;
                    break;
                case 1: value = CellValue::fromBool(biff.u8(8) != 0); break;
                case 2: value = CellValue::fromError(ErrorCode(biff.u8(8))); break;
                default: value = CellValue::fromText(QString()); break;
                }
            } else {
                value = CellValue::fromNumber(biff.f64(6));
            }
            place(row, column, xf, value);
            if (m_cells.size() == before)
                break; // the cell lay outside the sheet and was dropped
            // The STRING record that follows fills this cell through its index.
            if (textResult)
                pendingString = qint64(before);
            ++m_formulas.formulas;
            // cce is the length of the parsed expression, which starts at offset 22.
            const int cce = biff.u16(20);
            Formula f{before, FormulaResult::Any, ~0u};
            // An expression that refers to a shared formula (token 0x01 followed by row and
            // column) points at the shared formula's first cell. For a formula at row 4, column 2
            // pointing at itself, master is 4 << 16 | 2 = 0x00040002, and the SHRFMLA record comes
            // next.
            if (cce >= 5 && biff.u8(22) == 0x01) {
                f.master = quint32(biff.u16(23)) << 16 | biff.u16(25);
                if (f.master == (quint32(row) << 16 | quint32(column)))
                    lastFormulaMaster = f.master; // its SHRFMLA follows
            } else if (cce > 0) {
                biff.need(22, cce);
                // Otherwise the result kind is judged from the cell's own expression.
                f.kind = FormulaResultOfBiff(biff.body() + 22, cce);
            }
            // The list is capped at the number of cells a sheet can hold.
            if (formulas.size() < size_t(kMaxRows) * kMaxColumns)
                formulas.push_back(f);
            break;
        }
        case SHRFMLA: {
            // SHRFMLA holds its expression length at offset 8 and the expression at 10. At most
            // 100000 kinds are kept.
            const int cce = biff.u16(8);
            biff.need(10, cce);
            if (lastFormulaMaster >= 0 && sharedKinds.size() < 100000)
                sharedKinds.insert(quint32(lastFormulaMaster), FormulaResultOfBiff(biff.body() + 10, cce));
            lastFormulaMaster = -1;
            break;
        }
        case STRING: {
            // A text result may continue into CONTINUE records, and all of them are joined.
            Continued c(biff);
            c.add(biff.body(), biff.length());
            while (biff.peekType() == CONTINUE) {
                biff.next();
                c.add(biff.body(), biff.length());
            }
            const QString text = c.unicodeString();
            // A STRING record with no pending text formula is read and then dropped.
            if (pendingString >= 0)
                m_cells[size_t(pendingString)].cell.value = CellValue::fromText(text);
            pendingString = -1;
            break;
        }
        default:
            break;
        }
    }
    // This is judged only after every record is read, because a shared formula's kind comes from a
    // later SHRFMLA and a text result from a later STRING. A shared formula whose SHRFMLA never
    // appeared counts as Any.
    for (const Formula &f : formulas) {
        const FormulaResult kind = f.master != ~0u ? sharedKinds.value(f.master, FormulaResult::Any) : f.kind;
        CellValue &value = m_cells[f.cell].cell.value;
        if (!m_hasRecalcId && value.type == CellValue::Type::Text && value.text.isEmpty()) {
            // Programs that do not compute formulas store an empty text in place of the result.
            ++m_formulas.withoutResult;
            value = CellValue();
            continue;
        }
        if (ResultContradicts(kind, value.type)) {
            // A result the formula cannot give was stored by a program that did not compute it.
            ++m_formulas.wrongType;
            value = CellValue();
        }
    }
}

} // namespace

// Names an older Excel file from its first BOF record, or returns an empty string when the head is
// not such a record. Byte 1 is the version, and the record length must be between 4 and 20.
QString OldBiffFormatName(const QByteArray &head)
{
    if (head.size() < 4 || uchar(head[0]) != 0x09)
        return QString();
    const uchar version = uchar(head[1]);
    const int length = uchar(head[2]) | uchar(head[3]) << 8;
    if (length < 4 || length > 20)
        return QString();
    // Without the document-type field (fewer than 8 bytes), it defaults to 0x10, which matches
    // neither 4.0 workbook nor macro sheet.
    const int docType = head.size() >= 8 ? (uchar(head[6]) | uchar(head[7]) << 8) : 0x10;
    switch (version) {
    case 0x00: return QStringLiteral("Excel 2.x");
    case 0x02: return QStringLiteral("Excel 3.0");
    case 0x04:
        if (docType == 0x0100)
            return QStringLiteral("книга Excel 4.0 (.xlw)");
        if (docType == 0x0040)
            return QStringLiteral("лист макросов Excel 4.0 (.xlm)");
        return QStringLiteral("Excel 4.0");
    case 0x08: return QStringLiteral("Excel 5.0/95 без контейнера");
    default: return QString();
    }
}

std::unique_ptr<SheetSource> OpenXlsSheet(QByteArray fileBytes, const QString &displayName, int sheetIndex,
                                          QList<SheetInfo> *sheets)
{
    auto sheet = std::make_unique<XlsSheet>(std::move(fileBytes), displayName, sheetIndex, sheets);
    // A listing-only call (negative index) leaves the sheet unopened, so null is returned after
    // the sheet list has been filled.
    if (!sheet->opened())
        return nullptr;
    return sheet;
}
