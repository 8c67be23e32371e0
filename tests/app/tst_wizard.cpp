// The wizard window without a database: its controls at start, the step links, the file
// pickers, the mapping grid with its drop-down, templates and the grids' binding points.

#include "app/CommandLine.h"
#include "base/Error.h"
#include "WizardHarness.h"
#include "staging/ColumnMap.h"
#include "app/ColumnMapModel.h"
#include "app/MappingEditor.h"
#include "app/StagedSheetModel.h"
#include "staging/StagedPerson.h"
#include "staging/TemplatesFile.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include "staging/TemplatesFile.h"
#include <QtTest>

// Each private slot is one Qt Test case, and a slot ending in _data supplies the named rows for
// the slot of the same name. init and cleanup run around every test function and every data row.
// All files the helpers write go into the single temporary folder m_dir, which lives as long as
// this object.
class TestWizard : public QObject
{
    Q_OBJECT

private:
    // Created once for the whole suite and removed when the suite object is destroyed, so a file
    // written in one test is still there in later ones. A second writeTemplates with the same name
    // overwrites it.
    QTemporaryDir m_dir;
    // A templates file in the system's encoding with the given lines.
    QString writeTemplates(const QString &name, const QStringList &lines)
    {
        // Opening WriteOnly truncates an existing file, which templateChosenAgainReadsTheFileAnew
        // relies on when it rewrites again.ini with new contents.
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // qFatal stops the whole test run here, not just the current test, because every caller
        // needs the file to exist.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        // Lines are joined with CRLF and written as UTF-8 bytes, with no line break after the last
        // line. The file is closed when f goes out of scope at the return, so the data is on disk
        // before the caller hands the path to a wizard.
        f.write(lines.join(QLatin1String("\r\n")).toUtf8());
        return path;
    }
    // Points at a name that no test in this suite ever writes, so a wizard built with it starts
    // with no templates file at all.
    QString noTemplates() { return m_dir.filePath(QStringLiteral("missing.ini")); }
    // Rewrites sample.ini on each call, so every chooseTemplate row starts from the same file. For
    // example, "Кадры" maps columns 1, 2, 3, 4, 5, 6 to attributes 1, 2, 3, 5, 6, 12, which
    // chooseTemplate_data expects to show as ФАМИЛИЯ … КЛЮЧ. "Без раздела" is listed but has no
    // section of its own.
    QString workedExample()
    {
        return writeTemplates(QStringLiteral("sample.ini"),
                              {"[ШАБЛОНЫ]", "1=Кадры", "2=Пропуска", "3=Пропуски столбцов", "4=Неизвестный",
                               "5=Ошибка", "6=Без раздела", "7=Пустой",
                               "[Кадры]", "1=1", "2=2", "3=3", "4=5", "5=6", "6=12",
                               "[Пропуска]", "1=12", "2=14", "3=13",
                               "[Пропуски столбцов]", "1=1", "2=2", "4=12",
                               "[Неизвестный]", "1=1", "2=18",
                               "[Ошибка]", "1=1", "2=abc", "3=3",
                               "[Пустой]", "1=", "101=1"});
    }

private slots:
    // Turned on before every test function and every data row, and turned off after it in cleanup,
    // so the mode never carries over from one test into the next.
    void init() { Dialogs::setTestMode(true); }
    void cleanup() { Dialogs::setTestMode(false); }

    // One row per control and property. The four columns are the control's object name, the
    // property name, and the value expected right after the wizard is built.
    void controlsAtStart_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("expected");
        // Each row tag is built as "name.property", for example "nextButton.enabled", so a failing
        // row names the control. The names are plain ASCII, so fromLatin1 converts them unchanged.
        auto row = [](const char *name, const char *property, const QVariant &expected) {
            QTest::addRow("%s.%s", name, property) << QString::fromLatin1(name) << QString::fromLatin1(property) << expected;
        };
        row("ImportWizard", "windowTitle", QStringLiteral("Загрузка данных из Excel (для 3 версии базы)"));
        row("backButton", "text", QStringLiteral("< &назад"));
        row("backButton", "enabled", true);
        row("nextButton", "text", QStringLiteral("&Далее >"));
        row("nextButton", "enabled", true);
        row("doneButton", "text", QStringLiteral("&Готово"));
        row("doneButton", "enabled", false);
        row("cancelButton", "text", QStringLiteral("&Отмена"));
        row("cancelButton", "enabled", true);
        row("stepBar", "enabled", false);
        row("databaseLabel", "text", QStringLiteral("Задайте где находиться &база данных \"ВИЛ Контроль доступа\""));
        // The built-in database path expected at start. startupOptions_data expects the same
        // string whenever no --database option is given.
        row("databasePathEdit", "text", QStringLiteral("C:\\Program Files\\VIL\\Server\\DB\\CBASE.FDB"));
        row("databasePathEdit", "readOnly", false);
        row("spreadsheetLabel", "text", QStringLiteral("&Выберете файл*"));
        row("spreadsheetPathEdit", "text", QString());
        row("spreadsheetPathEdit", "readOnly", false);
        // The start row is expected to begin at 1.
        row("startRowSpin", "value", 1);
        row("keySeparatorCombo", "currentText", QStringLiteral("-"));
        row("addColumnButton", "text", QStringLiteral("Доб&авить столбец"));
        // A count not known yet: a dash, never a control's name.
        row("departmentsCount", "text", QStringLiteral("—"));
        row("positionsCount", "text", QStringLiteral("—"));
        row("peopleCount", "text", QStringLiteral("—"));
        row("cardsCount", "text", QStringLiteral("—"));
        row("purgeCheck", "text", QStringLiteral("&Удалить старые данные из БД \"ВИЛ Контроль доступа\""));
        row("purgeCheck", "checked", false);
        row("previewButton", "text", QStringLiteral("Посмотреть подро&бно данные"));
        row("matchGroup", "title", QStringLiteral("Загружать сотрудника при совпадении:"));
        // The last name is always part of the match; the box says so and cannot be changed.
        row("matchLastNameCheck", "checked", true);
        row("matchLastNameCheck", "enabled", false);
        row("matchFirstNameCheck", "checked", true);
        row("matchFirstNameCheck", "enabled", true);
        row("matchPatronymicCheck", "checked", true);
        // The phase label is expected to be empty until some work has started.
        row("phaseLabel", "text", QString());
        row("schemeErrorsLabel", "text", QStringLiteral("Ошибки добавления схем доступа "));
        row("rowsPersonNotWrittenLabel", "text", QStringLiteral("Строки: сотрудник не записан "));
        row("rowsCardNotWrittenLabel", "text", QStringLiteral("Строки: карта не записана "));
        row("rowsValuesNotWrittenLabel", "text", QStringLiteral("Строки: не записаны отдельные значения "));
        row("errorReportButton", "text", QStringLiteral("Отчет по ошибка&м"));
        row("sheetCardsCount", "text", QStringLiteral("—"));
        row("databasePeopleCount", "text", QStringLiteral("—"));
        row("schemeErrorsCount", "text", QStringLiteral("—"));
        row("rowsPersonNotWrittenCount", "text", QStringLiteral("—"));
        row("rowsCardNotWrittenCount", "text", QStringLiteral("—"));
        row("rowsValuesNotWrittenCount", "text", QStringLiteral("—"));
        row("peopleNewCount", "text", QStringLiteral("—"));
    }
    // Looks up the control named in the row and compares one of its properties with the expected
    // value.
    void controlsAtStart()
    {
        QFETCH(QString, name);
        QFETCH(QString, property);
        QFETCH(QVariant, expected);
        WizardHarness w(noTemplates());
        // The wizard itself is matched by the name "ImportWizard" instead of being searched for,
        // because findChild looks only among an object's descendants, never at the object itself.
        QObject *control = name == QLatin1String("ImportWizard") ? static_cast<QObject *>(&w.wizard)
                                                           : w.wizard.findChild<QObject *>(name);
        // Fails with the missing name before property() could be called through a null pointer.
        QVERIFY2(control, qPrintable(name));
        // An unknown property name yields an invalid QVariant, so a misspelt property fails this
        // comparison rather than passing silently.
        QCOMPARE(control->property(qPrintable(property)), expected);
    }

    // Step index 0 is expected to go with the page named sourcesPage.
    void startsOnFirstStep()
    {
        WizardHarness w(noTemplates());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        auto *links = w.get<QListWidget>("stepList");
        QStringList texts;
        for (int i = 0; i < links->count(); ++i)
            texts << links->item(i)->text();
        // The four step links, in order.
        QCOMPARE(texts, QStringList({"Выбор источника", "Настройка полей", "Результат", "Завершение"}));
        auto *keySeparatorCombo = w.get<QComboBox>("keySeparatorCombo");
        QStringList items;
        for (int i = 0; i < keySeparatorCombo->count(); ++i)
            items << keySeparatorCombo->itemText(i);
        // The three separators the drop-down offers ready-made.
        QCOMPARE(items, QStringList({"-", ",", "/"}));
        // Any one character can be typed besides the three offered.
        QVERIFY(keySeparatorCombo->isEditable());
        QCOMPARE(keySeparatorCombo->lineEdit()->maxLength(), 1);
        // Each page carries the tag by which the steps find it.
        auto *pages = w.get<QStackedWidget>("pages");
        // Page index i must carry tag i + 1, so the first page has tag 1 and the last has tag
        // count.
        for (int i = 0; i < pages->count(); ++i)
            QCOMPARE(pages->widget(i)->property("tag").toInt(), i + 1);
    }

    // Walks the focus chain once around from nextButton and notes each of the four buttons the
    // first time it is met. The chain is a ring, so the loop ends when it comes back to the start.
    // Because the walk begins at nextButton, that button is always first, and the test checks the
    // order of the other three.
    void buttonTabOrder()
    {
        WizardHarness w(noTemplates());
        QStringList order;
        const QStringList buttons{"nextButton", "backButton", "cancelButton", "doneButton"};
        QWidget *start = w.get<QWidget>("nextButton");
        QWidget *current = start;
        do {
            if (buttons.contains(current->objectName()) && !order.contains(current->objectName()))
                order << current->objectName();
            current = current->nextInFocusChain();
        } while (current != start);
        QCOMPARE(order, buttons);
    }

    // Clicks the middle of the third link, "Результат". The step and page must stay on the first
    // step, so clicking a link does not navigate.
    void navigationBarIgnoresTheMouse()
    {
        WizardHarness w(noTemplates());
        auto *links = w.get<QListWidget>("stepList");
        const QRect third = links->visualItemRect(links->item(2));
        QTest::mouseClick(links->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
    }

    // Captures the step, the page, three enabled flags (as "1" or "0") and the cancel button's
    // text. One click on back must leave all six unchanged and show no message.
    void backOnFirstStepChangesNothing()
    {
        WizardHarness w(noTemplates());
        auto snapshot = [&w] {
            return QStringList{QString::number(w.step()), w.page(),
                               QString::number(w.enabled("backButton")), QString::number(w.enabled("nextButton")),
                               QString::number(w.enabled("doneButton")), w.get<QAbstractButton>("cancelButton")->text()};
        };
        const QStringList before = snapshot();
        w.click("backButton");
        QCOMPARE(snapshot(), before);
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    // ellipsis clicks the first button found among the edit's children, which is its "…" picker.
    // Whenever no file name is queued with setNextFileName, the picker counts as cancelled.
    void filePickers()
    {
        WizardHarness w(noTemplates());
        auto *database = w.get<QLineEdit>("databasePathEdit");
        auto *spreadsheet = w.get<QLineEdit>("spreadsheetPathEdit");
        auto ellipsis = [](QLineEdit *edit) { QTest::mouseClick(edit->findChild<QAbstractButton *>(), Qt::LeftButton); };

        // One answer is queued for the next dialog only. The spreadsheet picker further down finds
        // no answer queued, so its text must stay as typed.
        Dialogs::setNextFileName(QStringLiteral("/data/base/CBASE.FDB"));
        ellipsis(database);
        QCOMPARE(database->text(), QStringLiteral("/data/base/CBASE.FDB"));

        spreadsheet->setText(QStringLiteral("typed by hand.xlsx"));
        ellipsis(spreadsheet); // cancelled
        QCOMPARE(spreadsheet->text(), QStringLiteral("typed by hand.xlsx"));
        Dialogs::setNextFileName(QStringLiteral("/data/Штат.xls"));
        ellipsis(spreadsheet);
        QCOMPARE(spreadsheet->text(), QStringLiteral("/data/Штат.xls"));

        // A cancelled picker keeps the earlier choice, here the path picked at the start of the
        // test.
        ellipsis(database); // cancelled
        QCOMPARE(database->text(), QStringLiteral("/data/base/CBASE.FDB"));

        // The program's own entry first, as it always was, then the other formats read, then all files.
        const QString excel =
            QStringLiteral("Файлы Excell (*.xl* *.xlsx *.xlsm *.xltx *.xltm *.xls *.xlt *.xlm *.xlw);;"
                           "Другие таблицы (*.ods *.csv *.txt *.tsv *.xml *.htm *.html);;Все файлы (*)");
        // One filter string is recorded for each dialog opened, in order. The sequence is
        // database, spreadsheet, spreadsheet, database, which gives fdb, excel, excel, fdb.
        const QString fdb = QStringLiteral("*.fdb;;Все файлы (*)");
        QCOMPARE(Dialogs::takeFilters(), QStringList({fdb, excel, excel, fdb}));
    }

    // Records the folder each of three dialogs starts in. A file in an existing folder gives that
    // folder. A path whose folder does not exist gives an empty string. A path that is itself a
    // folder gives that folder.
    void fileDialogsOpenInTheFolderOfThePath()
    {
        WizardHarness w(noTemplates());
        auto ellipsis = [&w](const char *edit) {
            QTest::mouseClick(w.get<QLineEdit>(edit)->findChild<QAbstractButton *>(), Qt::LeftButton);
        };
        w.get<QLineEdit>("databasePathEdit")->setText(m_dir.filePath(QStringLiteral("CBASE.FDB")));
        ellipsis("databasePathEdit");
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(QStringLiteral("/no such folder/Штат.xlsx"));
        ellipsis("spreadsheetPathEdit");
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(m_dir.path());
        ellipsis("spreadsheetPathEdit");
        QCOMPARE(Dialogs::takeFolders(), QStringList({m_dir.path(), QString(), m_dir.path()}));
    }

    // Each row holds the file's lines and the names the list must show. An empty list of lines
    // stands for "no file is written".
    void templateList_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("no file") << QStringList() << QStringList();
        QTest::newRow("no section of names") << QStringList{"[Кадры]", "1=1"} << QStringList();
        // The names are expected in key order, so 2 "Первый" comes before 7 "Второй", while key
        // 101 is left out of the list.
        QTest::newRow("keys 2 and 7") << QStringList{"[ШАБЛОНЫ]", "7=Второй", "2=Первый", "101=Вне списка"}
                                      << QStringList{"Первый", "Второй"};
    }
    void templateList()
    {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, names);
        // No lines means the wizard gets the path that is never written.
        const QString path = lines.isEmpty() ? noTemplates() : writeTemplates(QStringLiteral("list.ini"), lines);
        WizardHarness w(path);
        auto *list = w.get<QComboBox>("templateCombo");
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        if (names.isEmpty()) {
            // No templates: the box stays, empty, with a hint how to make one.
            QVERIFY(items.isEmpty());
            QVERIFY(list->placeholderText().contains(QStringLiteral("Сохранить шаблон")));
        } else {
            // The empty entry first: no template chosen.
            QCOMPARE(items, QStringList{QString()} + names);
            // Index 0 is the empty entry, so nothing is chosen at start.
            QCOMPARE(list->currentIndex(), 0);
        }
        QVERIFY(!list->isHidden());
        QVERIFY(!w.get<QLabel>("templateLabel")->isHidden());
        QCOMPARE(w.text("templateLabel"), QStringLiteral("&Шаблон"));
        // Whatever the file offers, the mapping stays empty until a template is chosen.
        QVERIFY(w.mappingRows().isEmpty());
    }

    // Three clicks give rows "1=", "2=" and "3=". mappingRows writes each row as column number,
    // "=", then attribute name, and a new row has no attribute yet.
    void addColumn()
    {
        WizardHarness w(noTemplates());
        w.click("addColumnButton");
        w.click("addColumnButton");
        w.click("addColumnButton");
        QCOMPARE(w.mappingRows(), QStringList({"1=", "2=", "3="}));
        auto *view = w.mappingView();
        QCOMPARE(w.mapping()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Номер столбца в Excell"));
        QCOMPARE(w.mapping()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Значение"));
        // Both can be edited: the column number is typed or picked by letter.
        QVERIFY(w.mapping()->flags(w.mapping()->index(0, 0)) & Qt::ItemIsEditable);
        QVERIFY(w.mapping()->flags(w.mapping()->index(0, 1)) & Qt::ItemIsEditable);
        // The new row is the current one.
        QCOMPARE(view->currentIndex().row(), 2);
    }

    // The columns are the template to choose, the rows expected, the text the single error message
    // must start with (empty for no message), and the row one more click on "add column" must
    // give.
    void chooseTemplate_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("added");
        QTest::newRow("worked example")
            << "Кадры"
            << QStringList{"1=ФАМИЛИЯ", "2=ИМЯ", "3=ОТЧЕСТВО", "4=ДОЛЖНОСТЬ", "5=ПОДРАЗДЕЛЕНИЕ", "6=КЛЮЧ"} << QString()
            << "7=";
        // The next added column is one past the largest column mapped. Here that is 3, so the
        // added row is "4=".
        QTest::newRow("second template") << "Пропуска"
                                         << QStringList{"1=КЛЮЧ", "2=ДАТА НАЧАЛА ДЕЙСТВИЯ", "3=СРОК ДЕЙСТВИЯ"}
                                         << QString() << "4=";
        // The keys are 1, 2 and 4. The added row is "5=", one past the largest column, not "4=",
        // which would be the row count plus one.
        QTest::newRow("gap in the keys") << "Пропуски столбцов" << QStringList{"1=ФАМИЛИЯ", "2=ИМЯ", "4=КЛЮЧ"}
                                         << QString() << "5=";
        // Said when the template is chosen, naming the file and the key, as for a value that is no number.
        QTest::newRow("no such attribute") << "Неизвестный" << QStringList{"1=ФАМИЛИЯ", "2="}
                                           << "Нет атрибута с номером 18 (допустимы 1-17)" << "3=";
        // "Ошибка" maps 2=abc and then 3=3. Row 2 is kept with no attribute and row 3 is not
        // loaded, so the rows stop at the bad value and the next one added is "3=".
        QTest::newRow("not a number") << "Ошибка" << QStringList{"1=ФАМИЛИЯ", "2="}
                                      << "'abc' is not a valid integer value" << "3=";
        // A template that maps nothing is said to map nothing, naming the file.
        QTest::newRow("no section") << "Без раздела" << QStringList()
                                    << "Шаблон «Без раздела» указан в разделе [ШАБЛОНЫ] файла" << "1=";
        // Neither "1=" nor "101=1" gives a row, so the mapping ends up empty and the next added
        // column is 1.
        QTest::newRow("no column mapped") << "Пустой" << QStringList()
                                          << "Шаблон «Пустой» в файле" << "1=";
    }
    // Runs one row of chooseTemplate_data against the worked example's templates file.
    void chooseTemplate()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        QFETCH(QString, added);
        WizardHarness w(workedExample());
        // A mapping built by hand is replaced by the template's.
        w.click("addColumnButton");
        w.click("addColumnButton");
        QVERIFY(w.chooseTemplate(name));
        QCOMPARE(w.mappingRows(), rows);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        if (error.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            // When an error is expected, exactly one message must appear. It must be critical,
            // have only an OK button, start with the expected text, and name the file.
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].text.startsWith(error), qPrintable(shown[0].text));
            QVERIFY2(shown[0].text.contains(QStringLiteral("sample.ini")), qPrintable(shown[0].text));
            QCOMPARE(shown[0].icon, QMessageBox::Critical);
            QCOMPARE(shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        w.click("addColumnButton");
        // value() returns an empty string for a missing index, so a row that was never added fails
        // this comparison instead of reading past the end.
        QCOMPARE(w.mappingRows().value(rows.size()), added);
    }

    // Rewrites the file between choices to show that each choice reads the file again rather than
    // using what was read at start.
    void templateChosenAgainReadsTheFileAnew()
    {
        const QString path = writeTemplates(QStringLiteral("again.ini"), {"[ШАБЛОНЫ]", "1=А", "2=Б", "[А]", "1=1", "[Б]", "1=2"});
        WizardHarness w(path);
        QVERIFY(w.chooseTemplate(QStringLiteral("А")));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ"}));
        // Template А gains column 2 mapped to attribute 16. The drop-down test lists БАЛАНС at
        // position 15 counting from 0, which matches the "2=БАЛАНС" expected below.
        writeTemplates(QStringLiteral("again.ini"), {"[ШАБЛОНЫ]", "1=А", "2=Б", "[А]", "1=1", "2=16", "[Б]", "1=2"});
        QVERIFY(w.chooseTemplate(QStringLiteral("Б")));
        QCOMPARE(w.mappingRows(), QStringList({"1=ИМЯ"}));
        QVERIFY(w.chooseTemplate(QStringLiteral("А")));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=БАЛАНС"}));
        // Chosen again after a change by hand, the template puts its own mapping back.
        w.click("addColumnButton");
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=БАЛАНС", "3="}));
        // А is chosen while it is already the current entry, and it must still reload its own
        // rows.
        QVERIFY(w.chooseTemplate(QStringLiteral("А")));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=БАЛАНС"}));
        // The empty entry leaves the mapping as it is.
        QVERIFY(w.chooseTemplate(QString()));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=БАЛАНС"}));
    }

    // Opens the editor on the value cell of the second row, then picks an attribute through the
    // drop-down named attributeEditor.
    void attributeDropDown()
    {
        WizardHarness w(noTemplates());
        w.click("addColumnButton");
        w.click("addColumnButton");
        auto *view = w.mappingView();
        const QModelIndex cell = w.mapping()->index(1, 1);
        view->setCurrentIndex(cell);
        view->edit(cell);
        auto *combo = view->findChild<QComboBox *>(QStringLiteral("attributeEditor"));
        QVERIFY(combo);
        QStringList names;
        for (int i = 0; i < combo->count(); ++i)
            names << combo->itemText(i);
        // 17 attributes are expected, from ФАМИЛИЯ first to ФИО last.
        QCOMPARE(names.size(), 17);
        QCOMPARE(names.first(), QStringLiteral("ФАМИЛИЯ"));
        QCOMPARE(names[15], QStringLiteral("БАЛАНС"));
        QCOMPARE(names.last(), QStringLiteral("ФИО"));
        QCOMPARE(combo->model()->headerData(combo->modelColumn(), Qt::Horizontal).toString(),
                 QStringLiteral("Наименование"));
        combo->setCurrentIndex(names.indexOf(QStringLiteral("КЛЮЧ")));
        // setCurrentIndex alone does not emit activated, which QComboBox sends only for user
        // interaction, so the signal is emitted by hand to commit the choice.
        emit combo->activated(combo->currentIndex());
        // The editor may be deleted only after control returns to the event loop, so QTRY_VERIFY
        // keeps polling until the drop-down is gone.
        QTRY_VERIFY(!view->findChild<QComboBox *>(QStringLiteral("attributeEditor")));
        QCOMPARE(w.mappingRows(), QStringList({"1=", "2=КЛЮЧ"}));
        // The row stores the attribute's ID, which the read takes.
        const QList<MappedColumn> mapped = mappedColumns(w.wizard.columnMap());
        // The row without an attribute is left out, so only column 2 remains, mapped to attribute
        // number 12 (КЛЮЧ).
        QCOMPARE(mapped.size(), 1);
        QCOMPARE(mapped[0].column, 2);
        QCOMPARE(attributeNumber(mapped[0].attribute), 12);

        // Reopened, the drop-down starts on the stored attribute.
        view->edit(cell);
        combo = view->findChild<QComboBox *>(QStringLiteral("attributeEditor"));
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), QStringLiteral("КЛЮЧ"));
        // Escape leaves the row as it was.
        combo->setCurrentIndex(0);
        QTest::keyClick(combo, Qt::Key_Escape);
        QTRY_VERIFY(!view->findChild<QComboBox *>(QStringLiteral("attributeEditor")));
        QCOMPARE(w.mappingRows(), QStringList({"1=", "2=КЛЮЧ"}));
    }

    // Uses three rows to check the shading, the highlight and the row indicator of the mapping
    // grid.
    void gridStyles()
    {
        WizardHarness w(noTemplates());
        for (int i = 0; i < 3; ++i)
            w.click("addColumnButton");
        GridModel *m = w.mapping();
        // Rows 0 and 2 have no background and row 1 has the fixed colour, so every other row is
        // shaded, starting with the second.
        QCOMPARE(m->index(0, 0).data(Qt::BackgroundRole), QVariant());
        QCOMPARE(m->index(1, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(241, 239, 226));
        QCOMPARE(m->index(2, 1).data(Qt::BackgroundRole), QVariant());
        auto *view = w.mappingView();
        // The same highlight is expected whether or not the window is active, so the selected row
        // looks the same after focus leaves the grid.
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
            QCOMPARE(view->palette().color(g, QPalette::Highlight), QColor(254, 213, 71));
            QCOMPARE(view->palette().color(g, QPalette::HighlightedText), QColor(Qt::black));
        }
        QVERIFY(!view->verticalHeader()->isHidden());
        QVERIFY(!w.get<QLabel>("footer")->isHidden());
        // The row indicator marks the current row only.
        QCOMPARE(m->headerData(2, Qt::Vertical).toString(), QStringLiteral("►"));
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QString());
    }

    // The preview's grid over a staged sheet: its row numbers and values whole, the count in
    // the footer, nothing once the sheet is gone.
    void stagedSheetGrid()
    {
        // The tester checks the model's invariants on every change and reports a broken one as a
        // test failure.
        StagedSheetModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        DataGrid grid;
        grid.setModel(&model);
        grid.setFooterShowsCount(true);
        // Builds a sheet whose columns 1 and 4 hold the last name and the position. Each row gets
        // a 300-character position, so the test can check that a long value comes back whole.
        const auto sheetOf = [](const QStringList &surnames) {
            StagedSheetBuilder builder({{1, Attribute::LastName}, {4, Attribute::Position}});
            // Source rows are numbered from 2, so the second surname sits on row 3, which the
            // grid's first column must show.
            int row = 2;
            for (const QString &surname : surnames) {
                builder.appendRow(row++);
                builder.setText(Attribute::LastName, surname);
                builder.setText(Attribute::Position, QString(300, QChar(u'Д')));
            }
            // The result is wrapped in a shared pointer to const, the form setSheet takes.
            return std::make_shared<const StagedSheet>(builder.finish());
        };
        model.setSheet(sheetOf({"Иванов", "Петров"}));
        // Three columns: "Строка" for the source row number, then one per mapped attribute.
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Строка"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("ФАМИЛИЯ"));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, 0).data().toString(), QStringLiteral("3"));
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("Петров"));
        QCOMPARE(model.index(0, 2).data().toString().size(), 300);
        QCOMPARE(grid.footer()->text(), QStringLiteral("Количество записей: 2"));
        model.setSheet(sheetOf({"Иванов", "Петров", "Сидоров"}));
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("Сидоров"));
        QCOMPARE(grid.footer()->text(), QStringLiteral("Количество записей: 3"));
        // A null sheet must empty both the model and the footer.
        model.setSheet(nullptr);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(grid.view()->model()->columnCount(), 0);
        QCOMPARE(grid.footer()->text(), QString());
    }

    // A template fills the grid with one reset however the fill ends, not row by row; rows
    // added later arrive one by one.
    void templateFillResetsTheGridOnce()
    {
        // The model is built over the editor and watched by a tester and two signal spies, which
        // count row insertions and resets separately.
        MappingEditor editor;
        ColumnMapModel model(&editor);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        DataGrid grid;
        grid.setModel(&model);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        TemplatesFile templates;
        // Template "t" maps three columns. "bad" fails at its second key, "abc". The text uses LF
        // line ends, unlike the CRLF files written by writeTemplates.
        templates.parse("[t]\n1=1\n2=2\n3=12\n[bad]\n1=1\n2=abc\n3=3\n");
        editor.replaceFromTemplate(templates, QStringLiteral("t"));
        // A fill from a template must arrive as one reset with no row insertions.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("КЛЮЧ"));
        QCOMPARE(grid.view()->currentIndex().row(), 2); // the last row filled, as before
        editor.replace({{5, Attribute::Key}, {6, Attribute::Guest}});
        // replace counts as a second reset and moves the current row to the first one.
        QCOMPARE(grid.view()->currentIndex().row(), 0); // a proposal starts at its first row
        QCOMPARE(reset.count(), 2);
        // Even a fill that throws resets once more, keeping row 1=1 and row 2 with no attribute.
        QVERIFY_THROWS_EXCEPTION(AppError, editor.replaceFromTemplate(templates, QStringLiteral("bad")));
        QCOMPARE(reset.count(), 3);
        QCOMPARE(model.rowCount(), 2); // the row before the bad value, and the bad value's own
        QCOMPARE(model.index(1, 1).data().toString(), QString());
        // A single added row is announced by one rowsInserted, takes column 3 (one past the
        // largest) and becomes the current row.
        editor.addColumn();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(2, 0).data().toString(), QStringLiteral("3"));
        QCOMPARE(grid.view()->currentIndex().row(), 2);
    }

    // Tab and Shift+Tab in the preview window leave the grid: the current cell stays where it is.
    void previewTabLeavesTheGrid()
    {
        // Loads a two-column sheet so that there are columns to move between, then opens the
        // preview through its button.
        WizardHarness w(noTemplates());
        StagedSheetBuilder builder({{1, Attribute::LastName}, {2, Attribute::FirstName}});
        builder.appendRow(2);
        builder.setText(Attribute::LastName, QStringLiteral("Иванов"));
        builder.setText(Attribute::FirstName, QStringLiteral("Иван"));
        w.wizard.stagingModel()->setSheet(std::make_shared<const StagedSheet>(builder.finish()));
        QList<int> columns;
        QString heading;
        // Queued on a zero timer from the event loop. The comparisons after the click depend on it
        // having run, so the click must not return before the preview is closed here.
        QTimer::singleShot(0, &w.preview, [&] {
            QTableView *view = w.preview.grid()->view();
            view->setFocus();
            heading = view->model()->headerData(0, Qt::Horizontal).toString();
            columns << view->currentIndex().column();
            QTest::keyClick(view, Qt::Key_Tab);
            columns << view->currentIndex().column();
            QTest::keyClick(view, Qt::Key_Backtab);
            columns << view->currentIndex().column();
            w.preview.close();
        });
        QMetaObject::invokeMethod(w.get<QAbstractButton>("previewButton"), "click");
        QCOMPARE(heading, QStringLiteral("Строка"));
        // The column is 0 after each of the two keys, so Tab and Shift+Tab leave the grid instead
        // of moving to the next cell.
        QCOMPARE(columns, QList<int>({0, 0, 0}));
    }

    void previewBeforeAnyRead()
    {
        WizardHarness w(noTemplates());
        int columns = -1;
        bool shown = false;
        // As in the test above, the check runs from the event loop while the preview is open and
        // closes it at the end.
        QTimer::singleShot(0, &w.preview, [&] {
            shown = w.preview.isVisible();
            columns = w.preview.grid()->view()->model()->columnCount();
            w.preview.close();
        });
        // The preview button lives on page 3; its handler does not depend on the page.
        QMetaObject::invokeMethod(w.get<QAbstractButton>("previewButton"), "click");
        QVERIFY(shown);
        // With no sheet read yet, the preview's grid has no columns.
        QCOMPARE(columns, 0);
        QCOMPARE(w.preview.windowTitle(), QStringLiteral("Данные"));
        // The fixed size the preview is expected to open at.
        QCOMPARE(w.preview.size(), QSize(1178, 421));
    }

    // Each row holds the command-line arguments and the two paths the edits must show afterwards.
    // A path that is not given keeps its start value.
    void startupOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("spreadsheet");
        const QString builtIn = QStringLiteral("C:\\Program Files\\VIL\\Server\\DB\\CBASE.FDB");
        QTest::newRow("none") << QStringList() << builtIn << QString();
        QTest::newRow("database") << QStringList{"--database", "/srv/base/CBASE.FDB"} << "/srv/base/CBASE.FDB" << QString();
        // The options may come in any order.
        QTest::newRow("both") << QStringList{"--spreadsheet", "/home/Штат.xlsx", "--database", "/b.fdb"} << "/b.fdb"
                              << "/home/Штат.xlsx";
        // A file given as the argument, as "Открыть с помощью" gives it; the option wins over it.
        QTest::newRow("file alone") << QStringList{"/home/Штат.xlsx"} << builtIn << "/home/Штат.xlsx";
        QTest::newRow("option wins") << QStringList{"/home/a.xlsx", "--spreadsheet", "/home/b.xlsx"} << builtIn
                                     << "/home/b.xlsx";
    }
    void startupOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, database);
        QFETCH(QString, spreadsheet);
        WizardHarness w(noTemplates());
        QCommandLineParser parser;
        addStartupOptions(parser);
        // The program name is put first because QCommandLineParser::parse treats the first element
        // as the application name. A parse failure reports the parser's own error text.
        QVERIFY2(parser.parse(QStringList{"personnel-import"} + arguments), qPrintable(parser.errorText()));
        applyStartupOptions(parser, w.wizard);
        QCOMPARE(w.get<QLineEdit>("databasePathEdit")->text(), database);
        QCOMPARE(w.get<QLineEdit>("spreadsheetPathEdit")->text(), spreadsheet);
    }

    // A file given from outside is looked at at once: what is wrong with it is said on step 1.
    void givenFileCheckedOnFirstStep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        QTest::newRow("missing") << "нет.xlsx" << QByteArray() << "не найден";
        // Bytes that are not a spreadsheet, given with an explicit length because they contain
        // zero bytes.
        QTest::newRow("not a spreadsheet") << "junk.xlsx" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20) << "не является";
        QTest::newRow("readable") << "staff.csv" << QByteArray("Фамилия;Имя\r\nИванов;Иван\r\n") << QString();
    }
    void givenFileCheckedOnFirstStep()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        const QString path = m_dir.filePath(name);
        if (!bytes.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        WizardHarness w(noTemplates());
        // The path is set from code, not typed, and the check must happen at once, on the first
        // page.
        w.wizard.setSpreadsheetPath(path);
        auto *label = w.get<QLabel>("spreadsheetProblemLabel");
        // The label must be hidden exactly when no problem is expected.
        QCOMPARE(label->isHidden(), problem.isEmpty());
        if (!problem.isEmpty())
            QVERIFY2(label->text().contains(problem), qPrintable(label->text()));
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        // The complaint is shown only in the label and never as a message box.
        QVERIFY(Dialogs::takeShown().isEmpty());
        // Typing another path takes the old complaint away.
        QTest::keyClick(w.get<QLineEdit>("spreadsheetPathEdit"), Qt::Key_X);
        QVERIFY(label->isHidden());
    }

    // The help text must contain each listed part and none of the English description that
    // QCommandLineParser's built-in help option would add.
    void helpInRussian()
    {
        const QString help = startupHelpText();
        for (const char *part : {"Использование: personnel-import [ПАРАМЕТРЫ] [ФАЙЛ]", "--database ПУТЬ",
                                 "--spreadsheet ПУТЬ", "-h, --help", "показать эту справку"})
            QVERIFY2(help.contains(QString::fromUtf8(part)), part);
        QVERIFY(!help.contains(QStringLiteral("Displays")));
    }

    // Tab through the first page: both edits and their "…" buttons, then the bottom bar.
    void keyboardOnFirstPage()
    {
        WizardHarness w(noTemplates());
        // The window is activated and waited for first, because keyboard focus and key clicks
        // reach widgets only in an active window.
        w.wizard.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.wizard));
        auto *database = w.get<QLineEdit>("databasePathEdit");
        database->setFocus();
        QCOMPARE(w.focusOrder(database),
                 QStringList({"databasePathEdit", "databasePathEdit/ellipsis", "spreadsheetPathEdit",
                              "spreadsheetPathEdit/ellipsis", "nextButton", "backButton", "cancelButton"}));
        // Shift+Tab goes back the same way.
        database->setFocus();
        // Shift+Tab from the first edit wraps around to the last stop in the order above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("cancelButton"));

        // Enter on a "…" button opens its file dialog.
        auto *ellipsis = w.get<QLineEdit>("spreadsheetPathEdit")->findChild<QAbstractButton *>();
        ellipsis->setFocus();
        QTest::keyClick(ellipsis, Qt::Key_Return);
        // Exactly one dialog opened, which shows as exactly one filter recorded.
        QCOMPARE(Dialogs::takeFilters().size(), 1);

        // Enter in a field presses "Далее >", the page's default button: here the connection
        // to the built-in path fails and says so.
        auto *spreadsheet = w.get<QLineEdit>("spreadsheetPathEdit");
        spreadsheet->setFocus();
        // Enter in a line edit triggers the default button, so nextButton must be the default
        // before the key is sent.
        QVERIFY(w.get<QPushButton>("nextButton")->isDefault());
        QTest::keyClick(spreadsheet, Qt::Key_Return);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QCOMPARE(shown[0].title, w.wizard.windowTitle());
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));

        // Alt and the underlined letter: "&Выберете файл*" leads to the spreadsheet's path.
        database->setFocus();
        // The letter is sent with Alt on the database edit, and focus must move to the spreadsheet
        // edit, which is the label's buddy.
        QTest::sendKeyEvent(QTest::Click, database, Qt::Key(0x0412), QStringLiteral("в"), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), spreadsheet);

        // Enter on a focused button presses that button, not the default one.
        auto *cancel = w.get<QPushButton>("cancelButton");
        cancel->setFocus();
        // Return on the focused cancel button must close the window, not trigger the default
        // "Далее >".
        QTest::keyClick(cancel, Qt::Key_Return);
        QVERIFY(!w.wizard.isVisible());
    }

    // Within a page and the bottom bar no Alt letter is used twice, and every button and check
    // box has one.
    void mnemonicsUniquePerPage()
    {
        // For each page, the buttons of that page plus those of the bottom bar are checked
        // together. The "…" buttons, the fixed last-name check and unnamed buttons are left out.
        WizardHarness w(noTemplates());
        auto *pages = w.get<QStackedWidget>("pages");
        const QList<QAbstractButton *> bar = w.get<QWidget>("buttonBar")->findChildren<QAbstractButton *>();
        for (int p = 0; p < pages->count(); ++p) {
            QWidget *page = pages->widget(p);
            QStringList texts;
            // Every other button must have an "&" in its text.
            for (QAbstractButton *b : page->findChildren<QAbstractButton *>() + bar) {
                if (b->objectName() == QLatin1String("ellipsis") || b->objectName() == QLatin1String("matchLastNameCheck")
                    || b->objectName().isEmpty())
                    continue;
                QVERIFY2(b->text().contains(QLatin1Char('&')), qPrintable(b->objectName()));
                texts << b->text();
            }
            // Labels take part only when they have a buddy, since only then does their letter move
            // focus.
            for (QLabel *l : page->findChildren<QLabel *>())
                if (l->buddy())
                    texts << l->text();
            QStringList letters;
            for (const QString &text : texts) {
                // The letter after the first "&" is lower-cased, so "&Д" and "&д" count as the
                // same letter. A text ending in "&" fails.
                const int amp = text.indexOf(QLatin1Char('&'));
                QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
                const QString letter = text.mid(amp + 1, 1).toLower();
                QVERIFY2(!letters.contains(letter), qPrintable(page->objectName() + QLatin1Char(' ') + text));
                letters << letter;
            }
        }
    }

    // Builds a wizard with both a user file and a shared file, then checks the merged list,
    // choosing, saving and removing.
    void templatesOfUserAndSystem()
    {
        const QString user = writeTemplates(QStringLiteral("user.ini"),
                                            {"[ШАБЛОНЫ]", "1=Кадры", "2=Свой", "[Кадры]", "1=1", "[Свой]", "1=2"});
        const QString shared = writeTemplates(QStringLiteral("shared.ini"),
                                              {"[ШАБЛОНЫ]", "1=Общий", "2=кадры", "[Общий]", "1=12", "2=13",
                                               "[кадры]", "1=17"});
        // A snapshot of the shared file's bytes, compared after the save to prove the save did not
        // touch that file. A failed open gives empty bytes, so the later comparison fails.
        const QByteArray sharedBefore = [&] {
            QFile f(shared);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        forgetWizardSettings();
        ImportWizard wizard(user, shared);
        auto *list = wizard.findChild<QComboBox *>(QStringLiteral("templateCombo"));
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        // The user's first; "кадры" of the shared file is behind the user's "Кадры".
        QCOMPARE(items, QStringList({QString(), "Кадры", "Свой", "Общий"}));
        auto choose = [&](const QString &name) {
            const int index = list->findText(name);
            list->setCurrentIndex(index);
            // Emitted by hand because setCurrentIndex does not emit activated.
            emit list->activated(index);
        };
        auto rows = [&] {
            QStringList r;
            for (const ColumnMapping &row : wizard.columnMap())
                r << QString::number(row.column) + QLatin1Char('=')
                         + (row.attribute ? QString::number(attributeNumber(*row.attribute)) : QString());
            return r;
        };
        choose(QStringLiteral("Кадры"));
        // "Кадры" gives 1=1 from the user's file, not 1=17 from the shared one.
        QCOMPARE(rows(), QStringList({"1=1"}));
        choose(QStringLiteral("Общий"));
        QCOMPARE(rows(), QStringList({"1=12", "2=13"}));

        // Saved under a new name: into the user's file; the shared one is left as it was.
        Dialogs::setNextText(QStringLiteral("Моя копия"));
        QTest::mouseClick(wizard.findChild<QAbstractButton *>(QStringLiteral("saveTemplateButton")), Qt::LeftButton);
        // The new name is appended after the user's own two.
        QCOMPARE(TemplatesFile(user).templateNames(), QStringList({"Кадры", "Свой", "Моя копия"}));
        QFile f(shared);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), sharedBefore);
        // A shared template is not removed from here.
        choose(QStringLiteral("Общий"));
        // Removing a shared template must produce a message naming it, and the shared file must
        // keep both of its names.
        QTest::mouseClick(wizard.findChild<QAbstractButton *>(QStringLiteral("removeTemplateButton")), Qt::LeftButton);
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QVERIFY(!shown.isEmpty());
        QVERIFY2(shown.last().text.contains(QStringLiteral("общий")), qPrintable(shown.last().text));
        QCOMPARE(TemplatesFile(shared).templateNames(), QStringList({"Общий", "кадры"}));
    }

    // The first window lives in the inner block and is destroyed before the second window is
    // built, so the second can only get the size from what was stored.
    void geometryRemembered()
    {
        QSize size;
        QList<int> split;
        {
            WizardHarness w(noTemplates());
            // Never larger than the screen it opens on, unless the screen is below the smallest
            // size the window can take.
            const QSize available = w.wizard.screen()->availableGeometry().size();
            // Neither side may exceed the screen's available size, unless the window's minimum
            // size hint is larger than the screen.
            const QSize smallest = w.wizard.minimumSizeHint();
            QVERIFY(w.wizard.width() <= qMax(available.width(), smallest.width()));
            QVERIFY(w.wizard.height() <= qMax(available.height(), smallest.height()));
            w.wizard.resize(1010, 610);
            auto *splitter = w.get<QSplitter>("mappingSplitter");
            splitter->setSizes({200, 400});
            // The sizes are read back rather than taken as {200, 400}, because the splitter may
            // adjust them to fit.
            split = splitter->sizes();
            size = w.wizard.size();
            // close() must be accepted. The test expects the size and split to be remembered once
            // the window has closed.
            QVERIFY(w.wizard.close());
        }
        ImportWizard again(noTemplates());
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), size);
        QCOMPARE(again.findChild<QSplitter *>(QStringLiteral("mappingSplitter"))->sizes(), split);
    }

    // Each row holds the kind of output, whether it is a dry run, the suffix, and the expected
    // file name. The name is the sheet's base name, " — ", the kind, the date written
    // year-month-day, " (проверка)" for a dry run, and the suffix, in the sheet's folder.
    void suggestedOutputNames_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("dryRun");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("log") << "журнал загрузки" << false << "xlsx" << "Штат — журнал загрузки 2026-03-09.xlsx";
        QTest::newRow("dry run's log") << "журнал загрузки" << true << "xlsx"
                                       << "Штат — журнал загрузки 2026-03-09 (проверка).xlsx";
        QTest::newRow("report") << "отчет по ошибкам" << false << "pdf" << "Штат — отчет по ошибкам 2026-03-09.pdf";
        QTest::newRow("dry run's report") << "отчет по ошибкам" << true << "pdf"
                                          << "Штат — отчет по ошибкам 2026-03-09 (проверка).pdf";
    }
    void suggestedOutputNames()
    {
        QFETCH(QString, what);
        QFETCH(bool, dryRun);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        const QString sheet = m_dir.filePath(QStringLiteral("Штат.xlsx"));
        // The sheet file itself is never written, since only its path is used.
        QCOMPARE(Dialogs::suggestedOutputPath(sheet, what, QDate(2026, 3, 9), dryRun, suffix), m_dir.filePath(name));
    }

    // A folder that cannot be written: said with the reason, and the dialog opens again in the
    // documents folder under the same name.
    void unwritableFolderOffersDocuments()
    {
        // Two answers are queued in order. The first, in a folder that does not exist, must be
        // refused; the second is returned.
        const QString gone = m_dir.filePath(QStringLiteral("нет такой папки/журнал.xlsx"));
        Dialogs::setNextFileName(gone);
        const QString good = m_dir.filePath(QStringLiteral("журнал.xlsx"));
        Dialogs::setNextFileName(good);
        QCOMPARE(Dialogs::saveFileNameWritable(nullptr, QStringLiteral("*.xlsx"), gone), good);
        const QStringList offered = Dialogs::takeFolders();
        // Two dialogs are expected: the first in the folder given, the second in the documents
        // folder under the same file name.
        QCOMPARE(offered.size(), 2);
        QCOMPARE(offered[1], QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                 .filePath(QStringLiteral("журнал.xlsx")));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        // One message, which gives the reason the folder was refused.
        QVERIFY2(shown[0].text.contains(QStringLiteral("папка не найдена")), qPrintable(shown[0].text));
    }

    void cancelClosesTheWindow()
    {
        WizardHarness w(noTemplates());
        w.click("cancelButton");
        QVERIFY(!w.wizard.isVisible());
        // Cancel closes the window without asking anything.
        QVERIFY(Dialogs::takeShown().isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs every private slot of TestWizard in order.
// The moc include is needed because the class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
