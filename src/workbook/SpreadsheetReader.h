#pragma once

#include "SheetInfo.h"
#include "base/RegionalSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class SheetSource;
class NumberFormatter;
struct RawCell;

// One cell of a row as the sheet displays it.
struct SheetCell
{
    int column = 0; // 1 = A
    QString text;
};

// A row of the sheet: its number (1-based) and its used cells in column order.
struct SheetRow
{
    int number = 0;
    std::vector<SheetCell> cells;
};

// Reads one worksheet of a spreadsheet file, recognised by content whatever the extension:
// .xlsx (and .xlsm, .xltx, .xltm), .xls (and .xlt), OpenDocument .ods, SpreadsheetML 2003 XML,
// a web page with a table, and CSV or other delimited text. Rows are streamed in ascending
// order; each cell's text is what the spreadsheet program shows for it under the regional
// settings. Every failure is an AppError whose text names the file.
class SpreadsheetReader
{
public:
    enum class Format { Xlsx, Xls, Ods, SpreadsheetMl, Html, Text };

    // sheetIndex: 0-based, into sheetList(path); the first sheet by default.
    explicit SpreadsheetReader(const QString &path,
                               const RegionalSettings &settings = RegionalSettings::current(),
                               int sheetIndex = 0);
    ~SpreadsheetReader();
    SpreadsheetReader(const SpreadsheetReader &) = delete;
    SpreadsheetReader &operator=(const SpreadsheetReader &) = delete;

    // The worksheets of the file in workbook order (chart sheets left out); a format with one
    // sheet (CSV, a web page) gives one entry named after the file.
    static QList<SheetInfo> sheetList(const QString &path);

    Format format() const { return m_format; }
    QString sheetName() const { return m_sheetName; }

    // Only these columns get their text made and returned; the others still count for the
    // used range. An empty list (the default) means every column.
    void setColumns(const QVector<int> &columns);

    // The next row that holds a used cell (a value, a formula or a format of its own);
    // false once the sheet is exhausted.
    bool readRow(SheetRow &row);

    // The used range as known so far; final once readRow returned false. The spreadsheet
    // program reports A1 as the last cell of an empty sheet, so both are at least 1.
    int lastRow() const { return qMax(m_lastRow, 1); }
    int lastColumn() const { return qMax(m_lastColumn, 1); }

    // Share of the sheet read so far, 0 to 1.
    double progress() const;
    // The last row the file states for the sheet, 0 when it states none. A hint only.
    int statedLastRow() const;

    // What the operator should know about the values read, in Russian: formula results that
    // may be out of date, texts cut. Complete once readRow returned false.
    QStringList warnings() const;

private:
    QString m_path;
    QString m_sheetName;
    Format m_format = Format::Xlsx;
    std::unique_ptr<SheetSource> m_source;
    std::unique_ptr<NumberFormatter> m_formatter;
    std::vector<RawCell> m_raw;
    std::vector<bool> m_wanted; // by column; empty = all
    int m_lastRow = 0;
    int m_lastColumn = 0;
    bool m_finished = false;
    // Recently shown numbers: sheets repeat dates and numbers a lot, and the text depends on
    // nothing but the value and the cell format. Direct-mapped; a collision just replaces.
    struct Shown
    {
        quint64 bits = 0;
        int xf = -1;
        QString text;
    };
    std::vector<Shown> m_shown;
    QString numberText(double value, int xf);
};
