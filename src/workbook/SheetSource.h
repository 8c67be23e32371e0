#pragma once

#include "CellValue.h"
#include "SheetInfo.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

// One cell as a workbook stores it: its column (1 = A), its value and its cell format index.
// A negative cell format shows the value as it stands (texts of formats that store what they show).
struct RawCell
{
    int column = 0;
    CellValue value;
    int xf = 0;
};

// The greatest sheet the spreadsheet programs handle; nothing beyond it is read.
constexpr int kSheetMaxRows = 1048576;
constexpr int kSheetMaxColumns = 16384;
// The longest text a spreadsheet cell holds.
constexpr int kCellMaxText = 32767;

// What a sheet's formulas left behind, for the warning about results that may be out of date.
struct FormulaCounts
{
    int formulas = 0;        // formula cells
    int withoutResult = 0;   // ... that stored no result (read as empty cells)
    int wrongType = 0;       // ... whose stored result cannot be what the formula gives (read as empty)
    bool recalculationAsked = false; // the file asks the spreadsheet program to recalculate on opening
};

// One worksheet of an opened workbook, delivered row by row in ascending row order.
// Implemented once per file format; SpreadsheetReader turns the values into displayed text.
class SheetSource
{
public:
    virtual ~SheetSource() = default;
    // The next row that holds a used cell or has formatting of its own; false at the end.
    // Cells come in ascending column order; an empty cell is listed only when it is formatted.
    virtual bool nextRow(int &row, std::vector<RawCell> &cells) = 0;
    // Share of the sheet's data scanned so far, 0 to 1.
    virtual double progress() const { return 0; }
    // The last row the file says the sheet uses (xlsx <dimension>, BIFF DIMENSIONS), 0 when
    // it says nothing; a hint for reserving memory, never trusted for the used range.
    virtual int statedLastRow() const { return 0; }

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
        if (xf < 0 || xf >= m_xfFormats.size())
            return true;
        if (m_plain.size() != size_t(m_xfFormats.size())) {
            m_plain.assign(size_t(m_xfFormats.size()), 0);
            for (int i = 0; i < m_xfFormats.size(); ++i) {
                const QString &code = m_xfFormats[i];
                m_plain[size_t(i)] = code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || code == u"@";
            }
        }
        return m_plain[size_t(xf)];
    }
    bool date1904() const { return m_date1904; }
    const FormulaCounts &formulaCounts() const { return m_formulas; }
    // Other things the operator should know about the read (texts cut, and the like).
    const QStringList &notes() const { return m_notes; }

protected:
    // The first cell whose text was cut to kCellMaxText gets a note; later ones are covered by it.
    void noteTextCut(const QString &file, int row, int column);

    // Filled by each format's reader from its styles.
    QVector<QString> m_xfFormats; // number format code by cell format index
    bool m_date1904 = false;
    FormulaCounts m_formulas;
    QStringList m_notes;

private:
    bool m_cutNoted = false;
    mutable std::vector<char> m_plain; // by cell format index, filled on first use
};

// The Russian word form for a count: PluralForm(3, "ячейка", "ячейки", "ячеек") is "ячейки".
QString PluralForm(qint64 n, const char *one, const char *few, const char *many);

// Why a file did not open, in Russian (the system's own text is English).
QString OpenFailureMessage(const QString &path, const QString &file);

// The message for a file that ends early or fails its checks, as a file still being copied or
// saved does: says to wait and choose it again.
QString CutShortMessage(const QString &file, const QString &detail);

// Appends text to a cell's text, keeping the whole at most kCellMaxText characters; false when
// something was left out.
bool AppendCapped(QString &cell, QStringView text);

// Converts an "xxx_xHHHH_yyy" escaped OOXML text to plain text.
QString DecodeOoxmlEscapes(const QString &text);
// An ISO 8601 date or date and time ("2010-02-01T08:30:00") as a serial day number of the
// workbook's date system; false when the text is not one.
bool IsoDateToSerial(const QString &iso, bool date1904, double &serial);

// Formats that hold one sheet (delimited text, a web page): lists it under the file's name, and
// tells whether to open it (false when only the list was asked for, sheetIndex < 0); a later
// sheet is an AppError.
bool openSingleSheet(const QString &path, const QString &displayName, int sheetIndex, QList<SheetInfo> *sheets);
