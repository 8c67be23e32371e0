/*
 * Opens a zip package with libzip and hands out its members as read-only sequential QIODevices
 * whose inflated size is bounded. ZipArchive::open finds a member case-insensitively, checks its
 * stated size and encryption, and wraps the libzip file in ZipMemberDevice. That device inflates
 * deflate members itself with ISA-L from their stored bytes and reads any other method through
 * zip_fread, checking each new total through ZipArchive::checkSize. A QIODevice cannot throw
 * through its readers, so a failure is stored in the device; read() and readPrefix() turn it into
 * AppError with throwIfFailed once reading stops. Each device holds a reference to its archive, so
 * the archive must outlive every device it opened.
 */
#include "ZipArchive.h"

#include "SheetSource.h"
#include "base/Error.h"

#include <QFile>
#include <isa-l/igzip_lib.h>
#include <memory>
#include <optional>
#include <zip.h>

namespace {

// Puts the file's display name and the detail into one message, used where a member is missing or
// its stat cannot be read.
QString damaged(const QString &file, const QString &detail)
{
    return QStringLiteral("Файл «%1» повреждён: %2").arg(file, detail);
}

// A package that ends early or fails its checksums is most often one still being copied or saved.
QString cutShort(const QString &file, const QString &detail)
{
    return CutShortMessage(file, detail);
}

// Streams one member, counting what it inflates against the bounds. Where the member is a plain
// deflate stream, its compressed bytes are inflated here with ISA-L, which takes a third of
// zlib's time on a large sheet, checksum included; anything else goes through zip_fread.
class ZipMemberDevice : public QIODevice
{
public:
    // What the archive's directory states about one member, filled by ZipArchive::open; crc and
    // inflated stay empty when the stat lacks them, and the end-of-stream check then skips that
    // comparison.
    struct Member
    {
        QString name;
        qint64 compressed = 0;
        // True only for deflate members; the libzip file is then opened with ZIP_FL_COMPRESSED and
        // yields the stored deflate bytes, which inflateInto decodes.
        bool inflateHere = false;
        std::optional<quint32> crc;     // as the archive states them
        std::optional<qint64> inflated;
    };
    // Takes ownership of file and closes it in the destructor. The input buffer is sized once to
    // kInputChunk, and the device opens itself so callers can read at once.
    ZipMemberDevice(const ZipArchive &archive, zip_file_t *file, Member member, QString displayName)
        : m_archive(archive), m_file(file), m_member(std::move(member)), m_displayName(std::move(displayName))
    {
        if (m_member.inflateHere) {
            m_inflate = std::make_unique<inflate_state>();
            isal_inflate_init(m_inflate.get());
            m_inflate->crc_flag = ISAL_GZIP_NO_HDR; // raw deflate, CRC-32 of the output as zip has it
            m_input.resize(kInputChunk);
        }
        QIODevice::open(QIODevice::ReadOnly);
    }
    ~ZipMemberDevice() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    // No seeking and no size: readers pull until readData returns -1.
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // After the end or a stored failure every later read returns -1, so a failure is never
        // followed by more data.
        if (!m_file || m_atEnd)
            return -1;
        if (maxSize <= 0)
            return 0; // QIODevice asks for nothing at times; that is not the end of the member
        const qint64 n = m_inflate ? inflateInto(data, maxSize) : zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n < 0)
            return fail(cutShort(m_displayName, QStringLiteral("элемент «%1» не распаковывается").arg(m_member.name)));
        // A 0 from either source means the end; it becomes -1 because QIODevice reads -1 as end of
        // data, and m_atEnd keeps later calls from reading again.
        if (n == 0) {
            m_atEnd = true;
            return -1;
        }
        // m_total counts the bytes actually delivered, so the bound also holds against a directory
        // that understates the size: a member stated as 1 KB but inflating to 600 MB stops once
        // m_total passes kMaxMemberSize.
        m_total += n;
        // checkSize throws, and the exception must not cross QIODevice::read, so its message is
        // kept as the device's error instead.
        try {
            m_archive.checkSize(m_member.name, m_total, m_member.compressed);
        } catch (const AppError &e) {
            return fail(e.message());
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

public:
    // The first failure's message, empty while reading goes well; throwIfFailed reads it after the
    // caller stops reading.
    QString m_error;

private:
    static constexpr qint64 kInputChunk = 64 * 1024;

    qint64 fail(const QString &error)
    {
        // QIODevice cannot carry our exception through QXmlStreamReader; keep it for the caller.
        m_error = error;
        setErrorString(m_error);
        m_atEnd = true;
        return -1;
    }

    // Up to maxSize inflated bytes; 0 at the end of a whole, intact member, -1 for a damaged one
    // (bad data, cut short, or not what the archive says it holds).
    qint64 inflateInto(char *data, qint64 maxSize)
    {
        inflate_state &state = *m_inflate;
        // Once the final block has been inflated, every later call reports the end.
        if (state.block_state == ISAL_BLOCK_FINISH)
            return 0;
        state.next_out = reinterpret_cast<uint8_t *>(data);
        // avail_out is 32-bit, so a call yields at most 2^30 bytes; the caller simply reads again.
        state.avail_out = quint32(qMin<qint64>(maxSize, 1 << 30));
        for (;;) {
            // Input is refilled only when ISA-L has used all of it; a 0 from zip_fread sets
            // m_inputEnded so the source is not asked again.
            if (state.avail_in == 0 && !m_inputEnded) {
                const zip_int64_t got = zip_fread(m_file, m_input.data(), zip_uint64_t(m_input.size()));
                if (got < 0)
                    return -1;
                m_inputEnded = got == 0;
                state.next_in = reinterpret_cast<uint8_t *>(m_input.data());
                state.avail_in = quint32(got);
            }
            // Snapshot for the progress test below: a pass that consumed and produced nothing can
            // never finish.
            const quint32 inBefore = state.avail_in, outBefore = state.avail_out;
            if (isal_inflate(&state) < 0)
                return -1;
            // next_out moves on across passes of the loop, so this is the total written into data
            // during this call.
            const qint64 produced = qint64(state.next_out - reinterpret_cast<uint8_t *>(data));
            if (state.block_state == ISAL_BLOCK_FINISH) {
                // The whole length is the earlier calls' m_total plus this call's bytes; it and
                // the CRC-32 ISA-L accumulated must match the directory's values where given.
                const qint64 whole = m_total + produced;
                if ((m_member.crc && state.crc != *m_member.crc) || (m_member.inflated && whole != *m_member.inflated))
                    return -1;
                return produced;
            }
            // Output buffer full: what was made is returned, and the next call resumes from the
            // saved state.
            if (state.avail_out == 0)
                return produced;
            // No step forward: the compressed bytes ran out before the stream's end, or the
            // stream cannot go on.
            if (state.avail_in == inBefore && state.avail_out == outBefore && (m_inputEnded || state.avail_in != 0))
                return -1;
        }
    }

    const ZipArchive &m_archive;
    zip_file_t *m_file;
    Member m_member;
    QString m_displayName;
    qint64 m_total = 0;
    bool m_atEnd = false;
    std::unique_ptr<inflate_state> m_inflate;
    QByteArray m_input;
    bool m_inputEnded = false;
};

} // namespace

// ZIP_CHECKCONS asks libzip to check the archive's consistency on opening. Memory and open errors
// get their own messages; every other libzip error is reported as a cut-short file.
ZipArchive::ZipArchive(const QString &path, const QString &displayName) : m_displayName(displayName)
{
    int error = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!m_zip) {
        if (error == ZIP_ER_MEMORY)
            throw AppError(QStringLiteral("Недостаточно памяти, чтобы открыть файл «%1»").arg(displayName));
        if (error == ZIP_ER_OPEN)
            throw AppError(QStringLiteral("Не удалось открыть файл «%1»").arg(displayName));
        // The file starts as a zip archive: without its directory at the end it was cut short.
        throw AppError(cutShort(displayName, QStringLiteral("архив zip без оглавления")));
    }
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        zip_discard(m_zip);
}

// A name given as "/xl/workbook.xml" finds "xl/workbook.xml": one leading slash is dropped before
// the case-insensitive lookup. Returns -1 when absent.
qint64 ZipArchive::locate(const QString &name) const
{
    QString n = name;
    if (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    return zip_name_locate(m_zip, n.toUtf8().constData(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
}

bool ZipArchive::contains(const QString &name) const
{
    return locate(name) >= 0;
}

// Example: 10 MB inflated from 20 KB gives a ratio of 10 485 760 / 20 480 = 512, over 300 and
// above the 4 MB floor, so it is rejected; at 3 MB no ratio applies. An unknown compressed size of
// 0 is divided as 1.
void ZipArchive::checkSize(const QString &name, qint64 inflated, qint64 compressed) const
{
    const bool tooLarge = inflated > kMaxMemberSize;
    const bool tooDense = inflated > kRatioFloor && inflated / qMax<qint64>(compressed, 1) > kMaxRatio;
    if (tooLarge || tooDense)
        throw AppError(QStringLiteral("Файл «%1» отклонён: элемент «%2» распаковывается в недопустимо большой "
                                      "объём данных (%3 байт из %4)")
                           .arg(m_displayName, name)
                           .arg(inflated)
                           .arg(compressed));
}

// The declared size is checked before opening, so an oversized member fails before a byte is
// inflated; the device checks the real count again while reading.
std::unique_ptr<QIODevice> ZipArchive::open(const QString &name) const
{
    const qint64 index = locate(name);
    if (index < 0)
        throw AppError(damaged(m_displayName, QStringLiteral("нет элемента «%1»").arg(name)));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0)
        throw AppError(damaged(m_displayName, QStringLiteral("элемент «%1» не читается").arg(name)));
    // An unknown compressed size becomes 0, which checkSize then treats as 1.
    const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    if (st.valid & ZIP_STAT_SIZE)
        checkSize(name, qint64(st.size), compressed);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw AppError(QStringLiteral("Файл «%1» зашифрован; сохраните книгу без пароля и повторите")
                           .arg(m_displayName));
    ZipMemberDevice::Member member;
    member.name = name;
    member.compressed = compressed;
    member.inflateHere = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE;
    if (st.valid & ZIP_STAT_CRC)
        member.crc = quint32(st.crc);
    if (st.valid & ZIP_STAT_SIZE)
        member.inflated = qint64(st.size);
    // With ZIP_FL_COMPRESSED libzip hands over the stored deflate data without inflating it, which
    // ZipMemberDevice then does.
    zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), member.inflateHere ? ZIP_FL_COMPRESSED : 0);
    if (!file)
        throw AppError(cutShort(m_displayName, QStringLiteral("элемент «%1» не открывается").arg(name)));
    return std::make_unique<ZipMemberDevice>(*this, file, std::move(member), m_displayName);
}

QByteArray ZipArchive::readPrefix(const QString &name, qint64 maxBytes) const
{
    // Only the first maxBytes are inflated, so a failure inside them is thrown, while damage
    // further on is never reached.
    auto device = open(name);
    QByteArray out = device->read(maxBytes);
    throwIfFailed(*device);
    return out;
}

QStringList ZipArchive::memberNames() const
{
    QStringList names;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
    // Entries past the first 10 000 are not listed, and entries whose name libzip cannot give are
    // skipped.
    for (zip_int64_t i = 0; i < n && i < 10000; ++i) {
        if (const char *name = zip_get_name(m_zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names << QString::fromUtf8(name);
    }
    return names;
}

qint64 ZipArchive::memberSize(const QString &name) const
{
    const qint64 index = locate(name);
    zip_stat_t st;
    zip_stat_init(&st);
    // A missing member, a failed stat and an unknown size all give 0.
    if (index < 0 || zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return qint64(st.size);
}

QByteArray ZipArchive::read(const QString &name) const
{
    auto device = open(name);
    QByteArray out;
    char buffer[65536];
    // Reads 64 KB at a time until read gives 0 or -1; a stored failure stops the loop the same way
    // as the end, so throwIfFailed tells the two apart.
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, int(n));
    }
    throwIfFailed(*device);
    return out;
}

void ZipArchive::throwIfFailed(const QIODevice &device)
{
    // Devices not made by open() fail the dynamic_cast and are ignored.
    if (auto *member = dynamic_cast<const ZipMemberDevice *>(&device); member && !member->m_error.isEmpty())
        throw AppError(member->m_error);
}
