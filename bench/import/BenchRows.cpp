/*
 * Writes and reads the benchmark's rows file, a flat binary stream that both sides walk in the
 * same fixed order. The file holds eight magic bytes, then the position, department and scheme
 * name lists, then the row count, then the rows one after another. BenchRowsWriter collects bytes
 * in a buffer and writes them out in chunks. BenchRowsReader pulls chunks into its own buffer and
 * decodes one row per call to next.
 */
#include "BenchRows.h"

#include "base/Error.h"

#include <cstring>

namespace {

// The reader compares these eight bytes before reading anything else.
const char kMagic[8] = {'P', 'I', 'B', 'R', 'O', 'W', 'S', '2'};
// The writer flushes once its buffer grows past this many bytes (1 MiB), and the reader refills by
// the same amount.
const qint64 kChunk = 1 << 20;

} // namespace

BenchRowsWriter::BenchRowsWriter(const QString &path, const BenchNames &names, qint64 rowCount)
    : m_file(path), m_expected(rowCount)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw AppError(QStringLiteral("Не удалось создать файл строк «%1»: %2").arg(path, m_file.errorString()));
    m_buffer.append(kMagic, sizeof kMagic);
    // Positions, departments and schemes, in that order, each as a count followed by its names;
    // the reader's constructor walks the same order.
    for (const std::vector<QByteArray> *list : {&names.positions, &names.departments, &names.schemes}) {
        number(qint64(list->size()));
        for (const QByteArray &t : *list)
            text(t);
    }
    number(rowCount);
}

void BenchRowsWriter::append(const BenchRow &r)
{
    // The field order here is the file format: eleven texts, then seven numbers ending with the
    // scheme count, then one number per scheme; next reads them in exactly this sequence.
    for (const QByteArray *t : {&r.lastName, &r.firstName, &r.patronymic, &r.personnelNumber, &r.properties[0],
                                &r.properties[1], &r.properties[2], &r.properties[3], &r.balance, &r.uid, &r.hex})
        text(*t);
    for (qint64 n : {r.cardNumber, qint64(r.guest), qint64(r.position), qint64(r.department), qint64(r.expiry),
                     qint64(r.start), qint64(r.schemes.size())})
        number(n);
    for (qint32 s : r.schemes)
        number(s);
    ++m_written;
    if (m_buffer.size() > kChunk)
        flush();
}

void BenchRowsWriter::finish()
{
    // The count is checked before the last flush, so a wrong count throws with the buffered tail
    // still unwritten.
    if (m_written != m_expected)
        throw AppError(QStringLiteral("В файл строк «%1» записано %2 строк вместо %3")
                           .arg(m_file.fileName())
                           .arg(m_written)
                           .arg(m_expected));
    flush();
    if (!m_file.flush())
        throw AppError(QStringLiteral("Не удалось записать файл строк «%1»: %2").arg(m_file.fileName(), m_file.errorString()));
    m_file.close();
}

void BenchRowsWriter::number(qint64 v)
{
    // Every number takes eight bytes in host byte order, whatever its field type; an index of -1
    // is widened here and comes back as -1 through the reader's qint32 casts.
    m_buffer.append(reinterpret_cast<const char *>(&v), sizeof v);
}

void BenchRowsWriter::text(const QByteArray &t)
{
    // A text is its length followed by its bytes, with no terminator; a 6-byte name takes 14
    // bytes.
    number(t.size());
    m_buffer.append(t);
}

void BenchRowsWriter::flush()
{
    // The buffer is cleared only after a full write, so a short write throws with the bytes still
    // held.
    if (m_file.write(m_buffer) != m_buffer.size())
        throw AppError(QStringLiteral("Не удалось записать файл строк «%1»: %2").arg(m_file.fileName(), m_file.errorString()));
    m_buffer.clear();
}

BenchRowsReader::BenchRowsReader(const QString &path) : m_file(path)
{
    if (!m_file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось открыть файл строк «%1»: %2").arg(path, m_file.errorString()));
    char magic[sizeof kMagic];
    read(magic, sizeof magic);
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0)
        throw AppError(QStringLiteral("«%1» не файл строк этого теста").arg(path));
    for (std::vector<QByteArray> *list : {&m_names.positions, &m_names.departments, &m_names.schemes}) {
        list->resize(static_cast<size_t>(number()));
        for (QByteArray &t : *list)
            text(t);
    }
    m_rowCount = number();
}

bool BenchRowsReader::next(BenchRow &row)
{
    // m_read counts the rows returned, so once it reaches the header's count any bytes left in the
    // file are ignored.
    if (m_read == m_rowCount)
        return false;
    for (QByteArray *t : {&row.lastName, &row.firstName, &row.patronymic, &row.personnelNumber, &row.properties[0],
                          &row.properties[1], &row.properties[2], &row.properties[3], &row.balance, &row.uid, &row.hex})
        text(*t);
    row.cardNumber = number();
    row.guest = qint32(number());
    row.position = qint32(number());
    row.department = qint32(number());
    row.expiry = qint32(number());
    row.start = qint32(number());
    row.schemes.resize(static_cast<size_t>(number()));
    for (qint32 &s : row.schemes)
        s = qint32(number());
    ++m_read;
    return true;
}

qint64 BenchRowsReader::number()
{
    qint64 v = 0;
    read(reinterpret_cast<char *>(&v), sizeof v);
    return v;
}

void BenchRowsReader::text(QByteArray &t)
{
    const qint64 n = number();
    // Lengths outside 0 to 65535 are rejected before the resize.
    if (n < 0 || n > 65535)
        throw AppError(QStringLiteral("Файл строк «%1» испорчен: текст длиной %2").arg(m_file.fileName()).arg(n));
    t.resize(n);
    read(t.data(), n);
}

// Reads through a buffer of its own, a megabyte at a time.
void BenchRowsReader::read(char *to, qint64 n)
{
    while (n > 0) {
        // When the buffer is used up, the next chunk replaces it; an empty read means the file
        // ended in the middle of a value.
        if (m_at == m_buffer.size()) {
            m_buffer = m_file.read(kChunk);
            m_at = 0;
            if (m_buffer.isEmpty())
                throw AppError(QStringLiteral("Файл строк «%1» обрывается").arg(m_file.fileName()));
        }
        // A value can straddle two chunks: with 3 bytes left and n = 8, three bytes are copied,
        // the buffer refills, and the next pass copies the other five.
        const qint64 take = qMin(n, m_buffer.size() - m_at);
        std::memcpy(to, m_buffer.constData() + m_at, size_t(take));
        to += take;
        n -= take;
        m_at += take;
    }
}
