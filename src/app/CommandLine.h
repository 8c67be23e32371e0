#pragma once

class QCommandLineParser;
class ImportWizard;

// "--database PATH" and "--spreadsheet PATH": fill the two path fields of the first step, for
// administrators' shortcuts. Without them the window starts with its own defaults.
void addStartupOptions(QCommandLineParser &parser);
void applyStartupOptions(const QCommandLineParser &parser, ImportWizard &wizard);
