#include "ZipArchive.h"

#include "base/Error.h"

#include <QFile>
#include <zip.h>

namespace {

QString damaged(const QString &file, const QString &detail)
{
    return QStringLiteral("Файл «%1» повреждён: %2").arg(file, detail);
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
            m_error = damaged(m_displayName, QStringLiteral("элемент «%1» не распаковывается (%2)")
                                                 .arg(m_member, QString::fromUtf8(zip_file_strerror(m_file))));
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
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString detail = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        throw AppError(damaged(displayName, QStringLiteral("архив не читается (%1)").arg(detail)));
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
        throw AppError(damaged(m_displayName, QStringLiteral("элемент «%1» не открывается (%2)")
                                                  .arg(name, QString::fromUtf8(zip_strerror(m_zip)))));
    return std::make_unique<ZipMemberDevice>(*this, file, name, compressed, m_displayName);
}

QByteArray ZipArchive::readPrefix(const QString &name, qint64 maxBytes) const
{
    auto device = open(name);
    QByteArray out = device->read(maxBytes);
    throwIfFailed(*device);
    return out;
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
