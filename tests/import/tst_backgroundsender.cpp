#include "import/BackgroundSender.h"

#include "base/Error.h"

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

// The writer's line of jobs: in order, the first failure stops it, and a wait for several jobs
// at once returns only when they are all done.
class TestBackgroundSender : public QObject
{
    Q_OBJECT

private slots:
    void waitForSeveralReturnsWhenTheyAreDone()
    {
        BackgroundSender sender;
        std::atomic<int> done{0};
        // The second job is the slow one: a wait that took the first alone would return early.
        sender.post([&] { ++done; });
        sender.post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ++done;
        });
        sender.post([&] { ++done; });
        sender.waitOldest(2);
        QVERIFY(done >= 2);
        QVERIFY(sender.oldestEnded());
        sender.waitOldest();
        sender.waitOldest(5); // more than are left: waits for what there is
        QCOMPARE(done.load(), 3);
        QVERIFY(!sender.oldestEnded());
    }

    void aFailureEndsTheWaitAndStopsTheLine()
    {
        BackgroundSender sender;
        std::atomic<int> done{0};
        sender.post([&] { ++done; });
        sender.post([] { throw AppError(QStringLiteral("отказ")); });
        sender.post([&] { ++done; });
        // The three are never all done: the failure ends the wait, and the oldest went through.
        sender.waitOldest(3);
        QCOMPARE(done.load(), 1);
        QVERIFY(sender.oldestEnded());
        try {
            sender.waitOldest();
            QFAIL("the failed job was not reported");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("отказ"));
        }
        QCOMPARE(done.load(), 1); // nothing behind the failed job ran

        sender.recover();
        sender.post([&] { ++done; });
        sender.waitOldest(2);
        QCOMPARE(done.load(), 2);
    }
};

QTEST_GUILESS_MAIN(TestBackgroundSender)
#include "tst_backgroundsender.moc"
