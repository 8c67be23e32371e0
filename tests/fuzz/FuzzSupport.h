#pragma once

// Shared by the harnesses: the input goes to a file (the readers take paths), the whole sheet
// is read, and an AppError is the expected answer to damaged input. Anything else (a crash, a
// sanitizer report, another exception, a hang) is a finding.
#include "base/Error.h"
#include "workbook/SpreadsheetReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <unistd.h>
#include <zip.h>

namespace fuzz {

inline QString ScratchPath(const char *suffix)
{
    return QStringLiteral("/dev/shm/pi-fuzz-%1%2").arg(getpid()).arg(QString::fromLatin1(suffix));
}

inline void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    f.write(bytes);
}

// Reads every sheet the file lists (at most a few), every row, the warnings.
inline void ReadAll(const QString &path)
{
    try {
        const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(path);
        for (int i = 0; i < sheets.size() && i < 3; ++i) {
            SpreadsheetReader reader(path, RegionalSettings::current(), i);
            SheetRow row;
            long cells = 0;
            while (reader.readRow(row))
                cells += long(row.cells.size());
            (void)reader.warnings();
            (void)reader.progress();
            if (reader.lastRow() < 1 || reader.lastColumn() < 1)
                abort();
        }
    } catch (const AppError &) {
    }
}

// Splits an input on a marker line into up to n parts (the members of a package).
inline QList<QByteArray> Parts(const uint8_t *data, size_t size, int n)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> parts = all.split('\x01');
    while (parts.size() > n)
        parts.removeLast();
    return parts;
}

inline void ZipAdd(zip_t *z, const char *name, const QByteArray &data)
{
    // libzip takes ownership of a non-empty buffer only.
    char *copy = nullptr;
    if (!data.isEmpty()) {
        copy = static_cast<char *>(malloc(size_t(data.size())));
        memcpy(copy, data.constData(), size_t(data.size()));
    }
    zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), copy ? 1 : 0);
    if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0)
        zip_source_free(src);
}

} // namespace fuzz
