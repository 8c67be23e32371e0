/*
 * Converts between spreadsheet column numbers and the text an operator sees or types: a caption
 * pairs a column's letters with its number, and parsing accepts a number, letters or a caption and
 * answers 0 for anything that names no column.
 */
#include "SheetColumns.h"

#include <QRegularExpression>

QString columnCaption(int column)
{
    return QStringLiteral("%1 (%2)").arg(columnLetters(column)).arg(column);
}

int parseColumn(const QString &text)
{
    // A caption such as "L (12)" is reduced to the number in its brackets; the letters are not
    // checked against that number.
    static const QRegularExpression caption(QStringLiteral("^\\s*[A-Za-z]{1,3}\\s*\\(\\s*(\\d+)\\s*\\)\\s*$"));
    QString t = text.trimmed();
    if (const QRegularExpressionMatch m = caption.match(t); m.hasMatch())
        t = m.captured(1);
    bool number = false;
    const int value = t.toInt(&number);
    if (number)
        return value >= 1 && value <= kLastSheetColumn ? value : 0;
    // Letters beyond three can't name a column within the limit, so they are turned away before
    // the sum is built.
    if (t.isEmpty() || t.size() > 3)
        return 0;
    int column = 0;
    for (QChar c : t) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            return 0;
        // Letters read as a base-26 number with no zero digit: "AA" is 1*26+1 = 27, and "XFD" is
        // 24*676 + 6*26 + 4 = 16384.
        column = column * 26 + (u - u'A' + 1);
    }
    return column <= kLastSheetColumn ? column : 0;
}
