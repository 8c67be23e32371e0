#include "SheetSource.h"

#include "base/Error.h"

#include <QFileInfo>

bool openSingleSheet(const QString &path, const QString &displayName, int sheetIndex, QList<SheetInfo> *sheets)
{
    if (sheets)
        sheets->append({QFileInfo(path).completeBaseName(), false});
    if (sheetIndex < 0)
        return false;
    if (sheetIndex > 0)
        throw AppError(QStringLiteral("В файле «%1» нет листа с номером %2 (в таком файле один лист)")
                           .arg(displayName)
                           .arg(sheetIndex + 1));
    return true;
}
