// Step 2 as the operator works it: the sheet beside the mapping, the mapping proposed from the
// header, columns assigned from the sheet's header, rows removed, repeated attributes marked,
// templates saved and removed from the window, what is remembered for next time.

#include "TestDatabase.h"
#include "WizardHarness.h"
#include "XlsxFixture.h"
#include "app/SheetPreview.h"
#include "base/Cp1251.h"
#include "staging/ColumnMap.h"
#include "staging/TemplatesFile.h"
#include "staging/StagedPerson.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// A title and a blank row above the header; one row holds the full name in one cell.
QList<QStringList> staffWithTitle()
{
    // Sheet rows count from 1: the title is row 1, the empty list row 2, the header row 3 and the
    // staff rows 4 and 5. A proposal from this header therefore starts the data at row 4 and maps
    // nothing to column 1 ("№") or column 7 ("Примечание").
    return {{"Список сотрудников на 01.03"},
            {},
            {"№", "ФИО", "Таб. №", "Должность", "Отдел", "Номер пропуска", "Примечание"},
            {"1", "Иванов Иван Иванович", "0017", "Инженер", "Кадры", "012-34567", ""},
            {"2", "Петрова-Водкина Анна", "0018", "Бухгалтер", "Бухгалтерия", "012-34568", "в отпуске"}};
}
// No row of it looks like a header.
QList<QStringList> staffWithoutHeader()
{
    // Two rows of three cells, none of them a heading. The cases that use it expect no proposal:
    // the mapping and start row stay as they were before the sheet was opened.
    return {{"Иванов", "Иван", "012-34567"}, {"Петров", "Пётр", "012-34568"}};
}
} // namespace

// Each private slot is one QtTest case, run in declaration order. initTestCase and cleanupTestCase
// run once around all of them, and init and cleanup run around each one.
class TestWizardMapping : public QObject
{
    Q_OBJECT

private:
    // Every sheet and templates file the cases write goes here. The directory lives as long as the
    // test object, so a file written by one case is still there for the next; sheet() relies on
    // that.
    QTemporaryDir m_dir;
    // Built once in initTestCase and released in cleanupTestCase. toMapping puts its path into
    // step 1 for every case that reaches step 2.
    std::unique_ptr<TestDatabase> m_database;
    // A path in m_dir that no case here writes to, given to harnesses whose case needs no
    // templates.
    QString m_templates;

    // Writes the workbook only when no file of that name exists yet, so cases share a sheet by
    // name. A later call with the same name but other rows would get the first file back
    // unchanged, so each name is always used with the same rows.
    QString sheet(const QString &name, const QList<QStringList> &rows)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path))
            xlsxfixture::writeXlsx(path, rows);
        return path;
    }
    // Unlike sheet(), this overwrites on every call, so a case that reuses a name starts from
    // exactly the bytes it passes. The missing-spreadsheet case also uses it to write raw bytes
    // under an .xlsx name.
    QString templatesFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // A failed open and a short write both end the whole run with qFatal, rather than leaving
        // a case to fail later on a half-written file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // Sources filled in, Next pressed: the wizard is on step 2 (false when it is not).
    bool toMapping(WizardHarness &w, const QString &spreadsheet)
    {
        w.get<QLineEdit>("databasePathEdit")->setText(m_database->path());
        w.get<QLineEdit>("spreadsheetPathEdit")->setText(spreadsheet);
        w.click("nextButton");
        // Returns a bool instead of failing, so callers can wrap it in QVERIFY or, as the
        // missing-spreadsheet case does, expect false and check that the wizard stayed on step 1.
        return w.page() == QLatin1String("mappingPage");
    }
    SheetPreviewModel *sheetModel(WizardHarness &w)
    {
        // Null if the sheet view's model is of another type.
        return qobject_cast<SheetPreviewModel *>(w.get<QTableView>("sheetView")->model());
    }
    // Clicks the sheet view's header over the column and picks the attribute by its text.
    bool chooseInHeader(WizardHarness &w, int column, const QString &attribute)
    {
        auto *view = w.get<QTableView>("sheetView");
        QHeaderView *header = view->horizontalHeader();
        // The section is scrolled into view first so that the click point computed from
        // sectionViewportPosition falls inside the header's viewport, even for a column past the
        // visible width.
        view->scrollTo(view->model()->index(0, column - 1));
        // Clicks 10 pixels into the section, halfway down the header. That click is what opens the
        // attribute chooser looked up next.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column - 1) + 10, header->height() / 2));
        // Looked up by object name anywhere under the wizard. If the click opened no chooser, the
        // helper reports false instead of crashing.
        auto *chooser = w.wizard.findChild<QComboBox *>(QStringLiteral("columnAttributeChooser"));
        if (!chooser)
            return false;
        // findText matches the whole text, case-sensitively, by default. The attribute must
        // therefore be passed exactly as listed, for example "—" to unmap a column.
        const int index = chooser->findText(attribute);
        if (index < 0)
            return false;
        chooser->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which QComboBox sends only on user interaction.
        // The signal is emitted here by hand so that whatever the wizard connected to it runs.
        emit chooser->activated(index);
        chooser->hidePopup();
        // A zero wait lets pending events run before returning. The mapping and header are then
        // current, and one case checks afterwards that the chooser is gone.
        QTest::qWait(0);
        return true;
    }

private slots:
    // One database for the whole run; toMapping needs only its path.
    void initTestCase()
    {
        m_database = std::make_unique<TestDatabase>(2);
        // none.ini is never written by these cases, so harnesses given this path find no
        // templates.
        m_templates = m_dir.filePath(QStringLiteral("none.ini"));
    }
    void cleanupTestCase() { m_database.reset(); }
    // Every case runs with Dialogs in test mode. The cases read what was shown with takeShown and
    // script replies with setNextAnswer and setNextText.
    void init() { Dialogs::setTestMode(true); }
    void cleanup() { Dialogs::setTestMode(false); }

    void headerProposesMappingAndStartRow()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        // No dialog appears: the header's proposal is reported only in proposalLabel.
        QVERIFY(Dialogs::takeShown().isEmpty());
        // "№" and "Примечание" name no attribute and stay unmapped.
        QCOMPARE(w.mappingRows(), QStringList({"2=ФИО", "3=ТАБЕЛЬНЫЙ НОМЕР", "4=ДОЛЖНОСТЬ", "5=ПОДРАЗДЕЛЕНИЕ",
                                               "6=КЛЮЧ"}));
        // The header is found on sheet row 3, so the start row is set to 4 and the label names row
        // 3.
        QCOMPARE(w.get<QSpinBox>("startRowSpin")->value(), 4);
        QVERIFY(!w.get<QLabel>("proposalLabel")->isHidden());
        QVERIFY2(w.text("proposalLabel").contains(QStringLiteral("Строка 3")), qPrintable(w.text("proposalLabel")));

        // The sheet as displayed: its used rows headed by their numbers, its columns by letters,
        // numbers and attributes.
        SheetPreviewModel *m = sheetModel(w);
        // The empty sheet row 2 is not shown, so the model has 4 rows for 5 sheet rows. Model rows
        // 0 to 3 carry the vertical headers 1, 3, 4 and 5.
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(m->columnCount(), 7);
        QCOMPARE(m->headerData(0, Qt::Vertical).toInt(), 1);
        QCOMPARE(m->headerData(1, Qt::Vertical).toInt(), 3);
        // Model row 2 is sheet row 4, the first data row; columns are 0-based, so 1 is B and 2 is
        // C.
        QCOMPARE(m->index(2, 1).data().toString(), QStringLiteral("Иванов Иван Иванович"));
        QCOMPARE(m->index(2, 2).data().toString(), QStringLiteral("0017"));
        // A column header reads as its letter, its number in parentheses and a down arrow, then on
        // a second line the mapped attribute, or "—" when nothing is mapped. Column A ("№") has
        // nothing mapped, and column F has КЛЮЧ.
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("A (1) ▾\n—"));
        QCOMPARE(m->headerData(5, Qt::Horizontal).toString(), QStringLiteral("F (6) ▾\nКЛЮЧ"));
        // Mapped columns tinted, the rows above the start row grey.
        const QColor data = m->index(2, 5).data(Qt::BackgroundRole).value<QBrush>().color();
        QVERIFY(data.isValid());
        QCOMPARE(m->index(2, 0).data(Qt::BackgroundRole), QVariant());
        // The header row lies above start row 4, so its cell in mapped column F gets a background
        // of its own and a foreground. The data row at row 4 has no foreground.
        const QColor header = m->index(1, 5).data(Qt::BackgroundRole).value<QBrush>().color();
        QVERIFY(header.isValid() && header != data);
        QVERIFY(m->index(1, 5).data(Qt::ForegroundRole).isValid());
        QVERIFY(!m->index(2, 5).data(Qt::ForegroundRole).isValid());
        // With the start row at 5, sheet row 4 falls above it and takes the grey foreground. The
        // same change leaves only sheet row 5 to be read, which is why the staged sheet below
        // holds one person.
        w.get<QSpinBox>("startRowSpin")->setValue(5);
        QVERIFY(m->index(2, 5).data(Qt::ForegroundRole).isValid());

        // The proposal reads: the full name goes whole into its field.
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        const StagedSheet *staged = w.wizard.stagedSheet();
        QVERIFY(staged);
        QCOMPARE(staged->size(), 1);
        // The "ФИО" column was mapped to the full-name attribute, and its cell arrives in that
        // field unsplit.
        QCOMPARE(staged->text(0, Attribute::FullName), QStringLiteral("Петрова-Водкина Анна"));
    }

    void noHeaderLeavesTheMappingAsItIs()
    {
        WizardHarness w(m_templates);
        // The added row and the start row 3 are set before the sheet is opened. With no header
        // found, both are expected to survive.
        w.click("addColumnButton");
        w.get<QSpinBox>("startRowSpin")->setValue(3);
        QVERIFY(toMapping(w, sheet(QStringLiteral("plain.xlsx"), staffWithoutHeader())));
        // The added row has column 1 and no attribute yet.
        QCOMPARE(w.mappingRows(), QStringList({"1="}));
        QCOMPARE(w.get<QSpinBox>("startRowSpin")->value(), 3);
        QVERIFY2(w.text("proposalLabel").contains(QStringLiteral("заголовок не найден")), qPrintable(w.text("proposalLabel")));
    }

    // A template whose columns the sheet's header names otherwise: the columns marked, said
    // so, and the header's mapping one click away. Chosen before the sheet is shown, as a
    // remembered template is, or after.
    void templateCheckedAgainstHeader_data()
    {
        // section is the template's body. Each key is a column, and each value is an attribute
        // code as the templates file stores it: saveAndRemoveTemplates shows the header's mapping
        // saved as 2=17, 3=4, 4=5, 5=6, 6=12.
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<bool>("chosenFirst");
        QTest::addColumn<QList<int>>("conflicts");
        // "№ | ФИО | Таб. № | Должность | Отдел | Номер пропуска | Примечание" on row 3.
        QTest::newRow("names over №, ФИО, Таб. №") << QByteArray("1=1\n2=2\n3=3\n") << false << QList<int>{1, 2, 3};
        QTest::newRow("the same, remembered") << QByteArray("1=1\n2=2\n3=3\n") << true << QList<int>{1, 2, 3};
        // Each entry repeats the header's own code for its column, so nothing conflicts.
        QTest::newRow("agrees") << QByteArray("2=17\n4=5\n5=6\n6=12\n") << false << QList<int>{};
        // Column 7 is headed "Примечание", which names no attribute, so there is nothing for code
        // 7 to contradict.
        QTest::newRow("an unknown heading is no conflict") << QByteArray("7=7\n") << false << QList<int>{};
        // Column 2 agrees. Column 4 gets 6, the header's code for "Отдел", while its heading is
        // "Должность", so column 4 is the only conflict.
        QTest::newRow("one column off") << QByteArray("2=17\n4=6\n") << false << QList<int>{4};
    }
    void templateCheckedAgainstHeader()
    {
        QFETCH(QByteArray, section);
        QFETCH(bool, chosenFirst);
        QFETCH(QList<int>, conflicts);
        // The [ШАБЛОНЫ] section lists template names under numbered keys, and each template has a
        // section of its own. The file is rewritten for every data row because templatesFile
        // overwrites.
        const QString templates =
            templatesFile(QStringLiteral("header.ini"), "[ШАБЛОНЫ]\n1=Кадры\n[Кадры]\n" + section);
        WizardHarness w(templates);
        // Choosing before the sheet opens mirrors a template restored from the last session. The
        // other data rows choose it after the proposal has been made.
        if (chosenFirst)
            QVERIFY(w.chooseTemplate(QStringLiteral("Кадры")));
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        if (!chosenFirst)
            QVERIFY(w.chooseTemplate(QStringLiteral("Кадры")));
        QVERIFY(Dialogs::takeShown().isEmpty());
        auto *label = w.get<QLabel>("headerConflictLabel");
        auto *button = w.get<QPushButton>("headerMappingButton");
        // The conflict label and the header-mapping button are shown exactly when there is at
        // least one conflict.
        QCOMPARE(label->isHidden(), conflicts.isEmpty());
        QCOMPARE(button->isHidden(), conflicts.isEmpty());
        // Marked in the sheet's header, with why on its tip.
        SheetPreviewModel *model = sheetModel(w);
        QList<int> marked;
        // A column counts as marked when its header tooltip begins with "Заголовок". Its header
        // background must also differ from that of column F (section 5), which none of the data
        // rows above marks.
        for (int c = 1; c <= model->columnCount(); ++c) {
            if (!model->headerData(c - 1, Qt::Horizontal, Qt::ToolTipRole).toString().startsWith(QStringLiteral("Заголовок")))
                continue;
            marked << c;
            QVERIFY(model->headerData(c - 1, Qt::Horizontal, Qt::BackgroundRole)
                    != model->headerData(5, Qt::Horizontal, Qt::BackgroundRole));
        }
        // The marked columns, in ascending order, must equal the expected list.
        QCOMPARE(marked, conflicts);
        if (conflicts.isEmpty())
            return;
        // The label must name the template, header row 3 and the conflicting columns, each as
        // columnLetters gives it, joined with a comma and a space.
        QStringList letters;
        for (int c : conflicts)
            letters << columnLetters(c);
        QVERIFY2(label->text().contains(QStringLiteral("«Кадры» не согласуется с заголовком листа в строке 3: столбцы %1 отмечены")
                                            .arg(letters.join(QStringLiteral(", ")))),
                 qPrintable(label->text()));
        // Only a template that maps column 1 gets the explanation that "№" is a running number
        // while ФАМИЛИЯ is mapped to it.
        if (conflicts.contains(1))
            QVERIFY2(label->text().contains(QStringLiteral("A «№» — номер по порядку, сопоставлен ФАМИЛИЯ")), qPrintable(label->text()));

        // One click: the header's mapping, data from the row after it, no template chosen.
        w.click("headerMappingButton");
        QCOMPARE(w.mappingRows(), QStringList({"2=ФИО", "3=ТАБЕЛЬНЫЙ НОМЕР", "4=ДОЛЖНОСТЬ", "5=ПОДРАЗДЕЛЕНИЕ", "6=КЛЮЧ"}));
        QCOMPARE(w.get<QSpinBox>("startRowSpin")->value(), 4);
        QCOMPARE(w.get<QComboBox>("templateCombo")->currentText(), QString());
        QVERIFY(label->isHidden());
        QVERIFY(button->isHidden());
        QVERIFY(model->headerConflicts().isEmpty());
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    // Tab through step 2 (the grids let it out, both ways) and Enter for "Далее >".
    void keyboardOnMappingPage()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        // The focus chain from the start-row box covers both grids once, with Next, Back and
        // Cancel last.
        QCOMPARE(w.focusOrder(w.get<QWidget>("startRowSpin")),
                 QStringList({"startRowSpin", "keySeparatorCombo", "addColumnButton", "removeColumnButton",
                              "saveTemplateButton", "mappingGrid", "sheetView", "nextButton", "backButton",
                              "cancelButton"}));
        QTableView *grid = w.mappingView();
        grid->setFocus();
        grid->setCurrentIndex(w.mapping()->index(0, 0));
        // Tab in the mapping grid leaves the grid for the sheet view instead of moving between
        // cells. Backtab comes back, and a second Backtab goes on to the save button before the
        // grid in the chain.
        QTest::keyClick(grid, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.get<QTableView>("sheetView"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), grid);
        QTest::keyClick(grid, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("saveTemplateButton"));

        // Enter in the start row reads the sheet and moves on, as "Далее >" does.
        QSignalSpy finished(&w.wizard, &ImportWizard::workFinished);
        auto *spin = w.get<QSpinBox>("startRowSpin");
        spin->setFocus();
        // Return in the start-row box does what Next does, and the wizard lands on the summary
        // page.
        QTest::keyClick(spin, Qt::Key_Return);
        QVERIFY(finished.wait(60000));
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
    }

    // What a status line says goes when it stops being true.
    void statusLinesCleared()
    {
        const QString templates =
            templatesFile(QStringLiteral("status.ini"), "[ШАБЛОНЫ]\n1=Pass\n[Pass]\n1=12\n");
        WizardHarness w(templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        auto *note = w.get<QLabel>("proposalLabel");
        QVERIFY(!note->isHidden());
        // The header's proposal, replaced by a template.
        QVERIFY(w.chooseTemplate(QStringLiteral("Pass")));
        QVERIFY(note->isHidden());
        QVERIFY(w.text("proposalLabel").isEmpty());
        // "Шаблон … сохранён", then the template deleted.
        Dialogs::setNextText(QStringLiteral("Второй"));
        w.click("saveTemplateButton");
        QVERIFY2(w.text("proposalLabel").contains(QStringLiteral("сохранён")), qPrintable(w.text("proposalLabel")));
        QVERIFY(w.chooseTemplate(QStringLiteral("Второй")));
        // Once the template it reported is deleted, the "saved" line is no longer true and is
        // cleared.
        w.click("removeTemplateButton"); // confirmed with the default "Да"
        QCOMPARE(TemplatesFile(templates).templateNames(), QStringList({"Pass"}));
        QVERIFY(note->isHidden());
        QVERIFY(w.text("proposalLabel").isEmpty());
    }

    // A mapping made by hand is not lost without a question, on Back or on closing.
    void unsavedMappingQuestion()
    {
        const QString templates = m_dir.filePath(QStringLiteral("unsaved.ini"));
        // Removed first so that the check below shows the No answer created no file, and so the
        // later save starts from nothing.
        QFile::remove(templates);
        WizardHarness w(templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("plain.xlsx"), staffWithoutHeader())));
        // Whatever was shown while reaching step 2 is discarded, so the checks below count only
        // the question.
        Dialogs::takeShown();
        // Nothing mapped yet: Back asks nothing.
        w.click("backButton");
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        // Next returns to the same sheet. The manual choice below makes the mapping the operator's
        // own work.
        w.click("nextButton");
        QVERIFY(chooseInHeader(w, 1, QStringLiteral("ФАМИЛИЯ")));

        // Cancel: the operator stays with the mapping.
        Dialogs::setNextAnswer(QMessageBox::Cancel);
        w.click("backButton");
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, w.wizard.windowTitle());
        QCOMPARE(shown[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QVERIFY2(shown[0].text.contains(QStringLiteral("шаблон")), qPrintable(shown[0].text));
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        // No: Back goes on, and the same mapping is not asked about again.
        Dialogs::setNextAnswer(QMessageBox::No);
        w.click("backButton");
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        QCOMPARE(Dialogs::takeShown().size(), 1);
        w.click("nextButton");
        w.click("backButton");
        QVERIFY(Dialogs::takeShown().isEmpty());
        QVERIFY(!QFile::exists(templates));

        // Changed again, then the window closed: Yes with a name saves it and closes.
        w.click("nextButton");
        // A fresh change to column 2 makes the mapping unsaved again, so closing asks once more.
        QVERIFY(chooseInHeader(w, 2, QStringLiteral("ИМЯ")));
        Dialogs::setNextAnswer(QMessageBox::Yes);
        Dialogs::setNextText(QStringLiteral("Ручной"));
        // Yes with a scripted name saves the template under that name, and close() then returns
        // true.
        QVERIFY(w.wizard.close());
        QCOMPARE(TemplatesFile(templates).templateNames(), QStringList({"Ручной"}));

        // Yes, then the name cancelled: the window stays open.
        WizardHarness again(m_dir.filePath(QStringLiteral("unsaved-2.ini")));
        QVERIFY(toMapping(again, sheet(QStringLiteral("plain.xlsx"), staffWithoutHeader())));
        QVERIFY(chooseInHeader(again, 1, QStringLiteral("ФАМИЛИЯ")));
        Dialogs::takeShown();
        // Yes with no name scripted means the name prompt is cancelled. close() is then refused
        // and the window stays visible.
        Dialogs::setNextAnswer(QMessageBox::Yes);
        QVERIFY(!again.wizard.close());
        QVERIFY(again.wizard.isVisible());
    }

    // A mapping the header proposed is not the operator's own work: no question.
    void proposedMappingAsksNothing()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        Dialogs::takeShown();
        // The mapping came from the header proposal alone, so Back goes through without a
        // question.
        w.click("backButton");
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void chosenTemplateIsNotOverridden()
    {
        const QString templates = templatesFile(QStringLiteral("one.ini"), "[ШАБЛОНЫ]\n1=Pass\n[Pass]\n1=12\n");
        WizardHarness w(templates);
        // The template is chosen before the sheet opens. The header's proposal is then not
        // applied: the mapping stays the template's single row, the start row stays 1 rather than
        // 4, and no proposal is shown.
        QVERIFY(w.chooseTemplate(QStringLiteral("Pass")));
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        QCOMPARE(w.mappingRows(), QStringList({"1=КЛЮЧ"}));
        QCOMPARE(w.get<QSpinBox>("startRowSpin")->value(), 1);
        QVERIFY(w.get<QLabel>("proposalLabel")->isHidden());
    }

    void sameSheetAgainKeepsTheOperatorsWork()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        // One row is added to the five proposed, giving six.
        w.click("addColumnButton");
        w.click("backButton");
        w.click("nextButton");
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        // Going back and forward with the same sheet keeps all six rows instead of proposing
        // again.
        QCOMPARE(w.mappingRows().size(), 6);
        // Another file is opened anew and proposed from its own header.
        w.click("backButton");
        // The header is on row 1 here, so both columns are proposed and the model shows the header
        // row and one data row.
        QVERIFY(toMapping(w, sheet(QStringLiteral("clean.xlsx"), {{"Фамилия", "Имя"}, {"Иванов", "Иван"}})));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=ИМЯ"}));
        QCOMPARE(sheetModel(w)->rowCount(), 2);
    }

    void assignFromTheSheetHeader()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("plain.xlsx"), staffWithoutHeader())));
        // A sheet without a header gets no proposal, so the mapping starts empty.
        QVERIFY(w.mappingRows().isEmpty());
        QVERIFY(chooseInHeader(w, 3, QStringLiteral("КЛЮЧ")));
        // Choosing in an unmapped column's header appends a row, and the header's second line
        // shows the attribute.
        QCOMPARE(w.mappingRows(), QStringList({"3=КЛЮЧ"}));
        QCOMPARE(sheetModel(w)->headerData(2, Qt::Horizontal).toString(), QStringLiteral("C (3) ▾\nКЛЮЧ"));
        QVERIFY(chooseInHeader(w, 1, QStringLiteral("ФИО")));
        // Chosen again for a mapped column, the attribute changes in its row.
        QVERIFY(chooseInHeader(w, 3, QStringLiteral("ТАБЕЛЬНЫЙ НОМЕР")));
        // Re-choosing for column 3 changes that row in place. Its row stays first, ahead of the
        // one added for column 1.
        QCOMPARE(w.mappingRows(), QStringList({"3=ТАБЕЛЬНЫЙ НОМЕР", "1=ФИО"}));
        // "—" removes the column's row.
        QVERIFY(chooseInHeader(w, 3, QStringLiteral("—")));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФИО"}));
        QCOMPARE(sheetModel(w)->headerData(2, Qt::Horizontal).toString(), QStringLiteral("C (3) ▾\n—"));
        // The chooser is gone once a choice has been made.
        QVERIFY(!w.wizard.findChild<QComboBox *>(QStringLiteral("columnAttributeChooser")));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void removeRowsAndMarkRepeatedAttributes()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        // Column 7 gets the department too: both rows are marked at once, and both columns.
        QVERIFY(chooseInHeader(w, 7, QStringLiteral("ПОДРАЗДЕЛЕНИЕ")));
        QCOMPARE(w.mappingRows().last(), QStringLiteral("7=ПОДРАЗДЕЛЕНИЕ"));
        GridModel *m = w.mapping();
        const QColor plain = m->index(0, 0).data(Qt::BackgroundRole).value<QColor>();
        // Both duplicate rows share one marked colour, checked on column 1 of index 3 and column 0
        // of index 5, and the marked cell carries a tooltip. Index 2 (ДОЛЖНОСТЬ) keeps its plain
        // colour.
        const QColor marked = m->index(3, 1).data(Qt::BackgroundRole).value<QColor>();
        QVERIFY(marked.isValid() && marked != plain);
        QCOMPARE(m->index(5, 0).data(Qt::BackgroundRole).value<QColor>(), marked);
        QVERIFY(!m->index(3, 1).data(Qt::ToolTipRole).toString().isEmpty());
        QCOMPARE(m->index(2, 0).data(Qt::BackgroundRole).value<QColor>() == marked, false);
        SheetPreviewModel *sheet = sheetModel(w);
        // In the sheet view, the two columns holding the same attribute (E and G, indexes 4 and 6)
        // share a background that differs from D's.
        QCOMPARE(sheet->index(2, 4).data(Qt::BackgroundRole), sheet->index(2, 6).data(Qt::BackgroundRole));
        QVERIFY(sheet->index(2, 4).data(Qt::BackgroundRole) != sheet->index(2, 3).data(Qt::BackgroundRole));

        // The first of them removed with the button: the mark goes with it.
        QTableView *view = w.mappingView();
        // Removing index 3 (5=ПОДРАЗДЕЛЕНИЕ) leaves ПОДРАЗДЕЛЕНИЕ once, on column 7, now at index
        // 4, so its mark is gone.
        view->setCurrentIndex(m->index(3, 1));
        w.click("removeColumnButton");
        QCOMPARE(w.mappingRows(), QStringList({"2=ФИО", "3=ТАБЕЛЬНЫЙ НОМЕР", "4=ДОЛЖНОСТЬ", "6=КЛЮЧ",
                                               "7=ПОДРАЗДЕЛЕНИЕ"}));
        QVERIFY(m->index(4, 0).data(Qt::BackgroundRole).value<QColor>() != marked);
        // Two rows selected, removed with the Delete key.
        view->selectionModel()->clearSelection();
        // Rows 0 and 2 (ФИО and ДОЛЖНОСТЬ) are selected as whole rows, and Delete removes both in
        // one step.
        view->selectionModel()->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Delete);
        QCOMPARE(w.mappingRows(), QStringList({"3=ТАБЕЛЬНЫЙ НОМЕР", "6=КЛЮЧ", "7=ПОДРАЗДЕЛЕНИЕ"}));
        QVERIFY(Dialogs::takeShown().isEmpty());
    }

    void columnTypedOrPickedByLetter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("row");
        // A letter is taken as the column it names, in either case.
        QTest::newRow("letter") << "E" << "5=";
        QTest::newRow("small letter") << "e" << "5=";
        QTest::newRow("number") << "12" << "12=";
        // Two letters are read in base 26: A is 1 and B is 2, so AB is 1 × 26 + 2 = 28.
        QTest::newRow("two letters") << "AB" << "28=";
        // The editor's own item caption is accepted, giving the number in parentheses.
        QTest::newRow("caption") << "C (3)" << "3=";
        // Input that names no column, and column 0, leave the row at column 1.
        QTest::newRow("no column: unchanged") << "Ы" << "1=";
        QTest::newRow("zero: unchanged") << "0" << "1=";
    }
    void columnTypedOrPickedByLetter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, row);
        WizardHarness w(m_templates);
        // A fresh row starts at column 1, as the editor's first text "A (1)" shows.
        w.click("addColumnButton");
        QTableView *view = w.mappingView();
        const QModelIndex cell = w.mapping()->index(0, 0);
        view->setCurrentIndex(cell);
        view->edit(cell);
        auto *editor = view->findChild<QComboBox *>(QStringLiteral("columnNumberEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->currentText(), QStringLiteral("A (1)"));
        // Items are listed from A (1) onward, so index 25 is Z (26).
        QCOMPARE(editor->itemText(25), QStringLiteral("Z (26)"));
        editor->setEditText(typed);
        QTest::keyClick(editor, Qt::Key_Return);
        // Return commits the text and closes the editor. QTRY_VERIFY polls until the editor is
        // gone before the row is read.
        QTRY_VERIFY(!view->findChild<QComboBox *>(QStringLiteral("columnNumberEditor")));
        QCOMPARE(w.mappingRows(), QStringList{row});
    }

    void saveAndRemoveTemplates()
    {
        // The templates file is in Windows-1251, as written by hand on the installation's machine.
        const QByteArray before = Cp1251::encodeOrThrow(QStringLiteral(
            "[ШАБЛОНЫ]\r\n1=Старый\r\n\r\n[Старый]\r\n1=1\r\n\r\n[Прочее]\r\nключ=значение\r\n"));
        const QString path = templatesFile(QStringLiteral("cp1251.ini"), before);
        WizardHarness w(path);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));

        // Cancelled: nothing is written.
        w.click("saveTemplateButton");
        QCOMPARE(Dialogs::takeShown().size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        // The name is stored with its surrounding spaces trimmed. The proposed mapping is appended
        // as a new section and listed as entry 2. Everything else keeps its bytes, its encoding
        // and its CRLF endings.
        Dialogs::setNextText(QStringLiteral("  Отдел кадров "));
        w.click("saveTemplateButton");
        QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1); // the name asked; nothing to replace
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        file.close();
        QCOMPARE(saved, Cp1251::encodeOrThrow(QStringLiteral(
                            "[ШАБЛОНЫ]\r\n1=Старый\r\n2=Отдел кадров\r\n\r\n[Старый]\r\n1=1\r\n\r\n[Прочее]\r\n"
                            "ключ=значение\r\n\r\n[Отдел кадров]\r\n2=17\r\n3=4\r\n4=5\r\n5=6\r\n6=12\r\n")));
        // Listed and chosen at once.
        auto *list = w.get<QComboBox>("templateCombo");
        // The combo has one more entry than there are templates: three for two here, two for one
        // after removal, and none while the file has no templates.
        QCOMPARE(list->currentText(), QStringLiteral("Отдел кадров"));
        QCOMPARE(list->count(), 3);

        // The same name again: asked before replacing; No keeps the file.
        QVERIFY(chooseInHeader(w, 7, QStringLiteral("СВОЙСТВО 1")));
        // The name differs from the saved one only in case, yet it is taken as the same template.
        // A second dialog asks before replacing, and No leaves the file as it was.
        Dialogs::setNextText(QStringLiteral("отдел кадров"));
        Dialogs::setNextAnswer(QMessageBox::No);
        w.click("saveTemplateButton");
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[1].text.contains(QStringLiteral("уже есть")), qPrintable(shown[1].text));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved);
        file.close();
        Dialogs::setNextText(QStringLiteral("Отдел кадров"));
        Dialogs::setNextAnswer(QMessageBox::Yes);
        w.click("saveTemplateButton");
        Dialogs::takeShown();
        // After Yes, the replaced section holds an entry for column 7.
        QCOMPARE(TemplatesFile(path).value(QStringLiteral("Отдел кадров"), QStringLiteral("7")), QStringLiteral("7"));

        // Removed after a question; the mapping on screen stays.
        const QStringList rows = w.mappingRows();
        Dialogs::setNextAnswer(QMessageBox::Yes);
        // Removal asks first. It then takes out both the list entry and the section, so the file
        // returns byte for byte to its state before any save.
        w.click("removeTemplateButton");
        shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("Удалить шаблон «Отдел кадров»")), qPrintable(shown[0].text));
        QCOMPARE(TemplatesFile(path).templateNames(), QStringList({"Старый"}));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentIndex(), 0);
        // Removing the template does not touch the mapping on screen.
        QCOMPARE(w.mappingRows(), rows);
    }

    void templateFileCreatedWhenThereIsNone()
    {
        // The file and its folder do not exist yet. The first save must create them.
        const QString path = m_dir.filePath(QStringLiteral("new/sample.ini"));
        WizardHarness w(path);
        QCOMPARE(w.get<QComboBox>("templateCombo")->count(), 0);
        QVERIFY(toMapping(w, sheet(QStringLiteral("clean.xlsx"), {{"Фамилия", "Имя"}, {"Иванов", "Иван"}})));
        Dialogs::setNextText(QStringLiteral("Первый"));
        w.click("saveTemplateButton");
        QCOMPARE(TemplatesFile(path).templateNames(), QStringList({"Первый"}));
        // One saved template gives two entries in the combo.
        QCOMPARE(w.get<QComboBox>("templateCombo")->count(), 2);
        // Nothing mapped, or an attribute twice: nothing to save, and said so.
        Dialogs::takeShown();
        // Column 2 gets ФАМИЛИЯ while column 1 already has it. Saving is refused with a single
        // critical message.
        QVERIFY(chooseInHeader(w, 2, QStringLiteral("ФАМИЛИЯ")));
        w.click("saveTemplateButton");
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
    }

    void missingSpreadsheetStopsStepOne_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The message must name the file and say why step 1 stopped.
        QTest::newRow("no such file") << m_dir.filePath(QStringLiteral("нет.xlsx")) << "не найден";
        QTest::newRow("a folder") << m_dir.path() << "это не файл";
        // The empty expected text matches any message, so only the file name is checked for a file
        // that is not a workbook.
        QTest::newRow("not a workbook") << m_dir.filePath(QStringLiteral("garbage.xlsx")) << "";
    }
    void missingSpreadsheetStopsStepOne()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        if (path.endsWith(QLatin1String("garbage.xlsx")))
            templatesFile(QStringLiteral("garbage.xlsx"), QByteArray("PK\x03\x04\x00\x01 broken", 16));
        WizardHarness w(m_templates);
        // toMapping returns false because the wizard stays on the sources page, at step index 0,
        // after one critical message.
        QVERIFY(!toMapping(w, path));
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].icon, QMessageBox::Critical);
        QVERIFY2(shown[0].text.contains(message) && shown[0].text.contains(QFileInfo(path).fileName()),
                 qPrintable(shown[0].text));
        QCOMPARE(w.step(), 0);
        QCOMPARE(w.page(), QStringLiteral("sourcesPage"));
    }

    void keySeparatorIsAnyCharacter()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("semicolon.xlsx"), {{"Фамилия", "Ключ"}, {"Иванов", "012;34567"}})));
        auto *separator = w.get<QComboBox>("keySeparatorCombo");
        // An empty key separator stops Next with a message naming the separator, and the wizard
        // stays on step 2.
        separator->setEditText(QString());
        w.click("nextButton");
        const QList<Dialogs::Shown> shown = Dialogs::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.contains(QStringLiteral("Разделитель ключа")), qPrintable(shown[0].text));
        QCOMPARE(w.page(), QStringLiteral("mappingPage"));
        // With ";" as the separator, the key is split on it and staged with "-" between its parts.
        separator->setEditText(QStringLiteral(";"));
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        const StagedSheet *staged = w.wizard.stagedSheet();
        QCOMPARE(staged->text(0, Attribute::Key), QStringLiteral("012-34567"));
    }

    void settingsRememberedForNextTime()
    {
        // Template Pass maps column 1 to code 1 and column 2 to code 12.
        const QString templates = templatesFile(QStringLiteral("remembered.ini"),
                                                "[ШАБЛОНЫ]\n1=Pass\n[Pass]\n1=1\n2=12\n");
        const QString spreadsheet = sheet(QStringLiteral("semicolon.xlsx"), {{"Фамилия", "Ключ"}, {"Иванов", "012;34567"}});
        {
            WizardHarness w(templates);
            QVERIFY(toMapping(w, spreadsheet));
            QVERIFY(w.chooseTemplate(QStringLiteral("Pass")));
            w.get<QComboBox>("keySeparatorCombo")->setEditText(QStringLiteral(";"));
            QVERIFY(w.clickAndWait("nextButton"));
            QVERIFY(Dialogs::takeShown().isEmpty());
        }
        // The next session (the harness forgets; here the settings are kept on purpose).
        ImportWizard next(templates);
        auto get = [&next](const char *name) { return next.findChild<QWidget *>(QLatin1String(name)); };
        // The database path, template, start row, separator and both mapped columns carry over.
        // The spreadsheet path does not.
        QCOMPARE(qobject_cast<QLineEdit *>(get("databasePathEdit"))->text(), m_database->path());
        QCOMPARE(qobject_cast<QLineEdit *>(get("spreadsheetPathEdit"))->text(), QString());
        QCOMPARE(qobject_cast<QComboBox *>(get("templateCombo"))->currentText(), QStringLiteral("Pass"));
        QCOMPARE(qobject_cast<QSpinBox *>(get("startRowSpin"))->value(), 2);
        QCOMPARE(qobject_cast<QComboBox *>(get("keySeparatorCombo"))->currentText(), QStringLiteral(";"));
        QCOMPARE(mappedColumns(next.columnMap()).size(), 2);
        // The spreadsheet dialog opens in the folder of the last spreadsheet.
        QTest::mouseClick(qobject_cast<QLineEdit *>(get("spreadsheetPathEdit"))->findChild<QAbstractButton *>(),
                          Qt::LeftButton);
        QCOMPARE(Dialogs::takeFolders(), QStringList{m_dir.path()});
        // Clears the saved settings so the later cases start without them.
        forgetWizardSettings();
    }

    void chooseAnotherSheet()
    {
        // A hidden first sheet, as service workbooks have: read by default, as always; the
        // operator sees it named and marked, and picks the sheet with the staff.
        const QString path = m_dir.filePath(QStringLiteral("sheets.xlsx"));
        // The third member of the first sheet's entry marks it hidden. Kadry and Гости are visible
        // sheets with a header on row 1.
        xlsxfixture::writeWorkbook(path, {{QStringLiteral("Служебный"), {{"код", "42"}}, true},
                                          {QStringLiteral("Кадры"), {{"Фамилия", "Имя", "Ключ"}, {"Иванов", "Иван", "012-34567"}}},
                                          {QStringLiteral("Гости"), {{"ФИО", "Пропуск"}, {"Петров Пётр", "001-00001"}}}});
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, path));
        auto *sheets = w.get<QComboBox>("sheetCombo");
        QVERIFY(!sheets->isHidden());
        QVERIFY(!w.get<QLabel>("sheetLabel")->isHidden());
        QStringList items;
        for (int i = 0; i < sheets->count(); ++i)
            items << sheets->itemText(i);
        // The hidden sheet is listed first, with a hidden marker, and read by default. Its B1
        // value "42" is shown, and it has no header, so nothing is mapped.
        QCOMPARE(items, QStringList({"Служебный (скрытый)", "Кадры", "Гости"}));
        QCOMPARE(sheets->currentIndex(), 0);
        QCOMPARE(sheetModel(w)->index(0, 1).data().toString(), QStringLiteral("42"));
        QVERIFY(w.mappingRows().isEmpty());

        sheets->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand. Switching
        // sheets proposes from the new sheet's header, which maps "Пропуск" to КЛЮЧ.
        emit sheets->activated(2);
        QCOMPARE(sheetModel(w)->index(1, 0).data().toString(), QStringLiteral("Петров Пётр"));
        QCOMPARE(w.mappingRows(), QStringList({"1=ФИО", "2=КЛЮЧ"}));
        sheets->setCurrentIndex(1);
        emit sheets->activated(1);
        // Back on the Kadry sheet, its three headings are proposed and the data starts on row 2.
        QCOMPARE(w.mappingRows(), QStringList({"1=ФАМИЛИЯ", "2=ИМЯ", "3=КЛЮЧ"}));
        QCOMPARE(w.get<QSpinBox>("startRowSpin")->value(), 2);

        // The read takes the sheet chosen.
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        const StagedSheet *staged = w.wizard.stagedSheet();
        QCOMPARE(staged->size(), 1);
        QCOMPARE(staged->text(0, Attribute::LastName), QStringLiteral("Иванов"));
        QVERIFY(w.get<QLabel>("readWarningsLabel")->isHidden());
    }

    void oneSheetNoChoice()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        // With one sheet there is no choice, so the sheet combo and its label stay hidden.
        QVERIFY(w.get<QComboBox>("sheetCombo")->isHidden());
        QVERIFY(w.get<QLabel>("sheetLabel")->isHidden());
    }

    void readerWarningsShown()
    {
        // Formulas saved without their results: the reader says so on step 2, and after the
        // read on step 3.
        const QString path = m_dir.filePath(QStringLiteral("stale.xlsx"));
        // The workbook is copied from the source tree into m_dir, so the case never touches the
        // original.
        QFile::copy(QStringLiteral(PI_SOURCE_DIR "/tests/workbook/data/stale.xlsx"), path);
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, path));
        QVERIFY(!w.get<QLabel>("sheetWarningsLabel")->isHidden());
        QVERIFY2(w.text("sheetWarningsLabel").contains(QStringLiteral("формулами")), qPrintable(w.text("sheetWarningsLabel")));
        // One column is mapped before Next so the read has something to stage. The warning must
        // then appear again on the summary page.
        QVERIFY(chooseInHeader(w, 1, QStringLiteral("ФАМИЛИЯ")));
        QVERIFY(w.clickAndWait("nextButton"));
        QVERIFY(Dialogs::takeShown().isEmpty());
        QCOMPARE(w.page(), QStringLiteral("summaryPage"));
        QVERIFY(!w.get<QLabel>("readWarningsLabel")->isHidden());
        QVERIFY2(w.text("readWarningsLabel").contains(QStringLiteral("формулами")), qPrintable(w.text("readWarningsLabel")));
    }

    void windowGrowsAndTheSheetTakesTheRoom()
    {
        WizardHarness w(m_templates);
        QVERIFY(toMapping(w, sheet(QStringLiteral("title.xlsx"), staffWithTitle())));
        auto *sheetView = w.get<QTableView>("sheetView");
        auto *next = w.get<QWidget>("nextButton");
        // Each resize is followed by a short wait so the layout settles before sizes are read.
        w.wizard.resize(1000, 650);
        QTest::qWait(50);
        const int narrow = sheetView->width();
        w.wizard.resize(1600, 1000);
        QTest::qWait(50);
        // A window 600 pixels wider must give the sheet view at least 500 of them, and the taller
        // window must give it more than 500 pixels of height.
        QVERIFY2(sheetView->width() >= narrow + 500, qPrintable(QString::number(sheetView->width())));
        QVERIFY(sheetView->height() > 500);
        // The buttons stay at the bottom right, in one row.
        const QPoint corner = next->mapTo(&w.wizard, QPoint(next->width(), next->height()));
        // Next's bottom-right corner must lie within 60 pixels of the bottom and 400 of the right.
        // Cancel must share its bottom edge and lie within 60 pixels of the right.
        QVERIFY(w.wizard.height() - corner.y() < 60);
        QVERIFY(w.wizard.width() - corner.x() < 400);
        auto *cancel = w.get<QWidget>("cancelButton");
        const QPoint last = cancel->mapTo(&w.wizard, QPoint(cancel->width(), cancel->height()));
        QCOMPARE(last.y(), corner.y());
        QVERIFY(w.wizard.width() - last.x() < 60);
    }
};

// QTEST_MAIN supplies main, which creates the application object and runs every case. The moc
// include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestWizardMapping)
#include "tst_wizard_mapping.moc"
