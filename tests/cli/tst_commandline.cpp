// The command line as the operator meets it: usage errors, --help and --version of the
// program and of every command, run through the real executable.

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// What one run of the executable left behind. exited stays false, and the rest keeps its defaults
// (exitCode -1, empty text), when the wait ran out. It is also false when the process did not end
// normally. Either way a hang or a crash fails the first check of each test instead of being read
// as an exit code.
struct Outcome
{
    bool exited = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the executable named by PI_CLI with the arguments and waits up to 60 seconds. Only when
// it finished are the exit status, the code and both streams read, each stream decoded as UTF-8.
// After a timeout the default Outcome comes back, so no stale partial output is compared.
Outcome runCli(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(PI_CLI), args);
    Outcome outcome;
    if (!p.waitForFinished(60000))
        return outcome;
    outcome.exited = p.exitStatus() == QProcess::NormalExit;
    outcome.exitCode = p.exitCode();
    outcome.out = QString::fromUtf8(p.readAllStandardOutput());
    outcome.err = QString::fromUtf8(p.readAllStandardError());
    return outcome;
}

// The words of the parser's own English messages; none may reach the operator.
const QRegularExpression englishWords(QStringLiteral("\\b(unknown|missing|unexpected|usage|option|argument|error)\\b"),
                                      QRegularExpression::CaseInsensitiveOption);

// The text without option names, which are English words themselves ("--expire-missing").
QString withoutOptionNames(QString text)
{
    // Removes every run of two dashes followed by lowercase Latin letters and hyphens, so
    // "--expire-missing" goes whole. The same word standing alone in a sentence still remains and
    // still counts against the text.
    return text.remove(QRegularExpression(QStringLiteral("--[a-z-]+")));
}

} // namespace

// Each row runs the real executable once. usageErrors covers lines that must be refused, and
// helpAndVersion covers lines that only inform; both also check that none of the parser's English
// words gets through.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion_data();
    void helpAndVersion();
};

// Each row holds the arguments, the text standard error must begin with, and the line it must end
// with. The last line is the help hint of the command the arguments reached, or the program's hint
// when no command was recognised.
void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("lastLine");
    // No file named here exists: a line that got past the checks would fail with 1 instead.
    const QString program = QStringLiteral("Справка: personnel-import-cli --help");
    const QString cells = QStringLiteral("Справка: personnel-import-cli cells --help");
    const QString read = QStringLiteral("Справка: personnel-import-cli read --help");
    const QString import = QStringLiteral("Справка: personnel-import-cli import --help");

    // With no command at all, the expected tail is an indented line naming import --help rather
    // than a "Справка:" hint, so only the first and last lines of that message are pinned.
    QTest::newRow("no command") << QStringList{} << "Не указана команда."
                                << "  personnel-import-cli import --help";
    QTest::newRow("unknown command") << QStringList{"export", "a.xlsx"} << "Неизвестная команда «export»" << program;
    // An option in front of the command is not taken as a program option. --verbose is refused
    // against the program's hint, not the hint of cells.
    QTest::newRow("option before the command")
        << QStringList{"--verbose", "cells", "a.xlsx"} << "Неизвестный параметр «--verbose»" << program;
    // --version takes no value; "=2" turns it into a usage error instead of printing the version.
    QTest::newRow("version with a value")
        << QStringList{"--version=2"} << "Параметр --version не принимает значения («--version=2»)" << program;

    QTest::newRow("cells: no file") << QStringList{"cells"} << "Не указан файл Excel" << cells;
    // One extra argument gives the singular message; two or more give the plural form, listing
    // every extra in the order given.
    QTest::newRow("cells: two files") << QStringList{"cells", "a.xlsx", "b.xlsx"} << "Лишний аргумент «b.xlsx»"
                                      << cells;
    QTest::newRow("cells: three files") << QStringList{"cells", "a.xlsx", "b.xlsx", "c.xlsx"}
                                        << "Лишние аргументы: «b.xlsx», «c.xlsx»" << cells;
    QTest::newRow("cells: unknown option")
        << QStringList{"cells", "a.xlsx", "--colour"} << "Неизвестный параметр «--colour»" << cells;

    QTest::newRow("read: value missing") << QStringList{"read", "a.xlsx", "--start-row"}
                                         << "Не задано значение параметра --start-row (N)" << read;
    QTest::newRow("read: short unknown option")
        << QStringList{"read", "-x", "a.xlsx"} << "Неизвестный параметр «-x»" << read;
    QTest::newRow("read: unknown attribute")
        << QStringList{"read", "a.xlsx", "--map", "1=ФАМ"} << "Нет атрибута «ФАМ»" << read;
    QTest::newRow("read: start row 0") << QStringList{"read", "a.xlsx", "--start-row", "0"}
                                       << "Номер первой строки данных должен быть не меньше 1 (указано 0)" << read;
    // --database belongs to import alone. read refuses it as unknown, so each command accepts only
    // its own options.
    QTest::newRow("read: import's option")
        << QStringList{"read", "a.xlsx", "--database", "x.fdb"} << "Неизвестный параметр «--database»" << read;

    QTest::newRow("import: no file") << QStringList{"import", "--database", "x.fdb"} << "Не указан файл Excel"
                                     << import;
    QTest::newRow("import: no database") << QStringList{"import", "a.xlsx"}
                                         << "Не указан файл базы данных: --database ПУТЬ" << import;
    // An empty value after "=" counts as no database. The prefix checked is shared with the row
    // before, so either wording passes here.
    QTest::newRow("import: empty database")
        << QStringList{"import", "a.xlsx", "--database="} << "Не указан файл базы данных" << import;
    QTest::newRow("import: database value missing")
        << QStringList{"import", "a.xlsx", "--database"} << "Не задано значение параметра --database (ПУТЬ)" << import;
    QTest::newRow("import: unknown option") << QStringList{"import", "a.xlsx", "--database", "x.fdb", "--force"}
                                            << "Неизвестный параметр «--force»" << import;
    // Unknown options from both sides of the file name are gathered and reported together in
    // order, rather than stopping at the first.
    QTest::newRow("import: two unknown options")
        << QStringList{"import", "--yes", "a.xlsx", "--database", "x.fdb", "--force"}
        << "Неизвестные параметры: «--yes», «--force»" << import;
    QTest::newRow("import: flag with a value") << QStringList{"import", "a.xlsx", "--database", "x.fdb", "--purge=yes"}
                                               << "Параметр --purge не принимает значения («--purge=yes»)" << import;
    QTest::newRow("import: bad mapping") << QStringList{"import", "a.xlsx", "--database", "x.fdb", "--map", "A=1"}
                                         << "Неверное сопоставление «A=1»" << import;
    // For each value the limit must refuse (above 100, negative, fractional, not a number, empty,
    // exponent form), the row name and the expected message embed the value itself. The empty
    // value therefore expects "«»".
    const QStringList base{"import", "a.xlsx", "--database", "x.fdb"};
    const QString limit = QStringLiteral("--expire-limit: «%1» — ожидается целое число процентов от 0 до 100");
    for (const char *value : {"101", "-1", "20.5", "abc", "", "1e2"})
        QTest::newRow(qPrintable(QStringLiteral("import: expire limit «%1»").arg(QLatin1String(value))))
            << base + QStringList{"--expire-missing", "--expire-limit", value} << limit.arg(QLatin1String(value)) << import;
    QTest::newRow("import: missing scope") << base + QStringList{"--missing-scope", "some"}
                                           << "--missing-scope: «some» — ожидается departments или all" << import;
    // Whichever of the two options is paired with --purge, the same single message is expected.
    for (const char *option : {"--update", "--expire-missing"})
        QTest::newRow(qPrintable(QStringLiteral("import: %1 with --purge").arg(QLatin1String(option))))
            << base + QStringList{option, "--purge"} << "--purge нельзя сочетать с --update и --expire-missing"
            << import;
}

// A usage error must end normally with code 2 and write nothing to standard output. Its standard
// error must start with the message, end with the hint as a whole last line, and hold no parser
// English outside option names.
void TestCommandLine::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QFETCH(QString, lastLine);
    const Outcome outcome = runCli(args);
    QVERIFY(outcome.exited);
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.out, QString());
    QVERIFY2(outcome.err.startsWith(message), qPrintable(outcome.err));
    QVERIFY2(outcome.err.endsWith(QLatin1Char('\n') + lastLine + QLatin1Char('\n')), qPrintable(outcome.err));
    QVERIFY2(!withoutOptionNames(outcome.err).contains(englishWords), qPrintable(outcome.err));
}

// Columns: the arguments, the exact first line of standard output, fragments the text must
// contain, and the exit codes its listing must give in order as digits. An empty exitCodes marks a
// version row.
void TestCommandLine::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("mentions");
    QTest::addColumn<QString>("exitCodes");

    // PI_VERSION is joined to the literal at compile time, so the expected line follows whatever
    // version the build was given.
    const QString version = QStringLiteral("personnel-import-cli " PI_VERSION);
    const QString program = QStringLiteral("Использование: personnel-import-cli КОМАНДА [ПАРАМЕТРЫ КОМАНДЫ]");
    const QString cells = QStringLiteral("Использование: personnel-import-cli cells ФАЙЛ");
    const QString read = QStringLiteral("Использование: personnel-import-cli read ФАЙЛ [ПАРАМЕТРЫ]");
    const QString import =
        QStringLiteral("Использование: personnel-import-cli import ФАЙЛ --database ПУТЬ [ПАРАМЕТРЫ]");
    // The mapping options read and import share, with "Пример" checking that an example is printed
    // too.
    const QStringList mapping{
        "--template ИМЯ", "--templates ФАЙЛ", "--map СТОЛБЕЦ=АТРИБУТ", "--start-row N", "--key-separator РАЗДЕЛИТЕЛЬ",
        "Пример"};

    QTest::newRow("program --help") << QStringList{"--help"} << program
                                    << QStringList{"cells ФАЙЛ", "read ФАЙЛ", "import ФАЙЛ", "-v, --version"} << "0123";
    QTest::newRow("program -h") << QStringList{"-h"} << program << QStringList{} << "0123";
    // "\\t" is a backslash and a t. The help of cells must show how a tab inside a value is
    // printed, the escaped form that the escaping test and cellsCommand expect.
    QTest::newRow("cells --help") << QStringList{"cells", "--help"} << cells << QStringList{"\\t", "Пример:"} << "012";
    QTest::newRow("read --help") << QStringList{"read", "--help"} << read << mapping << "012";
    QTest::newRow("import --help") << QStringList{"import", "--help"} << import
                                   << mapping + QStringList{"--database ПУТЬ",       "--purge",
                                                            "--no-match-first-name", "--no-match-patronymic",
                                                            "--report ФАЙЛ.pdf",     "Ctrl-C"}
                                   << "0123";
    // Asked for help, the command does nothing else: no file is opened, no database reached.
    QTest::newRow("import -h among options")
        << QStringList{"import", "a.xlsx", "--database", "x.fdb", "-h"} << import << QStringList{} << "0123";

    QTest::newRow("program --version") << QStringList{"--version"} << version << QStringList{} << "";
    QTest::newRow("program -v") << QStringList{"-v"} << version << QStringList{} << "";
    QTest::newRow("cells --version") << QStringList{"cells", "--version"} << version << QStringList{} << "";
    QTest::newRow("read -v") << QStringList{"read", "-v"} << version << QStringList{} << "";
    // --version after import's file still yields only the version line, with no database asked
    // for.
    QTest::newRow("import --version") << QStringList{"import", "a.xlsx", "--version"} << version << QStringList{} << "";
}

// Help and version must exit normally with 0, write nothing to standard error, and start with the
// expected line. A version row must print that line and nothing else.
void TestCommandLine::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, mentions);
    QFETCH(QString, exitCodes);
    const Outcome outcome = runCli(args);
    QVERIFY(outcome.exited);
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.err, QString());
    QVERIFY2(outcome.out.startsWith(firstLine + QLatin1Char('\n')), qPrintable(outcome.out));
    for (const QString &mention : mentions)
        QVERIFY2(outcome.out.contains(mention), qPrintable(mention));
    if (exitCodes.isEmpty()) {
        QCOMPARE(outcome.out, firstLine + QLatin1Char('\n'));
        return;
    }
    // Exactly the codes the command can end with, each with its meaning.
    const QString codes = outcome.out.section(QStringLiteral("Коды завершения:\n"), 1);
    QString listed;
    // The part after the "Коды завершения:" heading, cut at the first blank line, is scanned for
    // lines made of two spaces, one digit, two spaces and a non-space. Their digits joined must
    // equal exitCodes, e.g. "0123", so a missing, extra or reordered code fails. A missing heading
    // leaves listed empty.
    const QRegularExpression codeLine(QStringLiteral("^  (\\d)  \\S"), QRegularExpression::MultilineOption);
    for (auto match = codeLine.globalMatch(codes.section(QStringLiteral("\n\n"), 0, 0)); match.hasNext();)
        listed += match.next().captured(1);
    QCOMPARE(listed, exitCodes);
    // Checked last, on the whole help text once option names are stripped.
    QVERIFY2(!withoutOptionNames(outcome.out).contains(englishWords), qPrintable(outcome.out));
}

// A core application without a GUI is all QProcess needs here.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
