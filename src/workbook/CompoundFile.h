#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Reader of the compound-file container (the storage of .xls workbooks): header, FAT with its
// DIFAT, directory, mini FAT and mini stream. The file is held in memory; every sector chain is
// checked for cycles and for sectors outside the file, so a crafted file is refused, not followed.
class CompoundFile
{
public:
    static bool hasSignature(const QByteArray &bytes);

    // displayName names the file in messages. Throws AppError on a damaged container.
    CompoundFile(QByteArray bytes, const QString &displayName);

    // Names of the streams in the root storage.
    QStringList streamNames() const;
    bool contains(const QString &name) const { return findEntry(name) >= 0; }
    // The stream's bytes; names compared without regard to letter case. Throws AppError.
    QByteArray stream(const QString &name) const;

private:
    struct Entry
    {
        QString name;
        int type = 0;
        quint32 start = 0;
        quint64 size = 0;
        quint32 left = 0, right = 0, child = 0;
    };

    [[noreturn]] void fail(const QString &detail) const;
    // For what a file cut short shows: references past its end.
    [[noreturn]] void failCutShort(const QString &detail) const;
    quint32 u32(qint64 offset) const;
    quint16 u16(qint64 offset) const;
    qint64 sectorOffset(quint32 sector) const;
    // Follows a chain through the given table; refuses cycles and sectors beyond sectorCount.
    QVector<quint32> chain(const QVector<quint32> &table, quint32 start, quint32 sectorCount, const char *what) const;
    int findEntry(const QString &name) const;
    // Visits the streams among the root's children until the visitor returns true; returns that
    // stream's entry index, or -1.
    int findStream(const std::function<bool(int entry)> &visit) const;

    QByteArray m_bytes;
    QString m_displayName;
    int m_sectorShift = 9;
    int m_miniShift = 6;
    quint32 m_miniCutoff = 4096;
    quint32 m_sectorCount = 0;
    QVector<quint32> m_fat;
    QVector<quint32> m_miniFat;
    QVector<Entry> m_entries;
    QByteArray m_miniStream;
};
