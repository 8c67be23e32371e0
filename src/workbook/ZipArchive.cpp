#include "ZipArchive.h"

#include "SheetSource.h"
#include "base/Error.h"

#include <QFile>
#include <zip.h>

namespace {

QString damaged(const QString &file, const QString &detail)
{
    return QStringLiteral("Файл «%1» повреждён: %2").arg(file, detail);
}

// A package that ends early or fails its checksums is most often one still being copied or saved.
QString cutShort(const QString &file, const QString &detail)
{
    return CutShortMessage(file, detail);
}

// Streams one member through zip_fread, counting what it inflates against the bounds.
class ZipMemberDevice : public QIODevice
{
public:
    ZipMemberDevice(const ZipArchive &archive, zip_file_t *file, QString member, qint64 compressed,
                    QString displayName)
        : m_archive(archive), m_file(file), m_member(std::move(member)), m_compressed(compressed),
          m_displayName(std::move(displayName))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    ~ZipMemberDevice() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (!m_file || m_atEnd)
            return -1;
        if (maxSize <= 0)
            return 0; // QIODevice asks for nothing at times; that is not the end of the member
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n < 0) {
            // QIODevice cannot carry our exception through QXmlStreamReader; keep it for the caller.
            m_error = cutShort(m_displayName, QStringLiteral("элемент «%1» не распаковывается").arg(m_member));
            setErrorString(m_error);
            m_atEnd = true;
            return -1;
        }
        if (n == 0) {
            m_atEnd = true;
            return -1;
        }
        m_total += n;
        try {
            m_archive.checkSize(m_member, m_total, m_compressed);
        } catch (const AppError &e) {
            m_error = e.message();
            setErrorString(m_error);
            m_atEnd = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

public:
    QString m_error;

private:
    const ZipArchive &m_archive;
    zip_file_t *m_file;
    QString m_member;
    qint64 m_compressed;
    QString m_displayName;
    qint64 m_total = 0;
    bool m_atEnd = false;
};

} // namespace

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

std::unique_ptr<QIODevice> ZipArchive::open(const QString &name) const
{
    const qint64 index = locate(name);
    if (index < 0)
        throw AppError(damaged(m_displayName, QStringLiteral("нет элемента «%1»").arg(name)));
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0)
        throw AppError(damaged(m_displayName, QStringLiteral("элемент «%1» не читается").arg(name)));
    const qint64 compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    if (st.valid & ZIP_STAT_SIZE)
        checkSize(name, qint64(st.size), compressed);
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw AppError(QStringLiteral("Файл «%1» зашифрован; сохраните книгу без пароля и повторите")
                           .arg(m_displayName));
    zip_file_t *file = zip_fopen_index(m_zip, zip_uint64_t(index), 0);
    if (!file)
        throw AppError(cutShort(m_displayName, QStringLiteral("элемент «%1» не открывается").arg(name)));
    return std::make_unique<ZipMemberDevice>(*this, file, name, compressed, m_displayName);
}

QByteArray ZipArchive::readPrefix(const QString &name, qint64 maxBytes) const
{
    auto device = open(name);
    QByteArray out = device->read(maxBytes);
    throwIfFailed(*device);
    return out;
}

QStringList ZipArchive::memberNames() const
{
    QStringList names;
    const zip_int64_t n = zip_get_num_entries(m_zip, 0);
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
    if (index < 0 || zip_stat_index(m_zip, zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        return 0;
    return qint64(st.size);
}

QByteArray ZipArchive::read(const QString &name) const
{
    auto device = open(name);
    QByteArray out;
    char buffer[65536];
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
    if (auto *member = dynamic_cast<const ZipMemberDevice *>(&device); member && !member->m_error.isEmpty())
        throw AppError(member->m_error);
}
