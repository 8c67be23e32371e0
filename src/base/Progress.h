#pragma once

#include <QString>

// How long work reports its phase and progress and learns that it should stop.
// The wizard implements it over its widgets (through signals), the command line over stderr.
class Progress
{
public:
    virtual ~Progress() = default;
    virtual void setStatus(const QString &text) { Q_UNUSED(text); }
    // Percent, 0 to 100, fractional values allowed.
    virtual void setPercent(double percent) { Q_UNUSED(percent); }
    // True once the operator asked to stop; work stops after the current row.
    virtual bool isCancelled() const { return false; }
    // Asked once, just before work commits what it did: false when a stop was asked first (the
    // work then stops); true, and from then on the work finishes whatever is asked.
    virtual bool beginCommit() { return !isCancelled(); }
};

// Thrown by work that stopped because it was asked to.
struct Cancelled
{
};
