#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the program: a readable text that a handler shows as it stands.
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The runtime's conversion error for a text that is not a whole number.
inline AppError invalidIntegerError(const QString &value)
{
    return AppError(QStringLiteral("'%1' is not a valid integer value").arg(value));
}
