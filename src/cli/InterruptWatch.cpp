#include "InterruptWatch.h"

#include <atomic>
#include <unistd.h>

namespace {

// One state for both sides, so that a signal and the commit can never both win: the run stops
// only when the signal came first, and a signal after pastReturn() stops nothing.
enum State : int { Working, StopRequested, PastReturn };
std::atomic<int> state{Working};
static_assert(std::atomic<int>::is_always_lock_free, "the state is changed in a signal handler");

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
    int expected = Working;
    if (state.compare_exchange_strong(expected, StopRequested)) {
        say(kNotice, sizeof kNotice - 1);
        return;
    }
    if (expected == PastReturn) {
        say(kCommitted, sizeof kCommitted - 1);
        return;
    }
    // The second one: the signal's own action, at once.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

InterruptWatch::InterruptWatch()
{
    state.store(Working);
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
}

bool InterruptWatch::requested()
{
    return state.load() == StopRequested;
}

bool InterruptWatch::pastReturn()
{
    int expected = Working;
    return state.compare_exchange_strong(expected, PastReturn);
}
