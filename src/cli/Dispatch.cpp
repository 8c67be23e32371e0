/*
 * Parses the program-level command line, picks one of the three commands by its first remaining
 * argument and hands it the rest, then turns each exception a command throws into a message on
 * standard error and an exit code. The CommandLine is told to stop at the first argument, so what
 * follows the command name is left for the command to parse.
 */
#include "Commands.h"

#include "CommandLine.h"
#include "base/Error.h"
#include "base/Progress.h"

#include <QTextStream>
#include <cstdio>
#include <new>

namespace {

// A command name and the function that runs it; kCommands is searched in order for an exact match
// with the first argument.
struct Command
{
    const char *name;
    int (*run)(const QStringList &arguments);
};

const Command kCommands[] = {
    {"cells", runCellsCommand},
    {"read", runReadCommand},
    {"import", runImportCommand},
};

void describe(CommandLine &program)
{
    // Parsing stops at the command name, so options after it such as --database stay in
    // arguments() for the command instead of being judged here.
    program.stopAtFirstArgument();
    program.addSection(
        QStringLiteral("Команды"),
        {{QStringLiteral("cells ФАЙЛ"),
          QStringLiteral("вывести все ячейки первого листа так, как их показывает лист,\n"
                         "через табуляцию")},
         {QStringLiteral("read ФАЙЛ"), QStringLiteral("построить промежуточную таблицу, как мастер, и вывести её")},
         {QStringLiteral("import ФАЙЛ"), QStringLiteral("загрузить лист в базу контроля доступа")}});
    program.setCanReportRows(true);
    program.setExamples({QStringLiteral("personnel-import-cli cells staff.xlsx"),
                         QStringLiteral("personnel-import-cli import --help")});
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    QTextStream err(stderr);
    CommandLine program(QString(), QStringLiteral("КОМАНДА [ПАРАМЕТРЫ КОМАНДЫ]"),
                        QStringLiteral("Загрузка персонала из файла Excel в базу контроля доступа без окна мастера.\n"
                                       "Параметры команды: personnel-import-cli КОМАНДА --help."));
    describe(program);
    QString command;
    try {
        // A false result means the run is already done, as after --help or --version, which exits
        // with success.
        if (!program.parse(arguments))
            return ExitSuccess;
        const QStringList rest = program.arguments();
        if (rest.isEmpty()) {
            err << "Не указана команда.\n\n" << program.helpText();
            return ExitUsage;
        }
        for (const Command &known : kCommands) {
            if (rest.first() == QLatin1String(known.name)) {
                // Kept so that a usage error from inside the command points its hint at that
                // command's help; an unknown command leaves it empty, giving the program-level
                // hint.
                command = rest.first();
                return known.run(rest.mid(1));
            }
        }
        throw UsageError(QStringLiteral("Неизвестная команда «%1»; команды: cells, read, import").arg(rest.first()));
    } catch (const UsageError &e) {
        err << e.message() << "\n" << CommandLine::helpHint(command) << "\n";
        return ExitUsage;
    } catch (const AppError &e) {
        err << e.message() << "\n";
        return ExitFailed;
    } catch (const Cancelled &) {
        err << "Работа прервана.\n";
        return ExitFailed;
    } catch (const std::bad_alloc &) {
        err << "Недостаточно памяти.\n";
        return ExitFailed;
    } catch (const std::exception &e) {
        err << "Внутренняя ошибка: " << QString::fromLocal8Bit(e.what()) << "\n";
        return ExitFailed;
    }
}
