/*
 * Writes the run log as an xlsx workbook through libxlsxwriter into a temporary file owned by
 * ReplacingFile. The library's scratch files go to a private QTemporaryDir. LogWorkbook holds the
 * library handles and the five shared cell formats, and turns every failing library call into an
 * AppError naming the log's file. writeRunLog adds the sheets in a fixed order (journal, settings,
 * changes, missing people), and that order is their tab order. It then closes the book, which
 * finishes the file, and only after that commits it over the target.
 */
#include "report/RunLog.h"
#include "staging/Attribute.h"

#include "base/Error.h"
#include "report/ReplacingFile.h"
#include "report/RunSummary.h"

#include <QFile>

#include <functional>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace {

// A cell holds at most this many characters.
constexpr int kMaxCellText = 32767;

// The enumerators are the journal's column numbers. ColumnCount sizes kColumns and bounds the
// header loop.
enum Column { RowNumber, Name, PersonnelNumber, Key, Person, PersonId, Card, SchemesNotFound, Reason, ColumnCount };

struct ColumnSpec
{
    const char16_t *title;
    double width;
};

// Entries must stay in Column order. Widths are in the spreadsheet's character units as
// worksheet_set_column takes them. The null title marks the column whose heading is filled in at
// write time.
const ColumnSpec kColumns[ColumnCount] = {
    {u"Строка", 8},           {nullptr, 36},     {u"Табельный номер", 16},  {u"Ключ", 14},     {u"Сотрудник", 28},
    {u"Код сотрудника", 15}, {u"Карта", 22},  {u"Схемы не найдены", 30}, {u"Причина", 70},
};

// Writes one workbook through libxlsxwriter; every call that can fail is checked and turned
// into an AppError naming the log's file.
class LogWorkbook
{
public:
    // options.tmpdir points into m_tempDir's bytes, so the member must outlive the workbook. The
    // formats are created once here and shared by every sheet.
    LogWorkbook(const QString &tempPath, const QString &tempDir, const QString &target)
        : m_target(target), m_tempDir(QFile::encodeName(tempDir))
    {
        lxw_workbook_options options{};
        options.tmpdir = m_tempDir.data();
        m_workbook = workbook_new_opt(QFile::encodeName(tempPath).constData(), &options);
        if (!m_workbook)
            fail(QStringLiteral("не удалось начать книгу"));
        m_header = workbook_add_format(m_workbook);
        format_set_bold(m_header);
        format_set_bg_color(m_header, 0xD9D9D9);
        format_set_border(m_header, LXW_BORDER_THIN);
        m_wrap = workbook_add_format(m_workbook);
        format_set_text_wrap(m_wrap);
        format_set_align(m_wrap, LXW_ALIGN_VERTICAL_TOP);
        m_top = workbook_add_format(m_workbook);
        format_set_align(m_top, LXW_ALIGN_VERTICAL_TOP);
        // Ids run to thirteen digits; the general format would show them in exponent form.
        m_whole = workbook_add_format(m_workbook);
        format_set_align(m_whole, LXW_ALIGN_VERTICAL_TOP);
        format_set_num_format(m_whole, "0");
        m_mark = workbook_add_format(m_workbook);
        format_set_bold(m_mark);
        format_set_font_color(m_mark, LXW_COLOR_RED);
    }

    ~LogWorkbook()
    {
        // Only reached with the book still open when writing failed; its file is thrown away.
        if (m_workbook)
            workbook_close(m_workbook);
    }

    // A name the library refuses comes back as null and becomes an AppError.
    lxw_worksheet *addSheet(const QString &name)
    {
        lxw_worksheet *sheet = workbook_add_worksheet(m_workbook, name.toUtf8().constData());
        if (!sheet)
            fail(QStringLiteral("не удалось добавить лист «%1»").arg(name));
        return sheet;
    }

    // The value is taken by copy so truncation stays local. The limit counts UTF-16 units: a
    // 40000-unit string is cut to 32767, and if unit 32767 is a high surrogate it is dropped too.
    // This leaves 32766 units and no broken pair.
    void text(lxw_worksheet *sheet, int row, int column, QString value, lxw_format *format)
    {
        if (value.size() > kMaxCellText) {
            value.truncate(kMaxCellText);
            if (value.back().isHighSurrogate())
                value.chop(1);
        }
        check(worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(column), value.toUtf8().constData(), format));
    }

    void number(lxw_worksheet *sheet, int row, int column, double value, lxw_format *format)
    {
        check(worksheet_write_number(sheet, lxw_row_t(row), lxw_col_t(column), value, format));
    }

    // Only a QVariant that holds an int becomes a numeric cell. A qint64, a double or any other
    // type is written as its toString text.
    void value(lxw_worksheet *sheet, int row, int column, const QVariant &value, lxw_format *format)
    {
        if (value.typeId() == QMetaType::Int)
            number(sheet, row, column, value.toInt(), format);
        else
            text(sheet, row, column, value.toString(), format);
    }

    void width(lxw_worksheet *sheet, int column, double width)
    {
        check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), width, nullptr));
    }

    // m_workbook is cleared before closing, so the destructor never closes the book a second time,
    // even when check throws.
    void close()
    {
        lxw_workbook *workbook = m_workbook;
        m_workbook = nullptr;
        check(workbook_close(workbook));
    }

    lxw_format *header() const { return m_header; }
    lxw_format *wrap() const { return m_wrap; }
    lxw_format *top() const { return m_top; }
    lxw_format *whole() const { return m_whole; }
    lxw_format *mark() const { return m_mark; }

    // Every library status other than LXW_NO_ERROR aborts the write with the library's own
    // message.
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            fail(QString::fromUtf8(lxw_strerror(error)));
    }

    // The message matches the one writeRunLog's describe builds, so every failure reads the same.
    [[noreturn]] void fail(const QString &why) const
    {
        throw AppError(QStringLiteral("Не удалось записать журнал загрузки в файл %1: %2").arg(m_target, why));
    }

private:
    QString m_target;
    QByteArray m_tempDir;
    lxw_workbook *m_workbook = nullptr;
    lxw_format *m_header = nullptr, *m_wrap = nullptr, *m_top = nullptr, *m_whole = nullptr, *m_mark = nullptr;
};

// Row 0 holds the headers and data rows start at 1. Afterwards r is the last data row, or 0 when
// there are no rows, in which case the autofilter covers only the header.
void writeJournal(LogWorkbook &book, const ImportResult &result)
{
    lxw_worksheet *sheet = book.addSheet(QStringLiteral("Журнал"));
    for (int c = 0; c < ColumnCount; ++c) {
        // The name column is headed by the full name's attribute name.
        const QString title = kColumns[c].title ? QString::fromUtf16(kColumns[c].title)
                                                : attributeName(Attribute::FullName);
        book.text(sheet, 0, c, title, book.header());
        book.width(sheet, c, kColumns[c].width);
    }
    int r = 0;
    for (const RowOutcome &row : result.rows) {
        ++r;
        book.number(sheet, r, RowNumber, row.row, book.whole());
        book.text(sheet, r, Name, personLogName(row), book.top());
        book.text(sheet, r, PersonnelNumber, row.personnelNumber(), book.top());
        book.text(sheet, r, Key, row.key(), book.top());
        book.text(sheet, r, Person, personLogText(row), book.top());
        // The id cell stays empty when hasPersonId rejects the row under result.dryRun.
        if (hasPersonId(row, result.dryRun))
            book.number(sheet, r, PersonId, double(row.personId), book.whole());
        book.text(sheet, r, Card, cardOutcomeText(row), book.top());
        book.text(sheet, r, SchemesNotFound, row.schemesNotFound.join(QLatin1Char('\n')), book.wrap());
        // Reasons come first, then notes, one per line in a wrapping cell.
        book.text(sheet, r, Reason, (row.reasons + row.notes).join(QLatin1Char('\n')), book.wrap());
    }
    worksheet_freeze_panes(sheet, 1, 0);
    book.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(r), lxw_col_t(ColumnCount - 1)));
}

// A sheet of header and text rows, the header frozen and filtered.
void writeTable(LogWorkbook &book, const QString &name, const std::vector<std::pair<const char16_t *, double>> &columns,
                const std::function<void(lxw_worksheet *sheet, int &row)> &rows)
{
    // The rows callback increments r before each row it writes, so r ends as the last written row
    // and bounds the autofilter.
    lxw_worksheet *sheet = book.addSheet(name);
    for (size_t c = 0; c < columns.size(); ++c) {
        book.text(sheet, 0, int(c), QString::fromUtf16(columns[c].first), book.header());
        book.width(sheet, int(c), columns[c].second);
    }
    int r = 0;
    rows(sheet, r);
    worksheet_freeze_panes(sheet, 1, 0);
    book.check(worksheet_autofilter(sheet, 0, 0, lxw_row_t(r), lxw_col_t(columns.size() - 1)));
}

// Every change of a found person: what it was and what it became.
void writeChanges(LogWorkbook &book, const ImportResult &result)
{
    // Gives one line per change, in row order: a row with three changes yields three lines, and a
    // row with none yields none.
    writeTable(book, QStringLiteral("Изменения"),
               {{u"Строка", 8}, {u"Сотрудник", 36}, {u"Атрибут", 28}, {u"Было", 30}, {u"Стало", 30}},
               [&](lxw_worksheet *sheet, int &r) {
                   for (const RowOutcome &row : result.rows)
                       for (const AttributeChange &change : row.changes) {
                           ++r;
                           book.number(sheet, r, 0, row.row, book.whole());
                           book.text(sheet, r, 1, personLogName(row), book.top());
                           book.text(sheet, r, 2, changeAttributeText(change), book.top());
                           book.text(sheet, r, 3, change.oldValue, book.top());
                           book.text(sheet, r, 4, change.newValue, book.top());
                       }
               });
}

// The stored people no row matched, with their cards and those the run closed.
void writeMissing(LogWorkbook &book, const ImportResult &result)
{
    writeTable(book, QStringLiteral("Нет в листе"),
               {{u"Сотрудник", 36}, {u"Код сотрудника", 15}, {u"Подразделение", 28}, {u"Табельный номер", 16},
                {u"Карты", 22}, {u"Карты закрыты", 22}},
               [&](lxw_worksheet *sheet, int &r) {
                   for (const MissingPerson &person : result.missing) {
                       ++r;
                       // simplified() collapses the gaps left by empty name parts, so "A", "", "B"
                       // becomes "A B" instead of "A  B".
                       const QStringList names = QStringList{person.lastName, person.firstName, person.patronymic};
                       book.text(sheet, r, 0, names.join(QLatin1Char(' ')).simplified(), book.top());
                       book.number(sheet, r, 1, double(person.personId), book.whole());
                       book.text(sheet, r, 2, person.department, book.top());
                       book.text(sheet, r, 3, person.personnelNumber, book.top());
                       book.text(sheet, r, 4, person.cards.join(QLatin1Char('\n')), book.wrap());
                       book.text(sheet, r, 5, person.closed.join(QLatin1Char('\n')), book.wrap());
                   }
               });
}

// When the run is a dry run, its mark takes row 0 and row 1 stays blank. Each block starts with a
// header-formatted caption row, and one blank row separates the two blocks. Values pass through
// value(), so int totals stay numeric.
void writeSettings(LogWorkbook &book, const ImportResult &result, const RunSettings &settings)
{
    lxw_worksheet *sheet = book.addSheet(QStringLiteral("Параметры"));
    book.width(sheet, 0, 40);
    book.width(sheet, 1, 70);
    int r = 0;
    if (isDryRun(result, settings)) {
        book.text(sheet, r, 0, dryRunMark(), book.mark());
        r += 2;
    }
    const auto block = [&](const QString &caption, const QString &value, const QVector<SummaryLine> &lines) {
        book.text(sheet, r, 0, caption, book.header());
        book.text(sheet, r, 1, value, book.header());
        ++r;
        for (const SummaryLine &line : lines) {
            book.text(sheet, r, 0, line.caption, nullptr);
            book.value(sheet, r, 1, line.value, nullptr);
            ++r;
        }
    };
    block(QStringLiteral("Параметр"), QStringLiteral("Значение"), runSettingsLines(result, settings));
    ++r;
    block(QStringLiteral("Показатель"), QStringLiteral("Количество"), runTotalsLines(result));
}

} // namespace

void writeRunLog(const QString &path, const ImportResult &result, const RunSettings &settings)
{
    // Used both by ReplacingFile and for the scratch-folder failure below, so every error names
    // the target path.
    const ReplacingFile::Describe describe = [](const QString &target, const QString &why) {
        return QStringLiteral("Не удалось записать журнал загрузки в файл %1: %2").arg(target, why);
    };
    // The library writes a new file beside the log by name and keeps its scratch files in a
    // folder of our own; the log then takes the target's place in one step.
    ReplacingFile out(path, describe);
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw AppError(describe(path, QStringLiteral("не удалось создать временную папку: %1").arg(scratch.errorString())));
    // book is declared after scratch and out, so it is destroyed first. An unfinished workbook is
    // therefore closed while its scratch folder and temporary file still exist.
    LogWorkbook book(out.path(), scratch.path(), path);
    writeJournal(book, result);
    writeSettings(book, result, settings);
    writeChanges(book, result);
    writeMissing(book, result);
    // The file is complete only after close(). commit() must come after it, or the target would be
    // replaced by a partial workbook.
    book.close();
    out.commit();
}
