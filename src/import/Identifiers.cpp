/*
 * Turns a local date and time into a millisecond-based identifier and hands out process-wide
 * identifiers that only grow. next caches the current second's identifier and adds the
 * milliseconds, then advance lifts the result above the last one handed out; raiseFloor moves that
 * last value up. newId serializes access to the shared generator with one mutex.
 */
#include "Identifiers.h"

#include <QMutex>

qint64 identifierFor(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return qint64(d.year() - 1970) * Q_INT64_C(31536000000) + qint64(d.month()) * Q_INT64_C(2678400000)
           + qint64(d.day()) * Q_INT64_C(86400000) + qint64(t.hour()) * Q_INT64_C(3600000)
           + qint64(t.minute()) * Q_INT64_C(60000) + qint64(t.second()) * 1000 + t.msec();
}

qint64 IdGenerator::next()
{
    // The local time is worked out once a second: within one second it only adds milliseconds.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The double modulo keeps the remainder in 0..999 for instants before the epoch: now = -1
    // gives millisecond 999 and second -1000.
    const qint64 millisecond = ((now % 1000) + 1000) % 1000;
    const qint64 second = now - millisecond;
    if (second != m_second) {
        m_second = second;
        m_secondIdentifier = identifierFor(QDateTime::fromMSecsSinceEpoch(second));
    }
    return advance(m_secondIdentifier + millisecond);
}

qint64 IdGenerator::next(const QDateTime &localTime)
{
    return advance(identifierFor(localTime));
}

qint64 IdGenerator::advance(qint64 value)
{
    // With m_last at 500, a value of 500 or below yields 501.
    m_last = value > m_last ? value : m_last + 1;
    return m_last;
}

void IdGenerator::raiseFloor(qint64 floor)
{
    if (floor > m_last)
        m_last = floor;
}

namespace {
QMutex g_idMutex;
}

IdGenerator &globalIdGenerator()
{
    static IdGenerator generator;
    return generator;
}

qint64 newId()
{
    QMutexLocker lock(&g_idMutex);
    return globalIdGenerator().next();
}
