#pragma once

#include "WorkTable.h"
#include "base/RegionalSettings.h"

#include <QString>
#include <QStringList>

// The current record's value of an attribute, or its default when empty or not mapped:
// "ГОСТЬ" -> "0", "СРОК ДЕЙСТВИЯ" -> "01.01.1900", "ДАТА НАЧАЛА ДЕЙСТВИЯ" -> today.
QString GetExcelValue(const QString &attribute, const WorkTable &table);
QString FirstNotEmpty(const QString &a, const QString &b);
// The n-th (1-based) item of a separated list; items are not trimmed.
QString GetListItem(const QString &separator, const QString &list, int n);
int GetListCount(const QString &list, QChar separator);
// The id of the first record whose name equals the given one, letter case ignored.
QString GetIDByName(const QString &name, WorkTable &table);
bool IsNumeric(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// The field's distinct non-empty values, letter case ignored (first form kept), sorted.
QStringList GetUniqueList(WorkTable &table, const QString &fieldName);

struct SummaryCounts
{
    int people = 0;
    int cards = 0;
    int departments = 0;
    int positions = 0;
};
SummaryCounts ComputeSummaryCounts(WorkTable &excelData);

// Removes leading and trailing characters whose code is that of the space or lower.
QString TrimControl(const QString &text);
