/*
 * Reads a compound-file container held wholly in memory. The constructor checks the header and
 * gathers the sector allocation table from the header and its DIFAT chain. It then reads every
 * 128-byte directory entry and copies out the mini FAT and the mini stream. Streams are found by a
 * case-insensitive name search through the entry tree under the root, and are read from either the
 * mini stream or the regular sectors depending on their size. Broken structure throws through
 * fail, and data ending too early throws through failCutShort.
 */
#include "CompoundFile.h"

#include "SheetSource.h"
#include "base/Error.h"

#include <cstring>

namespace {
// The sector number that ends a chain; a chain that starts with it is empty.
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
}

bool CompoundFile::hasSignature(const QByteArray &bytes)
{
    return bytes.size() >= 8 && std::memcmp(bytes.constData(), kSignature, 8) == 0;
}

void CompoundFile::fail(const QString &detail) const
{
    throw AppError(QStringLiteral("Файл «%1» повреждён: %2").arg(m_displayName, detail));
}

void CompoundFile::failCutShort(const QString &detail) const
{
    throw AppError(CutShortMessage(m_displayName, detail));
}

quint32 CompoundFile::u32(qint64 offset) const
{
    // Every read goes through u32/u16, so a corrupt field cannot make a read outside the bytes;
    // values are little-endian.
    if (offset < 0 || offset + 4 > m_bytes.size())
        failCutShort(QStringLiteral("ссылка за пределы файла"));
    const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + offset);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 CompoundFile::u16(qint64 offset) const
{
    if (offset < 0 || offset + 2 > m_bytes.size())
        failCutShort(QStringLiteral("ссылка за пределы файла"));
    const auto *p = reinterpret_cast<const uchar *>(m_bytes.constData() + offset);
    return quint16(p[0] | p[1] << 8);
}

qint64 CompoundFile::sectorOffset(quint32 sector) const
{
    if (sector >= m_sectorCount)
        failCutShort(QStringLiteral("сектор %1 вне файла").arg(sector));
    // Sector 0 starts after the header, which takes one sector's room: with 512-byte sectors,
    // sector 3 begins at byte 2048.
    return (qint64(sector) + 1) << m_sectorShift;
}

QVector<quint32> CompoundFile::chain(const QVector<quint32> &table, quint32 start, quint32 sectorCount,
                                     const char *what) const
{
    QVector<quint32> sectors;
    if (start == kEndOfChain)
        return sectors;
    // One flag per allowed sector number, so a chain that comes back to a sector fails instead of
    // looping forever.
    std::vector<bool> seen(sectorCount, false);
    quint32 s = start;
    while (s != kEndOfChain) {
        // Checked against both the count and the table, since a table may hold more or fewer
        // entries than there are sectors.
        if (s >= sectorCount || s >= quint32(table.size()))
            failCutShort(QStringLiteral("цепочка секторов (%1) выходит за пределы файла").arg(QString::fromUtf8(what)));
        if (seen[s])
            fail(QStringLiteral("цепочка секторов (%1) зациклена").arg(QString::fromUtf8(what)));
        seen[s] = true;
        sectors.append(s);
        s = table[int(s)];
    }
    return sectors;
}

CompoundFile::CompoundFile(QByteArray bytes, const QString &displayName)
    : m_bytes(std::move(bytes)), m_displayName(displayName)
{
    // The header fields are read from the first 512 bytes, so anything shorter fails before any of
    // them is read.
    if (!hasSignature(m_bytes) || m_bytes.size() < 512)
        fail(QStringLiteral("неверный заголовок контейнера"));
    if (u16(0x1C) != 0xFFFE)
        fail(QStringLiteral("неверный порядок байтов в заголовке"));
    m_sectorShift = u16(0x1E);
    m_miniShift = u16(0x20);
    // Only sectors of 512 or 4096 bytes and mini sectors of 64 bytes are accepted.
    if ((m_sectorShift != 9 && m_sectorShift != 12) || m_miniShift != 6)
        fail(QStringLiteral("неверный размер сектора"));
    const qint64 sectorSize = qint64(1) << m_sectorShift;
    // Sectors after the header, the last possibly partial: a 2000-byte file with 512-byte sectors
    // has (2000 - 512 + 511) / 512 = 3.
    m_sectorCount = quint32(qMax<qint64>(0, (m_bytes.size() - sectorSize + sectorSize - 1) / sectorSize));
    if (m_sectorShift == 12 && m_bytes.size() < 4096)
        failCutShort(QStringLiteral("файл короче заголовка"));
    const quint32 fatSectors = u32(0x2C);
    const quint32 firstDir = u32(0x30);
    m_miniCutoff = u32(0x38);
    const quint32 firstMiniFat = u32(0x3C);
    const quint32 miniFatSectors = u32(0x40);
    quint32 difatSector = u32(0x44);
    const quint32 difatSectors = u32(0x48);
    // Counts above the number of sectors cannot be real, and rejecting them also bounds the loops
    // and reservations below.
    if (fatSectors > m_sectorCount || miniFatSectors > m_sectorCount || difatSectors > m_sectorCount)
        fail(QStringLiteral("число секторов таблицы размещения больше числа секторов файла"));

    // Sectors of the FAT: 109 in the header, the rest in the DIFAT chain.
    QVector<quint32> fatList;
    for (int i = 0; i < 109 && quint32(fatList.size()) < fatSectors; ++i)
        fatList.append(u32(0x4C + 4 * i));
    // Each DIFAT sector lists sectorSize/4 - 1 FAT sectors (127 with 512-byte sectors) and keeps
    // its last word for the next DIFAT sector.
    const int perDifat = int(sectorSize / 4) - 1;
    std::vector<bool> seenDifat(m_sectorCount, false);
    for (quint32 k = 0; k < difatSectors && quint32(fatList.size()) < fatSectors; ++k) {
        if (difatSector >= m_sectorCount || seenDifat[difatSector])
            fail(QStringLiteral("цепочка DIFAT повреждена"));
        seenDifat[difatSector] = true;
        const qint64 base = sectorOffset(difatSector);
        for (int i = 0; i < perDifat && quint32(fatList.size()) < fatSectors; ++i)
            fatList.append(u32(base + 4 * i));
        difatSector = u32(base + 4 * perDifat);
    }
    if (quint32(fatList.size()) < fatSectors)
        fail(QStringLiteral("таблица размещения неполна"));
    // Each FAT sector adds sectorSize/4 entries, one next-sector number per sector of the file.
    m_fat.reserve(int(fatSectors * (sectorSize / 4)));
    for (quint32 s : fatList) {
        const qint64 base = sectorOffset(s);
        for (qint64 i = 0; i < sectorSize / 4; ++i)
            m_fat.append(u32(base + 4 * i));
    }

    // Directory.
    for (quint32 s : chain(m_fat, firstDir, m_sectorCount, "каталог")) {
        const qint64 base = sectorOffset(s);
        // Four 128-byte entries per 512-byte sector, 32 per 4096-byte one.
        for (qint64 off = 0; off + 128 <= sectorSize; off += 128) {
            Entry e;
            const qint64 p = base + off;
            // The stored length counts bytes including a final null: 18 bytes give 8 characters;
            // the cap of 64 bytes allows at most 31.
            const int nameBytes = qMin<int>(u16(p + 64), 64);
            const int chars = qMax(0, nameBytes / 2 - 1);
            for (int i = 0; i < chars; ++i)
                e.name.append(QChar(u16(p + 2 * i)));
            e.type = uchar(m_bytes.at(int(p + 66)));
            e.left = u32(p + 68);
            e.right = u32(p + 72);
            e.child = u32(p + 76);
            e.start = u32(p + 116);
            e.size = u32(p + 120);
            if (m_sectorShift == 12)
                e.size |= quint64(u32(p + 124)) << 32;
            m_entries.append(e);
        }
    }
    // findStream and the mini stream rely on entry 0, which must have type 5: its child starts the
    // tree and its start and size locate the mini stream.
    if (m_entries.isEmpty() || m_entries.first().type != 5)
        fail(QStringLiteral("нет корневого каталога"));

    // Mini FAT and the mini stream (held by the root entry).
    for (quint32 s : chain(m_fat, firstMiniFat, m_sectorCount, "mini FAT")) {
        const qint64 base = sectorOffset(s);
        for (qint64 i = 0; i < sectorSize / 4; ++i)
            m_miniFat.append(u32(base + 4 * i));
    }
    const Entry &root = m_entries.first();
    if (root.size > 0) {
        // The mini stream's sectors come from the regular FAT; each is appended whole, or up to
        // the file's end, and the result is cut to the root's size.
        const auto sectors = chain(m_fat, root.start, m_sectorCount, "mini stream");
        if (root.size > quint64(sectors.size()) * quint64(sectorSize))
            failCutShort(QStringLiteral("mini stream короче объявленного"));
        m_miniStream.reserve(int(root.size));
        for (quint32 s : sectors) {
            const qint64 off = sectorOffset(s);
            m_miniStream.append(m_bytes.constData() + off, int(qMin<qint64>(sectorSize, m_bytes.size() - off)));
        }
        if (quint64(m_miniStream.size()) < root.size)
            failCutShort(QStringLiteral("mini stream обрезан"));
        m_miniStream.truncate(int(root.size));
    }
}

int CompoundFile::findStream(const std::function<bool(int entry)> &visit) const
{
    // Walk the red-black tree of the root's children; a visited set stops crafted loops.
    QVector<quint32> stack{m_entries.first().child};
    std::vector<bool> seen(size_t(m_entries.size()), false);
    while (!stack.isEmpty()) {
        const quint32 i = stack.takeLast();
        // Indices past the entry list are skipped, which ends a branch; only entries of type 2 are
        // offered to visit, and the first one it accepts ends the walk.
        if (i >= quint32(m_entries.size()) || seen[i])
            continue;
        seen[i] = true;
        const Entry &e = m_entries[int(i)];
        if (e.type == 2 && visit(int(i)))
            return int(i);
        stack.append(e.left);
        stack.append(e.right);
    }
    return -1;
}

QStringList CompoundFile::streamNames() const
{
    QStringList names;
    // visit always returns false, so the walk reaches every stream.
    findStream([&](int entry) {
        names.append(m_entries[entry].name);
        return false;
    });
    return names;
}

int CompoundFile::findEntry(const QString &name) const
{
    // When two names match without regard to letter case, the first one the walk meets wins.
    return findStream([&](int entry) { return m_entries[entry].name.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray CompoundFile::stream(const QString &name) const
{
    const int index = findEntry(name);
    if (index < 0)
        fail(QStringLiteral("нет потока «%1»").arg(name));
    const Entry &e = m_entries[index];
    // A declared size larger than the whole file is rejected before it decides the path or sizes a
    // reservation.
    if (e.size > quint64(m_bytes.size()))
        failCutShort(QStringLiteral("поток «%1» длиннее файла").arg(name));
    QByteArray out;
    // Streams below the cutoff live in 64-byte mini sectors; chain bounds each one by miniCount,
    // so it lies wholly inside m_miniStream.
    if (e.size < m_miniCutoff) {
        const qint64 miniSize = qint64(1) << m_miniShift;
        const quint32 miniCount = quint32(m_miniStream.size() / miniSize);
        const auto sectors = chain(m_miniFat, e.start, miniCount, "mini FAT");
        if (e.size > quint64(sectors.size()) * quint64(miniSize))
            failCutShort(QStringLiteral("поток «%1» короче объявленного").arg(name));
        out.reserve(int(e.size));
        for (quint32 s : sectors)
            out.append(m_miniStream.constData() + qint64(s) * miniSize, int(miniSize));
    } else {
        const qint64 sectorSize = qint64(1) << m_sectorShift;
        const auto sectors = chain(m_fat, e.start, m_sectorCount, "поток");
        if (e.size > quint64(sectors.size()) * quint64(sectorSize))
            failCutShort(QStringLiteral("поток «%1» короче объявленного").arg(name));
        out.reserve(int(e.size));
        for (quint32 s : sectors) {
            const qint64 off = sectorOffset(s);
            // The last file sector may be partial, so only what the file holds is copied; a sector
            // starting at or past the end fails.
            const qint64 n = qMin<qint64>(sectorSize, m_bytes.size() - off);
            if (n <= 0)
                failCutShort(QStringLiteral("сектор %1 вне файла").arg(s));
            out.append(m_bytes.constData() + off, int(n));
        }
    }
    // Whole sectors were copied, so the tail past the declared size is dropped: a 700-byte stream
    // in 512-byte sectors copies 1024 bytes and keeps 700.
    out.truncate(int(e.size));
    return out;
}
