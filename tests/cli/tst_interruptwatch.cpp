// The command line's answer to SIGINT, SIGTERM and SIGHUP: a request to stop while the work can
// still stop, only a notice once it has begun to commit, and the previous action afterwards.

#include "cli/InterruptWatch.h"

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// What the handler writes to standard error while `work` runs.
template <typename Work>
QByteArray standardErrorOf(Work &&work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "pipe failed";
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    const int saved = dup(STDERR_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    work();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(pipeEnds[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, int(n));
    close(pipeEnds[0]);
    return text;
}

volatile sig_atomic_t previousHandlerCalls = 0;
extern "C" void countCall(int) { previousHandlerCalls = previousHandlerCalls + 1; }

} // namespace

class TestInterruptWatch : public QObject
{
    Q_OBJECT

private slots:
    void signals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Before the commit: the work is asked to stop, and the notice says so.
    void askToStop_data() { signals_data(); }
    void askToStop()
    {
        QFETCH(int, signal);
        InterruptWatch watch;
        QVERIFY(!InterruptWatch::requested());
        const QByteArray said = standardErrorOf([&] { raise(signal); });
        QVERIFY(InterruptWatch::requested());
        QVERIFY2(QString::fromUtf8(said).contains(QStringLiteral("работа будет остановлена")), said.constData());
        // A stop asked before the commit keeps the work from committing.
        QVERIFY(!InterruptWatch::pastReturn());
        QVERIFY(InterruptWatch::requested());
    }

    // Once the commit has begun: nothing stops, not even a second signal, and the only answer is
    // that the import is written.
    void pastReturnStopsNothing_data() { signals_data(); }
    void pastReturnStopsNothing()
    {
        QFETCH(int, signal);
        InterruptWatch watch;
        QVERIFY(InterruptWatch::pastReturn());
        const QByteArray said = standardErrorOf([&] {
            raise(signal);
            raise(signal);
        });
        QVERIFY(!InterruptWatch::requested());
        QCOMPARE(QString::fromUtf8(said), QStringLiteral("\nЗагрузка уже записана\n\nЗагрузка уже записана\n"));
    }

    // Outside the watch, the signal does what it did before.
    void previousActionRestored_data() { signals_data(); }
    void previousActionRestored()
    {
        QFETCH(int, signal);
        struct sigaction counting = {}, before = {};
        counting.sa_handler = countCall;
        sigemptyset(&counting.sa_mask);
        QCOMPARE(sigaction(signal, &counting, &before), 0);
        previousHandlerCalls = 0;
        {
            InterruptWatch watch;
            standardErrorOf([&] { raise(signal); });
            QCOMPARE(int(previousHandlerCalls), 0);
        }
        raise(signal);
        QCOMPARE(int(previousHandlerCalls), 1);
        sigaction(signal, &before, nullptr);
    }
};

QTEST_GUILESS_MAIN(TestInterruptWatch)
#include "tst_interruptwatch.moc"
