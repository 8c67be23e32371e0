/*
 * Tests identifierFor, which turns a local date and time into a 64-bit value; IdGenerator, whose
 * values only grow; and newId. The rows show the formula alone can repeat, so the generator tests
 * pin how it steps past that.
 */
#include "import/Identifiers.h"

#include <QElapsedTimer>
#include <QTest>

namespace {
// Builds a local-time QDateTime with milliseconds, as the formula reads it.
QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}
}

class TestIdentifiers : public QObject
{
    Q_OBJECT

private slots:
    void formula_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<qint64>("id");
        QTest::newRow("worked example") << at(2012, 3, 15, 10, 20, 30, 456) << Q_INT64_C(1333880430456);
        // Midnight, 1 January 1970 maps to 2764800000, not zero.
        QTest::newRow("epoch") << at(1970, 1, 1, 0, 0, 0, 0) << Q_INT64_C(2764800000);
        QTest::newRow("1 January 2014") << at(2014, 1, 1, 8, 0, 0, 0) << Q_INT64_C(1390377600000);
        // Same value as 1 January 2014 at the same hour: the formula alone repeats.
        QTest::newRow("25 December 2013") << at(2013, 12, 25, 8, 0, 0, 0) << Q_INT64_C(1390377600000);
        QTest::newRow("7 January 2014") << at(2014, 1, 7, 23, 59, 59, 999) << Q_INT64_C(1390953599999);
        QTest::newRow("8 January 2014") << at(2014, 1, 8, 0, 0, 0, 0) << Q_INT64_C(1390953600000);
        QTest::newRow("30 June 2024") << at(2024, 6, 30, 23, 59, 59, 999) << Q_INT64_C(1721692799999);
    }
    void formula()
    {
        QFETCH(QDateTime, time);
        QFETCH(qint64, id);
        QCOMPARE(::identifierFor(time), id);
    }

    // Where the formula repeats itself, the generator still never hands out a value twice.
    void generatorNeverRepeats()
    {
        IdGenerator g;
        const qint64 a = g.next(at(2013, 12, 31, 23, 59, 59, 999));
        const qint64 b = g.next(at(2014, 1, 1, 0, 0, 0, 0)); // the formula gives a smaller value
        QVERIFY(b > a);
        const qint64 c = g.next(at(2014, 1, 1, 0, 0, 0, 0)); // the same millisecond
        QCOMPARE(c, b + 1);
        // Once the formula passes the last value handed out, its own value comes back.
        QCOMPARE(g.next(at(2024, 6, 30, 23, 59, 59, 999)), Q_INT64_C(1721692799999));
    }

    void floorKeepsAboveExistingIds()
    {
        IdGenerator g;
        // A floor makes the next value one above it while the formula stays below.
        g.raiseFloor(Q_INT64_C(1721692799999));
        QCOMPARE(g.next(at(2012, 3, 15, 10, 20, 30, 456)), Q_INT64_C(1721692800000));
        g.raiseFloor(5); // a lower floor changes nothing
        QCOMPARE(g.next(at(2012, 3, 15, 10, 20, 30, 456)), Q_INT64_C(1721692800001));
    }

    // The clock read as the formula reads the local time, also across a change of second.
    void clockIdentifierIsTheLocalTimeOne()
    {
        // 1.1 s of samples 70 ms apart crosses at least one change of second.
        IdGenerator g;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1100) {
            const qint64 before = ::identifierFor(QDateTime::currentDateTime());
            const qint64 id = g.next();
            const qint64 after = ::identifierFor(QDateTime::currentDateTime());
            QVERIFY2(before <= id && id <= after, qPrintable(QStringLiteral("%1 not within %2..%3").arg(id).arg(before).arg(after)));
            QTest::qSleep(70);
        }
    }

    void consecutiveCallsGrow()
    {
        qint64 previous = ::newId();
        for (int i = 0; i < 1000; ++i) {
            const qint64 id = ::newId();
            QVERIFY(id > previous);
            previous = id;
        }
    }
};

QTEST_GUILESS_MAIN(TestIdentifiers)
#include "tst_identifiers.moc"
