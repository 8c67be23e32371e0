#pragma once

#include "base/Error.h"

// A failure the database server reported, with the cause a caller may act on; the message is the
// operator's sentence and the server's own text.
class DatabaseError : public AppError
{
public:
    enum class Cause { Other, LockConflict, NoPrivilege, ConnectionLost, Cancelled };

    DatabaseError(const QString &message, Cause cause) : AppError(message), m_cause(cause) {}
    Cause cause() const noexcept { return m_cause; }

private:
    Cause m_cause;
};
