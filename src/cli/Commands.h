#pragma once

#include <QStringList>

// Commands of personnel-import-cli. Each takes the arguments after its name and returns the
// process exit code (ExitCode, CommandLine.h). A wrong command line throws UsageError, a
// failed run AppError; the caller prints them.
int runCellsCommand(const QStringList &arguments);
int runReadCommand(const QStringList &arguments);
int runImportCommand(const QStringList &arguments);

// The whole command line after the program name: --help, --version, or one command.
int runCommandLine(const QStringList &arguments);
