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
        w.get<QLineEdit>("cxButtonEdit1")->setText(database);
        w.get<QLineEdit>("cxButtonEdit6")->setText(spreadsheet);
        w.click("cxButton2");
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet2"));
    }
    // The mapping of a named template, data from row 2.
    void mapFromTemplate(WizardHarness &w, const QString &templateName)
    {
        w.get<QComboBox>("LIST_REPORT")->setCurrentText(templateName);
        w.get<QSpinBox>("cxSpinEdit1")->setValue(2);
    }
    // The same, Next pressed and the read waited for.
    void read(WizardHarness &w, const QString &templateName)
    {
        mapFromTemplate(w, templateName);
        QVERIFY(w.clickAndWait("cxButton2"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
    }
    QStringList counts(WizardHarness &w, const QString &prefix)
    {
        QStringList texts;
        for (const char *name : {"lbUSER", "lbKEY", "lbPOD", "lbDOL"})
            texts << w.get<QLabel>(qPrintable(prefix + QLatin1String(name)))->text();
        return texts;
    }
    QStringList previewHeadings(WizardHarness &w, QString *footer = nullptr)
    {
        QStringList headings;
        QTimer::singleShot(0, &w.preview, [&] {
            QAbstractItemModel *m = w.preview.grid()->view()->model();
            for (int c = 0; c < m->columnCount(); ++c)
                headings << m->headerData(c, Qt::Horizontal).toString();
            if (footer)
                *footer = w.preview.grid()->footer()->text();
            w.preview.close();
        });
        w.click("cxButton3");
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
        auto *database = w.get<QLineEdit>("cxButtonEdit1");

        // No such database: the error is shown and the spreadsheet path is not looked at.
        database->setText(m_dir.filePath(QStringLiteral("missing.fdb")));
        w.click("cxButton2");
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!shown[0].text.isEmpty());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet1"));

        // Connected, but no spreadsheet chosen.
        database->setText(db.path());
        w.click("cxButton2");
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Выберете файл Excel"));
        QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown[0].title, QCoreApplication::applicationName());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet1"));

        w.get<QLineEdit>("cxButtonEdit6")->setText(sheet());
        w.click("cxButton2");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet2"));

        // Back to step 1 and on again: the open connection is no reason to fail.
        w.click("cxButton6");
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet1"));
        w.click("cxButton2");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet2"));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void emptyMappingGoesToSummary()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        w.click("cxButton2");
        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet3"));
        QCOMPARE(counts(w, QString()), QStringList({"lbUSER", "lbKEY", "lbPOD", "lbDOL"}));
        QVERIFY(w.enabled("cxButton6"));
        QVERIFY(!w.enabled("cxButton2"));
        // Nothing was ever read: there is nothing to import, let alone purge.
        QVERIFY(!w.enabled("cxButton7"));
        QVERIFY(!w.form.excelData());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void readWritesCountsAndRereads()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        mapFromTemplate(w, QStringLiteral("Все"));

        QSignalSpy finished(&w.form, &TForm1::workFinished);
        w.click("cxButton2");
        // While the sheet is read no second read, no step back and no run can start.
        QVERIFY(w.form.isWorking());
        QVERIFY(!w.enabled("cxButton2"));
        QVERIFY(!w.enabled("cxButton6"));
        QVERIFY(!w.enabled("cxButton7"));
        QVERIFY(finished.wait(60000));
        QVERIFY(Dialogs::takeShown().isEmpty());

        QCOMPARE(w.step(), 2);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet3"));
        QCOMPARE(counts(w, QString()), QStringList({"5", "4", "3", "3"}));
        QCOMPARE(counts(w, QStringLiteral("rExcel")), counts(w, QString()));
        QVERIFY(w.enabled("cxButton7"));
        QVERIFY(!w.enabled("cxButton2"));
        QVERIFY(w.enabled("cxButton6"));
        QCOMPARE(w.get<QProgressBar>("cxProgressBar1")->value(), 100);
        WorkTable *first = w.form.excelData();
        QVERIFY(first);

        // The preview: the row number, then each mapped attribute once, however often opened.
        const QStringList columns{"id", "ФАМИЛИЯ", "ИМЯ", "ОТЧЕСТВО", "ДОЛЖНОСТЬ", "ПОДРАЗДЕЛЕНИЕ", "КЛЮЧ", "СХЕМЫ ДОСТУПА"};
        QString footer;
        QCOMPARE(previewHeadings(w, &footer), columns);
        QCOMPARE(footer, QStringLiteral("Количество записей: 5"));
        QCOMPARE(previewHeadings(w), columns);

        w.click("cxButton6");
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet2"));
        QVERIFY(w.enabled("cxButton2"));
        QVERIFY(!w.enabled("cxButton7"));
        QCOMPARE(w.get<QProgressBar>("cxProgressBar1")->value(), 0);

        // Read anew with a mapping without cards: a new staging table and new counts.
        QPointer<WorkTable> old(first);
        read(w, QStringLiteral("Без ключа"));
        QVERIFY(old.isNull());
        QCOMPARE(counts(w, QString()), QStringList({"5", "0", "3", "0"}));
        QCOMPARE(counts(w, QStringLiteral("rExcel")), counts(w, QString()));
        QCOMPARE(previewHeadings(w), QStringList({"id", "ФАМИЛИЯ", "ИМЯ", "ПОДРАЗДЕЛЕНИЕ"}));
    }

    void readFailureStaysOnMapping()
    {
        TestDatabase db(2);
        WizardHarness w(m_templates);
        toMapping(w, db.path(), sheet());
        read(w, QStringLiteral("Все"));
        w.click("cxButton6");

        w.get<QLineEdit>("cxButtonEdit6")->setText(m_dir.filePath(QStringLiteral("missing.xlsx")));
        QVERIFY(w.clickAndWait("cxButton2"));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(w.step(), 1);
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet2"));
        QVERIFY(w.enabled("cxButton2"));
        QVERIFY(!w.enabled("cxButton7"));
        // The old staging table went before the read: the preview has nothing to show.
        QVERIFY(!w.form.excelData());
        QCOMPARE(w.form.dsRes()->rowCount(), 0);
        QCOMPARE(w.form.dsRes()->columnCount(), 0);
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
        w.get<QCheckBox>("cxCheckBox1")->setChecked(purgeTicked);
        if (answer != QMessageBox::NoButton)
            Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));

        QSignalSpy finished(&w.form, &TForm1::workFinished);
        w.click("cxButton7");
        QVERIFY(w.form.isWorking());
        QVERIFY(!w.enabled("cxButton7"));
        QVERIFY(!w.enabled("cxButton6"));
        QVERIFY(finished.wait(120000));

        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        if (purgeTicked) {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].title, AppTitle);
            QCOMPARE(shown[0].text, kPurgeQuestion);
            QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(shown[0].defaultButton, QMessageBox::Yes);
            QCOMPARE(shown[0].icon, QMessageBox::NoIcon);
        } else {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.first().text));
        }

        QCOMPARE(w.page(), QStringLiteral("cxTabSheet4"));
        QCOMPARE(w.step(), 2); // the link stays on "Результат"
        QVERIFY(!w.enabled("cxButton6"));
        QVERIFY(!w.enabled("cxButton7"));
        QVERIFY(!w.enabled("cxButton2"));
        QVERIFY(w.enabled("cxButton8"));
        QCOMPARE(w.get<QAbstractButton>("cxButton8")->text(), QStringLiteral("Закрыть"));
        QCOMPARE(w.text("lbProc"), QStringLiteral("Загрузка ключей"));

        auto dbCount = [&check](const char *table) {
            return check.selectRows(QStringLiteral("select count(*) from ") + QLatin1String(table)).value(0).value(0);
        };
        QCOMPARE(w.text("rsDblbPOD"), dbCount("FB_POD"));
        QCOMPARE(w.text("rsDblbDOL"), dbCount("FB_DOL"));
        QCOMPARE(w.text("rsDblbUSER"), dbCount("FB_USR"));
        QCOMPARE(w.text("rsDblbKEY"), dbCount("FB_KEY"));
        QCOMPARE(dbCount("FB_USR"), QStringLiteral("4"));
        QCOMPARE(dbCount("FB_ODO"), QStringLiteral("5"));
        const bool kept = !check.selectRows(QStringLiteral("select ID from FB_POD where NAME = ?"),
                                            {QStringLiteral("Старый отдел")}).isEmpty();
        QCOMPARE(kept, oldDepartmentKept);

        QCOMPARE(w.text("cxLabel10"), schemeErrors);
        QCOMPARE(w.text("cxLabel16"), rowErrors);
        QCOMPARE(w.enabled("cxButton4"), schemeErrors != QLatin1String("0") || rowErrors != QLatin1String("0"));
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
        QVERIFY(w.clickAndWait("cxButton7", 120000));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(w.page(), QStringLiteral("cxTabSheet3"));
        QCOMPARE(w.step(), 2);
        QVERIFY(w.enabled("cxButton6"));
        QVERIFY(w.enabled("cxButton7"));
        QCOMPARE(w.get<QAbstractButton>("cxButton8")->text(), QStringLiteral("Отмена"));
        QCOMPARE(w.text("rsDblbUSER"), QStringLiteral("lbUSER"));
        QCOMPARE(w.text("cxLabel10"), QStringLiteral("lbPOD"));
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
        QSignalSpy finished(&w.form, &TForm1::workFinished);
        w.click("cxButton2");
        QVERIFY(w.form.isWorking());
        Dialogs::setNextAnswer(QMessageBox::StandardButton(answer));
        w.click("cxButton8");
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Прервать загрузку?"));
        QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No);
        // The window waits for the work to stop before it goes.
        QVERIFY(w.form.isVisible());
        QVERIFY(finished.wait(60000));
        if (answer == QMessageBox::Yes) {
            QTRY_VERIFY(!w.form.isVisible());
        } else {
            QVERIFY(w.form.isVisible());
            QCOMPARE(w.page(), QStringLiteral("cxTabSheet3"));
            QCOMPARE(w.text("lbUSER"), QStringLiteral("5"));
        }
        QVERIFY(Dialogs::takeShown().isEmpty());
    }
};

QTEST_MAIN(TestWizardDatabase)
#include "tst_wizard_db.moc"
