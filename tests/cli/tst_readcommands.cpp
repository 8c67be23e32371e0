/*
 * Tests the read side of the command line at two levels. In-process, the option parser,
 * mappingOptions and buildColumnMap are called directly, and a bad option surfaces as a thrown
 * UsageError or AppError. Out of process, the cells and read commands run as the real executable
 * on workbook fixtures and on INI and CSV files written into temporary directories. There a wrong
 * command line must end with code 2 and a failed run with 1, both with standard output left empty.
 * Each output line is one tab-separated row with tabs, backslashes and line breaks escaped, which
 * lets standard output be split into rows and compared line by line.
 */
#include "cli/CommandLine.h"
#include "cli/MappingOptions.h"
#include "cli/TableOutput.h"
#include "base/Error.h"

#include <QProcess>
#include <QTemporaryDir>
#include "workbook/SpreadsheetReader.h"
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Fixtures are read from the source directory given at build time, wherever the test binary runs.
QString Fixture(const QString &name)
{
    return QStringLiteral(PI_SOURCE_DIR "/tests/workbook/data/") + name;
}

// exitCode is -1 when the process did not exit normally. lines holds standard output split into
// rows, and err holds standard error whole.
struct Run
{
    int exitCode = -1;
    QStringList lines;
    QString err;
};

// The child gets QT_QPA_PLATFORM=offscreen so the executable starts without a display. One
// trailing newline is dropped before splitting, so "a\n" gives ["a"] while "a\n\n" keeps an empty
// last row. Empty output gives no rows rather than one empty string.
Run RunCli(const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PI_CLI), args);
    p.waitForFinished(60000);
    Run run;
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    run.lines = out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Flattens a ColumnMap into (column, attribute number) pairs, with 0 for a column whose attribute
// is unset, so a whole map compares against a Pairs literal.
QList<std::pair<int, int>> MapRows(const ColumnMap &map)
{
    QList<std::pair<int, int>> rows;
    for (const ColumnMapping &row : map)
        rows.append({row.column, row.attribute ? attributeNumber(*row.attribute) : 0});
    return rows;
}

} // namespace

using Pairs = QList<std::pair<int, int>>;

class TestReadCommands : public QObject
{
    Q_OBJECT

private slots:
    void parseOptions_data();
    void parseOptions();
    void badOptions_data();
    void badOptions();
    void columnMapFromTemplateAndMap();
    void escaping();
    void cellsCommand_data();
    void cellsCommand();
    void readCommand();
    void commandErrors_data();
    void commandErrors();
    void templateThatMapsNothing_data();
    void templateThatMapsNothing();
    void templateCheckedAgainstHeader_data();
    void templateCheckedAgainstHeader();
    void autoMapHeaderSpellings_data();
    void autoMapHeaderSpellings();
    void sheetChosenByNameOrNumber();
};

// The mapping options as a command reads them: through its parser, then their values.
static MappingOptions ParsedMappingOptions(const QStringList &args, QStringList *rest = nullptr)
{
    // Builds the parser a read command uses, with only the mapping options. parse returning false
    // means help was asked for, which no row here expects, so it becomes a logic_error. Positional
    // arguments are handed back through rest when it is given; a bad option escapes as UsageError
    // for badOptions to catch.
    CommandLine commandLine(QStringLiteral("read"), QStringLiteral("ФАЙЛ"), QString());
    commandLine.addOptions(mappingOptionList());
    if (!commandLine.parse(args))
        throw std::logic_error("help asked for");
    if (rest)
        *rest = commandLine.arguments();
    return mappingOptions(commandLine.parser());
}

// Defaults are start row 1 and separator "-". Attribute names match regardless of case, e.g. "имя"
// gives 2 and "КЛЮЧ" gives 12, and columns keep the order they were given.
void TestReadCommands::parseOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Pairs>("columns");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("rest");
    QTest::newRow("defaults") << QStringList{"f.xlsx"} << Pairs{} << 1 << "-" << QStringList{"f.xlsx"};
    QTest::newRow("numbers and names") << QStringList{"--map", "1=1,2=имя,6=КЛЮЧ", "f.xlsx"}
                                       << Pairs{{1, 1}, {2, 2}, {6, 12}} << 1 << "-" << QStringList{"f.xlsx"};
    // In "--map=3=15" only the first "=" ends the option name, leaving the value "3=15". Repeated
    // --map options accumulate, and two columns may share attribute 15.
    QTest::newRow("repeated --map, = forms") << QStringList{"f.xls", "--map=3=15", "--map", "4=схемы доступа",
                                                            "--start-row=7", "--key-separator", ","}
                                             << Pairs{{3, 15}, {4, 15}} << 7 << "," << QStringList{"f.xls"};
    // A value is taken as it stands, even when it looks like an option or the end of them.
    QTest::newRow("values that look like options") << QStringList{"--key-separator", "--", "a.xls", "--", "-b.xls"}
                                                   << Pairs{} << 1 << "--" << QStringList{"a.xls", "-b.xls"};
}

// Columns are compared in order as (column, attribute number), together with the start row, the
// separator and what is left as positional arguments.
void TestReadCommands::parseOptions()
{
    QFETCH(QStringList, args);
    QFETCH(Pairs, columns);
    QFETCH(int, startRow);
    QFETCH(QString, separator);
    QFETCH(QStringList, rest);
    QStringList positional;
    const MappingOptions o = ParsedMappingOptions(args, &positional);
    Pairs got;
    for (const MappedColumn &m : o.columns)
        got.append({m.column, attributeNumber(m.attribute)});
    QCOMPARE(got, columns);
    QCOMPARE(o.startRow, startRow);
    QCOMPARE(o.keySeparator, separator);
    QCOMPARE(positional, rest);
}

// Each of these is a usage error (exit 2), not a failed run.
void TestReadCommands::badOptions_data()
{
    // 18 lies outside the attribute numbers and column 0 is refused. The "second --map" row shows
    // that every occurrence is checked, not only the first. The last row leaves --template without
    // its value.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("attribute 18") << QStringList{"--map", "1=18"} << "Нет атрибута с номером 18";
    QTest::newRow("unknown name") << QStringList{"--map", "1=ФАМ"} << "Нет атрибута «ФАМ»";
    QTest::newRow("no column") << QStringList{"--map", "ФАМИЛИЯ"} << "Неверное сопоставление «ФАМИЛИЯ»";
    QTest::newRow("column 0") << QStringList{"--map", "0=1"} << "Неверное сопоставление «0=1»";
    QTest::newRow("second --map bad") << QStringList{"--map", "1=1", "--map", "2=x"} << "Нет атрибута «x»";
    QTest::newRow("start row text") << QStringList{"--start-row", "два"} << "«два» не является целым числом";
    QTest::newRow("start row 0") << QStringList{"--start-row=0"} << "не меньше 1 (указано 0)";
    QTest::newRow("empty separator") << QStringList{"--key-separator="} << "Разделитель ключа не может быть пустым";
    QTest::newRow("value missing") << QStringList{"f.xls", "--template"} << "Не задано значение параметра --template";
}

// Only UsageError is caught. Any other exception escapes to the test framework, and no exception
// at all reaches QFAIL.
void TestReadCommands::badOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    try {
        ParsedMappingOptions(args);
        QFAIL("no error");
    } catch (const UsageError &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
}

// The template gives its rows in key order; --map replaces the attribute of a column the
// template maps and appends the others; a template value that is no attribute's number is
// refused, as in the wizard.
void TestReadCommands::columnMapFromTemplateAndMap()
{
    // Worked case: the Кадры template maps 1→1, 2→2, 4→17 and 6→12. The given columns are 6→Expiry
    // and 9→PersonnelNumber, so 6 keeps its place but becomes 13, and 9 is appended as 4. The same
    // options are then reused with Лишний, whose 2=18 is refused, and with Пропуска, which the
    // [ШАБЛОНЫ] section does not list.
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sample.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[ШАБЛОНЫ]\n1=Кадры\n2=Лишний\n[Кадры]\n1=1\n2=2\n4=17\n6=12\n[Лишний]\n1=1\n2=18\n")
                .toUtf8());
    f.close();

    MappingOptions o;
    o.templateName = QStringLiteral("Кадры");
    o.templatesPath = ini;
    o.columns = {{6, Attribute::Expiry}, {9, Attribute::PersonnelNumber}};
    QCOMPARE(MapRows(buildColumnMap(o)), (Pairs{{1, 1}, {2, 2}, {4, 17}, {6, 13}, {9, 4}}));

    o.templateName = QStringLiteral("Лишний");
    try {
        buildColumnMap(o);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Нет атрибута с номером 18")), qPrintable(e.message()));
    }

    o.templateName = QStringLiteral("Пропуска");
    try {
        buildColumnMap(o);
        QFAIL("no error");
    } catch (const AppError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Шаблона «Пропуска» нет")), qPrintable(e.message()));
    }
}

// A tab inside a field becomes \t, a backslash becomes \\, and CR LF becomes \r\n. Fields are
// joined by real tabs and the line ends in a newline. Non-ASCII text comes out as UTF-8: Ё in two
// bytes, € in three, and 𝄞 in four from its surrogate pair.
void TestReadCommands::escaping()
{
    QCOMPARE(TabSeparatedLine({QStringLiteral("a\tb"), QStringLiteral("c\\d\r\ne"), QStringLiteral("Ё€𝄞")}),
             QByteArray("a\\tb\tc\\\\d\\r\\ne\t\xd0\x81\xe2\x82\xac\xf0\x9d\x84\x9e\n"));
}

void TestReadCommands::cellsCommand_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("xlsx") << "display.xlsx";
    QTest::newRow("xls") << "display.xls";
}

void TestReadCommands::cellsCommand()
{
    QFETCH(QString, file);
    const Run run = RunCli({QStringLiteral("cells"), Fixture(file)});
    QCOMPARE(run.exitCode, 0);
    // Rows 1 to 29, column A alone: A29 is the last cell with a value (the formatted empty C33
    // shows nothing and extends nothing).
    QCOMPARE(run.lines.size(), 29);
    for (const QString &line : run.lines)
        QCOMPARE(line.count(QLatin1Char('\t')), 0);
    QCOMPARE(run.lines[0], QStringLiteral("Иванов"));
    QCOMPARE(run.lines[5], QStringLiteral("01.02.2010"));
    QCOMPARE(run.lines[22], QStringLiteral("Tab\\tHere"));
    QCOMPARE(run.lines[28], QStringLiteral("01.01.2000"));
}

// The header is "id" followed by the attributes in --map order: ФАМИЛИЯ, then 12 as КЛЮЧ, then 4
// as ТАБЕЛЬНЫЙ НОМЕР. The id is the sheet row number, starting at 2 from --start-row. The
// personnel number keeps its leading zeros, and row 4, with no values in the mapped columns, still
// prints as an id with empty fields.
void TestReadCommands::readCommand()
{
    const Run run = RunCli({QStringLiteral("read"), Fixture(QStringLiteral("staff.xls")), QStringLiteral("--map"),
                            QStringLiteral("1=ФАМИЛИЯ,12=12,3=4"), QStringLiteral("--start-row"), QStringLiteral("2"),
                            QStringLiteral("--key-separator"), QStringLiteral(",")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines.mid(0, 4), (QStringList{QStringLiteral("id\tФАМИЛИЯ\tКЛЮЧ\tТАБЕЛЬНЫЙ НОМЕР"),
                                               QStringLiteral("2\tИванов\t123-45678\t00017"),
                                               QStringLiteral("3\tПетров\t1-2-3\t00005"), QStringLiteral("4\t\t\t")}));
    // Rows 2 to 5: the formatted empty cells of rows 6-9 add no records.
    QCOMPARE(run.lines.size(), 5);

    // Values are shown whole, past the 50 characters earlier versions staged.
    const Run position = RunCli({QStringLiteral("read"), Fixture(QStringLiteral("staff.xls")), QStringLiteral("--map"),
                                 QStringLiteral("5=ДОЛЖНОСТЬ"), QStringLiteral("--start-row"), QStringLiteral("3")});
    // One column at start row 3: the header and the first record, compared in full.
    QCOMPARE(position.exitCode, 0);
    QCOMPARE(position.lines.mid(0, 2),
             (QStringList{QStringLiteral("id\tДОЛЖНОСТЬ"),
                          QStringLiteral("3\tВедущий инженер отдела эксплуатации систем контроля доступа.")}));
}

void TestReadCommands::commandErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QStringList{"cells", "нет-такого.xlsx"} << "«нет-такого.xlsx» не найден";
    QTest::newRow("not a workbook") << QStringList{"read", Fixture("notexcel.xls"), "--map", "1=1"}
                                    << "а не книга";
}

// A run that fails after parsing exits with 1, prints no rows, and names the cause on standard
// error.
void TestReadCommands::commandErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const Run run = RunCli(args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(run.lines.isEmpty());
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

// A template that cannot map anything is a wrong command line: exit 2, said before the
// database is even looked for (the path given here does not exist).
void TestReadCommands::templateThatMapsNothing_data()
{
    // Every case runs for both read and import. "%1" in a message stands for the templates path
    // actually passed and is filled in by the test itself.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("message");
    const struct
    {
        const char *templateName, *message;
    } cases[] = {
        {"Без раздела", "Шаблон «Без раздела» указан в разделе [ШАБЛОНЫ] файла «%1», но раздела [Без раздела] со "
                        "столбцами в файле нет"},
        {"Пустой", "Шаблон «Пустой» в файле «%1» не сопоставляет ни одного столбца"},
        {"Нет такого", "Шаблона «Нет такого» нет в файле шаблонов «%1»"},
        {"Лишний", "Нет атрибута с номером 18 (допустимы 1-17): файл «%1», раздел [Лишний], ключ 2"},
    };
    for (const char *command : {"read", "import"}) {
        for (const auto &c : cases)
            QTest::addRow("%s, %s", command, c.templateName)
                << QString::fromLatin1(command) << QString::fromUtf8(c.templateName) << QString::fromUtf8(c.message);
    }
    QTest::newRow("read, no templates file") << "read" << "Кадры" << "Файл шаблонов «/nonexistent/sample.ini» не найден";
    QTest::newRow("import, no templates file") << "import" << "Кадры" << "Файл шаблонов «/nonexistent/sample.ini» не найден";
}

void TestReadCommands::templateThatMapsNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, templateName);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString ini = dir.filePath(QStringLiteral("sample.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // [Без раздела] is listed but has no section. [Пустой] has only an empty value and a
    // column-200 entry, which the expected message says maps no column. [Лишний] names attribute
    // 18.
    f.write(QStringLiteral("[ШАБЛОНЫ]\n1=Кадры\n2=Без раздела\n3=Пустой\n4=Лишний\n[Кадры]\n1=1\n[Пустой]\n1=\n"
                           "200=1\n[Лишний]\n1=1\n2=18\n")
                .toUtf8());
    f.close();
    // For the missing-file rows the path is switched after writing, so the file just written goes
    // unused.
    if (message.contains(QStringLiteral("/nonexistent/")))
        ini = QStringLiteral("/nonexistent/sample.ini");
    QStringList args{command, Fixture(QStringLiteral("staff.xlsx")), QStringLiteral("--template"), templateName,
                     QStringLiteral("--templates"), ini};
    // import also gets a database path that does not exist inside the temporary directory. The
    // final check shows that the template error came first and nothing about the database was
    // reported.
    if (command == QLatin1String("import"))
        args << QStringLiteral("--database") << dir.filePath(QStringLiteral("нет/такой/базы.fdb"));
    const Run run = RunCli(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.lines.isEmpty());
    if (message.contains(QStringLiteral("%1")))
        message = message.arg(ini);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // Nothing was connected to: no word of the database.
    QVERIFY2(!run.err.contains(QStringLiteral("базы.fdb")), qPrintable(run.err));
}

// A template whose columns the sheet's header names otherwise is warned about on standard
// error, naming the columns; the rows are still what the template maps.
void TestReadCommands::templateCheckedAgainstHeader_data()
{
    // Row 2 of the sheet is the header №, ФИО, Должность, Примечание. Mapping A..C to 1, 2, 3
    // disagrees with all three headings, and each is named in the warning. 2=17 and 3=5 agree. D's
    // heading is not recognised, so mapping it gives no warning. Only C disagrees in the last row.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("warning"); // empty: none
    QTest::newRow("names over №, ФИО, Должность")
        << "1=1\n2=2\n3=3\n"
        << "Предупреждение: шаблон «Кадры» не согласуется с заголовком листа в строке 2, столбцы A, B, C: "
           "A «№» — номер по порядку, сопоставлен ФАМИЛИЯ; B «ФИО» — ФИО, сопоставлен ИМЯ; "
           "C «Должность» — ДОЛЖНОСТЬ, сопоставлен ОТЧЕСТВО.";
    QTest::newRow("agrees") << "2=17\n3=5\n" << QString();
    QTest::newRow("an unknown heading") << "4=7\n" << QString();
    QTest::newRow("one column") << "2=17\n3=6\n"
                                << "столбцы C: C «Должность» — ДОЛЖНОСТЬ, сопоставлен ПОДРАЗДЕЛЕНИЕ.";
}

// The CSV uses ";" between cells: a title row, the header, then one person. Start row 3 gives the
// header line and one record, and a warning must not change exit code 0.
void TestReadCommands::templateCheckedAgainstHeader()
{
    QFETCH(QString, section);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("sample.ini"));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((QStringLiteral("[ШАБЛОНЫ]\n1=Кадры\n[Кадры]\n") + section).toUtf8());
    f.close();
    const QString path = dir.filePath(QStringLiteral("sheet.csv"));
    QFile sheet(path);
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write(QStringLiteral("Список сотрудников;;;\n№;ФИО;Должность;Примечание\n1;Мамедов Рашид Алиевич;Водитель;\n")
                    .toUtf8());
    sheet.close();
    const Run run = RunCli({QStringLiteral("read"), path, QStringLiteral("--template"), QStringLiteral("Кадры"),
                            QStringLiteral("--templates"), ini, QStringLiteral("--start-row"), QStringLiteral("3")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.lines.size(), 2);
    if (warning.isEmpty())
        QVERIFY2(!run.err.contains(QStringLiteral("Предупреждение")), qPrintable(run.err));
    else
        QVERIFY2(run.err.contains(warning), qPrintable(run.err));
}

// A sheet with a title row, then the header: the surname and the spelling under test, then one
// person. The mapping chosen from the header, and the start row after it, are those of the wizard.
void TestReadCommands::autoMapHeaderSpellings_data()
{
    // The spellings vary in case, surrounding spaces, a trailing dot, a leading "3. ", ё for е,
    // and doubled inner spaces.
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("attribute");
    const struct
    {
        const char *heading, *attribute;
    } cases[] = {
        {"Таб. №", "ТАБЕЛЬНЫЙ НОМЕР"},      {"Табельный номер", "ТАБЕЛЬНЫЙ НОМЕР"},
        {"Таб.номер", "ТАБЕЛЬНЫЙ НОМЕР"},   {"Отдел", "ПОДРАЗДЕЛЕНИЕ"},
        {"Подразделение", "ПОДРАЗДЕЛЕНИЕ"}, {"Служба", "ПОДРАЗДЕЛЕНИЕ"},
        {"Ключ", "КЛЮЧ"},                   {"Карта", "КЛЮЧ"},
        {"Номер карты", "КЛЮЧ"},            {"Пропуск", "КЛЮЧ"},
        {"Номер пропуска", "КЛЮЧ"},         {"Срок действия", "СРОК ДЕЙСТВИЯ"},
        {"Действует до", "СРОК ДЕЙСТВИЯ"},  {"Дата окончания", "СРОК ДЕЙСТВИЯ"},
        {"Дата начала", "ДАТА НАЧАЛА ДЕЙСТВИЯ"}, {"Действует с", "ДАТА НАЧАЛА ДЕЙСТВИЯ"},
        {"Схемы доступа", "СХЕМЫ ДОСТУПА"}, {"Уровень доступа", "СХЕМЫ ДОСТУПА"},
        {"  ДОЛЖНОСТЬ. ", "ДОЛЖНОСТЬ"},     {"3. Имя", "ИМЯ"},
        {"Отчёство", "ОТЧЕСТВО"},           {"свойство  1", "СВОЙСТВО 1"},
        {"Баланс", "БАЛАНС"},               {"Гость", "ГОСТЬ"},
    };
    for (const auto &c : cases)
        QTest::newRow(c.heading) << QString::fromUtf8(c.heading) << QString::fromUtf8(c.attribute);
}

// With --auto-map the header row 2 is found below the title, and data start at row 3. That is why
// the only record carries id 3, and why standard error reports both the mapping and the start row.
void TestReadCommands::autoMapHeaderSpellings()
{
    QFETCH(QString, heading);
    QFETCH(QString, attribute);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("Список сотрудников;\nФамилия;%1\nИванов;значение\n").arg(heading).toUtf8());
    file.close();
    const Run run = RunCli({QStringLiteral("read"), path, QStringLiteral("--auto-map")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.lines.value(0), QStringLiteral("id\tФАМИЛИЯ\t") + attribute);
    QCOMPARE(run.lines.value(1), QStringLiteral("3\tИванов\tзначение"));
    QCOMPARE(run.lines.size(), 2);
    QVERIFY2(run.err.contains(QStringLiteral("Сопоставление по заголовку в строке 2: A=ФАМИЛИЯ, B=") + attribute
                              + QStringLiteral("; данные со строки 3")),
             qPrintable(run.err));
}

// Sheets are numbered from 1, so "2" names the same sheet as sheets[1] in the list. Without
// --sheet the first sheet is read, which must give other rows. An unknown sheet name is a failed
// run with exit 1, not a usage error.
void TestReadCommands::sheetChosenByNameOrNumber()
{
    // staff.ods carries a second sheet; asked for by number and by name, the same rows come back.
    const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(Fixture("staff.ods"));
    if (sheets.size() < 2)
        QSKIP("the fixture has one sheet");
    const Run second = RunCli({QStringLiteral("read"), Fixture("staff.ods"), QStringLiteral("--map"),
                               QStringLiteral("1=1"), QStringLiteral("--sheet"), QStringLiteral("2")});
    const Run named = RunCli({QStringLiteral("read"), Fixture("staff.ods"), QStringLiteral("--map"),
                              QStringLiteral("1=1"), QStringLiteral("--sheet"), sheets[1].name});
    const Run first = RunCli({QStringLiteral("read"), Fixture("staff.ods"), QStringLiteral("--map"), QStringLiteral("1=1")});
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(named.lines, second.lines);
    QVERIFY(first.lines != second.lines);
    const Run missing = RunCli({QStringLiteral("read"), Fixture("staff.ods"), QStringLiteral("--map"),
                                QStringLiteral("1=1"), QStringLiteral("--sheet"), QStringLiteral("Нет такого")});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("нет листа «Нет такого»")), qPrintable(missing.err));
}

// No GUI application is created for these runs.
QTEST_GUILESS_MAIN(TestReadCommands)
#include "tst_readcommands.moc"
