/*
 * Wraps a QCommandLineParser so that options, help text and error messages all come from one
 * option list kept both in m_options and in the parser. parse adds -h and -v once, parses with the
 * program name in front, answers help or version on standard output, and on failure throws
 * UsageError with a Russian message found by scanning the arguments again. helpText lays out
 * usage, description, arguments, extra sections, options, exit codes and examples, each list in
 * the two-column layout of writeRows.
 */
#include "CommandLine.h"

#include <QTextStream>
#include <cstdio>

namespace {

const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

// One-letter names take a single dash and longer ones two, then the value name follows: names
// {"h", "help"} give "-h, --help", and a value name N would add " N".
QString optionLabel(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString label = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        label += QLatin1Char(' ') + option.valueName();
    return label;
}

// Two columns: labels, then descriptions whose own line breaks continue under the first line.
void writeRows(QTextStream &out, const QList<std::pair<QString, QString>> &rows)
{
    // Labels longer than kWidest do not widen the column; e.g. with the widest fitting label at 10
    // characters the indent is 2 + 10 + 2 = 14 spaces.
    constexpr int kWidest = 26;
    int width = 0;
    for (const auto &row : rows) {
        if (row.first.size() <= kWidest)
            width = qMax(width, int(row.first.size()));
    }
    const QString indent(2 + width + 2, QLatin1Char(' '));
    for (const auto &[label, description] : rows) {
        out << "  " << label;
        // True only for labels wider than the column: they take a line of their own and the
        // description starts on the next line at the indent. When every label exceeds kWidest,
        // width stays 0 and each one does so.
        if (label.size() > width)
            out << "\n" << indent;
        else
            out << QString(width - label.size() + 2, QLatin1Char(' '));
        // Each line break in a description is followed by the indent, so continuation lines start
        // under the description's first line.
        out << QString(description).replace(QLatin1Char('\n'), QLatin1Char('\n') + indent) << "\n";
    }
}

// The same dash rule as optionLabel, for a single name in error messages.
QString optionSpelling(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

CommandLine::CommandLine(const QString &command, const QString &synopsis, const QString &description)
    : m_command(command), m_synopsis(synopsis), m_description(description)
{
    // "-abc" would otherwise read as three short options and hide a mistyped long one.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

void CommandLine::addArgument(const QString &name, const QString &description)
{
    m_arguments.append({name, description});
}

void CommandLine::addOption(const QCommandLineOption &option)
{
    m_options.append(option);
    m_parser.addOption(option);
}

void CommandLine::addOptions(const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options)
        addOption(option);
}

void CommandLine::addSection(const QString &title, const QList<std::pair<QString, QString>> &rows)
{
    m_sections.append({title, rows});
}

bool CommandLine::parse(const QStringList &arguments)
{
    // The check keeps a second call to parse from adding -h and -v again.
    if (!findOption(kHelp)) {
        addOption({{QStringLiteral("h"), kHelp}, QStringLiteral("показать эту справку")});
        addOption({{QStringLiteral("v"), kVersion}, QStringLiteral("показать версию программы")});
    }
    // QCommandLineParser treats the first element as the program name, so it is put in front of
    // the command's own arguments.
    if (!m_parser.parse(QStringList{programName()} + arguments))
        throw UsageError(parseErrorMessage(arguments));
    // Help is checked before version, so with both given only the help is printed.
    if (m_parser.isSet(kHelp)) {
        QTextStream(stdout) << helpText();
        return false;
    }
    if (m_parser.isSet(kVersion)) {
        QTextStream(stdout) << versionText() << "\n";
        return false;
    }
    return true;
}

// The parser's own texts are English; the cause is found again here to say it in Russian.
QString CommandLine::parseErrorMessage(const QStringList &arguments) const
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // After "--" everything is positional, so nothing further can be an option error.
        if (argument == QLatin1String("--"))
            break;
        // Words that are not options, and a lone "-", are skipped; with stopAtFirstArgument the
        // first of them ends the scan because what follows belongs to the command.
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2) {
            if (m_stopsAtFirstArgument)
                break;
            continue;
        }
        const int dashes = argument.startsWith(QLatin1String("--")) ? 2 : 1;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // The name stops before any '=': "--sheet=2" has equals at 7, and mid(2, 5) gives "sheet".
        const QString name = argument.mid(dashes, equals < 0 ? -1 : equals - dashes);
        const QCommandLineOption *option = findOption(name);
        // Unknown names are left here and reported below from the parser's own list.
        if (!option)
            continue;
        const bool takesValue = !option->valueName().isEmpty();
        if (takesValue && equals < 0) {
            // A value-taking option in last place with no "=" has nothing left to take as its
            // value.
            if (i + 1 == arguments.size())
                return QStringLiteral("Не задано значение параметра %1 (%2)")
                    .arg(optionSpelling(name), option->valueName());
            ++i; // the next argument is its value, whatever it looks like
        } else if (!takesValue && equals >= 0) {
            return QStringLiteral("Параметр %1 не принимает значения («%2»)").arg(optionSpelling(name), argument);
        }
    }
    // One unknown name gets a singular message, several are listed in one plural message; when
    // none is unknown and the scan found nothing, the parser's English text is passed on.
    const QStringList unknown = m_parser.unknownOptionNames();
    if (unknown.size() == 1)
        return QStringLiteral("Неизвестный параметр «%1»").arg(optionSpelling(unknown.first()));
    if (!unknown.isEmpty()) {
        QStringList spelled;
        for (const QString &name : unknown)
            spelled << QStringLiteral("«%1»").arg(optionSpelling(name));
        return QStringLiteral("Неизвестные параметры: %1").arg(spelled.join(QStringLiteral(", ")));
    }
    return QStringLiteral("Командная строка не разобрана: %1").arg(m_parser.errorText());
}

const QCommandLineOption *CommandLine::findOption(const QString &name) const
{
    // Searches every name of every option in the order they were added and returns the first
    // match.
    for (const QCommandLineOption &option : m_options) {
        if (option.names().contains(name))
            return &option;
    }
    return nullptr;
}

QString CommandLine::singleArgument(const QString &missing) const
{
    const QStringList given = arguments();
    if (given.isEmpty())
        throw UsageError(missing);
    // Every argument after the first is named: given "a", "b" and "c", the error lists «b» and
    // «c».
    if (given.size() > 1) {
        QStringList extra;
        for (const QString &argument : given.mid(1))
            extra << QStringLiteral("«%1»").arg(argument);
        throw UsageError(
            (extra.size() == 1 ? QStringLiteral("Лишний аргумент %1") : QStringLiteral("Лишние аргументы: %1"))
                .arg(extra.join(QStringLiteral(", "))));
    }
    return given.first();
}

QString CommandLine::usageLine() const
{
    QString line = QStringLiteral("Использование: ") + programName();
    // An empty command, as for the program itself, leaves just the program name before the
    // synopsis.
    if (!m_command.isEmpty())
        line += QLatin1Char(' ') + m_command;
    return line + QLatin1Char(' ') + m_synopsis;
}

QString CommandLine::helpHint(const QString &command)
{
    QString line = programName();
    if (!command.isEmpty())
        line += QLatin1Char(' ') + command;
    return QStringLiteral("Справка: %1 --help").arg(line);
}

QString CommandLine::helpText() const
{
    QString text;
    QTextStream out(&text);
    out << usageLine() << "\n\n" << m_description << "\n";
    if (!m_arguments.isEmpty()) {
        out << "\nАргументы:\n";
        writeRows(out, m_arguments);
    }
    for (const auto &[title, rows] : m_sections) {
        out << "\n" << title << ":\n";
        writeRows(out, rows);
    }
    QList<std::pair<QString, QString>> options;
    for (const QCommandLineOption &option : m_options)
        options.append({optionLabel(option), option.description()});
    // The options section is written even when no option was added, e.g. if helpText runs before
    // parse has added -h and -v.
    out << "\nПараметры:\n";
    writeRows(out, options);

    QList<std::pair<QString, QString>> codes{
        {QStringLiteral("0"), QStringLiteral("успешное завершение")},
        {QStringLiteral("1"),
         QStringLiteral("работа не выполнена или прервана; причина — на стандартном выводе ошибок")},
        {QStringLiteral("2"),
         QStringLiteral("ошибка в командной строке: неизвестный параметр, нет значения\n"
                        "параметра или имени файла")},
    };
    // Code 3 is listed only after setCanReportRows(true).
    if (m_canReportRows)
        codes.append({QStringLiteral("3"),
                      QStringLiteral("загрузка прошла до конца, но часть строк или схем доступа\n"
                                     "попала в отчёт об ошибках")});
    out << "\nКоды завершения:\n";
    writeRows(out, codes);

    if (!m_examples.isEmpty()) {
        out << "\n" << (m_examples.size() == 1 ? "Пример:" : "Примеры:") << "\n";
        for (const QString &example : m_examples)
            out << "  " << QString(example).replace(QLatin1Char('\n'), QStringLiteral("\n  ")) << "\n";
    }
    // QTextStream buffers its output, so it must be flushed before text holds everything written.
    out.flush();
    return text;
}

QString CommandLine::programName()
{
    return QStringLiteral("personnel-import-cli");
}

QString CommandLine::versionText()
{
    // QStringLiteral needs a string literal, so PI_VERSION must expand to one at build time.
    return programName() + QLatin1Char(' ') + QStringLiteral(PI_VERSION);
}
