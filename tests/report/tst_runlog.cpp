/*
 * Tests the run log workbook and the run JSON against fixture runs. EveryOutcome(dryRun) and
 * MakeSettings(dryRun) give one run with every kind of row, and writeRunLog writes it to a
 * temporary folder. The tests read it back through the program's own sheet reader, through the raw
 * sheet XML in the zip, and, when it is installed, through LibreOffice converting each sheet to
 * CSV. Hand-written expectations such as expectedJournal and the spelled-out settings lines keep
 * the checks from agreeing with the code under test by construction. Further tests cover replacing
 * an existing log, symlinks, long names, failed and impossible writes, and each part of runJson's
 * output.
 */
#include "../support/SheetTexts.h"
#include "OutputFiles.h"
#include "RunFixture.h"
#include "base/Error.h"
#include "report/RunJson.h"
#include "report/RunLog.h"
#include "report/RunSummary.h"
#include "workbook/SpreadsheetReader.h"
#include "workbook/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Lets RowOutcome serve as a column type of a Qt Test data table, as in reportedRowsSplit_data.
Q_DECLARE_METATYPE(RowOutcome)

namespace {

// Nine columns, A to I, which is why the journal's filter ranges end at column I; its size is also
// the width readJournal reads.
const QStringList kJournalHeader{QStringLiteral("Строка"),    QStringLiteral("ФИО"),
                                 QStringLiteral("Табельный номер"), QStringLiteral("Ключ"),
                                 QStringLiteral("Сотрудник"), QStringLiteral("Код сотрудника"),
                                 QStringLiteral("Карта"),     QStringLiteral("Схемы не найдены"),
                                 QStringLiteral("Причина")};

// The journal EveryOutcome() should give, header first. A dry run creates nobody: the codes of
// the people it would create are left empty.
QList<QStringList> expectedJournal(bool dryRun = false)
{
    // Cells with several reasons or scheme names hold them joined by line breaks, and the blank
    // sheet row shows only its row number and its state. Person code 1799266790742 is beyond
    // 32-bit range and must come back digit for digit as text.
    QList<QStringList> journal{
        kJournalHeader,
        {"2", "Иванов Иван Иванович", "0007", "012-34567", "новый", "1799266790742", "новая", "", ""},
        {"3", "", "", "", "пустая строка", "", "", "", ""},
        {"4", "Петров Петр Петрович", "0008", "012-00001", "найден по ФИО", "55", "уже есть у сотрудника", "", ""},
        {"5", "Сидоров Сидор", "", "012-00002", "найден по карте", "56", "уже есть у сотрудника", "", ""},
        {"6", "Кузнецова Анна", "T-15", "012-00003", "найден по табельному номеру", "57", "не записана", "",
         "Карта 012-00003 уже выдана сотруднику Орлов Олег (код 12)"},
        {"7", "Смирнов", "", "", "не записан", "", "", "", "Должность длиннее 100 символов"},
        {"8", "Волков Виктор", "", "", "новый", "102", "", "Нет1\n Нет2\nНет3\nНет4\nНет5\nНет6\nНет7", ""},
        {"9", "Орлова Ольга", "0010", "abc", "найден по ФИО", "58", "не записана", "",
         "Ключ «abc» не является номером карты\nБаланс «-5» отрицательный"},
    };
    // Only rows whose person column reads новый lose their code, here sheet rows 2 and 8; found
    // people keep theirs.
    if (dryRun) {
        for (QStringList &row : journal)
            if (row.at(4) == QStringLiteral("новый"))
                row[5].clear();
    }
    return journal;
}

// A sheet as the program's own reader shows it: rows by number from 1, gaps as empty rows,
// every row `width` cells wide.

QList<QStringList> readJournal(const QString &path)
{
    // The journal is the first sheet, index 0.
    return readSheetTexts(path, 0, int(kJournalHeader.size()));
}

// The settings sheet a run should give: a dry run's mark and a gap, the settings under their
// header, a gap, the totals under theirs.
QList<QStringList> expectedSettingsSheet(const ImportResult &result, const RunSettings &settings)
{
    QList<QStringList> expected;
    // Either flag is enough to put the dry-run mark and the gap row above the settings.
    if (result.dryRun || settings.dryRun)
        expected << QStringList{dryRunMark(), QString()} << QStringList{QString(), QString()};
    expected << QStringList{QStringLiteral("Параметр"), QStringLiteral("Значение")};
    // Values appear in their QVariant string form, so the sheet must hold exactly that text.
    for (const SummaryLine &line : runSettingsLines(result, settings))
        expected << QStringList{line.caption, line.value.toString()};
    // Each row has two cells, so a gap is two empty strings, matching the width of 2 that the
    // tests read with.
    expected << QStringList{QString(), QString()} << QStringList{QStringLiteral("Показатель"), QStringLiteral("Количество")};
    for (const SummaryLine &line : runTotalsLines(result))
        expected << QStringList{line.caption, line.value.toString()};
    return expected;
}

// Comma-separated values as the spreadsheet program writes them: quoted fields may hold
// commas, doubled quotes and line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    // Walks the text one character at a time with a single quoted flag, building the current field
    // and row.
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // Inside quotes a doubled quote adds one quote and skips the second, while a single
            // quote ends quoting; commas and line breaks are kept as text. For the line
            // x,"a,""b""" the fields are x and a,"b".
            if (c == QLatin1Char('"') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                field += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            row << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            row << field;
            rows << row;
            row.clear();
            field.clear();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    // A last row is added only if it has content, so a trailing line break does not add an empty
    // row.
    if (!field.isEmpty() || !row.isEmpty())
        rows << (row << field);
    return rows;
}

// Every sheet of a workbook converted by LibreOffice, by sheet name; empty when it is not
// installed.
QMap<QString, QList<QStringList>> convertWithLibreOffice(const QString &path, const QString &workDir)
{
    QMap<QString, QList<QStringList>> sheets;
    // The executable is looked up on PATH; an empty map tells the caller to skip the test.
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty())
        return sheets;
    QProcess process;
    // A profile of its own: another LibreOffice running on the machine does not take the job.
    process.start(office, {QStringLiteral("-env:UserInstallation=file://") + workDir + QStringLiteral("/profile"),
                           QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                           // Comma, double quote, UTF-8, from line 1; the last -1 asks for every sheet.
                           QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
                           QStringLiteral("--outdir"), workDir + QStringLiteral("/csv"), path});
    // Waits up to 180000 ms, three minutes; a timeout or a non-zero exit throws with LibreOffice's
    // error output.
    if (!process.waitForFinished(180000) || process.exitCode() != 0)
        throw AppError(QStringLiteral("LibreOffice failed: ") + QString::fromLocal8Bit(process.readAllStandardError()));
    // Each sheet is written as base-sheet.csv, so the prefix and the four characters of .csv are
    // cut off: log-Журнал.csv gives Журнал.
    const QString base = QFileInfo(path).completeBaseName() + QLatin1Char('-');
    const QDir dir(workDir + QStringLiteral("/csv"));
    for (const QString &name : dir.entryList({QStringLiteral("*.csv")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            throw AppError(file.errorString());
        sheets.insert(name.mid(base.size()).chopped(4), parseCsv(QString::fromUtf8(file.readAll())));
    }
    return sheets;
}

QJsonObject parseJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Throws both for text that does not parse and for a valid document whose root is not an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw AppError(QStringLiteral("not a JSON object: ") + error.errorString());
    return document.object();
}

} // namespace

// Each private slot is a test; slots ending in _data fill the rows for the slot of the same name.
class TestRunLog : public QObject
{
    Q_OBJECT

private slots:
    void journalHasEveryOutcome_data();
    void journalHasEveryOutcome();
    void workbookHasFrozenFilteredHeaderAndTwoSheets();
    void settingsSheetShowsTheRun_data();
    void settingsSheetShowsTheRun();
    void libreOfficeOpensBothSheets_data();
    void libreOfficeOpensBothSheets();
    void emptyRunGivesHeaderOnly();
    void overlongTextIsCutToACell();
    void existingLogIsReplaced();
    void longestFileNameIsWritten();
    void symlinkIsReplacedNotFollowed_data();
    void symlinkIsReplacedNotFollowed();
    void failedWriteLeavesNoPartFile_data();
    void failedWriteLeavesNoPartFile();
    void unwritableLogNamesTheFile_data();
    void unwritableLogNamesTheFile();

    void jsonTotals_data();
    void jsonTotals();
    void reportedRowsSplit_data();
    void reportedRowsSplit();
    void jsonRows_data();
    void jsonRows();
    void jsonSettings();
    void updatesAndMissingPeople();
};

// A month-end run: one person updated (the department and the card's end), one unchanged, two
// people missing from the sheet, the cards of one closed.
static ImportResult monthEnd()
{
    using P = RowOutcome::Person;
    using M = RowOutcome::MatchedBy;
    using C = RowOutcome::Card;
    ImportResult result;
    result.updating = true;
    result.rows.push_back(MakeOutcome(2, "Иванов Иван Иванович", "0007", "012-34567", P::Found, M::Card, 55, C::AlreadyStored));
    result.rows.back().update = RowOutcome::Update::Updated;
    // Each change holds an attribute, whether it belongs to the card, the old value and the new
    // value. The expiry is the card's, which the sheet marks with (карта) and the JSON with
    // ofCard.
    result.rows.back().changes = {{Attribute::Department, false, "Склад", "Цех №1"},
                                  {Attribute::Expiry, true, "31.12.2025", "31.12.2026"}};
    result.rows.push_back(MakeOutcome(3, "Петров Петр", "", "", P::Found, M::Names, 56, C::None));
    result.rows.back().update = RowOutcome::Update::Unchanged;
    MissingPerson gone;
    gone.personId = 70;
    gone.lastName = "Белов";
    gone.firstName = "Борис";
    gone.department = "Склад";
    gone.personnelNumber = "0009";
    gone.cards = QStringList{"012-00001", "012-00002"};
    // Of Белов's two cards only the second is closed.
    gone.closed = QStringList{"012-00002"};
    MissingPerson other;
    // Чернов has only a code and a last name, so every other field must come out empty.
    other.personId = 71;
    other.lastName = "Чернов";
    result.missing = {gone, other};
    // This is set by hand to match the one closed card; countOutcomes below takes only the rows.
    result.cardsClosed = 1;
    result.totals = countOutcomes(result.rows);
    return result;
}

void TestRunLog::journalHasEveryOutcome_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("real run") << false;
    QTest::newRow("dry run") << true;
}

void TestRunLog::journalHasEveryOutcome()
{
    QFETCH(bool, dryRun);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("журнал.xlsx"));
    writeRunLog(path, EveryOutcome(dryRun), MakeSettings(dryRun));
    const QList<QStringList> journal = readJournal(path);
    const QList<QStringList> expected = expectedJournal(dryRun);
    // The sizes are compared first and then row by row, so a failure names the first row that
    // differs.
    QCOMPARE(journal.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(journal.at(i), expected.at(i));
}

void TestRunLog::workbookHasFrozenFilteredHeaderAndTwoSheets()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    // Written as a dry run; the sheet names and layout must not depend on that.
    writeRunLog(path, EveryOutcome(true), MakeSettings(true));
    const QList<SheetInfo> sheets = SpreadsheetReader::sheetList(path);
    QCOMPARE(sheets.size(), 4);
    QCOMPARE(sheets.at(0).name, QStringLiteral("Журнал"));
    QCOMPARE(sheets.at(1).name, QStringLiteral("Параметры"));
    QCOMPARE(sheets.at(2).name, QStringLiteral("Изменения"));
    QCOMPARE(sheets.at(3).name, QStringLiteral("Нет в листе"));
    // sheet1.xml is the first sheet, the journal, read raw to see the pane and filter settings
    // that the sheet reader does not return.
    const ZipArchive zip(path, path);
    const QString sheet = QString::fromUtf8(zip.read(QStringLiteral("xl/worksheets/sheet1.xml")));
    // The header row stays in view and the filter spans the header and the eight rows.
    QVERIFY2(sheet.contains(QStringLiteral("ySplit=\"1\"")) && sheet.contains(QStringLiteral("state=\"frozen\"")),
             qPrintable(sheet.left(2000)));
    // A1:I9 is the header and the eight fixture rows across the nine columns.
    QVERIFY2(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:I9\"")), qPrintable(sheet.left(2000)));
}

void TestRunLog::settingsSheetShowsTheRun_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("dry run") << true;
    QTest::newRow("real run") << false;
}

void TestRunLog::settingsSheetShowsTheRun()
{
    QFETCH(bool, dryRun);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    const ImportResult result = EveryOutcome(dryRun);
    const RunSettings settings = MakeSettings(dryRun);
    writeRunLog(path, result, settings);
    // Sheet index 1, two columns wide.
    const QList<QStringList> sheet = readSheetTexts(path, 1, 2);
    QCOMPARE(sheet, expectedSettingsSheet(result, settings));
    // The very first cell is the dry-run mark only on a dry run.
    QCOMPARE(sheet.first().first() == dryRunMark(), dryRun);
    // A few of those lines spelled out, so that a wrong line list cannot pass by agreeing with itself.
    for (const QStringList &line : QList<QStringList>{
             {"Файл Excel", "/home/hr/Сотрудники март.xlsx"},
             {"Пробный запуск", dryRun ? "да" : "нет"},
             {"Загружать сотрудника при совпадении", "Фамилия, Имя, Табельный номер"},
             {"Данные начинаются со строки", "2"},
             {"Дата и время", "05.03.2024 12:07:03"},
             {"Сотрудники найденные в базе", "4"},
             {"    по табельному номеру", "1"},
             {"Карты не записаны", "2"},
             {"Строки: сотрудник не записан", "1"},
             {"Строки: карта не записана", "2"},
             {"Данные в БД: персонал", "304"}})
        QVERIFY2(sheet.contains(line), qPrintable(line.join(QLatin1String(" = "))));
}

void TestRunLog::libreOfficeOpensBothSheets_data()
{
    QTest::addColumn<bool>("dryRun");
    QTest::newRow("dry run") << true;
    QTest::newRow("real run") << false;
}

// The log as the operator's spreadsheet program opens it, both sheets.
void TestRunLog::libreOfficeOpensBothSheets()
{
    QFETCH(bool, dryRun);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    const ImportResult result = EveryOutcome(dryRun);
    const RunSettings settings = MakeSettings(dryRun);
    writeRunLog(path, result, settings);
    // The sheet CSVs go into the test's temporary folder next to the log.
    const auto sheets = convertWithLibreOffice(path, dir.path());
    if (sheets.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed");
    // QMap keys come back sorted by code unit, not in workbook order.
    QCOMPARE(sheets.keys(), (QStringList{QStringLiteral("Журнал"), QStringLiteral("Изменения"),
                                         QStringLiteral("Нет в листе"), QStringLiteral("Параметры")}));
    // LibreOffice must see the same cells as the program's own reader, so both are compared with
    // the same expectations.
    QCOMPARE(sheets.value(QStringLiteral("Журнал")), expectedJournal(dryRun));
    QCOMPARE(sheets.value(QStringLiteral("Параметры")), expectedSettingsSheet(result, settings));
}

void TestRunLog::emptyRunGivesHeaderOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    writeRunLog(path, ImportResult(), RunSettings());
    // An empty result gives the header row alone.
    QCOMPARE(readJournal(path), QList<QStringList>{kJournalHeader});
    const QString sheet = QString::fromUtf8(ZipArchive(path, path).read(QStringLiteral("xl/worksheets/sheet1.xml")));
    // With no rows the filter covers just the header, A1:I1.
    QVERIFY(sheet.contains(QStringLiteral("<autoFilter ref=\"A1:I1\"")));
}

void TestRunLog::overlongTextIsCutToACell()
{
    ImportResult result = EveryOutcome(false);
    // Longer than a cell may hold, with a control character a workbook must escape.
    result.rows[1].reasons = {QStringLiteral("Причина\x01") + QString(40000, QLatin1Char('x'))};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    writeRunLog(path, result, MakeSettings(false));
    const QList<QStringList> journal = readJournal(path);
    // result.rows[1] is sheet row 3, the journal's row at index 2; index 8 is the reason column.
    const QString reason = journal.at(2).at(8);
    // 32767 characters is the most a spreadsheet cell holds; the text was 8 + 40000 = 40008
    // characters.
    QCOMPARE(reason.size(), 32767);
    QVERIFY(reason.startsWith(QStringLiteral("Причина")));
    // The next row must be untouched by the cut.
    QCOMPARE(journal.at(3), expectedJournal().at(3));
}

void TestRunLog::existingLogIsReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    writeRunLog(path, EveryOutcome(false), MakeSettings(false));
    // Owner read and write, plus group read.
    const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, mode));
    ImportResult shorter = EveryOutcome(false);
    // Keeps the first two outcomes, so the journal holds the header and two rows.
    shorter.rows.resize(2);
    writeRunLog(path, shorter, MakeSettings(false));
    QCOMPARE(readJournal(path), expectedJournal().mid(0, 3));
    // The log that took its place keeps what the operator allowed of the old one, and nothing
    // else is left in the folder.
    QCOMPARE(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), mode);
    // Only the log remains, so nothing written along the way is left beside it.
    QCOMPARE(folderEntries(dir.path()), QStringList{QStringLiteral("log.xlsx")});
}

// The new file beside the log needs a longer name than the log's; a log whose name is as long
// as the file system allows is written all the same.
void TestRunLog::longestFileNameIsWritten()
{
    QTemporaryDir dir;
    const QString name = QString(125, QChar(u'ж')) + QStringLiteral(".xlsx"); // 255 bytes in UTF-8
    QCOMPARE(QFile::encodeName(name).size(), 255);
    const QString path = dir.filePath(name);
    writeRunLog(path, EveryOutcome(false), MakeSettings(false));
    QCOMPARE(readJournal(path), expectedJournal());
    // Only the log is left in the folder.
    QCOMPARE(folderEntries(dir.path()), QStringList{name});
}

void TestRunLog::symlinkIsReplacedNotFollowed_data()
{
    QTest::addColumn<bool>("pointsAtAFile");
    QTest::newRow("link to a file") << true;
    QTest::newRow("dangling link") << false;
}

// A link standing where the log goes gives way to the log; the file it pointed to stays as it
// was, and a missing one is not created.
void TestRunLog::symlinkIsReplacedNotFollowed()
{
    QFETCH(bool, pointsAtAFile);
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("чужой.txt"));
    const QByteArray kept = "не журнал";
    // In the dangling case no file is written, so the link points at nothing.
    if (pointsAtAFile) {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
    }
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    // The log path itself is the link.
    QVERIFY(QFile::link(other, path));
    writeRunLog(path, EveryOutcome(false), MakeSettings(false));
    // The link must be replaced by a regular file holding the log.
    QVERIFY(!QFileInfo(path).isSymLink());
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(readJournal(path), expectedJournal());
    // Writing did not go through the link: a target that existed still does, and a missing one was
    // not created.
    QCOMPARE(QFileInfo::exists(other), pointsAtAFile);
    if (pointsAtAFile)
        QCOMPARE(fileBytes(other), kept);
    QStringList expected{QStringLiteral("log.xlsx")};
    if (pointsAtAFile)
        expected << QStringLiteral("чужой.txt");
    QCOMPARE(folderEntries(dir.path()), expected);
}

void TestRunLog::failedWriteLeavesNoPartFile_data()
{
    QTest::addColumn<bool>("earlierLog");
    QTest::newRow("no earlier log") << false;
    QTest::newRow("an earlier log") << true;
}

// A write that fails half way (the file may not grow past 2 KB) leaves the earlier log as it
// was, or nothing, and no part of the new one.
void TestRunLog::failedWriteLeavesNoPartFile()
{
    QFETCH(bool, earlierLog);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    if (earlierLog)
        writeRunLog(path, EveryOutcome(false), MakeSettings(false));
    // Read before the failing write, so the comparison after it shows the earlier log unchanged,
    // or the same result as before when there was no file.
    const QByteArray before = fileBytes(path);
    ImportResult many = EveryOutcome(false);
    // The first row is copied 500 times, which makes the log far larger than 2048 bytes.
    for (int i = 0; i < 500; ++i)
        many.rows.push_back(many.rows.front());
    try {
        // The limit lives only inside the try block.
        FileSizeLimit limit(2048);
        // If the limit cannot be set, the test fails here rather than passing without one.
        QVERIFY(limit.active());
        writeRunLog(path, many, MakeSettings(false));
        QFAIL("the log was written past the limit");
    } catch (const AppError &error) {
        // The message must open with the log-writing failure text followed by the path.
        QVERIFY2(error.message().startsWith(QStringLiteral("Не удалось записать журнал загрузки в файл ") + path),
                 qPrintable(error.message()));
    }
    // Only the earlier log, if any, remains.
    QCOMPARE(folderEntries(dir.path()), earlierLog ? QStringList{QStringLiteral("log.xlsx")} : QStringList());
    QCOMPARE(fileBytes(path), before);
    if (earlierLog)
        QCOMPARE(readJournal(path), expectedJournal());
}

void TestRunLog::unwritableLogNamesTheFile_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("isFolder");
    // A path under folders that do not exist, and a path that is an existing folder.
    QTest::newRow("folder missing") << QStringLiteral("нет/такой/папки/log.xlsx") << false;
    QTest::newRow("a folder") << QStringLiteral("folder.xlsx") << true;
}

void TestRunLog::unwritableLogNamesTheFile()
{
    QFETCH(QString, relative);
    QFETCH(bool, isFolder);
    QTemporaryDir dir;
    const QString path = dir.filePath(relative);
    // In the folder row the log's path is made a directory.
    if (isFolder)
        QVERIFY(QDir().mkpath(path));
    try {
        writeRunLog(path, EveryOutcome(false), MakeSettings(false));
        QFAIL("no error");
    } catch (const AppError &error) {
        // The message must name the path that failed.
        QVERIFY2(error.message().contains(path), qPrintable(error.message()));
        QVERIFY2(error.message().startsWith(QStringLiteral("Не удалось записать журнал загрузки")), qPrintable(error.message()));
    }
    // The folder row's directory is still a directory, and in the other row no missing folders
    // were created.
    QCOMPARE(QFileInfo(path).isDir(), isFolder);
    QCOMPARE(folderEntries(dir.path()), isFolder ? QStringList{QStringLiteral("folder.xlsx")} : QStringList());
}

void TestRunLog::jsonTotals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("value");
    // These are the expected totals of EveryOutcome(true). peopleFound 4 is 2 by names, 1 by card
    // and 1 by personnel number; rowsReported 3 is 1 person not written, 2 cards not written and 0
    // values not written.
    const struct
    {
        const char *name;
        int value;
    } totals[] = {{"rows", 8},          {"blankRows", 1},
                  {"peopleNew", 2},     {"peopleFound", 4},
                  {"peopleFoundByNames", 2}, {"peopleFoundByCard", 1},
                  {"peopleFoundByPersonnelNumber", 1}, {"peopleNotWritten", 1},
                  {"cardsNew", 1},      {"cardsAlreadyStored", 2},
                  {"cardsNotWritten", 2}, {"rowsWithSchemeErrors", 1},
                  {"rowsReported", 3},  {"rowsPersonNotWritten", 1},
                  {"rowsCardNotWritten", 2}, {"rowsValuesNotWritten", 0},
                  {"positionsCreated", 3},
                  {"departmentsCreated", 2}};
    // One data row per key, named after that key.
    for (const auto &t : totals)
        QTest::newRow(t.name) << QString::fromLatin1(t.name) << t.value;
}

void TestRunLog::jsonTotals()
{
    QFETCH(QString, name);
    QFETCH(int, value);
    const QJsonObject root = parseJson(runJson(EveryOutcome(true), MakeSettings(true)));
    const QJsonValue total = root.value(QStringLiteral("totals")).toObject().value(name);
    // isDouble checks that the total is a JSON number, not a string.
    QVERIFY2(total.isDouble(), qPrintable(name));
    QCOMPARE(total.toInt(), value);
}

using Split = QList<int>; // person not written, card not written, values not written

void TestRunLog::reportedRowsSplit_data()
{
    using P = RowOutcome::Person;
    using M = RowOutcome::MatchedBy;
    using C = RowOutcome::Card;
    // MakeOutcome takes the sheet row, name, personnel number, key, person state, how the person
    // was matched, person code, card state, schemes not found and reasons, in that order.
    QTest::addColumn<RowOutcome>("row");
    QTest::addColumn<Split>("split");
    const QStringList why{QStringLiteral("Строка 2: причина")};
    const QString name = QStringLiteral("Иванов Иван");
    // A row with reasons counts in one place only. Person not written comes first, even when its
    // card was not written either; then card not written; otherwise values not written.
    QTest::newRow("person not written, with their card")
        << MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::NotWritten, M::None, 0, C::NotWritten, {}, why)
        << Split{1, 0, 0};
    QTest::newRow("new person, card refused")
        << MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::New, M::None, 7, C::NotWritten, {}, why)
        << Split{0, 1, 0};
    QTest::newRow("found person, card refused")
        << MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::Found, M::Names, 7, C::NotWritten, {}, why)
        << Split{0, 1, 0};
    QTest::newRow("person and card written, a position left out")
        << MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::New, M::None, 7, C::New, {}, why) << Split{0, 0, 1};
    QTest::newRow("found without a card, a value left out")
        << MakeOutcome(2, name, {}, {}, P::Found, M::Card, 7, C::None, {}, why) << Split{0, 0, 1};
    // Without reasons a row counts nowhere.
    QTest::newRow("nothing to say") << MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::New, M::None, 7, C::New)
                                    << Split{0, 0, 0};
    RowOutcome noted = MakeOutcome(2, name, {}, QStringLiteral("012-1"), P::New, M::None, 7, C::New);
    noted.notes = QStringList{QStringLiteral("Строка 2: в базе есть сотрудник с таким же ФИО")};
    // Notes alone, or schemes not found alone, count nowhere either.
    QTest::newRow("a remark leaves nothing out") << noted << Split{0, 0, 0};
    QTest::newRow("schemes not found are no row left out")
        << MakeOutcome(2, name, {}, {}, P::New, M::None, 7, C::None, {QStringLiteral("Нет")}) << Split{0, 0, 0};
}

// Rows whose person was not written are counted apart from those where only the card or some
// value was left out, the same in the report's summary, the log's totals and the JSON.
void TestRunLog::reportedRowsSplit()
{
    QFETCH(RowOutcome, row);
    QFETCH(Split, split);
    ImportResult result;
    // The second row, a new person with no card and no reasons, counts nowhere, so the totals
    // equal the first row's split.
    result.rows = {row, MakeOutcome(3, QStringLiteral("Петров Петр"), {}, {}, RowOutcome::Person::New,
                                    RowOutcome::MatchedBy::None, 8, RowOutcome::Card::None)};
    result.totals = countOutcomes(result.rows);
    const ReportedRows reported = countReportedRows(result);
    QCOMPARE((Split{reported.personNotWritten, reported.cardNotWritten, reported.valuesNotWritten}), split);
    // The three parts must add up to the rows reported in the totals.
    QCOMPARE(split[0] + split[1] + split[2], result.totals.rowsReported);

    const QStringList captions{QStringLiteral("Строки: сотрудник не записан"), QStringLiteral("Строки: карта не записана"),
                               QStringLiteral("Строки: не записаны отдельные значения")};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    writeRunLog(path, result, MakeSettings(false));
    // The settings sheet, two columns wide, where the totals lines appear.
    const QList<QStringList> sheet = readSheetTexts(path, 1, 2);
    const QVector<SummaryLine> totals = runTotalsLines(result);
    const QJsonObject json = parseJson(runJson(result, MakeSettings(false))).value(QStringLiteral("totals")).toObject();
    const QStringList keys{QStringLiteral("rowsPersonNotWritten"), QStringLiteral("rowsCardNotWritten"),
                           QStringLiteral("rowsValuesNotWritten")};
    for (int i = 0; i < 3; ++i) {
        const QStringList line{captions[i], QString::number(split[i])};
        QVERIFY2(sheet.contains(line), qPrintable(line.join(QLatin1String(" = "))));
        const auto shown = std::find_if(totals.begin(), totals.end(),
                                        [&](const SummaryLine &l) { return l.caption == captions[i]; });
        QVERIFY2(shown != totals.end(), qPrintable(captions[i]));
        QCOMPARE(shown->value.toInt(), split[i]);
        // toInt(-1) makes a missing key fail even when the expected count is 0.
        QCOMPARE(json.value(keys[i]).toInt(-1), split[i]);
    }
    // A remark is shown beside the reasons: in the journal's reason column and in the JSON.
    if (!row.notes.isEmpty()) {
        const QList<QStringList> journal = readJournal(path);
        // Journal row 1 is the first outcome, and column 8 holds its reasons.
        QVERIFY2(journal.value(1).value(8).contains(row.notes.first()), qPrintable(journal.value(1).join(QLatin1Char('|'))));
        const QJsonArray rows = parseJson(runJson(result, MakeSettings(false))).value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.first().toObject().value(QStringLiteral("notes")).toArray().first().toString(), row.notes.first());
    }
    // The mixed count is gone.
    for (const QStringList &line : sheet)
        QVERIFY2(!line.contains(QStringLiteral("Строки, не загруженные в базу")), qPrintable(line.join(QLatin1Char(' '))));
}

void TestRunLog::jsonRows_data()
{
    // Each row picks one fixture outcome by index and states its JSON person, match, code and
    // card.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("person");
    QTest::addColumn<QString>("matchedBy"); // empty: absent
    QTest::addColumn<qlonglong>("personId"); // 0: absent
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("dryRun");
    // Person code 1799266790742 needs 64 bits, hence qlonglong and toInteger.
    QTest::newRow("new, new card") << 0 << "new" << "" << 1799266790742ll << "new" << false;
    QTest::newRow("blank") << 1 << "blank" << "" << 0ll << "none" << false;
    QTest::newRow("by names, stored") << 2 << "found" << "names" << 55ll << "alreadyStored" << false;
    QTest::newRow("by card") << 3 << "found" << "card" << 56ll << "alreadyStored" << false;
    QTest::newRow("by number, card refused") << 4 << "found" << "personnelNumber" << 57ll << "notWritten" << false;
    QTest::newRow("not written") << 5 << "notWritten" << "" << 0ll << "none" << false;
    QTest::newRow("schemes not found") << 6 << "new" << "" << 102ll << "none" << false;
    // A dry run's new people never exist: no code; found people keep theirs.
    QTest::newRow("dry run: new") << 0 << "new" << "" << 0ll << "new" << true;
    QTest::newRow("dry run: found") << 2 << "found" << "names" << 55ll << "alreadyStored" << true;
}

void TestRunLog::jsonRows()
{
    QFETCH(int, index);
    QFETCH(QString, person);
    QFETCH(QString, matchedBy);
    QFETCH(qlonglong, personId);
    QFETCH(QString, card);
    QFETCH(bool, dryRun);
    const ImportResult result = EveryOutcome(dryRun);
    const QJsonArray rows = parseJson(runJson(result, MakeSettings(dryRun))).value(QStringLiteral("rows")).toArray();
    // One JSON row per outcome, in the same order.
    QCOMPARE(rows.size(), int(result.rows.size()));
    const QJsonObject row = rows.at(index).toObject();
    const RowOutcome &outcome = result.rows.at(size_t(index));
    QCOMPARE(row.value(QStringLiteral("row")).toInt(), outcome.row);
    QCOMPARE(row.value(QStringLiteral("lastName")).toString(), outcome.lastName());
    QCOMPARE(row.value(QStringLiteral("firstName")).toString(), outcome.firstName());
    QCOMPARE(row.value(QStringLiteral("patronymic")).toString(), outcome.patronymic());
    QCOMPARE(row.value(QStringLiteral("personnelNumber")).toString(), outcome.personnelNumber());
    QCOMPARE(row.value(QStringLiteral("key")).toString(), outcome.key());
    QCOMPARE(row.value(QStringLiteral("person")).toString(), person);
    // An absent key reads back as an empty string or 0, so once contains() has checked absence,
    // the value compare also holds for the absent cases.
    QCOMPARE(row.contains(QStringLiteral("matchedBy")), !matchedBy.isEmpty());
    QCOMPARE(row.value(QStringLiteral("matchedBy")).toString(), matchedBy);
    QCOMPARE(row.contains(QStringLiteral("personId")), personId != 0);
    QCOMPARE(row.value(QStringLiteral("personId")).toInteger(), personId);
    QCOMPARE(row.value(QStringLiteral("card")).toString(), card);
    const auto strings = [&](const char *name) {
        QStringList list;
        // An absent array reads as empty, giving an empty list.
        for (const QJsonValue &v : row.value(QLatin1String(name)).toArray())
            list << v.toString();
        return list;
    };
    QCOMPARE(strings("schemesNotFound"), outcome.schemesNotFound.list());
    QCOMPARE(strings("schemesAssigned"), outcome.schemesAssigned.list());
    QCOMPARE(strings("reasons"), outcome.reasons.list());
}

void TestRunLog::jsonSettings()
{
    ImportResult result = EveryOutcome(true);
    const QJsonObject root = parseJson(runJson(result, MakeSettings(true)));
    // The dryRun flag follows the run both ways.
    QCOMPARE(root.value(QStringLiteral("dryRun")).toBool(), true);
    QCOMPARE(parseJson(runJson(EveryOutcome(false), MakeSettings(false))).value(QStringLiteral("dryRun")).toBool(), false);
    const QJsonObject settings = root.value(QStringLiteral("settings")).toObject();
    QCOMPARE(settings.value(QStringLiteral("file")).toString(), QStringLiteral("/home/hr/Сотрудники март.xlsx"));
    QCOMPARE(settings.value(QStringLiteral("sheet")).toString(), QStringLiteral("Лист1"));
    QCOMPARE(settings.value(QStringLiteral("mapping")).toString(), QStringLiteral("1=ФАМИЛИЯ,2=ИМЯ,3=ОТЧЕСТВО,4=КЛЮЧ"));
    QCOMPARE(settings.value(QStringLiteral("startRow")).toInt(), 2);
    QCOMPARE(settings.value(QStringLiteral("keySeparator")).toString(), QStringLiteral("/"));
    const QJsonObject match = settings.value(QStringLiteral("match")).toObject();
    QCOMPARE(match.value(QStringLiteral("firstName")).toBool(), true);
    QCOMPARE(match.value(QStringLiteral("patronymic")).toBool(), false);
    QCOMPARE(match.value(QStringLiteral("personnelNumber")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("purge")).toBool(), false);
    // The time goes out in ISO form and must parse back to the settings' time.
    QCOMPARE(QDateTime::fromString(settings.value(QStringLiteral("when")).toString(), Qt::ISODate),
             MakeSettings(true).when);
    QCOMPARE(settings.value(QStringLiteral("database")).toString(), QStringLiteral("/var/lib/access/CBASE.FDB"));
    const QJsonObject database = root.value(QStringLiteral("database")).toObject();
    QCOMPARE(database.value(QStringLiteral("people")).toInt(), 304);
    // The count must be a JSON number, not a string.
    QVERIFY(database.value(QStringLiteral("people")).isDouble());
    QCOMPARE(database.value(QStringLiteral("cards")).toInt(), 298);
    // Without a time of its own the run's start is given.
    RunSettings untimed = MakeSettings(true);
    // With a null time, runJson falls back to the result's start.
    untimed.when = QDateTime();
    const QString when = parseJson(runJson(result, untimed)).value(QStringLiteral("settings")).toObject().value(QStringLiteral("when")).toString();
    QCOMPARE(QDateTime::fromString(when, Qt::ISODate), result.startedAt);
}


void TestRunLog::updatesAndMissingPeople()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.xlsx"));
    const ImportResult result = monthEnd();
    // countOutcomes gives one updated and one unchanged person from the rows' update states.
    QCOMPARE(result.totals.peopleUpdated, 1);
    QCOMPARE(result.totals.peopleUnchanged, 1);
    writeRunLog(path, result, MakeSettings(true));
    const QList<QStringList> journal = readJournal(path);
    // The person column joins the match with the update state.
    QCOMPARE(journal.value(1).value(4), QStringLiteral("найден по карте, обновлён"));
    QCOMPARE(journal.value(2).value(4), QStringLiteral("найден по ФИО, без изменений"));
    // The changes sheet is index 2, five columns wide; the card's expiry is marked with (карта).
    QCOMPARE(readSheetTexts(path, 2, 5),
             (QList<QStringList>{{"Строка", "Сотрудник", "Атрибут", "Было", "Стало"},
                                 {"2", "Иванов Иван Иванович", "ПОДРАЗДЕЛЕНИЕ", "Склад", "Цех №1"},
                                 {"2", "Иванов Иван Иванович", "СРОК ДЕЙСТВИЯ (карта)", "31.12.2025", "31.12.2026"}}));
    // The missing-people sheet is index 3, six columns wide. Several cards share one cell joined
    // by line breaks, and fields never set come out empty.
    QCOMPARE(readSheetTexts(path, 3, 6),
             (QList<QStringList>{{"Сотрудник", "Код сотрудника", "Подразделение", "Табельный номер", "Карты", "Карты закрыты"},
                                 {"Белов Борис", "70", "Склад", "0009", "012-00001\n012-00002", "012-00002"},
                                 {"Чернов", "71", "", "", "", ""}}));
    const ZipArchive zip(path, path);
    // Both added sheets must have a filter from A1 and a frozen header row.
    for (const char *sheet : {"xl/worksheets/sheet3.xml", "xl/worksheets/sheet4.xml"}) {
        const QString xml = QString::fromUtf8(zip.read(QLatin1String(sheet)));
        QVERIFY2(xml.contains(QStringLiteral("<autoFilter ref=\"A1:")) && xml.contains(QStringLiteral("ySplit=\"1\"")),
                 qPrintable(xml.left(1500)));
    }
    const QJsonObject json = parseJson(runJson(result, MakeSettings(true)));
    const QJsonArray rows = json.value(QStringLiteral("rows")).toArray();
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("person")).toString(), QStringLiteral("updated"));
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("matchedBy")).toString(), QStringLiteral("card"));
    // In JSON the attribute has no card mark and ofCard appears only on the card's change;
    // QJsonArray equality requires the first object to lack that key.
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("changes")).toArray(),
             (QJsonArray{QJsonObject{{"attribute", "ПОДРАЗДЕЛЕНИЕ"}, {"old", "Склад"}, {"new", "Цех №1"}},
                         QJsonObject{{"attribute", "СРОК ДЕЙСТВИЯ"}, {"old", "31.12.2025"}, {"new", "31.12.2026"}, {"ofCard", true}}}));
    QCOMPARE(rows.at(1).toObject().value(QStringLiteral("person")).toString(), QStringLiteral("found"));
    // A found, unchanged person has an empty changes array.
    QCOMPARE(rows.at(1).toObject().value(QStringLiteral("changes")).toArray(), QJsonArray());
    const QJsonArray missing = json.value(QStringLiteral("missing")).toArray();
    QCOMPARE(missing.size(), 2);
    // The whole object is compared, so a patronymic never set is written as an empty string and no
    // other key may appear.
    QCOMPARE(missing.at(0).toObject(),
             (QJsonObject{{"personId", 70}, {"lastName", "Белов"}, {"firstName", "Борис"}, {"patronymic", ""},
                          {"department", "Склад"}, {"personnelNumber", "0009"},
                          {"cards", QJsonArray{"012-00001", "012-00002"}}, {"closed", QJsonArray{"012-00002"}}}));
    const QJsonObject totals = json.value(QStringLiteral("totals")).toObject();
    QCOMPARE(totals.value(QStringLiteral("peopleUpdated")).toInt(), 1);
    QCOMPARE(totals.value(QStringLiteral("peopleUnchanged")).toInt(), 1);
    // peopleMissing counts the two entries in missing; cardsClosed must match the value set by
    // hand.
    QCOMPARE(totals.value(QStringLiteral("peopleMissing")).toInt(), 2);
    QCOMPARE(totals.value(QStringLiteral("cardsClosed")).toInt(), 1);
}

// Runs with a QCoreApplication only, since nothing here shows widgets.
QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
