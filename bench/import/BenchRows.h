#pragma once

// The benchmark's people, already converted for the database, as the generator hands them to the
// reference writer: texts in Windows-1251, dates as the server's day numbers, positions,
// departments and schemes as indices into name lists that come first and are resolved once.
// Rows are written and read one at a time, so neither side holds the whole sheet.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <vector>

struct BenchRow
{
    QByteArray lastName, firstName, patronymic, personnelNumber;
    QByteArray properties[4];
    QByteArray balance;
    QByteArray uid, hex; // the card: dashed form and 12-digit hex
    qint64 cardNumber = 0;
    qint32 guest = 0;
    qint32 position = -1, department = -1; // index into the lists, -1 for none
    qint32 expiry = 0, start = 0;          // ISC_DATE
    std::vector<qint32> schemes;           // indices into the scheme list
};

struct BenchNames
{
    std::vector<QByteArray> positions, departments, schemes;
};

// All throw AppError naming the file on a failure.
class BenchRowsWriter
{
public:
    BenchRowsWriter(const QString &path, const BenchNames &names, qint64 rowCount);
    void append(const BenchRow &row);
    void finish(); // checks that rowCount rows came

private:
    void number(qint64 v);
    void text(const QByteArray &t);
    void flush();
    QFile m_file;
    QByteArray m_buffer;
    qint64 m_expected, m_written = 0;
};

class BenchRowsReader
{
public:
    explicit BenchRowsReader(const QString &path);
    const BenchNames &names() const { return m_names; }
    qint64 rowCount() const { return m_rowCount; }
    // The next row into `row` (its buffers are reused); false after the last.
    bool next(BenchRow &row);

private:
    qint64 number();
    void text(QByteArray &t);
    void read(char *to, qint64 n);
    QFile m_file;
    BenchNames m_names;
    qint64 m_rowCount = 0, m_read = 0;
    QByteArray m_buffer;
    qint64 m_at = 0;
};
