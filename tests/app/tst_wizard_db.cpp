// The wizard against a real database and a spreadsheet of the test's making: the transitions
// of the four steps, the read and the import on the work thread, the purge question.

#include "../support/SheetTexts.h"
#include "TestDatabase.h"
#include "WizardHarness.h"
#include "XlsxFixture.h"
#include "db/Database.h"
#include "report/RunSummary.h"
#include "staging/StagedPerson.h"
#include "workbook/SpreadsheetReader.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDate>
#include <QProgressBar>
#include <QSignalSpy>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The header row, written as row 1 of each fixture sheet; when the mapping step opens, the wizard
// builds its first mapping from it, and the templates then replace that mapping.
const QStringList kHeader{"Фамилия", "Имя", "Отчество", "Должность", "Подразделение", "Ключ", "Схемы"};
// Five rows from row 2 (one blank), four keys, three departments and three positions (letter
// case aside); unless the sheet is clean, a scheme the database lacks and a key that is no card number.
QList<QStringList> staffSheet(bool clean)
{
    // Rows go in list order: the header is row 1, Иванов 2, Петров 3, the empty list a blank row
    // 4, Сидорова 5 and Кузнецов 6. That is why reads start at row 2, and why the saved journal
    // numbers rows 2 to 6.
    return {kHeader,
            {"Иванов", "Иван", "Иванович", "Инженер", "Отдел кадров", "012-34567", "Общий,Склад"},
            {"Петров", "Пётр", "Петрович", "инженер", "Бухгалтерия", "012-34568", clean ? "Общий" : "Общий,Бассейн"},
            {},
            {"Сидорова", "Анна", "Сергеевна", "Бухгалтер", "бухгалтерия", "012-34569", "Офис"},
            {"Кузнецов", "Олег", "Ильич", "Охранник", "Охрана", clean ? "012-34570" : "12-3x5", "Общий"}};
}
// Every row of every table of the installation, each table's rows sorted: what a run may change.
QStringList databaseContents(Database &db)
{
    // Each entry reads "TABLE: row; row", with a row's cells joined by '|'. Sorting the rows makes
    // two snapshots compare equal whatever order the server returns rows in.
    QStringList contents;
    // User tables only: the system flag drops the server's own relations and a null view BLR drops
    // views. "order by 1" keeps the tables in name order, so snapshots line up entry by entry.
    const QList<QStringList> tables = textRows(db, QStringLiteral(
        "select trim(RDB$RELATION_NAME) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
        "and RDB$VIEW_BLR is null order by 1"));
    for (const QStringList &table : tables) {
        QStringList rows;
        // The table name comes from the catalogue query above, so it is put straight into the
        // select.
        for (const QStringList &row : textRows(db, QStringLiteral("select * from ") + table.value(0)))
            rows << row.join(QLatin1Char('|'));
        rows.sort();
        contents << table.value(0) + QStringLiteral(": ") + rows.join(QStringLiteral("; "));
    }
    return contents;
}
// A sheet read back with the program's own reader: rows by number from 1, `width` cells each.
// The purge's question: what the database holds now, and what the sheet will write.
QString purgeQuestion(const QStringList &database, int written, int sheetRows)
{
    // The first arg fills %1 to %4 in one pass, in purgedCounts' order (people, cards,
    // departments, positions). Each later arg(int) fills the lowest marker left, so `written`
    // lands in %5 and `sheetRows` in %6.
    return QStringLiteral("Внимание! Из базы данных будут удалены: сотрудники — %1, карты — %2, подразделения — %3, "
                          "должности — %4, а также история карт и назначения схем доступа.\n"
                          "Из листа будут записаны сотрудники: %5 (непустых строк в листе: %6).\n"
                          "Продолжить выполнение?")
        .arg(database.value(0), database.value(1), database.value(2), database.value(3))
        .arg(written)
        .arg(sheetRows);
}

// People, cards, departments (the root one aside) and positions in the database now.
QStringList purgedCounts(const TestDatabase &server)
{
    // A connection of its own, closed before returning, so the counts are what is committed and no
    // connection stays open while the wizard works.
    Database db;
    db.connect(server.path(), server.settings());
    QStringList counts;
    for (const char *select : {"select count(*) from FB_USR", "select count(*) from FB_KEY",
                               "select count(*) from FB_POD where ID <> 1001", "select count(*) from FB_DOL"})
        counts << QString::number(db.selectInteger(QLatin1String(select)).value_or(-1));
    db.disconnect();
    return counts;
}
} // namespace

// Every test builds its own database and wizard. The temporary folder and the template file are
// shared by all of them. The wizard's message boxes are read back with Dialogs::takeShown, and
// answers are queued with Dialogs::setNextAnswer before the box comes up.
class TestWizardDatabase : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object. It holds the template file, both staff sheets and the
    // sheets and journals that single tests write; the folder is removed with the object.
    QTemporaryDir m_dir;
    // Path of the template file written in initTestCase; each WizardHarness is built with it.
    QString m_templates;
    QString sheet(bool clean = false)
    {
        // The clean and the default sheet have different names, so both can exist at once. Each is
        // written the first time it is asked for and reused by every later test.
        const QString path = m_dir.filePath(clean ? QStringLiteral("clean.xlsx") : QStringLiteral("staff.xlsx"));
        if (!QFile::exists(path))
            xlsxfixture::writeXlsx(path, staffSheet(clean));
        return path;
    }
    // Sources filled in, Next pressed: the wizard is on step 2.
    void toMapping(WizardHarness &w, const QString &database, const QString &spreadsheet)
    {
        // The database path is checked before the spreadsheet path (see sourcesStep), so both are
        // filled before Next.
        w.get<QLineEdit>("databasePathEdit")->setText(database);
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(spreadsheet);
        w.click("nextButton");
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
    }
    // The mapping of a named template, data from row 2.
    void mapFromTemplate(WizardHarness &w, const QString &templateName)
    {
        // The names are those listed in the [ШАБЛОНЫ] section of the template file.
        QVERIFY(w.chooseTemplate(templateName));
        // Row 1 is the header, so the data starts at row 2.
        w.get<QSpinBox>("startRowSpin")->setValue(2);
    }
    // The same, Next pressed and the read waited for.
    void read(WizardHarness &w, const QString &templateName)
    {
        mapFromTemplate(w, templateName);
        // clickAndWait returns once the work that Next started on the work thread has finished.
        QVERIFY(w.clickAndWait("nextButton"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        // A read that went well shows no box. If one does appear, its text becomes the failure
        // message; the ternary keeps first() from being called on an empty list.
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
    }
    // People, cards, departments and positions as step 3 shows them, or with the prefix
    // "sheet" as the sheet's column of step 4 does.
    QStringList counts(WizardHarness &w, const QString &prefix)
    {
        // The order is people, cards, departments, positions. A prefix builds camel-case names,
        // for example "sheet" + "P" + "eopleCount" gives "sheetPeopleCount".
        QStringList texts;
        for (const char *name : {"peopleCount", "cardsCount", "departmentsCount", "positionsCount"}) {
            QString objectName = QLatin1String(name);
            if (!prefix.isEmpty())
                objectName = prefix + objectName.at(0).toUpper() + objectName.mid(1);
            // get<> finds the label by object name, so these names must match the wizard's
            // widgets.
            texts << w.get<QLabel>(qPrintable(objectName))->text();
        }
        return texts;
    }
    // Everything step 4 shows of a run: the database's totals, the breakdown, the error counts.
    QStringList resultFigures(WizardHarness &w)
    {
        // The order is fixed, and callers slice it by index: 0–3 are the database totals, 4–10 the
        // breakdown, 11 the scheme errors and 12–14 the three row-error counts.
        QStringList texts;
        for (const char *name :
             {"databaseDepartmentsCount", "databasePositionsCount", "databasePeopleCount", "databaseCardsCount",
              "peopleNewCount", "peopleFoundCount", "peopleNotWrittenCount", "cardsNewCount", "cardsStoredCount",
              "cardsNotWrittenCount", "blankRowsCount", "schemeErrorsCount", "rowsPersonNotWrittenCount",
              "rowsCardNotWrittenCount", "rowsValuesNotWrittenCount"})
            texts << w.text(name);
        return texts;
    }
    // The breakdown alone: people new, found, not written; cards new, stored, not written; blank rows.
    QStringList breakdown(WizardHarness &w) { return resultFigures(w).mid(4, 7); }
    // The same snapshot as databaseContents, on a connection that is closed again, so a test can
    // take one before and after a run without holding the database open.
    static QStringList contentsOf(const TestDatabase &server)
    {
        Database db;
        db.connect(server.path(), server.settings());
        const QStringList contents = databaseContents(db);
        db.disconnect();
        return contents;
    }
    // The preview is read from inside itself. click only returns once the preview has closed, so
    // the timer is queued first. It fires in the event loop that runs while the preview is open;
    // the lambda reads the headings, the footer and the current row, then closes the preview so
    // that click can return with `headings` filled.
    QStringList previewHeadings(WizardHarness &w, QString *footer = nullptr, int *currentRow = nullptr)
    {
        QStringList headings;
        // The preview as context object drops the timer if the preview is gone.
        QTimer::singleShot(0, &w.preview, [&] {
            QAbstractItemModel *m = w.preview.grid()->view()->model();
            for (int c = 0; c < m->columnCount(); ++c)
                headings << m->headerData(c, Qt::Horizontal).toString();
            if (footer)
                *footer = w.preview.grid()->footer()->text();
            if (currentRow)
                *currentRow = w.preview.grid()->view()->currentIndex().row();
            // Without this close the click would not return and the test would hang.
            w.preview.close();
        });
        w.click("previewButton");
        return headings;
    }

private slots:
    void initTestCase()
    {
        // Runs once before all tests. The file is written as UTF-8 with CRLF line ends. [ШАБЛОНЫ]
        // lists the five templates by number, and each template has a section of its own with
        // number=number pairs.
        m_templates = m_dir.filePath(QStringLiteral("sample.ini"));
        QFile f(m_templates);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[ШАБЛОНЫ]\r\n1=Все\r\n2=Без ключа\r\n3=Без фамилии\r\n4=По ФИО\r\n"
                               "5=С табельным\r\n"
                               "[Все]\r\n1=1\r\n2=2\r\n3=3\r\n4=5\r\n5=6\r\n6=12\r\n7=15\r\n"
                               "[Без ключа]\r\n1=1\r\n2=2\r\n5=6\r\n"
                               "[Без фамилии]\r\n2=2\r\n3=3\r\n6=12\r\n"
                               "[По ФИО]\r\n1=17\r\n6=12\r\n"
                               "[С табельным]\r\n1=1\r\n2=2\r\n3=3\r\n4=4\r\n6=12\r\n")
                    .toUtf8());
    }
    // Per test function, so every test starts with Dialogs in test mode and leaves it off
    // afterwards.
    void init() { Dialogs::setTestMode(true); }
    void cleanup() { Dialogs::setTestMode(false); }

    void sourcesStep()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        auto *database = w.get<QLineEdit>("databasePathEdit");

        // No such database: the error is shown and the spreadsheet path is not looked at.
        database->setText(m_dir.filePath(QStringLiteral("missing.fdb")));
        // The database is checked first and fails, so the empty spreadsheet path draws no box of
        // its own: exactly one box is shown.
        w.click("nextButton");
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!shown[0].text.isEmpty());
        // step() is the 0-based index of the step link; page() is the object name of the stacked
        // page.
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));

        // Connected, but no spreadsheet chosen.
        database->setText(db.path());
        w.click("nextButton");
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // Compared word for word, so a change to the wording breaks this test.
        QCOMPARE(shown[0].text, QStringLiteral("Выберете файл Excel"));
        QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown[0].title, w.wizard.windowTitle());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));

        // The default, unclean sheet; with both paths valid, Next goes on to the mapping.
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(sheet());
        w.click("nextButton");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));

        // Back to step 1 and on again: the open connection is no reason to fail.
        w.click("backButton");
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        // Going back leaves the connection open. Passing step 1 again must not fail on it, and
        // must not show any box.
        w.click("nextButton");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void emptyMappingGoesToSummary()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        // The header gave a mapping; every row of it removed, the map is empty.
        QVERIFY(!w.mappingRows().isEmpty());
        // Selecting everything lets one click of the remove button clear the whole mapping.
        w.mappingView()->selectAll();
        w.click("removeColumnButton");
        QVERIFY(w.mappingRows().isEmpty());
        // With an empty mapping, Next goes to step 3 without reading the sheet.
        w.click("nextButton");
        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        // "—" is what the count labels show when there is nothing to count.
        QCOMPARE(counts(w, QString()), QStringList({"—", "—", "—", "—"}));
        QVERIFY(w.enabled("backButton"));
        QVERIFY(!w.enabled("nextButton"));
        // Nothing was ever read: there is nothing to import, let alone purge.
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.wizard.stagedSheet());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void readWritesCountsAndRereads()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        mapFromTemplate(w, QStringLiteral("Все"));

        // The spy is made before the click, so a quick finish cannot slip past it.
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("nextButton");
        // While the sheet is read no second read, no step back and no run can start.
        QVERIFY(w.wizard.isWorking());
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(!w.enabled("doneButton"));
        // The read takes place on the work thread, so the test waits for the wizard's own signal,
        // for up to 60 seconds.
        QVERIFY(finished.wait(60000));
        QVERIFY(Dialogs::takeShown().isEmpty());

        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        // Four people: the blank row between them is nobody.
        QCOMPARE(counts(w, QString()), QStringList({"4", "4", "3", "3"}));
        // The sheet column on step 4 shows the same figures as step 3.
        QCOMPARE(counts(w, QStringLiteral("sheet")), counts(w, QString()));
        QVERIFY(w.enabled("doneButton"));
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(w.enabled("backButton"));
        // The read's bar stays full on the summary, and it is reset on the way back (below).
        QCOMPARE(w.get<QProgressBar>("readProgress")->value(), 100);
        QVERIFY(w.wizard.stagedSheet());
        QVERIFY(w.wizard.stagedSheet()->isMapped(Attribute::Key));

        // The preview: the row number, then each mapped attribute once, however often opened.
        const QStringList columns{"Строка", "ФАМИЛИЯ", "ИМЯ", "ОТЧЕСТВО", "ДОЛЖНОСТЬ", "ПОДРАЗДЕЛЕНИЕ", "КЛЮЧ", "СХЕМЫ ДОСТУПА"};
        QString footer;
        int currentRow = -1;
        // The footer counts five records for four people: the blank row 4 is in the preview too.
        QCOMPARE(previewHeadings(w, &footer, &currentRow), columns);
        QCOMPARE(footer, QStringLiteral("Количество записей: 5"));
        // It opens at the sheet's first row, wherever it was left.
        QCOMPARE(currentRow, 0);
        // A second opening must show the same eight headings, with no attribute added twice.
        QCOMPARE(previewHeadings(w), columns);

        w.click("backButton");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QVERIFY(w.enabled("nextButton"));
        QVERIFY(!w.enabled("doneButton"));
        // Going back resets the read's progress and turns off the run until the sheet is read
        // again.
        QCOMPARE(w.get<QProgressBar>("readProgress")->value(), 0);

        // Read anew with a mapping without cards: a new staged sheet and new counts.
        read(w, QStringLiteral("Без ключа"));
        QVERIFY(!w.wizard.stagedSheet()->isMapped(Attribute::Key));
        // This template maps surname, first name and department only (see the headings below), so
        // there are no cards or positions: 4, 0, 3, 0.
        QCOMPARE(counts(w, QString()), QStringList({"4", "0", "3", "0"}));
        QCOMPARE(counts(w, QStringLiteral("sheet")), counts(w, QString()));
        QCOMPARE(previewHeadings(w), QStringList({"Строка", "ФАМИЛИЯ", "ИМЯ", "ПОДРАЗДЕЛЕНИЕ"}));
    }

    void readFailureStaysOnMapping()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        read(w, QStringLiteral("Все"));
        w.click("backButton");

        // The sources page is not shown now, but its path field is read again at the next read, so
        // this makes the read itself fail.
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(m_dir.filePath(QStringLiteral("missing.xlsx")));
        QVERIFY(w.clickAndWait("nextButton"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QVERIFY(w.enabled("nextButton"));
        QVERIFY(!w.enabled("doneButton"));
        // The old staged sheet went before the read: the preview has nothing to show.
        QVERIFY(!w.wizard.stagedSheet());
        QCOMPARE(w.wizard.stagingModel()->rowCount(), 0);
        QCOMPARE(w.wizard.stagingModel()->columnCount(), 0);
        // The step-3 labels still show the figures of the last read that worked.
        QCOMPARE(counts(w, QString()), QStringList({"4", "4", "3", "3"}));
    }

    void import_data()
    {
        QTest::addColumn<bool>("clean");
        QTest::addColumn<bool>("purgeTicked");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("oldDepartmentKept");
        QTest::addColumn<QString>("schemeErrors");
        // Rows whose person was not written, whose card only was not, whose other values were not:
        // Кузнецов's key is no card number, he is written without it.
        QTest::addColumn<QStringList>("rowErrors");
        const QStringList cardOnly{"0", "1", "0"};
        // NoButton means no question is expected, so no answer is queued. Dirty sheet: one scheme
        // error (Бассейн) and one row with only its card refused.
        QTest::newRow("no purge") << false << false << int(QMessageBox::NoButton) << true << "1" << cardOnly;
        QTest::newRow("purge answered No") << false << true << int(QMessageBox::No) << true << "1" << cardOnly;
        QTest::newRow("purge answered Yes") << false << true << int(QMessageBox::Yes) << false << "1" << cardOnly;
        // The clean sheet has neither the unknown scheme nor the bad key, so there is nothing to
        // report.
        QTest::newRow("nothing to report") << true << false << int(QMessageBox::NoButton) << true << "0"
                                           << QStringList{"0", "0", "0"};
    }
    void import()
    {
        QFETCH(bool, clean);
        QFETCH(bool, purgeTicked);
        QFETCH(int, answer);
        QFETCH(bool, oldDepartmentKept);
        QFETCH(QString, schemeErrors);
        QFETCH(QStringList, rowErrors);

        TestDatabase server(2);
        Database check;
        check.connect(server.path(), server.settings());
        // A department that is not in the sheet. Only a purge that goes ahead removes it. It is
        // committed so the wizard's own connection sees it.
        check.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (?, ?, ?)"),
                     {qint64(5), qint64(0), QStringLiteral("Старый отдел")});
        check.commit();

        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet(clean));
        // The purge box is set after the read. The answer is queued only when a question will
        // come; otherwise a queued answer would be left over.
        read(w, QStringLiteral("Все"));
        w.get<QCheckBox>("purgeCheck")->setChecked(purgeTicked);
        if (answer != QMessageBox::NoButton)
            Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));

        // Taken after the old department was added and before the run: this is what the purge
        // question must report.
        const QStringList inDatabase = purgedCounts(server);
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("doneButton");
        // Checked at once, while the import is still running on the work thread.
        QVERIFY(w.wizard.isWorking());
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(finished.wait(120000));

        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        if (purgeTicked) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, w.wizard.windowTitle());
            // Four people on five rows, one of them blank: every one can be written.
            QCOMPARE(shown[0].text, purgeQuestion(inDatabase, 4, 4));
            // Yes and No, with No as the default, so Enter alone never purges.
            QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(shown[0].defaultButton, QMessageBox::No);
            QCOMPARE(shown[0].icon, QMessageBox::Warning);
            // Step 4 says what the purge deleted, and only after one.
            const bool purged = answer == QMessageBox::Yes;
            // The label is shown only after a purge that went ahead, with the counts from before
            // the run.
            QCOMPARE(!w.get<QLabel>("purgedLabel")->isHidden(), purged);
            if (purged)
                QCOMPARE(w.text("purgedLabel"),
                         QStringLiteral("Удалено старых данных: сотрудников %1, карт %2, подразделений %3, должностей %4")
                             .arg(inDatabase.value(0), inDatabase.value(1), inDatabase.value(2), inDatabase.value(3)));
        } else {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
        }

        // A finished real run stays on the result page. Only closing is left, and the cancel
        // button reads "&Закрыть".
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QCOMPARE(w.step(), 2); // the link stays on "Результат"
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(w.enabled("cancelButton"));
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("&Закрыть"));
        // The last phase's name stays on screen after a run that worked (compare
        // failedImportStaysOnSummary).
        QCOMPARE(w.text("phaseLabel"), QStringLiteral("Загрузка ключей"));

        // First cell of the first row of a count, read through the test's own connection.
        auto dbCount = [&check](const char *table) {
            return textRows(check, QStringLiteral("select count(*) from ") + QLatin1String(table)).value(0).value(0);
        };
        QCOMPARE(w.text("databaseDepartmentsCount"), dbCount("FB_POD"));
        QCOMPARE(w.text("databasePositionsCount"), dbCount("FB_DOL"));
        QCOMPARE(w.text("databasePeopleCount"), dbCount("FB_USR"));
        QCOMPARE(w.text("databaseCardsCount"), dbCount("FB_KEY"));
        // Four people whichever way: the database starts with none, and the blank row adds nobody.
        QCOMPARE(dbCount("FB_USR"), QStringLiteral("4"));
        QCOMPARE(dbCount("FB_ODO"), QStringLiteral("5"));
        // True when the department added before the run is still there: every row keeps it except
        // the purge answered Yes.
        const bool kept = !textRows(check, QStringLiteral("select ID from FB_POD where NAME = ?"),
                                            {QStringLiteral("Старый отдел")}).isEmpty();
        QCOMPARE(kept, oldDepartmentKept);

        QCOMPARE(w.text("schemeErrorsCount"), schemeErrors);
        // Indices 12 to 14 of resultFigures are the three row-error counts.
        QCOMPARE(resultFigures(w).mid(12), rowErrors);
        // The error report button is offered only when there is a scheme error or a row error.
        QCOMPARE(w.enabled("errorReportButton"),
                 schemeErrors != QLatin1String("0") || rowErrors != QStringList({"0", "0", "0"}));
        check.disconnect();
    }

    void failedImportStaysOnSummary()
    {
        TestDatabase server(2);
        {
            // Without the card history table the run fails after its phases.
            Database check;
            check.connect(server.path(), server.settings());
            // The table is dropped, committed and disconnected before the wizard opens, so the run
            // meets a schema without it.
            check.execute(QStringLiteral("drop table FB_KEY_H"));
            check.commit();
            check.disconnect();
        }
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet(true));
        read(w, QStringLiteral("Все"));
        // Up to 120 seconds, as for every run, against 60 for a read.
        QVERIFY(w.clickAndWait("doneButton", 120000));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY2(shown[0].text.endsWith(QStringLiteral("в базу ничего не записано.")), qPrintable(shown[0].text));
        // A refused run leaves the wizard on the summary. Back and Готово still work, so the user
        // can try again; the cancel button keeps "&Отмена".
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(w.step(), 2);
        QVERIFY(w.enabled("backButton"));
        QVERIFY(w.enabled("doneButton"));
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("&Отмена"));
        // No result figures are filled in after a refused run.
        QCOMPARE(w.text("databasePeopleCount"), QStringLiteral("—"));
        QCOMPARE(w.text("schemeErrorsCount"), QStringLiteral("—"));
        // The phase the refused run stopped in is not left on screen.
        QCOMPARE(w.text("phaseLabel"), QString());
        // The import's bar is reset along with the phase label.
        QCOMPARE(w.get<QProgressBar>("importProgress")->value(), 0);
    }

    void closeWhileReading_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes stops and closes") << int(QMessageBox::Yes);
        QTest::newRow("No goes on") << int(QMessageBox::No);
    }
    void closeWhileReading()
    {
        QFETCH(int, answer);
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        mapFromTemplate(w, QStringLiteral("Все"));
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("nextButton");
        QVERIFY(w.wizard.isWorking());
        // The answer is queued before the click, because clicking cancel shows the question right
        // away.
        Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));
        w.click("cancelButton");
        // The question has already been shown, and answered, by the time the click returns.
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Прервать загрузку?"));
        QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The window waits for the work to stop before it goes.
        QVERIFY(w.wizard.isVisible());
        // Whatever the answer, the work thread reports that it has finished.
        QVERIFY(finished.wait(60000));
        if (answer == QMessageBox::Yes) {
            // The window closes only after the work has finished, so the check polls instead of
            // looking once.
            QTRY_VERIFY(!w.wizard.isVisible());
        } else {
            QVERIFY(w.wizard.isVisible());
            QCOMPARE(w.page(), QStringLiteral("summaryPage"));
            // Answered No, the read went on to the end and the summary shows all four people.
            QCOMPARE(w.text("peopleCount"), QStringLiteral("4"));
        }
        QVERIFY(Dialogs::takeShown().isEmpty());
    }
    // "Проверить" writes nothing, shows what "Готово" then does, and leaves the way on open.
    void dryRunThenRun_data()
    {
        QTest::addColumn<bool>("purge");
        QTest::addColumn<QStringList>("expected"); // the breakdown
        // Петров is in the database already with his card; Кузнецов's key is no card number.
        QTest::newRow("no purge") << false << QStringList({"3", "1", "0", "2", "1", "1", "1"});
        // With the purge, Петров is gone first, so all 4 people and 3 cards are new; Кузнецов's
        // key is still refused.
        QTest::newRow("purge") << true << QStringList({"4", "0", "0", "3", "0", "1", "1"});
    }
    void dryRunThenRun()
    {
        QFETCH(bool, purge);
        QFETCH(QStringList, expected);
        TestDatabase server(2);
        {
            Database db;
            db.connect(server.path(), server.settings());
            db.execute(QStringLiteral("insert into FB_USR (ID, LNAME, FNAME, SNAME) values (?, ?, ?, ?)"),
                       {qint64(900), QStringLiteral("Петров"), QStringLiteral("Пётр"), QStringLiteral("Петрович")});
            // 012-34568 as the version-2 schema keys it: 12 * 65536 + 34568.
            db.execute(QStringLiteral("insert into FB_KEY (UID, GUID, ID) values (?, ?, ?)"),
                       {QStringLiteral("012-34568"), qint64(900), qint64(821000)});
            db.commit();
            db.disconnect();
        }
        // The snapshot is taken after Петров is added, so the dry run is checked against a
        // database that already holds him.
        const QStringList before = contentsOf(server);
        const QStringList inDatabase = purgedCounts(server);
        // One person and one card; no departments besides the root one, and no positions.
        QCOMPARE(inDatabase, QStringList({"1", "1", "0", "0"}));

        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        read(w, QStringLiteral("Все"));
        w.get<QCheckBox>("purgeCheck")->setChecked(purge);
        QVERIFY(w.enabled("checkButton"));
        // The dry run asks the purge question too, so a Yes is queued.
        if (purge)
            Dialogs::setNextAnswer(QMessageBox::Yes);
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("checkButton");
        // The same work as a run: nothing else can start meanwhile.
        QVERIFY(w.wizard.isWorking());
        for (const char *button : {"checkButton", "doneButton", "backButton"})
            QVERIFY2(!w.enabled(button), button);
        QVERIFY(finished.wait(120000));
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), purge ? 1 : 0);
        if (purge)
            QCOMPARE(shown[0].text, purgeQuestion(inDatabase, 4, 4));

        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QVERIFY(!w.get<QLabel>("dryRunLabel")->isHidden());
        QCOMPARE(w.text("dryRunLabel"), QStringLiteral("Пробный запуск: в базу ничего не записано"));
        QCOMPARE(breakdown(w), expected);
        // Down to the last row, the dry run left every table as it was.
        QCOMPARE(contentsOf(server), before);
        // Kept to check that the real run's figures match the dry run's, one for one.
        const QStringList dry = resultFigures(w);
        // After a dry run: back, check again and run are all there.
        for (const char *button : {"backButton", "checkButton", "doneButton", "cancelButton"})
            QVERIFY2(w.enabled(button), button);
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("&Отмена"));

        if (purge)
            Dialogs::setNextAnswer(QMessageBox::Yes);
        // The purge is asked about again, so Yes is queued once more before Готово.
        QVERIFY(w.clickAndWait("doneButton", 120000));
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), purge ? 1 : 0);
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QVERIFY(w.get<QLabel>("dryRunLabel")->isHidden());
        // The real run gives the same figures as the dry run before it.
        QCOMPARE(resultFigures(w), dry);
        QVERIFY(contentsOf(server) != before);
        Database check;
        check.connect(server.path(), server.settings());
        // The shown total must match the database's own count.
        QCOMPARE(textRows(check, QStringLiteral("select count(*) from FB_USR")).value(0).value(0),
                 w.text("databasePeopleCount"));
        check.disconnect();
        // After a real run only closing is left.
        for (const char *button : {"backButton", "checkButton", "doneButton", "nextButton"})
            QVERIFY2(!w.enabled(button), button);
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("&Закрыть"));
    }

    void backFromDryRunToMapping()
    {
        TestDatabase server(2);
        const QStringList before = contentsOf(server);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        read(w, QStringLiteral("Все"));
        QVERIFY(w.clickAndWait("checkButton", 120000));
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        // A fresh database: 4 people new, 3 cards new, Кузнецов's key refused, one blank row.
        QCOMPARE(breakdown(w), QStringList({"4", "0", "0", "3", "0", "1", "1"}));
        // Checked again from the result: the same figures, still nothing written.
        QVERIFY(w.clickAndWait("checkButton", 120000));
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QCOMPARE(breakdown(w), QStringList({"4", "0", "0", "3", "0", "1", "1"}));

        // Back from a dry run's result goes to the summary, not to a fresh start, and the run can
        // still be started.
        w.click("backButton");
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(w.step(), 2);
        QVERIFY(w.enabled("doneButton"));
        QVERIFY(w.enabled("checkButton"));
        w.click("backButton");
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QCOMPARE(w.step(), 1);

        // Another mapping, read and checked: no cards this time.
        read(w, QStringLiteral("Без ключа"));
        QCOMPARE(counts(w, QString()), QStringList({"4", "0", "3", "0"}));
        QVERIFY(w.clickAndWait("checkButton", 120000));
        QVERIFY(Dialogs::takeShown().isEmpty());
        // The template maps no key, so all card counts are 0; the blank row is still counted.
        QCOMPARE(breakdown(w), QStringList({"4", "0", "0", "0", "0", "0", "1"}));
        // Three dry runs, and the database is still unchanged.
        QCOMPARE(contentsOf(server), before);

        // A real run after all those dry runs writes the four people and no cards.
        QVERIFY(w.clickAndWait("doneButton", 120000));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(w.text("databasePeopleCount"), QStringLiteral("4"));
        QCOMPARE(w.text("databaseCardsCount"), QStringLiteral("0"));
    }

    void purgeGuard_data()
    {
        QTest::addColumn<QString>("templateName");
        QTest::addColumn<int>("startRow");
        // When the text is not empty, the purge box's tooltip must contain it.
        QTest::addColumn<QString>("refusal"); // empty: the purge is allowed
        QTest::newRow("surname column") << "Все" << 2 << QString();
        QTest::newRow("full-name column") << "По ФИО" << 2 << QString();
        QTest::newRow("no surname column") << "Без фамилии" << 2 << "не назначен столбец «ФАМИЛИЯ» (или «ФИО»)";
        // Row 50 is past the sheet's end, so the read finds nobody.
        QTest::newRow("no row read") << "Все" << 50 << "в прочитанных строках нет ни одного сотрудника";
    }
    void purgeGuard()
    {
        QFETCH(QString, templateName);
        QFETCH(int, startRow);
        QFETCH(QString, refusal);
        TestDatabase server(2);
        const QStringList before = contentsOf(server);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        QVERIFY(w.chooseTemplate(templateName));
        w.get<QSpinBox>("startRowSpin")->setValue(startRow);
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));

        auto *purge = w.get<QCheckBox>("purgeCheck");
        const bool allowed = refusal.isEmpty();
        // The box can be ticked only when the purge is allowed, and it carries a tooltip only when
        // it is refused.
        QCOMPARE(purge->isEnabled(), allowed);
        QCOMPARE(purge->toolTip().isEmpty(), allowed);
        // With an empty refusal this holds for any tooltip.
        QVERIFY2(purge->toolTip().contains(refusal), qPrintable(purge->toolTip()));
        // Without the purge a run may go either way.
        QVERIFY(w.enabled("doneButton"));
        QVERIFY(w.enabled("checkButton"));

        // Ticked (by an earlier read): no run with it, and the box stays free to be unticked.
        purge->setChecked(true);
        QCOMPARE(w.enabled("doneButton"), allowed);
        QCOMPARE(w.enabled("checkButton"), allowed);
        QVERIFY(purge->isEnabled());
        if (allowed)
            return;
        // Готово explains itself with the same refusal as the box.
        QCOMPARE(w.get<QWidget>("doneButton")->toolTip(), purge->toolTip());
        // Both clicks are ignored: no work starts, no box is shown and the database is not
        // touched.
        w.click("doneButton");
        w.click("checkButton");
        QVERIFY(!w.wizard.isWorking());
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(contentsOf(server), before);
        // Once unticked, the box locks again and Готово works, with no tooltip.
        purge->setChecked(false);
        QVERIFY(!purge->isEnabled());
        QVERIFY(w.enabled("doneButton"));
        QVERIFY(w.get<QWidget>("doneButton")->toolTip().isEmpty());
    }

    // A sheet with no row to load is said so on "Готово" and "Проверить", and nothing runs.
    void emptySheetIsNotRun_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("run") << "doneButton";
        QTest::newRow("dry run") << "checkButton";
    }
    void emptySheetIsNotRun()
    {
        QFETCH(QString, button);
        TestDatabase server(2);
        const QStringList before = contentsOf(server);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        QVERIFY(w.chooseTemplate(QStringLiteral("Все")));
        w.get<QSpinBox>("startRowSpin")->setValue(50); // past the sheet's end
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        // Готово or Проверить, as the row says.
        w.click(qPrintable(button));
        // The refusal comes before any work starts, so the wizard is not working even for a
        // moment.
        QVERIFY(!w.wizard.isWorking());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].text, QStringLiteral("в листе нет строк для загрузки; в базу ничего не записано."));
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(contentsOf(server), before);
    }

    // Steps 3 and 4 by keyboard: Tab through the settings, Enter for a dry run (never the real
    // one), then Enter on the dry run's result for the real run.
    void keyboardOnSummaryAndResult()
    {
        TestDatabase server(2);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        read(w, QStringLiteral("Все"));
        // The Tab order on step 3, starting from the purge box.
        QCOMPARE(w.focusOrder(w.get<QWidget>("purgeCheck")),
                 QStringList({"purgeCheck", "updateCheck", "previewButton", "matchFirstNameCheck", "matchPatronymicCheck",
                              "matchPersonnelNumberCheck", "backButton", "cancelButton", "checkButton",
                              "doneButton"}));
        // Проверить is the default on step 3, so Enter starts a dry run.
        QVERIFY(w.get<QPushButton>("checkButton")->isDefault());
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        auto *box = w.get<QCheckBox>("matchPatronymicCheck");
        box->setFocus();
        // Return on a check box goes to the page's default button.
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(finished.wait(120000));
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QVERIFY(!w.get<QLabel>("dryRunLabel")->isHidden());
        QVERIFY(Dialogs::takeShown().isEmpty());

        QVERIFY(w.enabled("errorReportButton")); // the sheet has rows the run refuses
        QCOMPARE(w.focusOrder(w.get<QWidget>("errorReportButton")),
                 QStringList({"errorReportButton", "saveLogButton", "backButton", "cancelButton", "checkButton",
                              "doneButton"}));
        // After a dry run the default moves to Готово.
        QVERIFY(w.get<QPushButton>("doneButton")->isDefault());
        // With no widget focused, the Return below goes to the default button and not to a focused
        // one.
        QApplication::focusWidget()->clearFocus();
        QTest::keyClick(&w.wizard, Qt::Key_Return); // no button focused: the default one
        QVERIFY(finished.wait(120000));
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QVERIFY(w.get<QLabel>("dryRunLabel")->isHidden());
        // After the real run only closing is left, and Enter does it.
        QVERIFY(w.get<QPushButton>("cancelButton")->isDefault());
    }

    void saveLog()
    {
        TestDatabase server(2);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        read(w, QStringLiteral("Все"));
        // With this ticked, the settings sheet below lists the personnel number after the three
        // name fields.
        w.get<QCheckBox>("matchPersonnelNumberCheck")->setChecked(true);
        QVERIFY(w.clickAndWait("checkButton", 120000));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QVERIFY(w.enabled("saveLogButton"));

        // Cancelled: nothing written, nothing said. The dialog offers the sheet's folder.
        w.click("saveLogButton");
        QVERIFY(Dialogs::takeShown().isEmpty());
        QVERIFY(w.get<QLabel>("logSavedLabel")->isHidden());
        // The dialog's suggested path is recorded, one entry per dialog.
        const QStringList suggested = Dialogs::takeFolders();
        QCOMPARE(suggested.size(), 1);
        // Dated, and marked as a dry run's, so that it never overwrites a real run's log.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The sheet's base name, the date and the "(проверка)" mark, in the sheet's own folder.
        QCOMPARE(suggested[0], m_dir.filePath(QStringLiteral("staff — журнал загрузки %1 (проверка).xlsx").arg(today)));
        QCOMPARE(Dialogs::takeFilters(), QStringList({"Книга Excel (*.xlsx);;Все файлы (*)"}));

        // A name without a suffix gets ".xlsx".
        const QString path = m_dir.filePath(QStringLiteral("журнал"));
        // A file left by an earlier run would make the existence check below prove nothing.
        QFile::remove(path + QStringLiteral(".xlsx"));
        // A name without a suffix, to show that ".xlsx" is added.
        Dialogs::setNextFileName(path);
        w.click("saveLogButton");
        QVERIFY(Dialogs::takeShown().isEmpty());
        QVERIFY(QFile::exists(path + QStringLiteral(".xlsx")));
        QVERIFY(!w.get<QLabel>("logSavedLabel")->isHidden());
        QVERIFY(w.text("logSavedLabel").contains(QStringLiteral("журнал.xlsx")));

        // The journal is the first sheet of the saved book; the settings are the second (below).
        const QList<QStringList> journal = readSheetTexts(path + QStringLiteral(".xlsx"), 0, 9);
        QCOMPARE(journal.size(), 6); // the header and sheet rows 2 to 6
        QCOMPARE(journal[0].value(0), QStringLiteral("Строка"));
        QStringList rowNumbers, people, cards;
        for (const QStringList &row : journal.mid(1)) {
            rowNumbers << row.value(0);
            people << row.value(4);
            cards << row.value(6);
        }
        QCOMPARE(rowNumbers, QStringList({"2", "3", "4", "5", "6"}));
        // Under the matches set above, every person is new, and the blank row 4 is labelled as
        // such.
        QCOMPARE(people, QStringList({"новый", "новый", "пустая строка", "новый", "новый"}));
        // Кузнецов's key (row 6) is not written; the blank row has no card entry at all.
        QCOMPARE(cards, QStringList({"новая", "новая", "", "новая", "не записана"}));
        // Row 3 (Петров) names the scheme the database lacks.
        QCOMPARE(journal[2].value(7), QStringLiteral("Бассейн"));
        // Row 6, Кузнецов's, has text in its last column.
        QVERIFY(!journal[5].value(8).isEmpty());

        // The settings sheet: what the wizard was set to.
        QHash<QString, QString> settings;
        // Each row of the settings sheet is a name and its value.
        for (const QStringList &row : readSheetTexts(path + QStringLiteral(".xlsx"), 1, 2))
            settings.insert(row.value(0), row.value(1));
        QCOMPARE(settings.value(QStringLiteral("Файл Excel")), sheet());
        QCOMPARE(settings.value(QStringLiteral("Шаблон или соответствие полей")), QStringLiteral("Все"));
        QCOMPARE(settings.value(QStringLiteral("Данные начинаются со строки")), QStringLiteral("2"));
        // The separator in keys such as 012-34567.
        QCOMPARE(settings.value(QStringLiteral("Разделитель ключа")), QStringLiteral("-"));
        QCOMPARE(settings.value(QStringLiteral("Загружать сотрудника при совпадении")),
                 QStringLiteral("Фамилия, Имя, Отчество, Табельный номер"));
        QCOMPARE(settings.value(QStringLiteral("Пробный запуск")), QStringLiteral("да"));
        QCOMPARE(settings.value(QStringLiteral("Удалить старые данные из БД")), QStringLiteral("нет"));
        QCOMPARE(settings.value(QStringLiteral("База данных")), server.path());
        QVERIFY(!settings.value(QStringLiteral("Лист")).isEmpty());

        // The real run's log is offered under its own name: the dry run's is not overwritten.
        QVERIFY(w.clickAndWait("doneButton", 120000));
        // Both queues are emptied, so the next takeFolders holds only the real run's suggestion.
        Dialogs::takeShown();
        Dialogs::takeFolders();
        w.click("saveLogButton");
        // The same name without "(проверка)".
        QCOMPARE(Dialogs::takeFolders(),
                 QStringList({m_dir.filePath(QStringLiteral("staff — журнал загрузки %1.xlsx").arg(today))}));
    }

    void personnelNumberMatch_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("people"); // in the database after the run
        QTest::newRow("unticked: a new person") << false << "2";
        QTest::newRow("ticked: the person without a card") << true << "1";
    }
    void personnelNumberMatch()
    {
        QFETCH(bool, ticked);
        QFETCH(QString, people);
        TestDatabase server(2);
        Database check;
        check.connect(server.path(), server.settings());
        // Иванов with a personnel number and no card. The sheet below has him with the same number
        // and a key.
        check.execute(QStringLiteral("insert into FB_USR (ID, LNAME, FNAME, SNAME, TABNUM) values (?, ?, ?, ?, ?)"),
                      {qint64(900), QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"),
                       QStringLiteral("Т-1")});
        check.commit();
        const QString path = m_dir.filePath(QStringLiteral("numbers.xlsx"));
        // The fifth column is left empty.
        xlsxfixture::writeXlsx(path, {{"Фамилия", "Имя", "Отчество", "Табельный", "", "Ключ"},
                                      {"Иванов", "Иван", "Иванович", "Т-1", "", "012-34567"}});

        WizardHarness w(m_templates);
        // Personnel-number matching is off by default.
        QVERIFY(!w.get<QCheckBox>("matchPersonnelNumberCheck")->isChecked());
        toMapping(w, server.path(), path);
        read(w, QStringLiteral("С табельным"));
        w.get<QCheckBox>("matchPersonnelNumberCheck")->setChecked(ticked);
        QVERIFY(w.clickAndWait("doneButton", 120000));
        QVERIFY(Dialogs::takeShown().isEmpty());
        // Ticked, the sheet's Иванов is found by his number: 1 person in all. Unticked, he is
        // written as new: 2.
        QCOMPARE(w.text("peopleFoundCount"), ticked ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(w.text("peopleNewCount"), ticked ? QStringLiteral("0") : QStringLiteral("1"));
        QCOMPARE(w.text("databasePeopleCount"), people);
        // Ends the test connection's open transaction before reading what the run wrote.
        check.commit();
        QCOMPARE(textRows(check, QStringLiteral("select count(*) from FB_USR")).value(0).value(0), people);
        const QList<QStringList> owner = textRows(check, QStringLiteral("select GUID from FB_KEY"));
        QCOMPARE(owner.size(), 1);
        // The key goes to the existing person (ID 900) only when he was matched.
        QCOMPARE(owner[0].value(0) == QLatin1String("900"), ticked);
        check.disconnect();
    }

    // The month-end job on steps 3 and 4: a dry run that updates and lists the missing people,
    // then the closing of their cards, asked about with the numbers when it reaches many of them.
    void monthEnd_data()
    {
        QTest::addColumn<bool>("agree");
        QTest::newRow("closing agreed") << true;
        QTest::newRow("closing declined") << false;
    }
    void monthEnd()
    {
        QFETCH(bool, agree);
        TestDatabase server(2);
        Database check;
        check.connect(server.path(), server.settings());
        // Two departments under the root one, 1001.
        check.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (2001, 1001, 'Склад')"));
        check.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (2002, 1001, 'Отдел кадров')"));
        // Иванов is in Склад; the sheet puts him in Отдел кадров.
        check.execute(QStringLiteral("insert into FB_USR (ID, LNAME, FNAME, SNAME, PODR) values (900, ?, ?, ?, 2001)"),
                      {QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович")});
        // 012-34567 and 013-00001 as the version-2 schema keys them.
        check.execute(QStringLiteral("insert into FB_KEY (UID, GUID, ID) values ('012-34567', 900, 820999)"));
        // Белов has no patronymic and is not in the sheet: the one missing person.
        check.execute(QStringLiteral("insert into FB_USR (ID, LNAME, FNAME, PODR) values (901, ?, ?, 2002)"),
                      {QStringLiteral("Белов"), QStringLiteral("Борис")});
        check.execute(QStringLiteral("insert into FB_KEY (UID, GUID, ID) values ('013-00001', 901, 851969)"));
        check.commit();
        const QStringList before = contentsOf(server);

        // Иванов moves to Отдел кадров, one of the sheet's departments: with Белов, two people in scope.
        WizardHarness w(m_templates);
        // Updating is off by default.
        QVERIFY(!w.get<QCheckBox>("updateCheck")->isChecked());
        toMapping(w, server.path(), sheet(true));
        read(w, QStringLiteral("Все"));
        w.get<QCheckBox>("updateCheck")->setChecked(true);
        // Updating and purging do not go together: ticking the update locks the purge box.
        QVERIFY(!w.enabled("purgeCheck"));
        QVERIFY(w.clickAndWait("checkButton", 120000));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        // Иванов is updated (his department) and Белов is missing; nobody is unchanged.
        QCOMPARE(w.text("peopleUpdatedCount"), QStringLiteral("1"));
        QCOMPARE(w.text("peopleUnchangedCount"), QStringLiteral("0"));
        QCOMPARE(w.text("peopleMissingCount"), QStringLiteral("1"));
        QCOMPARE(contentsOf(server), before);
        QAbstractButton *expire = w.get<QAbstractButton>("expireMissingCheck");
        QVERIFY(expire->isVisible());
        QVERIFY(!expire->isChecked());
        // The option shows the number of missing people, here 1.
        QVERIFY2(expire->text().contains(QStringLiteral("(1 ")), qPrintable(expire->text()));

        expire->setChecked(true);
        Dialogs::setNextAnswer(agree ? QMessageBox::Yes : QMessageBox::No);
        // Agreed, the run starts and is waited for. Declined, nothing starts, so a plain click is
        // enough.
        if (agree)
            QVERIFY(w.clickAndWait("doneButton", 120000));
        else
            w.click("doneButton");
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // 1 missing out of the 2 people in scope.
        QVERIFY2(shown[0].text.contains(QStringLiteral("у 1 из 2 сотрудников")), qPrintable(shown[0].text));
        // Ends the test connection's transaction before the checks below read the database.
        check.commit();
        if (!agree) {
            // Declined: nothing written, and the option is still offered.
            QCOMPARE(contentsOf(server), before);
            QVERIFY(expire->isVisible());
            return;
        }
        QVERIFY(w.get<QLabel>("dryRunLabel")->isHidden());
        QVERIFY(expire->isHidden());
        // Белов's card is closed as of yesterday.
        QCOMPARE(textRows(check, QStringLiteral("select EXPD from FB_KEY where ID = 851969")),
                 QList<QStringList>({{QDate::currentDate().addDays(-1).toString(Qt::ISODate)}}));
        // Иванов now belongs to Отдел кадров.
        QCOMPARE(textRows(check, QStringLiteral("select p.NAME from FB_USR u join FB_POD p on p.ID = u.PODR where u.ID = 900")),
                 QList<QStringList>({{QStringLiteral("Отдел кадров")}}));
        // One row in fb_upd for Белов's card.
        QCOMPARE(textRows(check, QStringLiteral("select count(*) from fb_upd where id_upd = 851969")),
                 QList<QStringList>({{QStringLiteral("1")}}));
        check.disconnect();
    }

    void closeWhileImporting()
    {
        TestDatabase server(2);
        const QStringList before = contentsOf(server);
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet());
        read(w, QStringLiteral("Все"));
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("doneButton");
        QVERIFY(w.wizard.isWorking());
        // Answered Yes, so the running import is stopped.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        w.click("cancelButton");
        QVERIFY(finished.wait(120000));
        QTRY_VERIFY(!w.wizard.isVisible());
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        // First the question, then the notice that the stopped import wrote nothing.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown[0].text, QStringLiteral("Прервать загрузку?"));
        QCOMPARE(shown[1].text, QStringLiteral("Загрузка прервана: в базу ничего не записано."));
        // The stopped run left every table as it was.
        QCOMPARE(contentsOf(server), before);
    }
};

// Creates the application object and runs every private slot as a test, the *_data ones feeding
// their tests; the .moc include is there because Q_OBJECT is used in this .cpp.
QTEST_MAIN(TestWizardDatabase)
#include "tst_wizard_db.moc"
