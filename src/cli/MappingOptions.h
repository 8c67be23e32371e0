#pragma once

#include "staging/ColumnMap.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <memory>

class QCommandLineParser;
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

// The options, with their help, for a command's parser.
QList<QCommandLineOption> mappingOptionList();

// Reads them from a parsed command line (both "--opt VALUE" and "--opt=VALUE"). ATTR is an
// attribute number or name. Throws UsageError for a value that cannot mean anything.
MappingOptions mappingOptions(const QCommandLineParser &parser);

// ColumnMap as the wizard would hold it: the template's rows in key order, then each --map
// pair; a pair for a column the template already maps replaces that row's attribute.
// Throws AppError for a template that the templates file does not list.
std::unique_ptr<WorkTable> buildColumnMap(const MappingOptions &options);
