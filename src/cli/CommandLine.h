#pragma once

#include "base/Error.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// What personnel-import-cli returns; every command's --help lists the codes it uses.
enum ExitCode : int {
    ExitSuccess = 0,
    ExitFailed = 1,       // the work could not start or stopped; the reason is on standard error
    ExitUsage = 2,        // the command line itself is wrong
    ExitRowsReported = 3, // import ran to its end, and some rows or schemes went to the error report
};

// A command line that cannot be run as written: an unknown option, a missing or malformed
// value, a missing or extra argument. The message names the argument; the process exits 2.
class UsageError : public AppError
{
public:
    using AppError::AppError;
};

// The command line of one command (or of the program itself, before the command name):
// its options on a QCommandLineParser, a Russian help built from the same option list, and
// Russian messages for every usage error. --help (-h) and --version (-v) are always there.
class CommandLine
{
public:
    // command: "import", or empty for the program itself; synopsis: what follows the command
    // in the usage line; description: what the command does, paragraphs separated by "\n\n".
    CommandLine(const QString &command, const QString &synopsis, const QString &description);

    void addArgument(const QString &name, const QString &description);
    void addOption(const QCommandLineOption &option);
    void addOptions(const QList<QCommandLineOption> &options);
    // Lines after the options, e.g. the list of commands.
    void addSection(const QString &title, const QList<std::pair<QString, QString>> &rows);
    // Exit code 3 is listed only for commands that can end with it.
    void setCanReportRows(bool can) { m_canReportRows = can; }
    // One command line each; a long one may go on over several lines ("\n").
    void setExamples(const QStringList &examples) { m_examples = examples; }
    // Everything after the first argument is left to a command, options included.
    void stopAtFirstArgument()
    {
        m_stopsAtFirstArgument = true;
        m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    }

    // Parses the arguments that follow the command's name. Returns false when --help or
    // --version was asked for and has been answered on standard output. Throws UsageError.
    bool parse(const QStringList &arguments);

    const QCommandLineParser &parser() const { return m_parser; }
    QStringList arguments() const { return m_parser.positionalArguments(); }
    // The one argument the command takes; UsageError with `missing` when there is none,
    // and naming the others when there are more.
    QString singleArgument(const QString &missing) const;

    QString helpText() const;
    QString usageLine() const;
    // "Справка: personnel-import-cli import --help" (command empty: the program's own help),
    // for the end of a usage error.
    static QString helpHint(const QString &command);

    static QString programName();
    static QString versionText();

private:
    QString parseErrorMessage(const QStringList &arguments) const;
    const QCommandLineOption *findOption(const QString &name) const;

    QString m_command;
    QString m_synopsis;
    QString m_description;
    QList<std::pair<QString, QString>> m_arguments;
    QList<QCommandLineOption> m_options;
    QList<std::pair<QString, QList<std::pair<QString, QString>>>> m_sections;
    QStringList m_examples;
    bool m_canReportRows = false;
    bool m_stopsAtFirstArgument = false;
    QCommandLineParser m_parser;
};
