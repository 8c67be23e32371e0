#pragma once

#include <QByteArray>
#include <QString>

// A new file beside the target that takes the target's place only once it is written whole:
// until commit() the target stays as it was, and a file never committed is deleted. The
// target's name is replaced, not followed: a symbolic link standing there gives way to the new
// file and whatever it pointed to is left alone. A new file gets the usual permissions (those
// the umask leaves of rw-rw-rw-); a regular file it replaces passes its own on.
class ReplacingFile
{
public:
    // Turns the reason a step failed into the caller's message naming what was being written.
    using Describe = QString (*)(const QString &target, const QString &why);

    // Creates the new file in the target's folder; an AppError from `describe` when it cannot.
    ReplacingFile(const QString &target, Describe describe);
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Appends the whole of `bytes` to the new file; an AppError when not all of it was written.
    void write(const QByteArray &bytes);
    // The new file's name, for writers that open a file by name and write over it.
    QString path() const { return m_path; }
    // Puts the new file on the disk and renames it over the target.
    void commit();

private:
    [[noreturn]] void fail(const QString &why) const;
    [[noreturn]] void failWithErrno() const;

    QString m_target;
    QString m_path;
    Describe m_describe;
    int m_fd = -1;
    bool m_committed = false;
};

// Makes sure a file can be written at `target` the same way (its folder there and open to us,
// no folder standing in its place) by creating and deleting a new file beside it; an AppError
// from `describe` when it cannot.
void requireReplaceable(const QString &target, ReplacingFile::Describe describe);
