#pragma once

#include <QHash>
#include <QString>
#include <functional>

class XmlScanner;

// The data styles of an OpenDocument spreadsheet (number, percentage, currency, date, time,
// boolean and text styles) translated to spreadsheet number format codes, and the cell styles
// that name them. A cell is then shown from its value through that code under the regional
// settings, not from the text the writing program cached in its own locale. Date fields in an
// order or with separators other than the Russian day.month.year become the Russian short date;
// the 12-hour clock of a style in another language becomes the 24-hour one.
class OdsStyles
{
public:
    using OnError = std::function<void(const QString &)>;

    // At a start element inside office:styles or office:automatic-styles: reads it whole when it
    // is a data style or a cell style and returns true; false (nothing read) for anything else.
    bool take(XmlScanner &x, const OnError &onError);

    // The format code of a cell style (through its parents); empty when it names no data style.
    QString formatCode(const QString &cellStyle) const;

private:
    struct CellStyle
    {
        QString parent;
        QString dataStyle;
    };
    struct Map
    {
        QString condition; // "value()>=0" and the like
        QString style;
    };
    struct DataStyle
    {
        QString code;      // this style's own section
        QList<Map> maps;
        bool percentage = false;
    };
    void readDataStyle(XmlScanner &x, const OnError &onError);
    QString resolvedCode(const QString &dataStyle, int depth) const;

    QHash<QString, CellStyle> m_cellStyles;
    QHash<QString, DataStyle> m_dataStyles;
};
