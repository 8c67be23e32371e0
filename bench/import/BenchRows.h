#pragma once

// The benchmark's people, already converted for the database, as the generator hands them to the
// reference writer: texts in Windows-1251, dates as the server's day numbers, positions,
// departments and schemes as indices into name lists the reader resolves once.
#include <QByteArray>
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

struct BenchRows
{
    std::vector<QByteArray> positions, departments, schemes;
    std::vector<BenchRow> rows;
};

// Both throw AppError naming the file on a failure.
void writeBenchRows(const QString &path, const BenchRows &rows);
BenchRows readBenchRows(const QString &path);
