/*
 * Reads how this database defines the columns the import writes, and judges before any statement
 * whether a text value can be stored in one of them. load() must run first: it fills the
 * name-keyed column map and the fixed array that the Field overloads index. Texts are checked here
 * for control characters, Windows-1251 and length, and plain integers and dd.mm.yyyy dates are
 * converted here. Any other form is cast by the server, and its verdict is cached per column and
 * value. The character-naming and quoting helpers give the messages the operator reads.
 */
#include "TargetColumns.h"

#include "base/Cp1251.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QDate>
#include <limits>

namespace {

// Upper-cases both parts so that lookups ignore case: keyOf("fb_usr", "lname") gives
// "FB_USR.LNAME", the form load() stores.
QString keyOf(const QString &table, const QString &name)
{
    return table.toUpper() + QLatin1Char('.') + name.toUpper();
}

// An integer type with a nonzero scale is a scaled number, so it goes to Other and is left for the
// server to judge; type 12 is read as a date, and any code not listed is Other.
TargetColumns::Kind kindOf(int fieldType, int scale)
{
    switch (fieldType) {
    case 14: // CHAR
    case 37: // VARCHAR
        return TargetColumns::Kind::Text;
    case 7:  // SMALLINT
    case 8:  // INTEGER
    case 16: // BIGINT
        return scale == 0 ? TargetColumns::Kind::Integer : TargetColumns::Kind::Other;
    case 12:
        return TargetColumns::Kind::Date;
    default:
        return TargetColumns::Kind::Other;
    }
}

// QChar::isDigit would also accept other scripts' digits; only '0' to '9' count here.
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// A whole number in the plain form (a sign, then 1 to 18 digits); anything else is left for
// the server to judge.
bool plainInteger(QStringView text, qint64 *value)
{
    // Trace "-123": the sign sets negative, three digits remain, the loop builds 123, and the
    // result is -123. A lone "+" leaves no digits and fails.
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    const qsizetype digits = text.size() - i;
    // Capping at 18 digits keeps the running number below 10^18, so number * 10 cannot overflow
    // qint64; longer forms go to the server.
    if (digits < 1 || digits > 18)
        return false;
    qint64 number = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return false;
        number = number * 10 + (text[i].unicode() - u'0');
    }
    *value = negative ? -number : number;
    return true;
}

// Digits [from, from + count) as a number; false when one is not a digit.
bool digitsAt(QStringView text, qsizetype from, qsizetype count, int *value)
{
    // The caller keeps [from, from + count) inside the text; no bounds are checked here.
    int number = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (!isAsciiDigit(text[i]))
            return false;
        number = number * 10 + (text[i].unicode() - u'0');
    }
    *value = number;
    return true;
}

// dd.mm.yyyy (day and month of one or two digits), the form the sheet and the defaults give;
// the server reads it the same way. One line feed may end it, as a pattern's end of text allows.
QDate plainDate(QStringView text)
{
    // The chop comes before the dot search, so the line feed does not count among the five
    // characters that must follow the second dot.
    if (text.endsWith(u'\n'))
        text.chop(1);
    const auto dotFrom = [&](qsizetype from) {
        for (qsizetype i = from; i < text.size(); ++i)
            if (text[i] == u'.')
                return i;
        return qsizetype(-1);
    };
    const qsizetype firstDot = dotFrom(0);
    // The first dot at index 1 or 2 leaves one or two day digits before it.
    if (firstDot < 1 || firstDot > 2)
        return QDate();
    const qsizetype secondDot = dotFrom(firstDot + 1);
    // For d.mm.yyyy, firstDot is 1, secondDot is 4 and the size is 9, which leaves exactly 5
    // characters from the second dot. With no second dot, secondDot is -1 and the difference is
    // negative, which fails the first test.
    if (secondDot - firstDot < 2 || secondDot - firstDot > 3 || text.size() - secondDot != 5)
        return QDate();
    int day = 0, month = 0, year = 0;
    if (!digitsAt(text, 0, firstDot, &day) || !digitsAt(text, firstDot + 1, secondDot - firstDot - 1, &month)
        || !digitsAt(text, secondDot + 1, 4, &year))
        return QDate();
    // QDate is invalid for an impossible day or month, such as day 31 in a 30-day month; checkHere
    // then leaves the value to the server.
    return QDate(year, month, day);
}

} // namespace

namespace {

struct FieldName
{
    const char *table, *column;
};
// By TargetColumns::Field.
const FieldName kFieldNames[] = {
    {"FB_USR", "LNAME"}, {"FB_USR", "FNAME"}, {"FB_USR", "SNAME"}, {"FB_USR", "GUEST"}, {"FB_USR", "TABNUM"},
    {"FB_USR", "DOP1"},  {"FB_USR", "DOP2"},  {"FB_USR", "DOP3"},  {"FB_USR", "DOP4"},  {"FB_USR", "BALANCE"},
    {"FB_KEY", "UID"},   {"FB_KEY", "EXPD"},  {"FB_KEY", "GDATE"}, {"FB_KEY", "FLAG3"}, {"FB_ODO", "NAME"},
};
// Only the count is checked. The entries must also follow Field's order, because load() and
// check() index m_fields and kFieldNames by the same number.
static_assert(std::size(kFieldNames) == size_t(TargetColumns::Field::Count));

} // namespace

bool isControlCharacter(char16_t code)
{
    // Tab, line feed and carriage return pass; quotedValue shows the last two as spaces.
    return (code < 0x20 && code != u'\t' && code != u'\n' && code != u'\r') || code == 0x7F;
}

namespace {

// The index of a text's first control character, or -1; plain: every character is printable
// ASCII, the bulk of most texts, which settles the character set at a glance.
qsizetype firstControlCharacter(const QString &value, bool &plain)
{
    // Works on raw UTF-16 units: a surrogate half is at least 0x80, so it clears plain but is
    // never taken for a control character.
    const char16_t *chars = QStringView(value).utf16();
    plain = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = chars[i];
        // Printable ASCII is skipped at once and keeps plain true.
        if (c >= 0x20 && c < 0x7F)
            continue;
        plain = false;
        // Units from 0x80 up cannot be control characters here; whether they encode is left to the
        // Windows-1251 check.
        if (c < 0x80 && isControlCharacter(c))
            return i;
    }
    return -1;
}

} // namespace

// The whole character at `index`: both halves of a surrogate pair.
QString characterAt(const QString &text, int index)
{
    // Only a high surrogate followed by a low one gives two units; a lone half comes back alone.
    // index must lie within the text.
    const bool pair = text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
    return text.mid(index, pair ? 2 : 1);
}

QString characterCode(const QString &text, int index)
{
    const QString character = characterAt(text, index);
    // A pair is combined into one code point, so 0x1F600 prints "U+1F600"; a single unit 0x7
    // prints "U+0007" through the four-digit zero padding.
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                                : char32_t(character.at(0).unicode());
    return QStringLiteral("U+%1").arg(qulonglong(code), 4, 16, QLatin1Char('0')).toUpper();
}

QString quotedValue(const QString &value)
{
    const int limit = 60;
    QString shown = value;
    // Line breaks become spaces first, so the loop below never turns them into pictures.
    shown.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Other control characters as their pictures (␇ for U+0007): visible, and safe in every file.
    for (QChar &c : shown) {
        if (isControlCharacter(c.unicode()))
            c = QChar(c.unicode() == 0x7F ? 0x2421 : 0x2400 + c.unicode());
    }
    if (shown.size() > limit)
        shown = shown.left(limit) + QStringLiteral("…");
    return QStringLiteral("«%1»").arg(shown);
}

void TargetColumns::load(Database &db)
{
    // The verdict cache is cleared too, because verdicts depend on the column definitions being
    // read again.
    m_columns.clear();
    m_verdicts.clear();
    // Collation attribute 2: case-insensitive. The column's own collation wins over its domain's.
    const std::vector<SqlRow> rows = db.selectRows(QStringLiteral(
        "select trim(rf.RDB$RELATION_NAME), trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, coalesce(f.RDB$FIELD_SCALE, 0), "
        "coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), "
        "coalesce((select c.RDB$COLLATION_ATTRIBUTES from RDB$COLLATIONS c "
        "  where c.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
        "  and c.RDB$COLLATION_ID = coalesce(rf.RDB$COLLATION_ID, f.RDB$COLLATION_ID, 0)), 0), "
        "iif(rf.RDB$DEFAULT_SOURCE is null and f.RDB$DEFAULT_SOURCE is null and rf.RDB$IDENTITY_TYPE is null, 0, 1) "
        "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "where rf.RDB$RELATION_NAME in ('FB_USR', 'FB_DOL', 'FB_POD', 'FB_ODO', 'FB_KEY', 'FB_KEY_H', 'FB_TDG', "
        "'FB_UPD')"));
    for (const SqlRow &row : rows) {
        Column column;
        // Null fields read as 0 through value_or, so a missing type becomes Other and a missing
        // length becomes 0.
        column.kind = kindOf(int(row[2].toInt64().value_or(0)), int(row[3].toInt64().value_or(0)));
        column.length = int(row[4].toInt64().value_or(0));
        column.caseInsensitive = (row[5].toInt64().value_or(0) & 2) != 0;
        column.hasDefault = row[6].toInt64().value_or(0) != 0;
        m_columns.insert(keyOf(row[0].toText().value_or(QString()), row[1].toText().value_or(QString())), column);
    }
    // Each Field is resolved once. A name absent from the result gets a default Column of kind
    // Missing, which checkElsewhere reports.
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i] = column(QLatin1String(kFieldNames[i].table), QLatin1String(kFieldNames[i].column));
    // Only when none of the listed tables has any column is this an error; a single missing column
    // is left to the checks.
    if (m_columns.isEmpty())
        throw AppError(QStringLiteral("В базе данных нет таблиц системы контроля доступа (FB_USR, FB_KEY и других): "
                                      "проверьте путь к базе."));
}

TargetColumns::Column TargetColumns::column(const QString &table, const QString &name) const
{
    // An unknown name yields a default Column, of kind Missing.
    return m_columns.value(keyOf(table, name));
}

QString TargetColumns::problem(Database &db, const QString &table, const QString &name, const QString &value)
{
    return check(db, column(table, name), table, name, value).problem;
}

bool TargetColumns::fitsAsText(Field field, const QString &value) const
{
    const Column &c = m_fields[size_t(field)];
    if (c.kind != Kind::Text || value.size() > c.length)
        return false;
    // A value that Cp1251::plainRun covers whole is accepted at once; otherwise the fuller scan
    // below decides.
    if (Cp1251::plainRun(value) == value.size())
        return true;
    bool plain = true;
    // The same tests as checkHere's Text branch, without building messages; a plain ASCII text
    // skips the encoding check.
    return firstControlCharacter(value, plain) < 0 && (plain || Cp1251::firstUnencodable(value) < 0);
}

QString TargetColumns::problem(Database &db, Field field, const QString &value)
{
    // Most texts fit as they stand: told without a verdict and a typed value made for them.
    if (fitsAsText(field, value))
        return QString();
    return check(db, field, value).problem;
}

SqlValue TargetColumns::typedValue(Database &db, Field field, const QString &value)
{
    return check(db, field, value).value;
}

TargetColumns::Verdict TargetColumns::check(Database &db, Field field, const QString &value)
{
    // Names are made only for the rare value the server judges or a message names.
    const Column &c = m_fields[size_t(field)];
    // The column's names are taken from kFieldNames only when checkHere cannot decide.
    if (std::optional<Verdict> verdict = checkHere(c, value))
        return std::move(*verdict);
    const FieldName &name = kFieldNames[size_t(field)];
    return checkElsewhere(db, c, QLatin1String(name.table), QLatin1String(name.column), value);
}

SqlValue TargetColumns::typedValue(Database &db, const QString &table, const QString &name, const QString &value)
{
    return check(db, column(table, name), table, name, value).value;
}

TargetColumns::Verdict TargetColumns::check(Database &db, const Column &c, const QString &table, const QString &name,
                                            const QString &value)
{
    if (std::optional<Verdict> verdict = checkHere(c, value))
        return std::move(*verdict);
    return checkElsewhere(db, c, table, name, value);
}

TargetColumns::Verdict TargetColumns::checkElsewhere(Database &db, const Column &c, const QString &table,
                                                     const QString &name, const QString &value)
{
    // The verdict keeps the value, so a caller can leave it out and report the missing column.
    if (c.kind == Kind::Missing)
        return {QStringLiteral("в базе нет столбца %1.%2").arg(table, name), value};
    return askServer(db, table, name, value, c.kind);
}

// Static: it reads neither the database nor the names. std::nullopt means the server must decide.
std::optional<TargetColumns::Verdict> TargetColumns::checkHere(const Column &c, const QString &value)
{
    switch (c.kind) {
    case Kind::Missing:
        break;
    case Kind::Text: {
        bool plain = true;
        // A control character is reported first, even when later characters cannot be encoded
        // either.
        if (const qsizetype control = firstControlCharacter(value, plain); control >= 0)
            return Verdict{QStringLiteral("управляющий символ %1 нельзя сохранить в базе").arg(characterCode(value, int(control))),
                           value};
        // Encoded, every character is one byte: the length is the text's own.
        if (const int bad = plain ? -1 : Cp1251::firstUnencodable(value); bad >= 0)
            return Verdict{QStringLiteral("символ «%1» (%2) нельзя сохранить в базе (кодировка Windows-1251)")
                               .arg(characterAt(value, bad), characterCode(value, bad)),
                           value};
        // Length is checked last: once the text encodes, its character count is its byte count.
        if (value.size() > c.length)
            return Verdict{QStringLiteral("длиннее %1 символов, допустимых в базе").arg(c.length), value};
        return Verdict{QString(), value};
    }
    case Kind::Integer: {
        qint64 number = 0;
        // Surrounding whitespace is trimmed only for the plain test; any other form reaches the
        // server untrimmed.
        if (plainInteger(QStringView(value).trimmed(), &number)) {
            // For an integer column the length read is its byte size: 2 bytes allow -32768..32767,
            // 4 bytes allow -2147483648..2147483647, and any larger size allows qint64's range.
            const qint64 limit = c.length <= 2 ? 32767 : c.length <= 4 ? 2147483647 : std::numeric_limits<qint64>::max();
            if (number > limit || number < -limit - 1)
                return Verdict{QStringLiteral("число вне допустимого диапазона"), value};
            return Verdict{QString(), number};
        }
        break;
    }
    case Kind::Date:
        // Only a valid date settles here; any other text goes to the server.
        if (const QDate date = plainDate(value); date.isValid())
            return Verdict{QString(), date};
        break;
    case Kind::Other:
        break;
    }
    return std::nullopt;
}

// Forms not recognised here are converted by the server exactly as a statement would.
TargetColumns::Verdict TargetColumns::askServer(Database &db, const QString &table, const QString &name,
                                                const QString &value, Kind kind)
{
    // The key joins column and value with a line feed, so the same value is cached separately for
    // each column.
    const QString cacheKey = keyOf(table, name) + QLatin1Char('\n') + value;
    const auto cached = m_verdicts.constFind(cacheKey);
    if (cached != m_verdicts.constEnd())
        return *cached;
    Verdict verdict{QString(), value};
    try {
        // The cast uses the column's own type, so the server converts the value as an insert
        // would; a failed conversion arrives as an AppError.
        const std::optional<SqlRow> row =
            db.selectRow(QStringLiteral("select cast(? as type of column %1.%2) from RDB$DATABASE").arg(table, name),
                         {value});
        // Other kinds travel as the text, which the statement converts the same way.
        if (row && (kind == Kind::Integer || kind == Kind::Date))
            verdict.value = row->front();
    } catch (const AppError &) {
        // With the connection lost, the error is rethrown and not cached; only on a live
        // connection is the failure taken as the value's.
        if (!db.isConnected())
            throw;
        verdict.problem = kind == Kind::Date      ? QStringLiteral("не дата")
                          : kind == Kind::Integer ? QStringLiteral("не целое число")
                                                  : QStringLiteral("не подходит для столбца %1.%2").arg(table, name);
    }
    // Rejections are cached as well as acceptances, so each distinct value costs at most one
    // server query until the next load().
    m_verdicts.insert(cacheKey, verdict);
    return verdict;
}
