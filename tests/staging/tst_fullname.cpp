// A full name in one cell split into surname, name and patronymic.

#include "staging/FullName.h"

#include <QTest>

class TestFullName : public QObject
{
    Q_OBJECT

private slots:
    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("surname");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("patronymic");
        QTest::newRow("three words") << "Иванов Иван Иванович" << "Иванов" << "Иван" << "Иванович";
        // Tabs and runs of blanks separate words like a single blank.
        QTest::newRow("extra blanks and a tab") << "  Иванов \t Иван   Иванович " << "Иванов" << "Иван" << "Иванович";
        // Non-breaking spaces count as blanks.
        QTest::newRow("non-breaking spaces") << "Иванов\u00A0Иван\u00A0Иванович" << "Иванов" << "Иван" << "Иванович";
        // A comma after the surname is dropped.
        QTest::newRow("comma after the surname") << "Иванов, Иван Иванович" << "Иванов" << "Иван" << "Иванович";
        QTest::newRow("hyphenated surname") << "Петрова-Водкина Анна Сергеевна" << "Петрова-Водкина" << "Анна" << "Сергеевна";
        // A hyphen or dash standing between blanks joins its neighbours into one surname with a
        // plain hyphen, as the dash row shows.
        QTest::newRow("hyphen between blanks") << "Петрова - Водкина Анна" << "Петрова-Водкина" << "Анна" << "";
        QTest::newRow("dash between blanks") << "Петрова – Водкина Анна" << "Петрова-Водкина" << "Анна" << "";
        // Words past the third are joined to the patronymic with a single blank.
        QTest::newRow("extra words to the patronymic") << "Мамедов Рашид Али оглы" << "Мамедов" << "Рашид" << "Али оглы";
        QTest::newRow("initials apart") << "Иванов И. И." << "Иванов" << "И." << "И.";
        // Initials written together are split at the dots; a missing last dot leaves the second
        // initial bare.
        QTest::newRow("initials together") << "Иванов И.И." << "Иванов" << "И." << "И.";
        QTest::newRow("initials, last dot missing") << "Иванов И.И" << "Иванов" << "И." << "И";
        // Parts longer than one letter are not split at their dots.
        QTest::newRow("a name with a dot is no initials") << "Иванов Ив.Ив." << "Иванов" << "Ив.Ив." << "";
        QTest::newRow("two words") << "Иванов Иван" << "Иванов" << "Иван" << "";
        QTest::newRow("one word") << "Иванов" << "Иванов" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
        QTest::newRow("blanks only") << "   " << "" << "" << "";
        // A hyphen with no word before it is not joined to anything and stays as the surname.
        QTest::newRow("a lone hyphen is kept") << "- Иван" << "-" << "Иван" << "";
    }
    void split()
    {
        QFETCH(QString, text);
        const FullNameParts parts = splitFullName(text);
        QTEST(parts.surname, "surname");
        QTEST(parts.name, "name");
        QTEST(parts.patronymic, "patronymic");
    }
};

// QTEST_APPLESS_MAIN runs the tests with no application object.
QTEST_APPLESS_MAIN(TestFullName)
#include "tst_fullname.moc"
