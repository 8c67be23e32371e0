#include "BenchRows.h"

#include "base/Error.h"

#include <QFile>
#include <cstring>

namespace {

const char kMagic[8] = {'P', 'I', 'B', 'R', 'O', 'W', 'S', '1'};

class Writer
{
public:
    void number(qint64 v) { m_out.append(reinterpret_cast<const char *>(&v), sizeof v); }
    void text(const QByteArray &t)
    {
        number(t.size());
        m_out.append(t);
    }
    void list(const std::vector<QByteArray> &texts)
    {
        number(qint64(texts.size()));
        for (const QByteArray &t : texts)
            text(t);
    }
    QByteArray m_out;
};

class Reader
{
public:
    Reader(const QByteArray &in, const QString &path) : m_in(in), m_path(path) {}
    qint64 number()
    {
        need(sizeof(qint64));
        qint64 v;
        std::memcpy(&v, m_in.constData() + m_at, sizeof v);
        m_at += sizeof v;
        return v;
    }
    QByteArray text()
    {
        const qint64 n = number();
        need(n);
        const QByteArray t = m_in.mid(m_at, n);
        m_at += n;
        return t;
    }
    std::vector<QByteArray> list()
    {
        std::vector<QByteArray> texts(static_cast<size_t>(number()));
        for (QByteArray &t : texts)
            t = text();
        return texts;
    }

private:
    void need(qint64 n)
    {
        if (n < 0 || m_at + n > m_in.size())
            throw AppError(QStringLiteral("Файл строк «%1» обрывается на байте %2").arg(m_path).arg(m_at));
    }
    const QByteArray &m_in;
    QString m_path;
    qint64 m_at = sizeof kMagic;
};

} // namespace

void writeBenchRows(const QString &path, const BenchRows &rows)
{
    Writer w;
    w.m_out.append(kMagic, sizeof kMagic);
    w.list(rows.positions);
    w.list(rows.departments);
    w.list(rows.schemes);
    w.number(qint64(rows.rows.size()));
    for (const BenchRow &r : rows.rows) {
        for (const QByteArray *t : {&r.lastName, &r.firstName, &r.patronymic, &r.personnelNumber, &r.properties[0],
                                    &r.properties[1], &r.properties[2], &r.properties[3], &r.balance, &r.uid, &r.hex})
            w.text(*t);
        for (qint64 n : {r.cardNumber, qint64(r.guest), qint64(r.position), qint64(r.department), qint64(r.expiry),
                         qint64(r.start), qint64(r.schemes.size())})
            w.number(n);
        for (qint32 s : r.schemes)
            w.number(s);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(w.m_out) != w.m_out.size() || !file.flush())
        throw AppError(QStringLiteral("Не удалось записать файл строк «%1»: %2").arg(path, file.errorString()));
}

BenchRows readBenchRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось открыть файл строк «%1»: %2").arg(path, file.errorString()));
    const QByteArray in = file.readAll();
    if (in.size() < qsizetype(sizeof kMagic) || std::memcmp(in.constData(), kMagic, sizeof kMagic) != 0)
        throw AppError(QStringLiteral("«%1» не файл строк этого теста").arg(path));
    Reader r(in, path);
    BenchRows rows;
    rows.positions = r.list();
    rows.departments = r.list();
    rows.schemes = r.list();
    rows.rows.resize(size_t(r.number()));
    for (BenchRow &row : rows.rows) {
        for (QByteArray *t : {&row.lastName, &row.firstName, &row.patronymic, &row.personnelNumber, &row.properties[0],
                              &row.properties[1], &row.properties[2], &row.properties[3], &row.balance, &row.uid,
                              &row.hex})
            *t = r.text();
        row.cardNumber = r.number();
        row.guest = qint32(r.number());
        row.position = qint32(r.number());
        row.department = qint32(r.number());
        row.expiry = qint32(r.number());
        row.start = qint32(r.number());
        row.schemes.resize(size_t(r.number()));
        for (qint32 &s : row.schemes)
            s = qint32(r.number());
    }
    return rows;
}
