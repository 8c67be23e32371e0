#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

struct zip;
struct zip_file;

// Read-only view of a zip container (the package of an .xlsx workbook). Members are found
// without regard to letter case, as the package format asks. Every member is inflated under a
// size bound, so a crafted archive cannot make us inflate gigabytes.
class ZipArchive
{
public:
    // A member may not inflate beyond this many bytes in total...
    static constexpr qint64 kMaxMemberSize = 512ll * 1024 * 1024;
    // ...nor beyond this many times its compressed size once it is larger than kRatioFloor.
    static constexpr qint64 kMaxRatio = 300;
    static constexpr qint64 kRatioFloor = 4ll * 1024 * 1024;

    // displayName names the file in messages. Throws AppError when the file is not a zip.
    ZipArchive(const QString &path, const QString &displayName);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool contains(const QString &name) const;
    // The whole member; throws AppError when it is missing, damaged or too large.
    QByteArray read(const QString &name) const;
    // At most maxBytes from the member's start (a small member such as "mimetype").
    QByteArray readPrefix(const QString &name, qint64 maxBytes) const;
    // The members' names in the archive's order (at most the first 10 000).
    QStringList memberNames() const;
    // The member's declared inflated size, 0 when unknown.
    qint64 memberSize(const QString &name) const;
    // A sequential device over the inflated member, for streaming large members.
    std::unique_ptr<QIODevice> open(const QString &name) const;
    // After reading a device from open(): throws the AppError that stopped it, if any
    // (a damaged member or one that inflated past the bounds).
    static void throwIfFailed(const QIODevice &device);

    // Checks a declared or actual inflated size against the bounds; throws AppError.
    void checkSize(const QString &name, qint64 inflated, qint64 compressed) const;

private:
    qint64 locate(const QString &name) const;
    QString m_displayName;
    zip *m_zip = nullptr;
};
