#pragma once

#include <QString>

// A worksheet of a workbook, as the workbook lists its sheets (tab order).
struct SheetInfo
{
    QString name;
    bool hidden = false;
};
