#include "report/ReplacingFile.h"

#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nativeName(const QString &path)
{
    return QFile::encodeName(path);
}

// A name beside the target that no one else uses: hidden, and telling whose part it is (the
// target's name shortened so that a long one still leaves room for the rest).
QString candidateName(const QFileInfo &target)
{
    return target.absolutePath() + QStringLiteral("/.%1.%2.part")
                                       .arg(target.fileName().left(64))
                                       .arg(QRandomGenerator::global()->generate64(), 0, 36);
}

} // namespace

ReplacingFile::ReplacingFile(const QString &target, Describe describe) : m_target(target), m_describe(describe)
{
    const QFileInfo info(target);
    if (info.isDir() && !info.isSymLink())
        fail(QStringLiteral("на этом месте папка"));
    for (int attempt = 0; m_fd < 0 && attempt < 16; ++attempt) {
        m_path = candidateName(info);
        m_fd = ::open(nativeName(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        failWithErrno();
    struct stat old;
    if (::lstat(nativeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode)
        && ::fchmod(m_fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        // A constructor that throws gets no destructor: the new file goes here.
        ::close(m_fd);
        ::unlink(nativeName(m_path).constData());
        fail(QString::fromLocal8Bit(std::strerror(error)));
    }
}

ReplacingFile::~ReplacingFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(nativeName(m_path).constData());
}

void ReplacingFile::write(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            failWithErrno();
        data += written;
        left -= written;
    }
}

void ReplacingFile::commit()
{
    // Written here or through a library by name, the file goes to the disk before it takes the
    // target's name.
    if (::fsync(m_fd) != 0)
        failWithErrno();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        failWithErrno();
    if (std::rename(nativeName(m_path).constData(), nativeName(m_target).constData()) != 0)
        failWithErrno();
    m_committed = true;
}

void ReplacingFile::fail(const QString &why) const
{
    throw AppError(m_describe(m_target, why));
}

void ReplacingFile::failWithErrno() const
{
    fail(QString::fromLocal8Bit(std::strerror(errno)));
}

void requireReplaceable(const QString &target, ReplacingFile::Describe describe)
{
    const ReplacingFile probe(target, describe);
}
