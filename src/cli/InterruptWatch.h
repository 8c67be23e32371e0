#pragma once

#include <signal.h>

// Ctrl-C while a command works. The first SIGINT only asks the work to stop, which it does at
// its next look at Progress::isCancelled(), as on the wizard's cancel; a second one ends the
// process at once. Outside the watch's lifetime SIGINT does what it did before.
class InterruptWatch
{
public:
    InterruptWatch();
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // True once SIGINT arrived while a watch was installed.
    static bool requested();

private:
    struct sigaction m_previous = {};
    bool m_installed = false;
};
