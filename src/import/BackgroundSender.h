#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs jobs in the order they are posted, on a thread of its own, so that the caller prepares
// the next ones meanwhile. The first job that fails stops the line: the jobs behind it are not
// run until the caller, told of the failure, clears them with recover().
class BackgroundSender
{
public:
    BackgroundSender();
    // Drops the jobs not started and waits for the one under way; what it threw is dropped, as
    // the caller is leaving already.
    ~BackgroundSender();
    BackgroundSender(const BackgroundSender &) = delete;
    BackgroundSender &operator=(const BackgroundSender &) = delete;

    void post(std::function<void()> job);
    // Waits for the oldest job not waited for yet and throws again what it threw. When it has to
    // sleep, it sleeps until `together` jobs from the oldest on are done (or one failed), so that
    // one wake serves the waits for several; the waits for the others then return at once.
    void waitOldest(std::uint64_t together = 1);
    // The oldest job not waited for yet has ended: waitOldest() would return at once.
    bool oldestEnded();
    // After a failure: the jobs behind the failed one are dropped, and posting starts afresh.
    void recover();

private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_queue;
    std::uint64_t m_finished = 0, m_waited = 0, m_posted = 0; // jobs since the last recover()
    std::uint64_t m_wakeAt = 0; // a waiter sleeps until this many have finished (0: none sleeps)
    bool m_running = false;
    bool m_stopped = false; // a job failed: nothing more runs until recover()
    bool m_quit = false;
    std::exception_ptr m_failure;
    std::thread m_thread; // last: starts once the rest is in place
};
