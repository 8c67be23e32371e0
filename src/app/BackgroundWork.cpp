#include "BackgroundWork.h"

#include "base/Error.h"

#include <QThread>
#include <algorithm>
#include <cmath>

void WorkProgress::setPercent(double percent)
{
    // Only whole-percent steps reach the window: one signal per row would flood its queue.
    const int value = std::clamp(int(std::lround(percent)), 0, 100);
    if (m_lastPercent.exchange(value) != value)
        emit percentChanged(value);
}

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork()
{
    if (m_thread) {
        // Leaving while work runs (the process is ending): stop it and wait for it.
        m_progress.cancel();
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundWork::start(std::function<void(WorkProgress &)> job, std::function<void(std::exception_ptr)> done)
{
    if (m_thread)
        throw AppError(QStringLiteral("Загрузка уже выполняется"));
    m_failure = nullptr;
    m_progress.reset();
    m_thread = QThread::create([this, job] {
        try {
            job(m_progress);
        } catch (...) {
            m_failure = std::current_exception();
        }
    });
    connect(m_thread, &QThread::finished, this, [this, done] {
        m_thread->wait();
        m_thread->deleteLater();
        m_thread = nullptr;
        const std::exception_ptr failure = std::exchange(m_failure, nullptr);
        done(failure);
        emit finished();
    });
    m_thread->start();
}
