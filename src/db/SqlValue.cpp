#include "db/SqlValue.h"

#include "base/Error.h"

namespace {

const char *typeName(SqlValue::Type type)
{
    switch (type) {
    case SqlValue::Type::Null:
        return "NULL";
    case SqlValue::Type::Integer:
        return "целое число";
    case SqlValue::Type::Decimal:
    case SqlValue::Type::Double:
        return "дробное число";
    case SqlValue::Type::Text:
        return "текст";
    case SqlValue::Type::Date:
        return "дата";
    case SqlValue::Type::Time:
        return "время";
    case SqlValue::Type::Timestamp:
        return "дата и время";
    }
    return "?";
}

[[noreturn]] void wrongType(const SqlValue &value, const char *wanted)
{
    throw AppError(QStringLiteral("База данных вернула %1 «%2» там, где ожидалось: %3")
                       .arg(QString::fromUtf8(typeName(value.type())), value.toString(), QString::fromUtf8(wanted)));
}

template <typename T>
std::optional<T> typed(const SqlValue &value, const std::variant<std::monostate, qint64, SqlDecimal, double, QString,
                                                                   QDate, QTime, QDateTime> &storage,
                       const char *wanted)
{
    if (value.isNull())
        return std::nullopt;
    if (const T *held = std::get_if<T>(&storage))
        return *held;
    wrongType(value, wanted);
}

} // namespace

QString SqlDecimal::toString() const
{
    if (scale >= 0) {
        QString text = QString::number(units);
        if (units != 0)
            text += QString(scale, QLatin1Char('0'));
        return text;
    }
    const bool negative = units < 0;
    // Unsigned so that the smallest 64-bit value keeps its magnitude.
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString digits = QString::number(magnitude).rightJustified(-scale + 1, QLatin1Char('0'));
    digits.insert(digits.size() + scale, QLatin1Char('.'));
    return negative ? QLatin1Char('-') + digits : digits;
}

std::optional<qint64> SqlValue::toInt64() const
{
    return typed<qint64>(*this, m_value, typeName(Type::Integer));
}

std::optional<QString> SqlValue::toText() const
{
    return typed<QString>(*this, m_value, typeName(Type::Text));
}

std::optional<QDate> SqlValue::toDate() const
{
    return typed<QDate>(*this, m_value, typeName(Type::Date));
}

std::optional<QDateTime> SqlValue::toDateTime() const
{
    return typed<QDateTime>(*this, m_value, typeName(Type::Timestamp));
}

std::optional<SqlDecimal> SqlValue::toDecimal() const
{
    return typed<SqlDecimal>(*this, m_value, typeName(Type::Decimal));
}

std::optional<QTime> SqlValue::toTime() const
{
    return typed<QTime>(*this, m_value, typeName(Type::Time));
}

std::optional<double> SqlValue::toDouble() const
{
    switch (type()) {
    case Type::Null:
        return std::nullopt;
    case Type::Integer:
        return double(std::get<qint64>(m_value));
    case Type::Double:
        return std::get<double>(m_value);
    case Type::Decimal: {
        const SqlDecimal d = std::get<SqlDecimal>(m_value);
        double value = double(d.units);
        for (int i = 0; i < -d.scale; ++i)
            value /= 10.0;
        return value;
    }
    default:
        wrongType(*this, "число");
    }
}

QString SqlValue::toString() const
{
    switch (type()) {
    case Type::Null:
        return QString();
    case Type::Integer:
        return QString::number(std::get<qint64>(m_value));
    case Type::Decimal:
        return std::get<SqlDecimal>(m_value).toString();
    case Type::Double:
        return QString::number(std::get<double>(m_value), 'g', 15);
    case Type::Text:
        return std::get<QString>(m_value);
    case Type::Date:
        return std::get<QDate>(m_value).toString(Qt::ISODate);
    case Type::Time:
        return std::get<QTime>(m_value).toString(Qt::ISODateWithMs);
    case Type::Timestamp:
        return std::get<QDateTime>(m_value).toString(Qt::ISODateWithMs);
    }
    return QString();
}
