/*
 * Recognises a spreadsheet file by its leading bytes rather than its extension, hands it to the
 * matching format reader, and turns that reader's raw cells into displayed text row by row. Open
 * reads up to 64 KiB of the file's start. ZIP packages go to the ODS or XLSX reader once documents
 * and plain archives are refused, compound files go to the XLS reader, markup goes to the
 * SpreadsheetML or HTML reader, and the rest goes to the text reader; any other recognised kind
 * throws an AppError with advice. SpreadsheetReader owns the SheetSource and a NumberFormatter:
 * readRow pulls rows from the source, skips those without a shown value, widens the used range,
 * filters columns and formats each cell. warnings joins formula counts with the source's notes, so
 * it is complete only after the last readRow.
 */
#include "SpreadsheetReader.h"

#include "CompoundFile.h"
#include "HtmlReader.h"
#include "OdsReader.h"
#include "SheetSource.h"
#include "SpreadsheetMlReader.h"
#include "TextReader.h"
#include "XlsReader.h"
#include "XlsxReader.h"
#include "ZipArchive.h"
#include "base/Error.h"
#include "workbook/numfmt/NumberFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstring>
#include <sys/stat.h>

namespace {
// A BIFF8 workbook is at most 65536 x 256 cells; anything far above this is not one we read.
constexpr qint64 kMaxLegacyFileSize = 512ll * 1024 * 1024;
// Enough of the file's start to tell its kind.
constexpr qint64 kSniffSize = 64 * 1024;

// Advice appended to every refusal: open the file in Excel or LibreOffice Calc and save it as
// .xlsx.
const QString kSaveAsXlsx = QStringLiteral("откройте его в Excel или LibreOffice Calc и сохраните файл в формате .xlsx");

// Never returns: throws an AppError naming the file and what it was recognised as, followed by the
// advice, for kinds that are not read at all.
[[noreturn]] void Refuse(const QString &file, const QString &what)
{
    throw AppError(QStringLiteral("Файл «%1» — %2; такой файл не читается как таблица: %3").arg(file, what, kSaveAsXlsx));
}

// Documents hold tables only as part of their text: copying the table over is what helps.
[[noreturn]] void RefuseDocument(const QString &file, const QString &what)
{
    throw AppError(QStringLiteral("Файл «%1» — %2, а не книга: скопируйте таблицу в Excel и сохраните как .xlsx")
                       .arg(file, what));
}

// LibreOffice's lock file beside an open document (".~lock.NAME#"): one line of the user's
// name, login, host, date and time, and profile folder (a file: URL), ending with ";".
bool IsLockFile(const QByteArray &head)
{
    // A lock file is one short line, so a longer start is rejected before the regular expression
    // ever runs on it.
    if (head.size() > 4096)
        return false;
    // Compiled once. It requires three comma-free fields, a dd.mm.yyyy hh:mm stamp, a file: URL
    // and a final semicolon, with nothing after it but whitespace.
    static const QRegularExpression pattern(
        QStringLiteral("^[^,\\n]*,[^,\\n]*,[^,\\n]*,\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2},file:[^\\n]*;\\s*$"));
    return pattern.match(QString::fromUtf8(head)).hasMatch();
}

[[noreturn]] void NotASpreadsheet(const QString &file)
{
    throw AppError(QStringLiteral("Файл «%1» не является книгой Excel (.xlsx, .xls), книгой OpenDocument (.ods) "
                                  "или текстом с разделителями (.csv); %2")
                       .arg(file, kSaveAsXlsx));
}

// The file must be a readable regular file: a pipe or a device would block or never end.
void CheckRegularFile(const QString &path)
{
    const QFileInfo info(path);
    // The QFileInfo checks come first so that a missing path or a folder gets its own message.
    if (!info.exists())
        throw AppError(QStringLiteral("Файл «%1» не найден").arg(path));
    if (info.isDir())
        throw AppError(QStringLiteral("«%1» — папка, а не файл; укажите файл книги").arg(path));
    struct stat st;
    // If stat itself fails, the check passes, and the QFile::open in Open then reports the
    // failure.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
        throw AppError(QStringLiteral("«%1» — не обычный файл (канал, устройство или сокет); укажите файл книги")
                           .arg(path));
}

bool ContainsNoCase(const QByteArray &haystack, const char *needle)
{
    // Only the haystack is lowered, so the needle must already be in lower case.
    return haystack.toLower().contains(needle);
}

// Result of Open: the format reader fills sheets through the pointer it is given and returns
// source.
struct Opened
{
    SpreadsheetReader::Format format = SpreadsheetReader::Format::Xlsx;
    std::unique_ptr<SheetSource> source;
    QList<SheetInfo> sheets;
};

// Recognises the file by its content and opens sheet sheetIndex, or only lists the sheets
// when sheetIndex is negative.
Opened Open(const QString &path, int sheetIndex)
{
    using Format = SpreadsheetReader::Format;
    const QString file = path;
    CheckRegularFile(path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        throw AppError(OpenFailureMessage(path, file));
    }
    // Only the start is read here; the handle stays open because the XLS branch reads the whole
    // file again from offset 0.
    const QByteArray head = f.read(kSniffSize);
    if (head.isEmpty())
        throw AppError(QStringLiteral("Файл «%1» пуст; укажите файл книги").arg(file));

    Opened opened;
    // The two ZIP signatures are a local file header and an end-of-central-directory record, the
    // latter being how an empty archive begins. The handle is closed because ZipArchive opens the
    // path on its own.
    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        f.close();
        auto archive = std::make_unique<ZipArchive>(path, file);
        if (archive->contains(QStringLiteral("mimetype"))) {
            // An OpenDocument package names its type in the "mimetype" member; 200 bytes are ample
            // for that name, and trimming drops a trailing newline.
            const QByteArray mime = archive->readPrefix(QStringLiteral("mimetype"), 200).trimmed();
            if (mime == "application/vnd.oasis.opendocument.spreadsheet" ||
                mime == "application/vnd.oasis.opendocument.spreadsheet-template") {
                opened.format = Format::Ods;
                opened.source = OpenOdsSheet(std::move(archive), file, sheetIndex, &opened.sheets);
                return opened;
            }
            if (mime.startsWith("application/vnd.oasis.opendocument.text"))
                RefuseDocument(file, QStringLiteral("текстовый документ OpenDocument (.odt)"));
            if (mime.startsWith("application/vnd.oasis.opendocument"))
                Refuse(file, QStringLiteral("документ OpenDocument (%1), а не книга").arg(QString::fromUtf8(mime.left(80))));
            if (mime.startsWith("application/epub"))
                Refuse(file, QStringLiteral("электронная книга EPUB, а не таблица"));
        }
        // Word and PowerPoint packages are told apart by their main part.
        if (archive->contains(QStringLiteral("word/document.xml")))
            RefuseDocument(file, QStringLiteral("документ Word (.docx)"));
        if (archive->contains(QStringLiteral("ppt/presentation.xml")))
            RefuseDocument(file, QStringLiteral("презентация PowerPoint (.pptx)"));
        // A ZIP with none of the three package markers is an ordinary archive. Its members with
        // table-like extensions are listed by their last path segment, and the message shows at
        // most three of them: five matches give "a.csv, b.csv, c.csv…".
        if (!archive->contains(QStringLiteral("[Content_Types].xml")) && !archive->contains(QStringLiteral("_rels/.rels")) &&
            !archive->contains(QStringLiteral("xl/workbook.xml"))) {
            // An ordinary archive of files (tables among them) rather than a workbook's package.
            QStringList tables;
            for (const QString &name : archive->memberNames()) {
                const QString lower = name.toLower();
                for (const char *ext : {".csv", ".txt", ".xlsx", ".xls", ".ods", ".xml", ".htm", ".html"}) {
                    if (lower.endsWith(QLatin1String(ext)))
                        tables << name.section(QLatin1Char('/'), -1);
                }
            }
            if (!tables.isEmpty())
                throw AppError(QStringLiteral("Файл «%1» — архив zip с файлами (%2), а не книга: распакуйте архив и "
                                              "выберите один из файлов")
                                   .arg(file, tables.size() > 3 ? tables.mid(0, 3).join(QStringLiteral(", ")) +
                                                                      QStringLiteral("…")
                                                                : tables.join(QStringLiteral(", "))));
        }
        // Any other ZIP goes to the XLSX reader, including a plain archive that holds no
        // table-like member.
        opened.format = Format::Xlsx;
        opened.source = OpenXlsxSheet(std::move(archive), file, sheetIndex, &opened.sheets);
        return opened;
    }
    if (CompoundFile::hasSignature(head)) {
        // The size is checked before readAll, because the XLS reader receives the whole file in
        // memory.
        if (f.size() > kMaxLegacyFileSize)
            throw AppError(QStringLiteral("Файл «%1» слишком велик для книги Excel 97-2003 (.xls)").arg(file));
        // The sniff read left the position at 64 KiB, so the file is rewound first.
        f.seek(0);
        QByteArray bytes = f.readAll();
        f.close();
        opened.format = Format::Xls;
        opened.source = OpenXlsSheet(std::move(bytes), file, sheetIndex, &opened.sheets);
        return opened;
    }
    // A non-empty name means an older Excel binary format, which is refused.
    if (const QString old = OldBiffFormatName(head); !old.isEmpty())
        Refuse(file, QStringLiteral("книга в формате %1, который не поддерживается").arg(old));
    if (head.startsWith("%PDF"))
        RefuseDocument(file, QStringLiteral("документ PDF"));
    if (head.startsWith("{\\rtf"))
        RefuseDocument(file, QStringLiteral("документ RTF"));
    if (IsLockFile(head))
        throw AppError(QStringLiteral("Файл «%1» — это файл блокировки LibreOffice: выберите саму книгу").arg(file));
    // The remaining readers open the file by path.
    f.close();

    // Text of some kind: markup, or values with separators.
    const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    // A UTF-16 byte-order mark exempts the head from the NUL test, since UTF-16 text is full of
    // zero bytes; without one, a NUL means binary data.
    if (!utf16 && head.contains('\0'))
        NotASpreadsheet(file);
    QByteArray start = head;
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    // Dropping a UTF-8 byte-order mark and leading whitespace lets markup be recognised by its
    // first '<'. UTF-16 text never takes the markup path and goes to the text reader.
    start = start.trimmed();
    if (!utf16 && start.startsWith('<')) {
        const QByteArray lower = start.toLower();
        const qsizetype workbook = lower.indexOf("<workbook");
        // An absent tag counts as INT_MAX, so qMin yields the earlier of <html and <table, or
        // INT_MAX when neither occurs.
        const qsizetype html = qMin<qsizetype>(lower.indexOf("<html") < 0 ? INT_MAX : lower.indexOf("<html"),
                                               lower.indexOf("<table") < 0 ? INT_MAX : lower.indexOf("<table"));
        // SpreadsheetML needs <workbook, the Office spreadsheet namespace, and the workbook tag
        // before any HTML tag. <Workbook at 40 with <table at 500 is SpreadsheetML; <html at 0
        // with <Workbook at 300 is HTML.
        if (workbook >= 0 && ContainsNoCase(start, "urn:schemas-microsoft-com:office:spreadsheet") &&
            workbook < html) {
            opened.format = Format::SpreadsheetMl;
            opened.source = OpenSpreadsheetMlSheet(path, file, sheetIndex, &opened.sheets);
            return opened;
        }
        if (html != INT_MAX || lower.startsWith("<!doctype html")) {
            opened.format = Format::Html;
            opened.source = OpenHtmlSheet(path, file, sheetIndex, &opened.sheets);
            return opened;
        }
        // Other XML is refused, and a flat OpenDocument file gets its own wording. Markup that is
        // neither XML nor HTML falls through to the text reader.
        if (lower.startsWith("<?xml")) {
            if (lower.contains("urn:oasis:names:tc:opendocument"))
                Refuse(file, QStringLiteral("документ OpenDocument в виде одного XML-файла (.fods)"));
            Refuse(file, QStringLiteral("XML-документ, не являющийся книгой"));
        }
    }
    opened.format = Format::Text;
    opened.source = OpenTextSheet(path, file, sheetIndex, &opened.sheets);
    return opened;
}

} // namespace

SpreadsheetReader::SpreadsheetReader(const QString &path, const RegionalSettings &settings, int sheetIndex)
    : m_path(path), m_formatter(std::make_unique<NumberFormatter>(settings))
{
    // A negative index is refused before the file is touched, because Open would take it as a
    // request to list the sheets only.
    if (sheetIndex < 0)
        throw AppError(QStringLiteral("В книге «%1» нет листа с номером %2").arg(path).arg(sheetIndex + 1));
    Opened opened = Open(path, sheetIndex);
    m_format = opened.format;
    m_source = std::move(opened.source);
    // m_sheetName stays empty when the index is beyond the listed sheets; warnings then names only
    // the book.
    if (sheetIndex < opened.sheets.size())
        m_sheetName = opened.sheets[sheetIndex].name;
}

SpreadsheetReader::~SpreadsheetReader() = default;

QList<SheetInfo> SpreadsheetReader::sheetList(const QString &path)
{
    // Only the list is kept; whatever source Open returns for index -1 is destroyed here.
    return Open(path, -1).sheets;
}

void SpreadsheetReader::setColumns(const QVector<int> &columns)
{
    // m_wanted is a bitmap indexed by 1-based column, and invalid numbers are skipped: {2, 5}
    // gives size 6 with true at 2 and 5.
    m_wanted.clear();
    for (int c : columns) {
        if (c < 1 || c > kSheetMaxColumns)
            continue;
        if (size_t(c) >= m_wanted.size())
            m_wanted.resize(size_t(c) + 1, false);
        m_wanted[size_t(c)] = true;
    }
    // An empty bitmap means every column, so a list of only impossible columns becomes a single
    // false entry, which filters out every column.
    if (!columns.isEmpty() && m_wanted.empty())
        m_wanted.assign(1, false); // only columns that cannot exist: read none
}

// A cache keyed by the exact bits of the double and by xf. Comparing bits keeps 0.0 and -0.0 apart
// and lets a NaN hit its own slot.
QString SpreadsheetReader::numberText(double value, int xf)
{
    constexpr size_t kSlots = 4096;
    // The table is allocated on the first number only.
    if (m_shown.empty())
        m_shown.resize(kSlots);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const quint64 h = (bits ^ (bits >> 29) ^ quint64(xf) * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    // h >> 52 already lies within 0..4095, so the top 12 bits of the mixed hash pick the slot.
    Shown &slot = m_shown[size_t(h >> 52) % kSlots];
    // An unused slot has xf -1, so it misses for every real format; on a miss the text is made and
    // overwrites whatever the slot held.
    if (slot.xf != xf || slot.bits != bits) {
        slot.text = m_formatter->format(CellValue::fromNumber(value), m_source->formatCode(xf), m_source->date1904());
        slot.bits = bits;
        slot.xf = xf;
    }
    return slot.text;
}

namespace {
// A cell shows something when it holds a value; a format alone shows nothing.
bool ShowsSomething(const CellValue &value)
{
    // An empty text counts as nothing, the same as an empty cell.
    return value.type != CellValue::Type::Empty && !(value.type == CellValue::Type::Text && value.text.isEmpty());
}
}

bool SpreadsheetReader::readRow(SheetRow &row)
{
    int number = 0;
    int lastShown = 0;
    for (;;) {
        // Once m_finished is set, later calls return false without asking the source again.
        if (m_finished || !m_source->nextRow(number, m_raw)) {
            m_finished = true;
            return false;
        }
        // Cells come in column order: the last one with a value ends the row's used part.
        for (auto it = m_raw.rbegin(); it != m_raw.rend(); ++it) {
            if (ShowsSomething(it->value)) {
                lastShown = it->column;
                break;
            }
        }
        if (lastShown > 0)
            break; // rows of formatted empty cells extend nothing
    }
    row.number = number;
    row.cells.clear();
    // The used range is widened before the column filter, so unwanted columns still extend
    // lastColumn.
    m_lastRow = qMax(m_lastRow, number);
    m_lastColumn = qMax(m_lastColumn, lastShown);
    const bool date1904 = m_source->date1904();
    for (RawCell &raw : m_raw) {
        // A column beyond the bitmap is unwanted.
        if (!m_wanted.empty() && (size_t(raw.column) >= m_wanted.size() || !m_wanted[size_t(raw.column)]))
            continue;
        if (!ShowsSomething(raw.value))
            continue;
        SheetCell cell;
        cell.column = raw.column;
        // A text under a plain format is moved out, since this call does not read that raw cell
        // again. Numbers go through the cache, and every other type goes straight to the
        // formatter.
        if (raw.value.type == CellValue::Type::Text && m_source->isPlainFormat(raw.xf))
            cell.text = std::move(raw.value.text); // General and "@" show a text as it stands
        else if (raw.value.type == CellValue::Type::Number)
            cell.text = numberText(raw.value.number, raw.xf);
        else
            cell.text = m_formatter->format(raw.value, m_source->formatCode(raw.xf), date1904);
        row.cells.push_back(std::move(cell));
    }
    return true;
}

double SpreadsheetReader::progress() const
{
    // Reports exactly 1 once finished, and otherwise clamps the source's figure into 0..1.
    return m_finished ? 1.0 : qBound(0.0, m_source->progress(), 1.0);
}

int SpreadsheetReader::statedLastRow() const
{
    return m_source->statedLastRow();
}

QStringList SpreadsheetReader::warnings() const
{
    QStringList out;
    const FormulaCounts &f = m_source->formulaCounts();
    const QString where = m_sheetName.isEmpty() ? QStringLiteral("В книге «%1»").arg(m_path)
                                                : QStringLiteral("На листе «%1» книги «%2»").arg(m_sheetName, m_path);
    const QString advice = QStringLiteral("Откройте книгу в Excel или LibreOffice Calc, чтобы формулы пересчитались, "
                                          "сохраните её и загрузите снова.");
    // The three cases exclude one another. Only missing results (3 and 0) give the first message
    // with 3 cells. Any wrong-type result gives a combined count, so 2 and 1 give n = 3. Otherwise
    // a recalculation request with formulas present warns of stale values.
    if (f.withoutResult > 0 && f.wrongType == 0) {
        // Programs that write formulas without computing them (scripts, converters).
        out << QStringLiteral("%1 результаты формул не сохранены: %2 %3 с формулами прочитаны как пустые. %4")
                   .arg(where)
                   .arg(f.withoutResult)
                   .arg(PluralForm(f.withoutResult, "ячейка", "ячейки", "ячеек"), advice);
    } else if (f.withoutResult + f.wrongType > 0) {
        const int n = f.withoutResult + f.wrongType;
        out << QStringLiteral("%1 %2 %3 с формулами без сохранённого результата или с результатом не того типа; "
                              "такие ячейки прочитаны как пустые. %4")
                   .arg(where)
                   .arg(n)
                   .arg(PluralForm(n, "ячейка", "ячейки", "ячеек"), advice);
    } else if (f.recalculationAsked && f.formulas > 0) {
        out << QStringLiteral("%1 %2 %3 с формулами, а книга сохранена программой, которая не пересчитала их "
                              "(при открытии Excel пересчитает формулы заново): показанные значения могут быть "
                              "устаревшими. %4")
                   .arg(where)
                   .arg(f.formulas)
                   .arg(PluralForm(f.formulas, "ячейка", "ячейки", "ячеек"), advice);
    }
    // The source's own notes are always appended after the formula warning.
    out << m_source->notes();
    return out;
}
