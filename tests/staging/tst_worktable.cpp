/*
 * Exercises WorkTable, a table whose fields are declared first and fixed by create(); rows are
 * added with append, the setters and post (or appendRow in one call), reopened with edit, and read
 * either by row and field index or through a cursor moved by first, next and locate. The cases
 * cover refused field names, text cut to its field length, the difference between a null and an
 * empty field, large texts in a shared store, the cursor at the end of the table, whole-value
 * lookup without regard to case, and counted suspension of the cursorMoved signal.
 */
#include "base/Error.h"
#include "staging/WorkTable.h"

#include <QSignalSpy>
#include <QTest>

class TestWorkTable : public QObject
{
    Q_OBJECT

private slots:
    // Names clash whatever their case, in Cyrillic and in Latin letters alike, and an empty name
    // is refused as well.
    void fieldNamesMustBeUnique_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("fails");
        QTest::newRow("cyrillic case") << "КЛЮЧ" << "ключ" << true;
        QTest::newRow("latin case") << "Name" << "NAME" << true;
        QTest::newRow("empty name") << "id" << "" << true;
        QTest::newRow("distinct") << "ИМЯ" << "ОТЧЕСТВО" << false;
    }
    void fieldNamesMustBeUnique()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, fails);
        WorkTable t;
        t.addTextField(first, 50);
        t.addTextField(second, 50);
        bool threw = false;
        try {
            t.create();
        } catch (const AppError &) {
            threw = true;
        }
        QCOMPARE(threw, fails);
        // A failed create leaves the table not created.
        QCOMPARE(t.isCreated(), !fails);
    }

    void textIsCutToFieldLength()
    {
        WorkTable t;
        t.addTextField(QStringLiteral("name"), 50);
        t.addIntegerField(QStringLiteral("n"));
        t.create();
        t.append();
        // Sixty copies of one character go into a field of length 50; only the first 50 come back.
        t.setText(0, QString(60, QChar(0x0416)));
        t.post();
        QCOMPARE(t.text(0, 0), QString(50, QChar(0x0416)));
        // A field never set reads as empty text and as 0.
        QCOMPARE(t.text(0, 1), QString());
        QCOMPARE(t.integer(0, 1), 0);
        QVERIFY(t.isNull(0, 1));
    }

    // Texts are kept in a shared store, a byte per character when they allow it: every kind of
    // text must come back as it went in, across the store's blocks, and after an edit.
    void textsComeBackAsStored()
    {
        WorkTable t;
        t.addTextField(QStringLiteral("text"), 5000000);
        t.addIntegerField(QStringLiteral("n"));
        t.create();
        const QStringList texts = {
            QStringLiteral("00017"), QStringLiteral("Иванов"), QString(), QStringLiteral("café ÿ"),
            QStringLiteral("€ и 😀"), QString(3000000, QChar(0x0416)), QString(3000000, QLatin1Char('x')),
            QStringLiteral("после больших"),
        };
        // Small texts over several blocks of the store, the large ones (a block of their own) once.
        std::vector<std::pair<int, int>> stored; // text index, number
        // Six small texts over 60000 rounds give 360000 rows, plus the two large ones once each,
        // 360002 rows in all; the integer -round ties each row to the round that wrote it.
        for (int round = 0; round < 60000; ++round) {
            for (int k = 0; k < texts.size(); ++k) {
                // Large texts are written only in round 30000, so small ones lie in the store both
                // before and after them.
                if (texts[k].size() > 1000 && round != 30000)
                    continue;
                t.append();
                t.setText(0, texts[k]);
                t.setInteger(1, -round);
                t.post();
                stored.push_back({k, -round});
            }
        }
        QCOMPARE(t.recordCount(), int(stored.size()));
        for (int r = 0; r < t.recordCount(); ++r) {
            // Stops at the first row that differs and names it, instead of reporting every one of
            // the 360002 rows.
            if (t.text(r, 0) != texts[stored[size_t(r)].first] || t.integer(r, 1) != stored[size_t(r)].second)
                QFAIL(qPrintable(QStringLiteral("row %1 reads back differently").arg(r)));
        }
        // One new row is rewritten with each text in turn: post, read back, then edit again, so an
        // earlier longer text must leave nothing behind in a later shorter one.
        t.append();
        for (const QString &text : texts) {
            t.setText(0, text);
            t.post();
            QCOMPARE(t.text(t.recordCount() - 1, 0), text);
            t.edit();
        }
        // An empty text is set, unlike a field never set; a text in an integer field is its number.
        t.setText(0, QString());
        t.setText(1, QStringLiteral("42"));
        t.post();
        QVERIFY(!t.isNull(t.recordCount() - 1, 0));
        QVERIFY(t.text(t.recordCount() - 1, 0).isEmpty());
        QCOMPARE(t.integer(t.recordCount() - 1, 1), 42);
        t.edit();
        // setNull turns the set but empty text back into a field never set.
        t.setNull(0);
        t.post();
        QVERIFY(t.isNull(t.recordCount() - 1, 0));
    }

    void cursorAndEndOfTable()
    {
        WorkTable t;
        t.addIntegerField(QStringLiteral("id"));
        t.create();
        // An empty table is at its end and on record 0.
        QVERIFY(t.eof());
        QCOMPARE(t.recNo(), 0);
        for (int i = 1; i <= 3; ++i) {
            t.append();
            t.setInteger(0, i * 10);
            t.post();
        }
        t.first();
        QCOMPARE(t.integer(0), 10);
        QVERIFY(!t.eof());
        t.next();
        t.next();
        // recNo counts from 1: first is 1, and two moves on give 3, the last row.
        QCOMPARE(t.recNo(), 3);
        QVERIFY(!t.eof());
        t.next();
        // Moving past the last row sets eof but keeps the cursor and its values on that row.
        QVERIFY(t.eof());
        QCOMPARE(t.recNo(), 3);
        QCOMPARE(t.integer(0), 30);
    }

    void locateIsCaseInsensitiveAndWhole()
    {
        WorkTable t;
        t.addTextField(QStringLiteral("id"), 50);
        t.addTextField(QStringLiteral("name"), 500);
        t.create();
        t.appendRow({QStringLiteral("1"), QStringLiteral("Склад")});
        t.appendRow({QStringLiteral("2"), QStringLiteral("Инженер")});
        t.first();
        // Both the field name and the value are matched whatever their case.
        QVERIFY(t.locate(QStringLiteral("NAME"), QStringLiteral("ИНЖЕНЕР")));
        QCOMPARE(t.text(QStringLiteral("id")), QStringLiteral("2"));
        t.first();
        // A prefix does not match, and a failed lookup does not move the cursor.
        QVERIFY(!t.locate(QStringLiteral("name"), QStringLiteral("Инж")));
        QCOMPARE(t.recNo(), 1); // the cursor stays where it was
        // Rows appended after the first lookup are found too (the index follows posts).
        t.appendRow({QStringLiteral("3"), QStringLiteral("Охрана")});
        QVERIFY(t.locate(QStringLiteral("name"), QStringLiteral("охрана")));
        QCOMPARE(t.recNo(), 3);
        // After an edit the lookup sees the new value, not the old one.
        t.edit();
        t.setText(1, QStringLiteral("Бухгалтерия"));
        t.post();
        QVERIFY(!t.locate(QStringLiteral("name"), QStringLiteral("Охрана")));
        QVERIFY(t.locate(QStringLiteral("name"), QStringLiteral("бухгалтерия")));
    }

    void locateFindsTheFirstOfEqualRows()
    {
        WorkTable t;
        t.addTextField(QStringLiteral("id"), 50);
        t.addTextField(QStringLiteral("name"), 500);
        t.create();
        // Names repeat every 1000 rows, so "row 999" appears 100 times; the first is row 999,
        // whose id is "999".
        for (int i = 0; i < 100000; ++i)
            t.appendRow({QString::number(i), QStringLiteral("row %1").arg(i % 1000)});
        QVERIFY(t.locate(QStringLiteral("name"), QStringLiteral("ROW 999")));
        QCOMPARE(t.text(QStringLiteral("id")), QStringLiteral("999"));
    }

    void unknownFieldByNameFails()
    {
        WorkTable t;
        t.addTextField(QStringLiteral("id"), 50);
        t.create();
        // findField gives -1 for an unknown name, while fieldIndex throws AppError.
        QCOMPARE(t.findField(QStringLiteral("name")), -1);
        QVERIFY_THROWS_EXCEPTION(AppError, t.fieldIndex(QStringLiteral("name")));
    }

    void suspendedControlsDoNotFollowTheCursor()
    {
        WorkTable t;
        t.addIntegerField(QStringLiteral("id"));
        t.create();
        t.appendRow({QStringLiteral("1")});
        t.appendRow({QStringLiteral("2")});
        QSignalSpy moved(&t, &WorkTable::cursorMoved);
        // Suspensions are counted: two disables need two enables before the signal comes back.
        t.disableControls();
        t.disableControls();
        t.first();
        t.next();
        t.enableControls();
        QCOMPARE(moved.count(), 0); // still suspended once
        t.enableControls();
        // Only the final enable emits, once, for the row the cursor stands on; that is the second
        // row, so the argument 1 counts from 0, unlike recNo.
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().first().toInt(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkTable)
#include "tst_worktable.moc"
