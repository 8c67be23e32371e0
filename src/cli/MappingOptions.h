#pragma once

#include "staging/ColumnMap.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

class QCommandLineParser;

// Options that say how spreadsheet columns map to attributes, shared by the commands that
// read a sheet the way the wizard's step 2 does.
struct MappingOptions
{
    QString templateName;            // --template NAME
    QString templatesPath;           // --templates FILE; empty: found as the wizard finds "sample.ini"
    QList<MappedColumn> columns;     // --map COL=ATTR[,COL=ATTR...], in the order given
    int startRow = 1;                // --start-row N
    QString keySeparator = QStringLiteral("-"); // --key-separator SEP
    QString sheet;                   // --sheet NAME|N; empty: the first sheet
    bool autoMap = false;            // --auto-map
    bool startRowGiven = false;      // --start-row was given (the header proposal does not move it)
};

// Resolves --sheet against the workbook's sheets: 0-based index; AppError naming the sheets
// when there is no such sheet.
int sheetIndex(const QString &file, const MappingOptions &options);

// With --auto-map or --template, looks for the header among the sheet's first rows. --auto-map
// adds the columns it names (pairs given with --map win), sets the start row to the row after it
// unless --start-row was given, and says what it chose on standard error. With --template, the
// template's columns that stand are checked against the header: those whose heading names
// another attribute (or the rows' numbering) are named in a warning on standard error. Without
// either option it changes nothing.
void applyHeaderMapping(const QString &file, int sheet, MappingOptions &options);

// The options, with their help, for a command's parser.
QList<QCommandLineOption> mappingOptionList();

// Reads them from a parsed command line (both "--opt VALUE" and "--opt=VALUE"). ATTR is an
// attribute number or name. Throws UsageError for a value that cannot mean anything, a
// template the templates file does not list, lists without a section of its own, or whose
// section maps no column (or holds a value that is no attribute's number).
MappingOptions mappingOptions(const QCommandLineParser &parser);

// ColumnMap as the wizard would hold it: the template's rows in key order, then each --map
// pair; a pair for a column the template already maps replaces that row's attribute.
// Throws AppError for a template that the templates file does not list.
ColumnMap buildColumnMap(const MappingOptions &options);
