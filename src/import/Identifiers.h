#pragma once

#include <QDateTime>
#include <QtGlobal>

// The clock-derived identifier of new FB_DOL, FB_POD and FB_USR rows:
// (year-1970)*365 days + month*31 days + day + h:m:s.ms, all in milliseconds.
qint64 identifierFor(const QDateTime &localTime);

// Hands out identifiers that only ever grow within the process: when the clock gives no
// larger value than the last one (same millisecond, clock set back, the first days of
// January), the last value plus one. A floor keeps them above identifiers already in use.
class IdGenerator
{
public:
    qint64 next();
    qint64 next(const QDateTime &localTime);
    // Never return a value at or below this one from now on.
    void raiseFloor(qint64 floor);
    qint64 last() const { return m_last; }

private:
    qint64 advance(qint64 value);

    qint64 m_last = 0;
    qint64 m_second = -1;           // the start of the second last asked about, ms since the epoch
    qint64 m_secondIdentifier = 0;  // ... as an identifier
};

// The process-wide generator.
IdGenerator &globalIdGenerator();
// newId: the next identifier of the process-wide generator.
qint64 newId();
