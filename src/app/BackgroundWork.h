#pragma once

#include "import/ImportRun.h"

#include <QObject>
#include <atomic>
#include <exception>
#include <functional>

class QThread;

// What the work thread reports to the window, and what the window tells it. Lives on the
// window's thread; the work thread calls the overrides, which only emit signals or read atomics.
class WorkProgress : public QObject, public Progress
{
    Q_OBJECT

public:
    explicit WorkProgress(QObject *parent = nullptr) : QObject(parent) {}

    void setStatus(const QString &text) override { emit statusChanged(text); }
    void setPercent(double percent) override;
    bool isCancelled() const override { return m_state.load() == StopAsked; }
    bool beginCommit() override
    {
        int expected = Working;
        return m_state.compare_exchange_strong(expected, Committing);
    }

    // A cancel once the job has begun to commit stops nothing; one before it always stops it.
    void cancel()
    {
        int expected = Working;
        m_state.compare_exchange_strong(expected, StopAsked);
    }
    bool isCommitting() const { return m_state.load() == Committing; }
    // Before a new job: not cancelled, no step reported yet.
    void reset()
    {
        m_state.store(Working);
        m_lastPercent.store(-1);
    }

signals:
    void statusChanged(const QString &text);
    void percentChanged(int percent);

private:
    // One state, so that a cancel and the commit can never both win.
    enum State : int { Working, StopAsked, Committing };
    std::atomic<int> m_state{Working};
    std::atomic<int> m_lastPercent{-1};
};

// Runs one piece of work on its own thread and reports its end on the caller's thread.
class BackgroundWork : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;

    bool isRunning() const { return m_thread != nullptr; }
    WorkProgress &progress() { return m_progress; }

    // Starts the job; `done` runs on this object's thread once the job has returned, with the
    // failure it raised (null when none). Only one job runs at a time.
    void start(std::function<void(WorkProgress &)> job, std::function<void(std::exception_ptr)> done);
    // Asks the running job to stop after its current row.
    void cancel() { m_progress.cancel(); }

signals:
    void finished();

private:
    WorkProgress m_progress;
    QThread *m_thread = nullptr;
    std::exception_ptr m_failure;
};
