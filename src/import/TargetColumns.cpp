#include "TargetColumns.h"

#include "base/Cp1251.h"
#include "base/Error.h"
#include "db/Database.h"

#include <QDate>
#include <QRegularExpression>
#include <limits>

namespace {

QString keyOf(const QString &table, const QString &name)
{
    return table.toUpper() + QLatin1Char('.') + name.toUpper();
}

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

// A whole number in the plain form; anything else is left for the server to judge.
bool plainInteger(const QString &text, qint64 *value)
{
    static const QRegularExpression shape(QStringLiteral("^[+-]?[0-9]{1,18}$"));
    if (!shape.match(text).hasMatch())
        return false;
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// dd.mm.yyyy, the form the sheet and the defaults give; the server reads it the same way.
QDate plainDate(const QString &text)
{
    static const QRegularExpression shape(QStringLiteral("^([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})$"));
    const QRegularExpressionMatch m = shape.match(text);
    return m.hasMatch() ? QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()) : QDate();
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
static_assert(std::size(kFieldNames) == size_t(TargetColumns::Field::Count));

} // namespace

bool isControlCharacter(char16_t code)
{
    return (code < 0x20 && code != u'\t' && code != u'\n' && code != u'\r') || code == 0x7F;
}

// The whole character at `index`: both halves of a surrogate pair.
QString characterAt(const QString &text, int index)
{
    const bool pair = text.at(index).isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate();
    return text.mid(index, pair ? 2 : 1);
}

QString characterCode(const QString &text, int index)
{
    const QString character = characterAt(text, index);
    const char32_t code = character.size() == 2 ? QChar::surrogateToUcs4(character.at(0), character.at(1))
                                                : char32_t(character.at(0).unicode());
    return QStringLiteral("U+%1").arg(qulonglong(code), 4, 16, QLatin1Char('0')).toUpper();
}

QString quotedValue(const QString &value)
{
    const int limit = 60;
    QString shown = value;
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
    m_columns.clear();
    m_verdicts.clear();
    // Collation attribute 2: case-insensitive. The column's own collation wins over its domain's.
    const std::vector<SqlRow> rows = db.selectRows(QStringLiteral(
        "select trim(rf.RDB$RELATION_NAME), trim(rf.RDB$FIELD_NAME), f.RDB$FIELD_TYPE, coalesce(f.RDB$FIELD_SCALE, 0), "
        "coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), "
        "coalesce((select c.RDB$COLLATION_ATTRIBUTES from RDB$COLLATIONS c "
        "  where c.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
        "  and c.RDB$COLLATION_ID = coalesce(rf.RDB$COLLATION_ID, f.RDB$COLLATION_ID, 0)), 0) "
        "from RDB$RELATION_FIELDS rf join RDB$FIELDS f on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
        "where rf.RDB$RELATION_NAME in ('FB_USR', 'FB_DOL', 'FB_POD', 'FB_ODO', 'FB_KEY', 'FB_KEY_H', 'FB_TDG', "
        "'FB_UPD')"));
    for (const SqlRow &row : rows) {
        Column column;
        column.kind = kindOf(int(row[2].toInt64().value_or(0)), int(row[3].toInt64().value_or(0)));
        column.length = int(row[4].toInt64().value_or(0));
        column.caseInsensitive = (row[5].toInt64().value_or(0) & 2) != 0;
        m_columns.insert(keyOf(row[0].toText().value_or(QString()), row[1].toText().value_or(QString())), column);
    }
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i] = column(QLatin1String(kFieldNames[i].table), QLatin1String(kFieldNames[i].column));
    if (m_columns.isEmpty())
        throw AppError(QStringLiteral("В базе данных нет таблиц системы контроля доступа (FB_USR, FB_KEY и других): "
                                      "проверьте путь к базе."));
}

TargetColumns::Column TargetColumns::column(const QString &table, const QString &name) const
{
    return m_columns.value(keyOf(table, name));
}

QString TargetColumns::problem(Database &db, const QString &table, const QString &name, const QString &value)
{
    return check(db, column(table, name), table, name, value).problem;
}

QString TargetColumns::problem(Database &db, Field field, const QString &value)
{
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
    if (c.kind == Kind::Text)
        return check(db, c, QString(), QString(), value);
    const FieldName &name = kFieldNames[size_t(field)];
    return check(db, c, QLatin1String(name.table), QLatin1String(name.column), value);
}

SqlValue TargetColumns::typedValue(Database &db, const QString &table, const QString &name, const QString &value)
{
    return check(db, column(table, name), table, name, value).value;
}

TargetColumns::Verdict TargetColumns::check(Database &db, const Column &c, const QString &table, const QString &name,
                                            const QString &value)
{
    switch (c.kind) {
    case Kind::Missing:
        return {QStringLiteral("в базе нет столбца %1.%2").arg(table, name), value};
    case Kind::Text: {
        for (int i = 0; i < value.size(); ++i) {
            if (isControlCharacter(value.at(i).unicode()))
                return {QStringLiteral("управляющий символ %1 нельзя сохранить в базе").arg(characterCode(value, i)),
                        value};
        }
        int bad = -1;
        QByteArray bytes;
        if (!Cp1251::encode(value, &bytes, &bad))
            return {QStringLiteral("символ «%1» (%2) нельзя сохранить в базе (кодировка Windows-1251)")
                        .arg(characterAt(value, bad), characterCode(value, bad)),
                    value};
        if (bytes.size() > c.length)
            return {QStringLiteral("длиннее %1 символов, допустимых в базе").arg(c.length), value};
        return {QString(), value};
    }
    case Kind::Integer: {
        qint64 number = 0;
        if (plainInteger(value.trimmed(), &number)) {
            const qint64 limit = c.length <= 2 ? 32767 : c.length <= 4 ? 2147483647 : std::numeric_limits<qint64>::max();
            if (number > limit || number < -limit - 1)
                return {QStringLiteral("число вне допустимого диапазона"), value};
            return {QString(), number};
        }
        break;
    }
    case Kind::Date:
        if (const QDate date = plainDate(value); date.isValid())
            return {QString(), date};
        break;
    case Kind::Other:
        break;
    }
    return askServer(db, table, name, value, c.kind);
}

// Forms not recognised here are converted by the server exactly as a statement would.
TargetColumns::Verdict TargetColumns::askServer(Database &db, const QString &table, const QString &name,
                                                const QString &value, Kind kind)
{
    const QString cacheKey = keyOf(table, name) + QLatin1Char('\n') + value;
    const auto cached = m_verdicts.constFind(cacheKey);
    if (cached != m_verdicts.constEnd())
        return *cached;
    Verdict verdict{QString(), value};
    try {
        const std::optional<SqlRow> row =
            db.selectRow(QStringLiteral("select cast(? as type of column %1.%2) from RDB$DATABASE").arg(table, name),
                         {value});
        // Other kinds travel as the text, which the statement converts the same way.
        if (row && (kind == Kind::Integer || kind == Kind::Date))
            verdict.value = row->front();
    } catch (const AppError &) {
        if (!db.isConnected())
            throw;
        verdict.problem = kind == Kind::Date      ? QStringLiteral("не дата")
                          : kind == Kind::Integer ? QStringLiteral("не целое число")
                                                  : QStringLiteral("не подходит для столбца %1.%2").arg(table, name);
    }
    m_verdicts.insert(cacheKey, verdict);
    return verdict;
}
