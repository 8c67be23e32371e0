/*
 * Imports one table of an HTML page as the rows of a single sheet. The constructor decodes the
 * whole page at once, from a byte-order mark, else a declared non-UTF-8 charset, else detection.
 * It then runs chooseTable, a first pass over the tags that counts rows with text per table, picks
 * the table with the most and rewinds to the page start. nextRow walks the tags again with the
 * same tokenizer, enters the chosen table by its place in document order, and turns each td or th
 * into a RawCell placed by colspan and rowspan. Text of nested tables joins the enclosing cell,
 * and CellText collapses blanks and caps each cell's length.
 */
#include "HtmlReader.h"

#include "TextEncoding.h"
#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// The page is decoded whole; pages far past this are not tables to import.
constexpr qint64 kMaxPageSize = 64ll * 1024 * 1024;

// skip is the byte-order mark's length, dropped before decoding; single-byte encodings are given
// the whole array.
QString DecodeAs(TextEncoding encoding, const QByteArray &bytes, int skip)
{
    switch (encoding) {
    case TextEncoding::Utf8: return QString::fromUtf8(bytes.constData() + skip, bytes.size() - skip);
    case TextEncoding::Utf16Le: return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(skip));
    case TextEncoding::Utf16Be: return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(skip));
    default: return DecodeSingleByte(encoding, bytes);
    }
}

// A byte-order mark, else the page's own charset, else what the bytes look like.
QString DecodePage(const QByteArray &bytes, const QString &file, QStringList &notes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return DecodeAs(TextEncoding::Utf8, bytes, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return DecodeAs(TextEncoding::Utf16Le, bytes, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return DecodeAs(TextEncoding::Utf16Be, bytes, 2);
    // <meta charset="..."> or <meta http-equiv="Content-Type" content="text/html; charset=...">
    const QByteArray head = bytes.left(8192).toLower();
    // Only the first 8192 bytes, lowercased, are searched: for content="text/html;
    // charset=Windows-1251" the capture is "windows-1251".
    static const QRegularExpression charset(QStringLiteral("charset\\s*=\\s*[\"']?([a-z0-9_-]+)"));
    const auto match = charset.match(QString::fromLatin1(head));
    // A declared UTF-8 charset is not taken at its word. It falls through to detection just like a
    // missing or unknown declaration, so invalid UTF-8 bytes still get a note.
    TextEncoding declared = TextEncoding::Utf8;
    if (match.hasMatch() && EncodingFromCharset(match.captured(1).toLatin1(), declared) &&
        declared != TextEncoding::Utf8)
        return DecodeSingleByte(declared, bytes);
    // The detector reads the whole page. Any bad sequences add BrokenUtf8Note's text to notes, and
    // the page is then decoded in the detected encoding.
    EncodingDetector whole;
    whole.feed(bytes);
    const EncodingVerdict verdict = whole.verdict(file);
    if (verdict.badSequences > 0)
        notes << BrokenUtf8Note(file, verdict);
    return DecodeAs(verdict.encoding, bytes, 0);
}

// Decodes the name between '&' and ';'. "#65" and "#x41" are numeric, and other names are looked
// up by exact spelling, so "AMP" is not found. An unknown name gives an empty string, which
// decodedText takes as a sign to leave the text as written.
QString Entity(QStringView name)
{
    static const QHash<QString, QChar> named = {
        {QStringLiteral("amp"), u'&'},      {QStringLiteral("lt"), u'<'},      {QStringLiteral("gt"), u'>'},
        {QStringLiteral("quot"), u'"'},     {QStringLiteral("apos"), u'\''},   {QStringLiteral("nbsp"), QChar(0x00A0)},
        {QStringLiteral("laquo"), QChar(0x00AB)}, {QStringLiteral("raquo"), QChar(0x00BB)},
        {QStringLiteral("mdash"), QChar(0x2014)}, {QStringLiteral("ndash"), QChar(0x2013)},
        {QStringLiteral("hellip"), QChar(0x2026)}, {QStringLiteral("copy"), QChar(0x00A9)},
        {QStringLiteral("reg"), QChar(0x00AE)},   {QStringLiteral("trade"), QChar(0x2122)},
        {QStringLiteral("deg"), QChar(0x00B0)},   {QStringLiteral("plusmn"), QChar(0x00B1)},
        {QStringLiteral("times"), QChar(0x00D7)}, {QStringLiteral("divide"), QChar(0x00F7)},
        {QStringLiteral("euro"), QChar(0x20AC)},  {QStringLiteral("sect"), QChar(0x00A7)},
        {QStringLiteral("middot"), QChar(0x00B7)}, {QStringLiteral("bull"), QChar(0x2022)},
        {QStringLiteral("lsquo"), QChar(0x2018)}, {QStringLiteral("rsquo"), QChar(0x2019)},
        {QStringLiteral("ldquo"), QChar(0x201C)}, {QStringLiteral("rdquo"), QChar(0x201D)},
        {QStringLiteral("bdquo"), QChar(0x201E)}, {QStringLiteral("sbquo"), QChar(0x201A)},
        {QStringLiteral("numero"), QChar(0x2116)}, {QStringLiteral("shy"), QChar(0x00AD)},
    };
    if (name.startsWith(u'#')) {
        bool ok = false;
        const uint code = (name.size() > 1 && (name[1] == u'x' || name[1] == u'X')) ? name.mid(2).toUInt(&ok, 16)
                                                                                     : name.mid(1).toUInt(&ok, 10);
        // Zero, values past U+10FFFF, surrogate halves and unparsable numbers all become U+FFFD
        // rather than an invalid character.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar(0xFFFD));
        const char32_t c = char32_t(code);
        return QString::fromUcs4(&c, 1);
    }
    const auto it = named.constFind(name.toString());
    return it == named.constEnd() ? QString() : QString(*it);
}

// One cell's text as it builds up: blanks collapse, a line break starts a new line.
class CellText
{
public:
    // Resets all three fields; take calls it so the next cell starts with no pending blank and no
    // cut flag.
    void clear()
    {
        m_text.clear();
        m_pendingSpace = false;
        m_cut = false;
    }
    // A run of blanks becomes one space, added only before a visible character that follows text
    // on the same line. Leading blanks and blanks right after a line break vanish, so "  a   b  "
    // adds "a b". Soft hyphens (U+00AD) are dropped.
    void addText(QStringView text)
    {
        for (const QChar c : text) {
            // A no-break space is shown as it is (Russian settings group digits with it).
            if (c.isSpace() && c != QChar(0x00A0)) {
                m_pendingSpace = true;
            } else if (c != QChar(0x00AD)) {
                if (m_pendingSpace && !m_text.isEmpty() && !m_text.endsWith(u'\n'))
                    add(u' ');
                m_pendingSpace = false;
                add(c);
            }
        }
    }
    // Always adds '\n', so two <br> in a row leave an empty line; any pending blank before the
    // break is discarded.
    void lineBreak()
    {
        m_pendingSpace = false;
        add(u'\n');
    }
    bool cut() const { return m_cut; }
    // Adds a break only after text that does not already end in one, so "<p>a</p><p>b</p>" gives
    // "a\nb" with no empty line.
    void blockBreak()
    {
        if (!m_text.isEmpty() && !m_text.endsWith(u'\n'))
            lineBreak();
    }
    // Trailing line breaks are dropped, then the state is cleared for the next cell.
    QString take()
    {
        while (m_text.endsWith(u'\n'))
            m_text.chop(1);
        QString out = std::move(m_text);
        clear();
        return out;
    }

private:
    // Characters past kCellMaxText are dropped, and m_cut records it for finishCell to report.
    void add(QChar c)
    {
        if (m_text.size() < kCellMaxText)
            m_text += c;
        else
            m_cut = true;
    }
    QString m_text;
    bool m_pendingSpace = false;
    bool m_cut = false;
};

// A SheetSource over one HTML page. Its fields are shared by the two passes: chooseTable runs
// inside the constructor, and nextRow runs afterwards.
class HtmlSheet : public SheetSource
{
public:
    // Reads, decodes and scans the page before any row is asked for. It throws AppError when the
    // file cannot be opened, exceeds kMaxPageSize, or holds no table. The size in the message is
    // in whole megabytes, rounded down.
    HtmlSheet(const QString &path, const QString &file) : m_file(file)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw AppError(OpenFailureMessage(path, file));
        if (f.size() > kMaxPageSize)
            throw AppError(QStringLiteral("Файл «%1» слишком велик для веб-страницы с таблицей (%2 МБ); сохраните "
                                          "таблицу в формате .xlsx")
                               .arg(file)
                               .arg(f.size() / (1024 * 1024)));
        m_html = DecodePage(f.readAll(), file, m_notes);
        chooseTable();
    }

    bool nextRow(int &row, std::vector<RawCell> &cells) override;
    // The fraction of the decoded page the tokenizer has passed; chooseTable rewinds to 0, so this
    // tracks the second pass.
    double progress() const override { return m_html.isEmpty() ? 0.0 : double(m_pos) / double(m_html.size()); }

private:
    enum class Tag { Text, Start, End, EndOfPage };
    // Moves to the next token; for tags fills m_name (lower case) and m_attributes.
    Tag next();
    QString attribute(QLatin1String name) const;
    int spanAttribute(QLatin1String name, int limit) const;
    void finishCell(std::vector<RawCell> &cells);
    void startCell();
    QString decodedText(QStringView raw) const;
    // Finds the table to read: the one with the most rows of data.
    void chooseTable();

    QString m_file;
    QString m_html;
    qsizetype m_pos = 0;
    QString m_name;
    // m_attributes and m_text point into m_html, which is not changed after decoding, and describe
    // only the latest token.
    QStringView m_attributes;
    QStringView m_text;
    int m_tableDepth = 0;   // inside the chosen table: 1 for its own rows, more in nested tables
    // Counts <table> start tags in document order, the order in which chooseTable numbered them,
    // so it can find m_chosen.
    int m_tablesStarted = 0;
    int m_chosen = -1;      // the chosen table's place among the page's tables, in document order
    bool m_tableDone = false;
    bool m_inRow = false, m_inCell = false;
    // The current row's number; rows that end with no cells still use up a number.
    int m_row = 0;
    int m_column = 1;       // where the next cell goes
    int m_cellColumn = 0;   // the open cell's column
    int m_cellSpan = 1;
    CellText m_cellText;
    // Index 0 is unused. Each value drops by one whenever an open row ends.
    std::vector<int> m_rowsTaken; // by column: rows below still covered by a rowspan
};

// A '<' opens a tag only when a letter, '/', '!' or '?' follows, so "1 < 2" stays text. Text runs
// to the next '<' of any kind, and a '<' that is not a tag then begins another Text token.
HtmlSheet::Tag HtmlSheet::next()
{
    const qsizetype n = m_html.size();
    if (m_pos >= n)
        return Tag::EndOfPage;
    if (m_html[m_pos] != u'<' || m_pos + 1 >= n ||
        !(m_html[m_pos + 1].isLetter() || m_html[m_pos + 1] == u'/' || m_html[m_pos + 1] == u'!' ||
          m_html[m_pos + 1] == u'?')) {
        // Text up to the next thing that may be a tag.
        qsizetype end = m_html.indexOf(u'<', m_pos + 1);
        if (end < 0)
            end = n;
        m_text = QStringView(m_html).mid(m_pos, end - m_pos);
        m_pos = end;
        return Tag::Text;
    }
    if (m_html[m_pos + 1] == u'!' || m_html[m_pos + 1] == u'?') {
        // Comments (with Office's conditional ones), declarations, processing instructions.
        qsizetype end;
        // A comment ends at "-->", even if a '>' appears inside it. An unterminated comment or
        // declaration swallows the rest of the page, and the skipped part is followed by calling
        // next again.
        if (QStringView(m_html).mid(m_pos, 4) == u"<!--") {
            end = m_html.indexOf(QLatin1String("-->"), m_pos + 4);
            end = end < 0 ? n : end + 3;
        } else {
            end = m_html.indexOf(u'>', m_pos);
            end = end < 0 ? n : end + 1;
        }
        m_pos = end;
        m_text = QStringView();
        return next();
    }
    const bool closing = m_html[m_pos + 1] == u'/';
    qsizetype i = m_pos + (closing ? 2 : 1);
    const qsizetype nameStart = i;
    // Tag names take letters, digits, ':' and '-', and are lowercased so the comparisons below can
    // use lowercase literals.
    while (i < n && (m_html[i].isLetterOrNumber() || m_html[i] == u':' || m_html[i] == u'-'))
        ++i;
    m_name = QStringView(m_html).mid(nameStart, i - nameStart).toString().toLower();
    const qsizetype attributesStart = i;
    QChar quote;
    // The tag ends at the first '>' outside quotes, so value="a>b" does not cut it short; an
    // unclosed tag runs to the page end.
    while (i < n && (!quote.isNull() || m_html[i] != u'>')) {
        if (!quote.isNull()) {
            if (m_html[i] == quote)
                quote = QChar();
        } else if (m_html[i] == u'"' || m_html[i] == u'\'') {
            quote = m_html[i];
        }
        ++i;
    }
    m_attributes = QStringView(m_html).mid(attributesStart, i - attributesStart);
    m_pos = i < n ? i + 1 : n;
    // Everything up to a case-insensitive "</name" is skipped, so a "<td>" inside a script cannot
    // open a cell.
    if (!closing && (m_name == u"script" || m_name == u"style" || m_name == u"title" || m_name == u"textarea")) {
        // Their content is not shown as text.
        const qsizetype end = m_html.indexOf(QStringLiteral("</") + m_name, m_pos, Qt::CaseInsensitive);
        if (end < 0) {
            m_pos = n;
        } else {
            const qsizetype close = m_html.indexOf(u'>', end);
            m_pos = close < 0 ? n : close + 1;
        }
        return next();
    }
    return closing ? Tag::End : Tag::Start;
}

// The first attribute whose name matches, ignoring case, wins. Its value comes from whichever of
// the double-quoted, single-quoted or bare forms matched, and a bare attribute such as nowrap
// gives an empty string.
QString HtmlSheet::attribute(QLatin1String name) const
{
    static const QRegularExpression pattern(
        QStringLiteral("([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*(?:=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'>]+)))?"));
    auto it = pattern.globalMatch(m_attributes);
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.capturedView(1).compare(name, Qt::CaseInsensitive) == 0) {
            for (int k = 2; k <= 4; ++k) {
                if (m.hasCaptured(k))
                    return m.captured(k);
            }
            return QString();
        }
    }
    return QString();
}

// A missing, unparsable or below-1 span gives 1, and a large one is capped at limit: colspan="0"
// gives 1, and colspan="5000" with limit 1000 gives 1000.
int HtmlSheet::spanAttribute(QLatin1String name, int limit) const
{
    bool ok = false;
    const int n = attribute(name).trimmed().toInt(&ok);
    return ok && n >= 1 ? qMin(n, limit) : 1;
}

// An entity counts only when a ';' follows within 12 characters of the '&', with a name in
// between, and Entity knows that name. Otherwise the '&' and what follows stay as written, so
// "AT&T" is kept.
QString HtmlSheet::decodedText(QStringView raw) const
{
    if (!raw.contains(u'&'))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == u'&') {
            const qsizetype semi = raw.indexOf(u';', i + 1);
            if (semi > i + 1 && semi - i <= 12) {
                const QString decoded = Entity(raw.mid(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    out += decoded;
                    i = semi;
                    continue;
                }
            }
        }
        out += raw[i];
    }
    return out;
}

// Example: <td rowspan="2"> in column 1 marks column 1 with 2, and ending that row lowers it to 1.
// The next row's first cell then skips to column 2, and ending the second row frees column 1.
void HtmlSheet::startCell()
{
    // Columns still covered by a rowspan from above are skipped.
    while (m_column <= kSheetMaxColumns && size_t(m_column) < m_rowsTaken.size() && m_rowsTaken[size_t(m_column)] > 0)
        ++m_column;
    m_inCell = true;
    m_cellColumn = m_column;
    m_cellSpan = spanAttribute(QLatin1String("colspan"), 1000);
    const int rowSpan = spanAttribute(QLatin1String("rowspan"), 65534);
    if (rowSpan > 1) {
        // A rowspan marks every column the cell covers, keeping the larger of an older span and
        // the new one.
        const int last = qMin(m_column + m_cellSpan - 1, kSheetMaxColumns);
        if (m_rowsTaken.size() <= size_t(last))
            m_rowsTaken.resize(size_t(last) + 1, 0);
        for (int c = m_column; c <= last; ++c)
            m_rowsTaken[size_t(c)] = qMax(m_rowsTaken[size_t(c)], rowSpan);
    }
    // Capping at one past the last column gives later cells a column beyond kSheetMaxColumns.
    // finishCell then drops them instead of stacking them into the last column.
    m_column = qMin(m_column + m_cellSpan, kSheetMaxColumns + 1);
    m_cellText.clear();
}

// Closes the open cell, if any. Cut text is reported with its row and column, and an empty cell or
// one past the last column yields no RawCell.
void HtmlSheet::finishCell(std::vector<RawCell> &cells)
{
    if (!m_inCell)
        return;
    m_inCell = false;
    if (m_cellText.cut())
        noteTextCut(m_file, m_row, m_cellColumn);
    QString text = m_cellText.take();
    if (text.isEmpty() || m_cellColumn > kSheetMaxColumns)
        return;
    RawCell cell;
    cell.column = m_cellColumn;
    cell.xf = -1;
    cell.value = CellValue::fromText(text);
    cells.push_back(std::move(cell));
}

// First pass: for each table, counts rows in which a cell of that very table holds visible text;
// text in a nested table counts for the nested table only. A tr tag of either kind, or the table's
// end, closes a row.
void HtmlSheet::chooseTable()
{
    struct Table
    {
        // Index of the enclosing table in tables, or -1 for a top-level table.
        int parent;
        int dataRows = 0;
        bool rowHasText = false;
        bool inCell = false;
    };
    std::vector<Table> tables;
    std::vector<int> open; // indexes into tables, innermost last
    const auto endRow = [&](Table &t) {
        if (t.rowHasText)
            ++t.dataRows;
        t.rowHasText = false;
        t.inCell = false;
    };
    for (;;) {
        const Tag tag = next();
        if (tag == Tag::EndOfPage)
            break;
        if (tag == Tag::Text) {
            // Text is decoded and checked only while the row has no text yet; only blanks and soft
            // hyphens fail to count as visible.
            if (!open.empty() && tables[size_t(open.back())].inCell && !tables[size_t(open.back())].rowHasText) {
                const QString text = decodedText(m_text);
                for (const QChar c : text) {
                    if (!c.isSpace() && c != QChar(0x00AD)) {
                        tables[size_t(open.back())].rowHasText = true;
                        break;
                    }
                }
            }
            continue;
        }
        const bool start = tag == Tag::Start;
        if (m_name == u"table") {
            if (start) {
                tables.push_back({open.empty() ? -1 : open.back()});
                open.push_back(int(tables.size()) - 1);
            } else if (!open.empty()) {
                endRow(tables[size_t(open.back())]);
                open.pop_back();
            }
        } else if (!open.empty()) {
            Table &t = tables[size_t(open.back())];
            if (m_name == u"tr")
                endRow(t);
            else if ((m_name == u"td" || m_name == u"th") && start)
                t.inCell = true;
        }
    }
    // Tables still open at the page end count their last row too.
    while (!open.empty()) {
        endRow(tables[size_t(open.back())]);
        open.pop_back();
    }
    // Rewinds the tokenizer for nextRow. Table indexes follow the order of their start tags, which
    // is the order nextRow counts them in.
    m_pos = 0;
    if (tables.empty())
        throw AppError(QStringLiteral("Файл «%1» — веб-страница без таблицы; скопируйте таблицу в Excel и сохраните "
                                      "как .xlsx")
                           .arg(m_file));
    // A layout table holds the others in cells of no text of their own, so it has fewer rows of data.
    m_chosen = 0;
    // The comparison is strictly greater, so among equal counts the earliest table on the page is
    // kept.
    for (int i = 1; i < int(tables.size()); ++i) {
        if (tables[size_t(i)].dataRows > tables[size_t(m_chosen)].dataRows)
            m_chosen = i;
    }
    // True when inner is outer or is nested inside it, found by following parent links up to a
    // top-level table.
    const auto within = [&](int inner, int outer) {
        for (int t = inner; t >= 0; t = tables[size_t(t)].parent) {
            if (t == outer)
                return true;
        }
        return false;
    };
    int others = 0;
    // A table with data counts as another only when it is neither inside the chosen table nor
    // holding it.
    for (int i = 0; i < int(tables.size()); ++i) {
        if (tables[size_t(i)].dataRows > 0 && !within(i, m_chosen) && !within(m_chosen, i))
            ++others;
    }
    if (others > 0)
        m_notes << QStringLiteral("На веб-странице «%1» %2 %3 с данными; прочитана та, в которой больше всего строк "
                                  "(%4), ещё %5 %6 не %7. Если нужна другая, скопируйте её в Excel и сохраните как .xlsx")
                       .arg(m_file)
                       .arg(others + 1)
                       .arg(PluralForm(others + 1, "таблица", "таблицы", "таблиц"))
                       .arg(tables[size_t(m_chosen)].dataRows)
                       .arg(others)
                       .arg(PluralForm(others, "таблица", "таблицы", "таблиц"))
                       .arg(others == 1 ? QStringLiteral("прочитана") : QStringLiteral("прочитаны"));
}

// Returns one row per call. cells is cleared first and row gets the row's number; false means the
// chosen table or the page has ended. A row without cells is not returned, and its number is left
// unused.
bool HtmlSheet::nextRow(int &row, std::vector<RawCell> &cells)
{
    cells.clear();
    for (;;) {
        // Once the chosen table has closed, every call acts as if the page had ended and returns
        // false.
        const Tag tag = m_tableDone ? Tag::EndOfPage : next();
        if (tag == Tag::EndOfPage) {
            const bool pending = m_inRow;
            finishCell(cells);
            m_inRow = false;
            if (pending && !cells.empty()) {
                row = m_row;
                return true;
            }
            return false;
        }
        if (tag == Tag::Text) {
            if (m_inCell)
                m_cellText.addText(decodedText(m_text));
            continue;
        }
        const bool start = tag == Tag::Start;
        if (m_name == u"table") {
            // Inside the chosen table each nested start tag deepens the count; outside it, the
            // table whose ordinal equals m_chosen is entered.
            if (start) {
                if (m_tableDepth > 0)
                    ++m_tableDepth;
                else if (m_tablesStarted == m_chosen)
                    m_tableDepth = 1;
                ++m_tablesStarted;
            } else if (m_tableDepth > 0 && --m_tableDepth == 0) {
                // The chosen table ends: nothing after it is read.
                m_tableDone = true;
                if (m_inRow) {
                    // A row left open at the table's end.
                    finishCell(cells);
                    m_inRow = false;
                    if (!cells.empty()) {
                        row = m_row;
                        return true;
                    }
                }
                return false;
            }
            // A nested table's start or end inside a cell adds a blank, keeping its text apart
            // from the cell's own.
            if (m_inCell && m_tableDepth > 1)
                m_cellText.addText(u" ");
            continue;
        }
        if (m_tableDepth == 0)
            continue; // outside the chosen table
        if (m_tableDepth != 1) {
            // Text of tables inside a cell joins that cell's text.
            if (m_inCell && (m_name == u"td" || m_name == u"th" || m_name == u"br"))
                m_cellText.addText(u" ");
            continue;
        }
        // A tr tag of either kind ends the open row and lowers the rowspan counts. A start tag
        // then opens a new row, unless kSheetMaxRows rows are already used.
        if (m_name == u"tr") {
            const bool wasInRow = m_inRow;
            finishCell(cells);
            m_inRow = start;
            if (wasInRow) {
                for (int &left : m_rowsTaken)
                    left = qMax(0, left - 1);
            }
            if (start) {
                if (m_row >= kSheetMaxRows) {
                    m_inRow = false;
                    continue;
                }
                ++m_row;
                m_column = 1;
            }
            // When a start tag closed the previous row, m_row already counts the new one, so the
            // finished row is m_row - 1. With rows 1 and 2, the second <tr> makes m_row 2 and
            // returns row 1.
            if (wasInRow && !cells.empty()) {
                row = m_row - (start ? 1 : 0);
                if (start) {
                    // The new row's cells are read on the next call; keep its number.
                    return true;
                }
                return true;
            }
            continue;
        }
        // An unclosed cell ends at the next td or th, while an end tag only finishes the cell.
        if (m_name == u"td" || m_name == u"th") {
            finishCell(cells);
            if (start) {
                if (!m_inRow) {
                    // Cells without a <tr>: browsers open a row for them.
                    m_inRow = true;
                    ++m_row;
                    m_column = 1;
                }
                startCell();
            }
            continue;
        }
        if (!m_inCell)
            continue;
        // Inside a cell, br breaks the line, and block tags, start or end, begin a new line at
        // most once.
        if (m_name == u"br" && start)
            m_cellText.lineBreak();
        else if (m_name == u"p" || m_name == u"div" || m_name == u"li" || m_name == u"h1" || m_name == u"h2" ||
                 m_name == u"h3")
            m_cellText.blockBreak();
    }
}

} // namespace

// Returns nullptr when openSingleSheet returns false. Otherwise the constructor reads the whole
// page at once and may throw AppError.
std::unique_ptr<SheetSource> OpenHtmlSheet(const QString &path, const QString &displayName, int sheetIndex,
                                           QList<SheetInfo> *sheets)
{
    if (!openSingleSheet(path, displayName, sheetIndex, sheets))
        return nullptr;
    return std::make_unique<HtmlSheet>(path, displayName);
}
