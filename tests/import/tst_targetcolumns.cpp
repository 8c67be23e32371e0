/*
 * Checks TargetColumns against a live test server, which is the reference for what a value means
 * in a column. initTestCase creates the test database, connects m_db and then loads the column
 * descriptions, and every test relies on that order. Dates and integers are run through both
 * problem() and typedValue(), and through the server's own cast into the same column, and the two
 * must agree. Text rows compare the exact problem messages for length, charset and control
 * characters, and check that fitsAsText agrees with them. A last test shows that fitsAsText says
 * yes only for text fields.
 */
#include "TestDatabase.h"
#include "import/TargetColumns.h"

#include <QTest>

// Registers the enum with Qt so QTest::addColumn and QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(TargetColumns::Field)

// The checks read the plain forms of numbers and dates themselves and leave the rest to the
// server: whatever they read, they must read as the server converts it into the column.
class TestTargetColumns : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDatabase> m_server;
    // One connection shared by every test; it is opened in initTestCase and closed in
    // cleanupTestCase.
    Database m_db;
    TargetColumns m_columns;

    // The server's own conversion of the value into the field's column; null when it refuses.
    std::optional<SqlValue> serverValue(const char *column, const QString &value)
    {
        // selectRow throws AppError when the server refuses the cast, and that refusal is turned
        // into nullopt, so a refused value is an expected result and not a test error.
        try {
            // "type of column" makes the server convert to exactly that column's type;
            // RDB$DATABASE has a single row, so front() is the one converted value.
            return m_db.selectRow(QStringLiteral("select cast(? as type of column %1) from RDB$DATABASE")
                                      .arg(QLatin1String(column)),
                                  {value})
                ->front();
        } catch (const AppError &) {
            return std::nullopt;
        }
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestDatabase>(2);
        m_db.connect(m_server->path(), m_server->settings(), QStringLiteral("tst_targetcolumns"));
        // Reads the column definitions through m_db, so the connection must already be open.
        m_columns.load(m_db);
    }
    void cleanupTestCase()
    {
        // Closes the connection before the test database is destroyed.
        m_db.disconnect();
        m_server.reset();
    }

    void numbersAndDatesAsTheServerReadsThem_data()
    {
        QTest::addColumn<TargetColumns::Field>("field");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        const auto date = [](const char *name, const QString &value) {
            QTest::addRow("date %s", name) << TargetColumns::Field::CardExpiry << "FB_KEY.EXPD" << value;
        };
        // The rows state no expected outcome: whether the server accepts or refuses each one, the
        // checks must do the same.
        date("dd.mm.yyyy", "15.03.2030");
        date("d.m.yyyy", "5.3.2030");
        date("day and month apart", "01.12.2030");
        date("the default", "01.01.1900");
        date("leap day", "29.02.2028");
        date("not a leap year", "29.02.2030");
        date("31 February", "31.02.2030");
        date("month 13", "01.13.2030");
        date("day 0", "00.01.2030");
        date("ending in a line feed", "15.03.2030\n");
        date("ending in a blank", "15.03.2030 ");
        date("starting with a blank", " 15.03.2030");
        date("two-digit year", "15.03.30");
        date("three-digit day", "015.03.2030");
        date("ISO", "2030-03-15");
        date("slashes", "15/03/2030");
        date("a word", "вчера");
        date("Arabic-Indic digits", QStringLiteral("١٥.03.2030"));
        const auto integer = [](const char *name, const QString &value) {
            QTest::addRow("integer %s", name) << TargetColumns::Field::CardGuest << "FB_KEY.FLAG3" << value;
        };
        integer("zero", "0");
        integer("one", "1");
        integer("signed", "-12");
        integer("plus", "+7");
        integer("blanks around", "  42 ");
        integer("leading zeros", "007");
        // 2147483647 and -2147483648 are the bounds of a 32-bit signed integer, and 2147483648 is
        // one past the upper bound.
        integer("the largest", "2147483647");
        integer("the smallest", "-2147483648");
        integer("too large", "2147483648");
        integer("eighteen digits", "123456789012345678");
        integer("nineteen digits", "1234567890123456789");
        integer("a fraction", "1.5");
        integer("a word", "да");
        integer("empty", "");
        integer("a sign alone", "-");
    }
    void numbersAndDatesAsTheServerReadsThem()
    {
        QFETCH(TargetColumns::Field, field);
        QFETCH(QString, column);
        QFETCH(QString, value);
        // One line feed ending a date is read as the date before it, as the checks always have,
        // though the server's own conversion refuses it.
        const QString asServerReads = field == TargetColumns::Field::CardExpiry && value.endsWith(u'\n') ? value.chopped(1) : value;
        // Only the server is given the trimmed value; the checks below still get the raw one, line
        // feed included.
        const std::optional<SqlValue> server = serverValue(column.toLatin1().constData(), asServerReads);
        const QString problem = m_columns.problem(m_db, field, value);
        // An empty problem must go with a server conversion and a non-empty one with a refusal; on
        // failure the problem text is printed.
        QVERIFY2(problem.isEmpty() == server.has_value(), qPrintable(problem));
        // Typed values can only be compared when the server produced one.
        if (server)
            QCOMPARE(m_columns.typedValue(m_db, field, value), *server);
    }

    void textsTheColumnCannotHold_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("problem");
        const int length = 100; // FB_USR.LNAME of the development schema
        // Exactly 100 characters is accepted; the next row shows that 101 gets the length message.
        QTest::newRow("Cyrillic at the length") << QString(length, QChar(u'Ж')) << QString();
        QTest::newRow("Windows-1251 punctuation") << QStringLiteral("«Ёлкин» № 5 — €") << QString();
        QTest::newRow("one character too long")
            << QString(length + 1, QChar(u'ж')) << QStringLiteral("длиннее 100 символов, допустимых в базе");
        QTest::newRow("a CJK character") << QStringLiteral("Ли漢")
                                         << QStringLiteral("символ «漢» (U+6F22) нельзя сохранить в базе (кодировка Windows-1251)");
        // Outside the BMP the emoji is a surrogate pair in QString, but it is reported as one
        // character, U+1F600.
        QTest::newRow("a character beyond the BMP")
            << QStringLiteral("Ли😀н") << QStringLiteral("символ «😀» (U+1F600) нельзя сохранить в базе (кодировка Windows-1251)");
        QTest::newRow("a control character") << QStringLiteral("Ли\x07н")
                                             << QStringLiteral("управляющий символ U+0007 нельзя сохранить в базе");
        // A control character is reported ahead of the character the charset cannot hold, even
        // though that character comes first.
        QTest::newRow("the control character first") << QStringLiteral("漢\x01")
                                                     << QStringLiteral("управляющий символ U+0001 нельзя сохранить в базе");
        // Tab, line feed and carriage return are control characters that are accepted.
        QTest::newRow("tab and line feed") << QStringLiteral("a\tb\nc\r") << QString();
        QTest::newRow("delete") << QStringLiteral("a\x7F") << QStringLiteral("управляющий символ U+007F нельзя сохранить в базе");
    }
    void textsTheColumnCannotHold()
    {
        QFETCH(QString, value);
        QFETCH(QString, problem);
        // Guards the messages above, which assume a column length of 100.
        QCOMPARE(m_columns.column(TargetColumns::Field::LastName).length, 100);
        QCOMPARE(m_columns.problem(m_db, TargetColumns::Field::LastName, value), problem);
        // The quick look accepts exactly what the full check accepts.
        QCOMPARE(m_columns.fitsAsText(TargetColumns::Field::LastName, value), problem.isEmpty());
    }

    // Only text columns are settled at a glance; a number or a date always takes the full check.
    void onlyTextColumnsFitAtAGlance()
    {
        // A personnel number is a text column, so a valid value passes at a glance.
        QVERIFY(m_columns.fitsAsText(TargetColumns::Field::PersonnelNumber, QStringLiteral("0123")));
        // CardExpiry and Guest are not text, so they answer false even for valid values.
        QVERIFY(!m_columns.fitsAsText(TargetColumns::Field::CardExpiry, QStringLiteral("01.01.2030")));
        QVERIFY(!m_columns.fitsAsText(TargetColumns::Field::Guest, QStringLiteral("1")));
    }
};

QTEST_GUILESS_MAIN(TestTargetColumns)
#include "tst_targetcolumns.moc"
