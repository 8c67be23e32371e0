#include "BackgroundSender.h"

#include <algorithm>
#include <utility>

BackgroundSender::BackgroundSender() : m_thread([this] { serve(); }) {}

BackgroundSender::~BackgroundSender()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_quit = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_running; });
    }
    m_thread.join();
}

void BackgroundSender::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(std::move(job));
    ++m_posted;
    m_changed.notify_all();
}

void BackgroundSender::waitOldest(std::uint64_t together)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t oldest = m_waited;
    const std::uint64_t target = std::max(oldest + 1, std::min(oldest + together, m_posted));
    // Finished, or stopped by a failure (nothing behind it runs).
    m_wakeAt = target;
    m_changed.wait(lock, [&] { return m_finished >= target || (m_stopped && !m_running); });
    m_wakeAt = 0;
    if (m_finished > oldest) {
        ++m_waited;
        return;
    }
    std::rethrow_exception(m_failure);
}

bool BackgroundSender::oldestEnded()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_finished > m_waited || (m_stopped && !m_running);
}

void BackgroundSender::recover()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_finished = m_waited = m_posted = 0;
    m_stopped = false;
    m_failure = nullptr;
}

void BackgroundSender::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || (!m_stopped && !m_queue.empty()); });
        if (m_quit)
            return;
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        job = nullptr;
        lock.lock();
        m_running = false;
        if (failure) {
            m_stopped = true;
            m_failure = failure;
        } else {
            ++m_finished;
        }
        // A waiter is woken only once what it waits for is there: not for each job on the way.
        if (failure || m_quit || m_finished >= m_wakeAt)
            m_changed.notify_all();
    }
}
