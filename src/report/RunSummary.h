#pragma once

#include "import/ImportResult.h"
#include "report/RunSettings.h"

#include <QString>
#include <QVariant>
#include <QVector>

// The run's settings and totals as captioned lines, shared by the run log's settings sheet and
// the report's first page so that both say the same in the same words.

struct SummaryLine
{
    QString caption;
    QVariant value; // int or QString
};

// What marks everything a dry run shows.
QString dryRunMark();
// A dry run by either account: asked for, or recorded by the run.
bool isDryRun(const ImportResult &result, const RunSettings &settings);
// When the run took place: the settings' time, else the run's own start.
QDateTime runTime(const ImportResult &result, const RunSettings &settings);

// File, sheet, mapping, start row, separator, match options, purge, dry run, date and time,
// database.
QVector<SummaryLine> runSettingsLines(const ImportResult &result, const RunSettings &settings);
// Rows of the sheet, the breakdown of people and cards, errors, what was created and the
// database's totals.
QVector<SummaryLine> runTotalsLines(const ImportResult &result);

// The breakdown of found people by what matched them.
struct FoundBy
{
    int names = 0, card = 0, personnelNumber = 0;
};
FoundBy countFoundBy(const ImportResult &result);

// Rows with a reason of their own by what of them did not get in (rowShortfall); the three add
// up to the rows reported.
struct ReportedRows
{
    int personNotWritten = 0, cardNotWritten = 0, valuesNotWritten = 0;
};
ReportedRows countReportedRows(const ImportResult &result);
