#pragma once

#include "base/RegionalSettings.h"
#include "staging/Attribute.h"

#include <QString>
#include <QStringList>

class StagedSheet;

QString firstNotEmpty(const QString &a, const QString &b);
// The n-th (1-based) item of a separated list; items are not trimmed.
QString listItem(const QString &separator, const QString &list, int n);
int listCount(const QString &list, QChar separator);
bool isNumeric(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// The distinct non-empty values, letter case ignored (first form kept), sorted.
QStringList distinctValues(const QStringList &values);
// The same of one attribute of the sheet.
QStringList distinctValues(const StagedSheet &sheet, Attribute attribute);
// BALANCE is written when the text reads as a number whose value is 0 or more.
bool balanceWritten(const QString &balance, const RegionalSettings &settings = RegionalSettings::current());

struct SummaryCounts
{
    int people = 0;
    int cards = 0;
    int departments = 0;
    int positions = 0;
};
// People: the staged rows with a mapped cell filled (a blank row is nobody); the others:
// distinct non-empty values.
SummaryCounts summaryCounts(const StagedSheet &sheet);

// Removes leading and trailing characters whose code is that of the space or lower.
QString trimControl(const QString &text);
