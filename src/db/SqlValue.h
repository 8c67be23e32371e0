#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

// A scaled whole number as NUMERIC and DECIMAL columns hold it: units × 10^scale.
struct SqlDecimal
{
    qint64 units = 0;
    int scale = 0; // 0 or negative
    // Plain form with a full stop ("-12.50"), whatever the regional settings.
    QString toString() const;
    bool operator==(const SqlDecimal &other) const { return units == other.units && scale == other.scale; }
};

// One value crossing the database boundary, as a statement parameter or a result cell: NULL, a
// 64-bit integer, a decimal, a floating-point number, a text, a date, a time or a timestamp.
// NULL and the empty text are different values.
class SqlValue
{
public:
    enum class Type { Null, Integer, Decimal, Double, Text, Date, Time, Timestamp };

    SqlValue() = default;
    SqlValue(std::nullopt_t) {}
    SqlValue(qint64 value) : m_value(value) {}
    SqlValue(int value) : m_value(qint64(value)) {}
    SqlValue(SqlDecimal value) : m_value(value) {}
    SqlValue(double value) : m_value(value) {}
    SqlValue(QString value) : m_value(std::move(value)) {}
    SqlValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    SqlValue(const QDate &value) : m_value(value) {}
    SqlValue(const QTime &value) : m_value(value) {}
    SqlValue(const QDateTime &value) : m_value(value) {}
    template <typename T>
    SqlValue(const std::optional<T> &value)
    {
        if (value)
            *this = SqlValue(*value);
    }

    Type type() const { return Type(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Typed getters: std::nullopt for NULL; AppError when the value is of another type.
    std::optional<qint64> toInt64() const;
    std::optional<QString> toText() const;
    // The text held, without a copy; null for any other type.
    const QString *text() const { return std::get_if<QString>(&m_value); }
    std::optional<QDate> toDate() const;
    std::optional<QDateTime> toDateTime() const;
    std::optional<SqlDecimal> toDecimal() const;
    std::optional<double> toDouble() const; // any number
    std::optional<QTime> toTime() const;

    // The value in a plain form for messages: decimals with a full stop, dates as ISO 8601, NULL
    // as the empty text. Never what an operator's regional settings would show.
    QString toString() const;

    bool operator==(const SqlValue &other) const { return m_value == other.m_value; }
    bool operator!=(const SqlValue &other) const { return !(*this == other); }

private:
    std::variant<std::monostate, qint64, SqlDecimal, double, QString, QDate, QTime, QDateTime> m_value;
};

// The parameters of one statement, in the order of its question marks.
using SqlParams = std::vector<SqlValue>;
// The cells of one result row, in the order of the select's columns.
using SqlRow = std::vector<SqlValue>;
