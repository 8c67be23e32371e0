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
    bool isCancelled() const override { return m_cancelled.load(); }
    void beginCommit() override { m_committing.store(true); }

    void cancel() { m_cancelled.store(true); }
    // The job has begun to commit: a cancel no longer stops it.
    bool isCommitting() const { return m_committing.load(); }
    // Before a new job: not cancelled, no step reported yet.
    void reset()
    {
        m_cancelled.store(false);
        m_committing.store(false);
        m_lastPercent.store(-1);
    }

signals:
    void statusChanged(const QString &text);
    void percentChanged(int percent);

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_committing{false};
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
