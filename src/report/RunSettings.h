#pragma once

#include <QDateTime>
#include <QString>

#include "import/ImportRun.h"

// How a run was asked for, as the run log and the report's summary show it.
struct RunSettings
{
    QString file;
    QString sheet;
    QString mapping; // the template's name, or "column=attribute name,..." for columns mapped by hand
    int startRow = 1;
    QString keySeparator;
    bool matchFirstName = true;
    bool matchPatronymic = true;
    bool matchPersonnelNumber = false;
    bool purge = false;
    bool dryRun = false;
    bool update = false;
    bool expireMissing = false;
    bool missingEverywhere = false;
    QString database; // the database file as connected to; never a password
    QDateTime when;   // invalid: the run's own start is shown
};

// The match options, purge and dry run of a run, as its settings show them.
inline void applyOptions(RunSettings &settings, const ImportOptions &options)
{
    settings.matchFirstName = options.matchFirstName;
    settings.matchPatronymic = options.matchPatronymic;
    settings.matchPersonnelNumber = options.matchPersonnelNumber;
    settings.purge = options.purge;
    settings.dryRun = options.dryRun;
    settings.update = options.update;
    settings.expireMissing = options.expireMissing;
    settings.missingEverywhere = options.missingEverywhere;
}
