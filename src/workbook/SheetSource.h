#pragma once

#include "CellValue.h"

#include <QString>
#include <QVector>
#include <vector>

// One cell as a workbook stores it: its column (1 = A), its value and its cell format index.
struct RawCell
{
    int column = 0;
    CellValue value;
    int xf = 0;
};

// The first worksheet of an opened workbook, delivered row by row in ascending row order.
// Implemented once per file format; SpreadsheetReader turns the values into displayed text.
class SheetSource
{
public:
    virtual ~SheetSource() = default;
    // The next row that holds a used cell or has formatting of its own; false at the end.
    // Cells come in ascending column order; an empty cell is listed only when it is formatted.
    virtual bool nextRow(int &row, std::vector<RawCell> &cells) = 0;
    // Number format code of a cell format index ("General" when the index is unknown).
    QString formatCode(int xf) const
    {
        if (xf < 0 || xf >= m_xfFormats.size())
            return QStringLiteral("General");
        return m_xfFormats[xf];
    }
    // True when the cell format shows a text unchanged ("General" or "@").
    bool isPlainFormat(int xf) const
    {
        if (xf < 0)
            return true;
        if (size_t(xf) >= m_plain.size()) {
            const size_t from = m_plain.size();
            m_plain.resize(size_t(xf) + 1);
            for (size_t i = from; i <= size_t(xf); ++i) {
                const QString code = formatCode(int(i));
                m_plain[i] = code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || code == u"@";
            }
        }
        return m_plain[size_t(xf)];
    }
    bool date1904() const { return m_date1904; }

protected:
    // Filled by each format's reader from its styles.
    QVector<QString> m_xfFormats; // number format code by cell format index
    bool m_date1904 = false;

private:
    mutable std::vector<char> m_plain; // by cell format index, filled on first use
};

// Converts an "xxx_xHHHH_yyy" escaped OOXML text to plain text.
QString DecodeOoxmlEscapes(const QString &text);
