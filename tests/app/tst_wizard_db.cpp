// The wizard against a real database and a spreadsheet of the test's making: the transitions
// of the four steps, the read and the import on the work thread, the purge question.

#include "TestDatabase.h"
#include "WizardHarness.h"
#include "XlsxFixture.h"
#include "db/Database.h"
#include "staging/WorkTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QStringList kHeader{"Фамилия", "Имя", "Отчество", "Должность", "Подразделение", "Ключ", "Схемы"};
// Five rows from row 2 (one blank), four keys, three departments and three positions (letter
// case aside); unless the sheet is clean, a scheme the database lacks and a key that is no card number.
QList<QStringList> staffSheet(bool clean)
{
    return {kHeader,
            {"Иванов", "Иван", "Иванович", "Инженер", "Отдел кадров", "012-34567", "Общий,Склад"},
            {"Петров", "Пётр", "Петрович", "инженер", "Бухгалтерия", "012-34568", clean ? "Общий" : "Общий,Бассейн"},
            {},
            {"Сидорова", "Анна", "Сергеевна", "Бухгалтер", "бухгалтерия", "012-34569", "Офис"},
            {"Кузнецов", "Олег", "Ильич", "Охранник", "Охрана", clean ? "012-34570" : "12-3x5", "Общий"}};
}
const QString kPurgeQuestion = QStringLiteral(
    "Внимание! Вся информация по персоналу и картам доступа будет удалена и загружена из источника.\n"
    "Продолжить выполнение?");
} // namespace

class TestWizardDatabase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_templates;
    QString sheet(bool clean = false)
    {
        const QString path = m_dir.filePath(clean ? QStringLiteral("clean.xlsx") : QStringLiteral("staff.xlsx"));
        if (!QFile::exists(path))
            xlsxfixture::writeXlsx(path, staffSheet(clean));
        return path;
    }
    // Sources filled in, Next pressed: the wizard is on step 2.
    void toMapping(WizardHarness &w, const QString &database, const QString &spreadsheet)
    {
        w.get<QLineEdit>("databasePathEdit")->setText(database);
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(spreadsheet);
        w.click("nextButton");
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
    }
    // The mapping of a named template, data from row 2.
    void mapFromTemplate(WizardHarness &w, const QString &templateName)
    {
        QVERIFY(w.chooseTemplate(templateName));
        w.get<QSpinBox>("startRowSpin")->setValue(2);
    }
    // The same, Next pressed and the read waited for.
    void read(WizardHarness &w, const QString &templateName)
    {
        mapFromTemplate(w, templateName);
        QVERIFY(w.clickAndWait("nextButton"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
    }
    // People, cards, departments and positions as step 3 shows them, or with the prefix
    // "sheet" as the sheet's column of step 4 does.
    QStringList counts(WizardHarness &w, const QString &prefix)
    {
        QStringList texts;
        for (const char *name : {"peopleCount", "cardsCount", "departmentsCount", "positionsCount"}) {
            QString objectName = QLatin1String(name);
            if (!prefix.isEmpty())
                objectName = prefix + objectName.at(0).toUpper() + objectName.mid(1);
            texts << w.get<QLabel>(qPrintable(objectName))->text();
        }
        return texts;
    }
    QStringList previewHeadings(WizardHarness &w, QString *footer = nullptr, int *currentRow = nullptr)
    {
        QStringList headings;
        QTimer::singleShot(0, &w.preview, [&] {
            QAbstractItemModel *m = w.preview.grid()->view()->model();
            for (int c = 0; c < m->columnCount(); ++c)
                headings << m->headerData(c, Qt::Horizontal).toString();
            if (footer)
                *footer = w.preview.grid()->footer()->text();
            if (currentRow)
                *currentRow = w.preview.grid()->view()->currentIndex().row();
            w.preview.close();
        });
        w.click("previewButton");
        return headings;
    }

private slots:
    void initTestCase()
    {
        m_templates = m_dir.filePath(QStringLiteral("sample.ini"));
        QFile f(m_templates);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("[ШАБЛОНЫ]\r\n1=Все\r\n2=Без ключа\r\n"
                               "[Все]\r\n1=1\r\n2=2\r\n3=3\r\n4=5\r\n5=6\r\n6=12\r\n7=15\r\n"
                               "[Без ключа]\r\n1=1\r\n2=2\r\n5=6\r\n")
                    .toUtf8());
    }
    void init() { Dialogs::setTestMode(true); }
    void cleanup() { Dialogs::setTestMode(false); }

    void sourcesStep()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        auto *database = w.get<QLineEdit>("databasePathEdit");

        // No such database: the error is shown and the spreadsheet path is not looked at.
        database->setText(m_dir.filePath(QStringLiteral("missing.fdb")));
        w.click("nextButton");
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!shown[0].text.isEmpty());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));

        // Connected, but no spreadsheet chosen.
        database->setText(db.path());
        w.click("nextButton");
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Выберете файл Excel"));
        QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown[0].title, QCoreApplication::applicationName());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));

        w.get<QLineEdit>("spreadsheetPathEdit")->setText(sheet());
        w.click("nextButton");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));

        // Back to step 1 and on again: the open connection is no reason to fail.
        w.click("backButton");
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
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
        w.mappingView()->selectAll();
        w.click("removeColumnButton");
        QVERIFY(w.mappingRows().isEmpty());
        w.click("nextButton");
        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(counts(w, QString()), QStringList({"lbUSER", "lbKEY", "lbPOD", "lbDOL"}));
        QVERIFY(w.enabled("backButton"));
        QVERIFY(!w.enabled("nextButton"));
        // Nothing was ever read: there is nothing to import, let alone purge.
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.wizard.stagingTable());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void readWritesCountsAndRereads()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        mapFromTemplate(w, QStringLiteral("Все"));

        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("nextButton");
        // While the sheet is read no second read, no step back and no run can start.
        QVERIFY(w.wizard.isWorking());
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(finished.wait(60000));
        QVERIFY(Dialogs::takeShown().isEmpty());

        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(counts(w, QString()), QStringList({"5", "4", "3", "3"}));
        QCOMPARE(counts(w, QStringLiteral("sheet")), counts(w, QString()));
        QVERIFY(w.enabled("doneButton"));
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(w.enabled("backButton"));
        QCOMPARE(w.get<QProgressBar>("readProgress")->value(), 100);
        WorkTable *first = w.wizard.stagingTable();
        QVERIFY(first);

        // The preview: the row number, then each mapped attribute once, however often opened.
        const QStringList columns{"id", "ФАМИЛИЯ", "ИМЯ", "ОТЧЕСТВО", "ДОЛЖНОСТЬ", "ПОДРАЗДЕЛЕНИЕ", "КЛЮЧ", "СХЕМЫ ДОСТУПА"};
        QString footer;
        int currentRow = -1;
        QCOMPARE(previewHeadings(w, &footer, &currentRow), columns);
        QCOMPARE(footer, QStringLiteral("Количество записей: 5"));
        // It opens at the sheet's first row, not where the read left the table's cursor.
        QCOMPARE(currentRow, 0);
        QCOMPARE(previewHeadings(w), columns);

        w.click("backButton");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QVERIFY(w.enabled("nextButton"));
        QVERIFY(!w.enabled("doneButton"));
        QCOMPARE(w.get<QProgressBar>("readProgress")->value(), 0);

        // Read anew with a mapping without cards: a new staging table and new counts.
        QPointer<WorkTable> old(first);
        read(w, QStringLiteral("Без ключа"));
        QVERIFY(old.isNull());
        QCOMPARE(counts(w, QString()), QStringList({"5", "0", "3", "0"}));
        QCOMPARE(counts(w, QStringLiteral("sheet")), counts(w, QString()));
        QCOMPARE(previewHeadings(w), QStringList({"id", "ФАМИЛИЯ", "ИМЯ", "ПОДРАЗДЕЛЕНИЕ"}));
    }

    void readFailureStaysOnMapping()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        read(w, QStringLiteral("Все"));
        w.click("backButton");

        w.get<QLineEdit>("spreadsheetPathEdit")->setText(m_dir.filePath(QStringLiteral("missing.xlsx")));
        QVERIFY(w.clickAndWait("nextButton"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        QVERIFY(w.enabled("nextButton"));
        QVERIFY(!w.enabled("doneButton"));
        // The old staging table went before the read: the preview has nothing to show.
        QVERIFY(!w.wizard.stagingTable());
        QCOMPARE(w.wizard.stagingModel()->rowCount(), 0);
        QCOMPARE(w.wizard.stagingModel()->columnCount(), 0);
        QCOMPARE(counts(w, QString()), QStringList({"5", "4", "3", "3"}));
    }

    void import_data()
    {
        QTest::addColumn<bool>("clean");
        QTest::addColumn<bool>("purgeTicked");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("oldDepartmentKept");
        QTest::addColumn<QString>("schemeErrors");
        QTest::addColumn<QString>("rowErrors");
        QTest::newRow("no purge") << false << false << int(QMessageBox::NoButton) << true << "1" << "1";
        QTest::newRow("purge answered No") << false << true << int(QMessageBox::No) << true << "1" << "1";
        QTest::newRow("purge answered Yes") << false << true << int(QMessageBox::Yes) << false << "1" << "1";
        QTest::newRow("nothing to report") << true << false << int(QMessageBox::NoButton) << true << "0" << "0";
    }
    void import()
    {
        QFETCH(bool, clean);
        QFETCH(bool, purgeTicked);
        QFETCH(int, answer);
        QFETCH(bool, oldDepartmentKept);
        QFETCH(QString, schemeErrors);
        QFETCH(QString, rowErrors);

        TestDatabase server(2);
        Database check;
        check.connect(server.path(), server.settings());
        check.execute(QStringLiteral("insert into FB_POD (ID, PARENT, NAME) values (?, ?, ?)"),
                     {qint64(5), qint64(0), QStringLiteral("Старый отдел")});
        check.commit();

        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet(clean));
        read(w, QStringLiteral("Все"));
        w.get<QCheckBox>("purgeCheck")->setChecked(purgeTicked);
        if (answer != QMessageBox::NoButton)
            Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));

        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        w.click("doneButton");
        QVERIFY(w.wizard.isWorking());
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(finished.wait(120000));

        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        if (purgeTicked) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, w.wizard.windowTitle());
            QCOMPARE(shown[0].text, kPurgeQuestion);
            QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(shown[0].defaultButton, QMessageBox::Yes);
            QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
        } else {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
        }

        QCOMPARE(w.page(), QStringLiteral("resultPage"));
        QCOMPARE(w.step(), 2); // the link stays on "Результат"
        QVERIFY(!w.enabled("backButton"));
        QVERIFY(!w.enabled("doneButton"));
        QVERIFY(!w.enabled("nextButton"));
        QVERIFY(w.enabled("cancelButton"));
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("Закрыть"));
        QCOMPARE(w.text("phaseLabel"), QStringLiteral("Загрузка ключей"));

        auto dbCount = [&check](const char *table) {
            return check.selectRows(QStringLiteral("select count(*) from ") + QLatin1String(table)).value(0).value(0);
        };
        QCOMPARE(w.text("databaseDepartmentsCount"), dbCount("FB_POD"));
        QCOMPARE(w.text("databasePositionsCount"), dbCount("FB_DOL"));
        QCOMPARE(w.text("databasePeopleCount"), dbCount("FB_USR"));
        QCOMPARE(w.text("databaseCardsCount"), dbCount("FB_KEY"));
        QCOMPARE(dbCount("FB_USR"), QStringLiteral("4"));
        QCOMPARE(dbCount("FB_ODO"), QStringLiteral("5"));
        const bool kept = !check.selectRows(QStringLiteral("select ID from FB_POD where NAME = ?"),
                                            {QStringLiteral("Старый отдел")}).isEmpty();
        QCOMPARE(kept, oldDepartmentKept);

        QCOMPARE(w.text("schemeErrorsCount"), schemeErrors);
        QCOMPARE(w.text("rowErrorsCount"), rowErrors);
        QCOMPARE(w.enabled("errorReportButton"), schemeErrors != QLatin1String("0") || rowErrors != QLatin1String("0"));
        check.disconnect();
    }

    void failedImportStaysOnSummary()
    {
        TestDatabase server(2);
        {
            // Without the card history table the run fails after its phases.
            Database check;
            check.connect(server.path(), server.settings());
            check.execute(QStringLiteral("drop table FB_KEY_H"));
            check.commit();
            check.disconnect();
        }
        WizardHarness w(m_templates);
        toMapping(w, server.path(), sheet(true));
        read(w, QStringLiteral("Все"));
        QVERIFY(w.clickAndWait("doneButton", 120000));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QCOMPARE(w.step(), 2);
        QVERIFY(w.enabled("backButton"));
        QVERIFY(w.enabled("doneButton"));
        QCOMPARE(w.get<QAbstractButton>("cancelButton")->text(), QStringLiteral("Отмена"));
        QCOMPARE(w.text("databasePeopleCount"), QStringLiteral("lbUSER"));
        QCOMPARE(w.text("schemeErrorsCount"), QStringLiteral("lbPOD"));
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
        Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));
        w.click("cancelButton");
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Прервать загрузку?"));
        QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The window waits for the work to stop before it goes.
        QVERIFY(w.wizard.isVisible());
        QVERIFY(finished.wait(60000));
        if (answer == QMessageBox::Yes) {
            QTRY_VERIFY(!w.wizard.isVisible());
        } else {
            QVERIFY(w.wizard.isVisible());
            QCOMPARE(w.page(), QStringLiteral("summaryPage"));
            QCOMPARE(w.text("peopleCount"), QStringLiteral("5"));
        }
        QVERIFY(Dialogs::takeShown().isEmpty());
    }
};

QTEST_MAIN(TestWizardDatabase)
#include "tst_wizard_db.moc"
