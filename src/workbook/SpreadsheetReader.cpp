#include "SpreadsheetReader.h"

#include "CompoundFile.h"
#include "workbook/numfmt/NumberFormat.h"
#include "SheetSource.h"
#include "XlsReader.h"
#include "XlsxReader.h"
#include "ZipArchive.h"
#include "base/Error.h"

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace {
// A BIFF8 workbook is at most 65536 x 256 cells; anything far above this is not one we read.
constexpr qint64 kMaxLegacyFileSize = 512ll * 1024 * 1024;

QString NotExcel(const QString &file)
{
    return QStringLiteral("Файл «%1» не является книгой Excel (.xlsx или .xls)").arg(file);
}
}

SpreadsheetReader::SpreadsheetReader(const QString &path, const RegionalSettings &settings)
    : m_path(path), m_formatter(std::make_unique<NumberFormatter>(settings))
{
    const QString file = path;
    QFile f(path);
    if (!QFileInfo::exists(path))
        throw AppError(QStringLiteral("Файл «%1» не найден").arg(file));
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось открыть файл «%1»: %2").arg(file, f.errorString()));
    const QByteArray head = f.peek(16);
    if (head.isEmpty())
        throw AppError(QStringLiteral("Файл «%1» пуст и не является книгой Excel (.xlsx или .xls)").arg(file));

    if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
        f.close();
        m_format = Format::Xlsx;
        auto archive = std::make_unique<ZipArchive>(path, file);
        m_source = OpenXlsxSheet(std::move(archive), file);
    } else if (CompoundFile::hasSignature(head)) {
        if (f.size() > kMaxLegacyFileSize)
            throw AppError(QStringLiteral("Файл «%1» слишком велик для книги Excel 97-2003 (.xls)").arg(file));
        QByteArray bytes = f.readAll();
        f.close();
        m_format = Format::Xls;
        m_source = OpenXlsSheet(std::move(bytes), file);
    } else if (const QString old = OldBiffFormatName(head); !old.isEmpty()) {
        throw AppError(QStringLiteral("Файл «%1» сохранён в формате %2; такой формат не поддерживается, "
                                      "сохраните книгу как .xlsx или .xls (Excel 97 и новее)")
                           .arg(file, old));
    } else {
        throw AppError(NotExcel(file));
    }
}

SpreadsheetReader::~SpreadsheetReader() = default;

void SpreadsheetReader::setColumns(const QVector<int> &columns)
{
    m_wanted.clear();
    for (int c : columns) {
        if (c < 1)
            continue;
        if (size_t(c) >= m_wanted.size())
            m_wanted.resize(size_t(c) + 1, false);
        m_wanted[size_t(c)] = true;
    }
    if (!columns.isEmpty() && m_wanted.empty())
        m_wanted.assign(1, false); // only columns that cannot exist: read none
}

QString SpreadsheetReader::numberText(double value, int xf)
{
    constexpr size_t kSlots = 4096;
    if (m_shown.empty())
        m_shown.resize(kSlots);
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const quint64 h = (bits ^ (bits >> 29) ^ quint64(xf) * 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    Shown &slot = m_shown[size_t(h >> 52) % kSlots];
    if (slot.xf != xf || slot.bits != bits) {
        slot.text = m_formatter->format(CellValue::fromNumber(value), m_source->formatCode(xf), m_source->date1904());
        slot.bits = bits;
        slot.xf = xf;
    }
    return slot.text;
}

bool SpreadsheetReader::readRow(SheetRow &row)
{
    int number = 0;
    if (!m_source->nextRow(number, m_raw))
        return false;
    row.number = number;
    row.cells.clear();
    m_lastRow = qMax(m_lastRow, number);
    if (!m_raw.empty())
        m_lastColumn = qMax(m_lastColumn, m_raw.back().column);
    const bool date1904 = m_source->date1904();
    for (const RawCell &raw : m_raw) {
        if (!m_wanted.empty() && (size_t(raw.column) >= m_wanted.size() || !m_wanted[size_t(raw.column)]))
            continue;
        SheetCell cell;
        cell.column = raw.column;
        if (raw.value.type == CellValue::Type::Text && m_source->isPlainFormat(raw.xf))
            cell.text = raw.value.text; // General and "@" show a text as it stands
        else if (raw.value.type == CellValue::Type::Number)
            cell.text = numberText(raw.value.number, raw.xf);
        else if (!raw.value.isEmpty())
            cell.text = m_formatter->format(raw.value, m_source->formatCode(raw.xf), date1904);
        row.cells.push_back(std::move(cell));
    }
    return true;
}
