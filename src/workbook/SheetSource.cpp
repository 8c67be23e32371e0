/*
 * Helpers shared by the sheet readers: Russian messages for files that fail to open or end early,
 * the Russian plural form of a count, appending cell text under the cell cap, the single note
 * about cut texts, and the one-entry sheet list of single-sheet formats.
 */
#include "SheetSource.h"

#include "base/Error.h"

#include <QFileInfo>

bool openSingleSheet(const QString &path, const QString &displayName, int sheetIndex, QList<SheetInfo> *sheets)
{
    if (sheets)
        sheets->append({QFileInfo(path).completeBaseName(), false});
    // The list entry is added before the index is checked, so a list-only call (negative index)
    // still gets its one sheet.
    if (sheetIndex < 0)
        return false;
    if (sheetIndex > 0)
        throw AppError(QStringLiteral("В файле «%1» нет листа с номером %2 (в таком файле один лист)")
                           .arg(displayName)
                           .arg(sheetIndex + 1));
    return true;
}

void SheetSource::noteTextCut(const QString &file, int row, int column)
{
    // Only the first cut of a source is reported, because m_cutNoted stays set for the rest of the
    // read.
    if (m_cutNoted)
        return;
    m_cutNoted = true;
    m_notes << QStringLiteral("В файле «%1» текст ячейки в строке %2, столбце %3 длиннее %4 символов и обрезан "
                              "(в таких ячейках дальше тоже)")
                   .arg(file)
                   .arg(row)
                   .arg(column)
                   .arg(kCellMaxText);
}

QString PluralForm(qint64 n, const char *one, const char *few, const char *many)
{
    // Worked: 21 has units 1 and gives one; 23 gives few; 12 and 111 have tens 12 and 11 and give
    // many; 25 gives many.
    const qint64 tens = n % 100, units = n % 10;
    if (tens >= 11 && tens <= 14)
        return QString::fromUtf8(many);
    if (units == 1)
        return QString::fromUtf8(one);
    if (units >= 2 && units <= 4)
        return QString::fromUtf8(few);
    return QString::fromUtf8(many);
}

bool AppendCapped(QString &cell, QStringView text)
{
    // When the cell already holds kCellMaxText characters, room is 0: an empty text still fits,
    // and any other text is dropped whole with false.
    const qsizetype room = kCellMaxText - cell.size();
    if (text.size() <= room) {
        cell += text;
        return true;
    }
    if (room > 0)
        cell += text.first(room);
    return false;
}

QString CutShortMessage(const QString &file, const QString &detail)
{
    return QStringLiteral("Файл «%1» недописан или повреждён (%2): дождитесь окончания копирования или сохранения и "
                          "выберите его снова")
        .arg(file, detail);
}

QString OpenFailureMessage(const QString &path, const QString &file)
{
    const QFileInfo info(path);
    // The reason is taken from the file's state now, checked in this order, so a missing file
    // never reports a permissions problem.
    const QString reason = !info.exists()       ? QStringLiteral("файл не найден")
                           : !info.isReadable() ? QStringLiteral("нет прав на чтение")
                                                : QStringLiteral("файл недоступен (занят другой программой или удалён)");
    return QStringLiteral("Не удалось открыть файл «%1»: %2").arg(file, reason);
}
