#pragma once

#include "WorkTable.h"
#include "base/RegionalSettings.h"

#include <QString>
#include <QStringList>

// The current record's value of an attribute, or its default when empty or not mapped:
// "ГОСТЬ" -> "0", "СРОК ДЕЙСТВИЯ" -> "01.01.1900", "ДАТА НАЧАЛА ДЕЙСТВИЯ" -> today.
QString stagedValue(const QString &attribute, const WorkTable &table);
QString firstNotEmpty(const QString &a, const QString &b);
// The n-th (1-based) item of a separated list; items are not trimmed.
QString listItem(const QString &separator, const QString &list, int n);
int listCount(const QString &list, QChar separator);
// The id of the first record whose name equals the given one, letter case ignored.
QString idByName(const QString &name, WorkTable &table);
bool isNumeric(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// The distinct non-empty values, letter case ignored (first form kept), sorted.
QStringList distinctValues(const QStringList &values);
// The same over one field of a table.
QStringList uniqueValues(const WorkTable &table, const QString &fieldName);
// BALANCE is written when the text reads as a number whose value is 0 or more.
bool balanceWritten(const QString &balance, const RegionalSettings &settings = RegionalSettings::current());

struct SummaryCounts
{
    int people = 0;
    int cards = 0;
    int departments = 0;
    int positions = 0;
};
SummaryCounts summaryCounts(const WorkTable &excelData);

// Removes leading and trailing characters whose code is that of the space or lower.
QString trimControl(const QString &text);
