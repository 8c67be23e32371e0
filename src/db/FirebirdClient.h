#pragma once

#include "base/Error.h"
#include "db/DatabaseError.h"

#include <firebird/Interface.h>

#include <QString>

// The Firebird client library, loaded at run time (the executable's folder first, then the
// system's) and kept loaded for the life of the process.
namespace FirebirdClient {

// The master interface; raises AppError naming where the library was looked for.
Firebird::IMaster *master();

// The readable text of an error status, as the client formats it.
QString errorText(Firebird::IStatus *status);
// A Russian sentence for the failures an operator can act on (lost connection, lock conflict,
// missing rights, read-only database); empty for the rest.
QString explanation(Firebird::IStatus *status);
DatabaseError toAppError(const Firebird::FbException &error);
// Why an attachment failed, as one Russian sentence decided by the status vector's codes (wrong
// user or password, server not reachable, not a database, no access, file not found, or a
// general sentence).
QString connectionSentence(Firebird::IStatus *status);
// The sentence, then the server's own text on the next line.
AppError toConnectionError(const Firebird::FbException &error);

// True when the status vector holds the given error code anywhere.
bool hasCode(Firebird::IStatus *status, ISC_STATUS code);
// True when the error means the connection itself is gone (network, shutdown, killed).
bool isConnectionLost(Firebird::IStatus *status);

// A status wrapper that raises FbException on error and disposes of its status on scope exit.
class Status
{
public:
    explicit Status(Firebird::IMaster *master) : m_wrapper(master->getStatus()) {}
    ~Status() { m_wrapper.dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &m_wrapper; }

private:
    Firebird::ThrowStatusWrapper m_wrapper;
};

// Owns one reference of a client interface; release() on scope exit unless taken.
template <typename T>
class Ref
{
public:
    Ref() = default;
    explicit Ref(T *p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : m_p(other.take()) {}
    Ref &operator=(Ref &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_p = other.take();
        }
        return *this;
    }
    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T *take()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void reset(T *p = nullptr)
    {
        if (m_p)
            m_p->release();
        m_p = p;
    }

private:
    T *m_p = nullptr;
};

} // namespace FirebirdClient
