#pragma once

#include <QString>

class QCommandLineParser;
class ImportWizard;

// "--database PATH" and "--spreadsheet PATH" (or the file as the one argument, as a file manager
// passes it): fill the two path fields of the first step. Without them the window starts with
// its own defaults.
void addStartupOptions(QCommandLineParser &parser);
// "-h", "-?", "--help", answered with startupHelpText() instead of Qt's English help.
void addHelpOption(QCommandLineParser &parser);
QString startupHelpText();
void applyStartupOptions(const QCommandLineParser &parser, ImportWizard &wizard);
