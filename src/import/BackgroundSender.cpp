#include "BackgroundSender.h"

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
    m_changed.notify_all();
}

void BackgroundSender::waitOldest()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::uint64_t oldest = m_waited;
    // Finished, or the one that failed (nothing behind it runs).
    m_changed.wait(lock, [&] { return m_finished > oldest || (m_stopped && m_finished == oldest && !m_running); });
    if (m_finished > oldest) {
        ++m_waited;
        return;
    }
    std::rethrow_exception(m_failure);
}

void BackgroundSender::recover()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_finished = m_waited = 0;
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
        m_changed.notify_all();
    }
}
