#pragma once

#include <signal.h>

// Ctrl-C, SIGTERM and SIGHUP while a command works. The first one only asks the work to stop,
// which it does at its next look at Progress::isCancelled(), as on the wizard's cancel; a second
// one ends the process at once. Once the work has begun to commit (pastReturn()), a signal
// stops nothing: the work finishes and the signal is only answered "Загрузка уже записана".
// Outside the watch's lifetime the signals do what they did before.
class InterruptWatch
{
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // True once a signal arrived while a watch was installed, before pastReturn().
    static bool requested();
    // From now on the work finishes whatever signal comes; false when a signal came first (the
    // work must stop then).
    static bool pastReturn();

private:
    static constexpr int kSignals = 3;
    struct sigaction m_previous[kSignals] = {};
    bool m_installed[kSignals] = {};
};
