#include "InterruptWatch.h"

#include <atomic>
#include <unistd.h>

namespace {

std::atomic<bool> interruptRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

const char kNotice[] = "\nПрерывание: работа будет остановлена; повторное Ctrl-C завершит программу сразу.\n";

extern "C" void onInterrupt(int)
{
    interruptRequested.store(true);
    // Only async-signal-safe calls here; a notice that cannot be written is no loss.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}

} // namespace

InterruptWatch::InterruptWatch()
{
    interruptRequested.store(false);
    // Started with SIGINT ignored (a background job of a script): it stays ignored.
    if (sigaction(SIGINT, nullptr, &m_previous) != 0
        || (!(m_previous.sa_flags & SA_SIGINFO) && m_previous.sa_handler == SIG_IGN))
        return;
    struct sigaction action = {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // SA_RESTART: a wait for the database server goes on instead of failing with EINTR;
    // SA_RESETHAND: the second Ctrl-C finds the default action and ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    m_installed = sigaction(SIGINT, &action, nullptr) == 0;
}

InterruptWatch::~InterruptWatch()
{
    if (m_installed)
        sigaction(SIGINT, &m_previous, nullptr);
}

bool InterruptWatch::requested()
{
    return interruptRequested.load();
}
