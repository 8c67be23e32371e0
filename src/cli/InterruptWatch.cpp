#include "InterruptWatch.h"

#include <atomic>
#include <unistd.h>

namespace {

std::atomic<bool> interruptRequested{false};
std::atomic<bool> committing{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flags are read in a signal handler");

const int kWatched[] = {SIGINT, SIGTERM, SIGHUP};

const char kNotice[] = "\nПрерывание: работа будет остановлена; повторное Ctrl-C завершит программу сразу.\n";
const char kCommitted[] = "\nЗагрузка уже записана\n";

void say(const char *text, size_t length)
{
    // Only async-signal-safe calls here; a notice that cannot be written is no loss.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, length);
}

extern "C" void onInterrupt(int signal)
{
    if (committing.load()) {
        say(kCommitted, sizeof kCommitted - 1);
        return;
    }
    if (interruptRequested.exchange(true)) {
        // The second one: the signal's own action, at once.
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    say(kNotice, sizeof kNotice - 1);
}

} // namespace

InterruptWatch::InterruptWatch()
{
    interruptRequested.store(false);
    committing.store(false);
    for (int i = 0; i < kSignals; ++i) {
        // Started with the signal ignored (a background job of a script): it stays ignored.
        if (sigaction(kWatched[i], nullptr, &m_previous[i]) != 0
            || (!(m_previous[i].sa_flags & SA_SIGINFO) && m_previous[i].sa_handler == SIG_IGN))
            continue;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (int watched : kWatched)
            sigaddset(&action.sa_mask, watched);
        // SA_RESTART: a wait for the database server goes on instead of failing with EINTR.
        action.sa_flags = SA_RESTART;
        m_installed[i] = sigaction(kWatched[i], &action, nullptr) == 0;
    }
}

InterruptWatch::~InterruptWatch()
{
    for (int i = 0; i < kSignals; ++i)
        if (m_installed[i])
            sigaction(kWatched[i], &m_previous[i], nullptr);
    committing.store(false);
}

bool InterruptWatch::requested()
{
    return interruptRequested.load();
}

void InterruptWatch::pastReturn()
{
    committing.store(true);
}
