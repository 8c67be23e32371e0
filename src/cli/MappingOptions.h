#pragma once

#include "staging/ColumnMap.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class WorkTable;

// Options that say how spreadsheet columns map to attributes, shared by the commands that
// read a sheet the way the wizard's step 2 does.
struct MappingOptions
{
    QString templateName;            // --template NAME
    QString templatesPath;           // --templates FILE; empty: found as the wizard finds "sample.ini"
    QList<MappedColumn> columns;     // --map COL=ATTR[,COL=ATTR...], in the order given
    int startRow = 1;                // --start-row N
    QString keySeparator = QStringLiteral("-"); // --key-separator SEP
};

// Takes the mapping options out of args (both "--opt VALUE" and "--opt=VALUE"), leaving the
// rest for the command. ATTR is an attribute number (1-16) or name. Throws AppError.
MappingOptions ParseMappingOptions(QStringList &args);

// ColumnMap as the wizard would hold it: the template's rows in key order, then each --map
// pair; a pair for a column the template already maps replaces that row's attribute.
// Throws AppError for a template that the templates file does not list.
std::unique_ptr<WorkTable> BuildColumnMap(const MappingOptions &options);

// Help lines describing the options, for a command's --help.
QString MappingOptionsHelp();
