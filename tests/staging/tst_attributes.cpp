// The attribute table, the column map and the templates file's names.

#include "staging/ColumnMap.h"
#include "base/Cp1251.h"
#include "base/Error.h"
#include "staging/TemplatesFile.h"

#include <QSet>

#include <QTemporaryDir>
#include <QTest>

namespace {
// Renders each map row as "column=attribute number", or "column=-" when the row has no attribute,
// so a whole map compares against a QStringList; a row for column 4 holding attribute 5 gives
// "4=5".
QStringList rowsOf(const ColumnMap &map)
{
    QStringList rows;
    for (const ColumnMapping &row : map)
        rows << QStringLiteral("%1=%2").arg(row.column).arg(row.attribute ? QString::number(attributeNumber(*row.attribute))
                                                                          : QStringLiteral("-"));
    return rows;
}

// A templates file in the INI form the parser reads: [ШАБЛОНЫ] lists template names under numeric
// keys, and each template's own section maps a column number (key) to an attribute number (value),
// so "Кадры" puts attribute 5 in column 4 and attribute 12 in column 6.
const char *kWorkedExample = "[ШАБЛОНЫ]\n1=Кадры\n2=Пропуска\n[Кадры]\n1=1\n2=2\n3=3\n4=5\n5=6\n6=12\n"
                             "[Пропуска]\n1=12\n2=14\n3=13\n";
}

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows that QFETCH
// reads in the slot of the same name, which then runs once per row.
class TestAttributes : public QObject
{
    Q_OBJECT

private slots:
    // By number, as templates store them: the name and the database column the value fills.
    void byNumber_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("column");
        QTest::newRow("1") << 1 << "ФАМИЛИЯ" << "FB_USR.LNAME";
        QTest::newRow("12") << 12 << "КЛЮЧ" << "FB_KEY.UID";
        QTest::newRow("15") << 15 << "СХЕМЫ ДОСТУПА" << "FB_ODO.NAME";
        QTest::newRow("16") << 16 << "БАЛАНС" << "FB_USR.BALANCE";
        // Attribute 17 has a name but no table, so its expected column is empty.
        QTest::newRow("17") << 17 << "ФИО" << "";
        // Numbers outside 1 to 17 expect an empty name, which byNumber reads as "no attribute at
        // all".
        QTest::newRow("0") << 0 << "" << "";
        QTest::newRow("18") << 18 << "" << "";
        QTest::newRow("negative") << -1 << "" << "";
    }
    void byNumber()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, column);
        const std::optional<Attribute> attribute = attributeByNumber(number);
        // An empty expected name stands for an empty optional, so these rows check that the lookup
        // refuses the number.
        QCOMPARE(attribute.has_value(), !name.isEmpty());
        if (!attribute)
            return;
        QCOMPARE(attributeNumber(*attribute), number);
        QCOMPARE(attributeName(*attribute), name);
        const AttributeInfo &info = attributeInfo(*attribute);
        // With no table in the info the expected text is empty; otherwise table and column are
        // joined by a dot, as "FB_KEY.UID" for 12.
        QCOMPARE(info.table ? QStringLiteral("%1.%2").arg(info.table, info.column) : QString(), column);
    }

    // By name, as --map takes it: whole, letter case ignored (Cyrillic and Latin alike).
    void byName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::newRow("exact") << "КЛЮЧ" << 12;
        QTest::newRow("cyrillic case") << "ключ" << 12;
        QTest::newRow("blanks around") << " Схемы доступа " << 15;
        // Only the blanks around a name are dropped; two blanks inside do not match the single
        // blank in the stored name.
        QTest::newRow("inner blank is part of the name") << "СВОЙСТВО  1" << 0;
        QTest::newRow("part of a name") << "КЛЮ" << 0;
        QTest::newRow("unknown") << "name" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void byName()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        const std::optional<Attribute> attribute = attributeByName(name);
        // 0 marks "not found"; no attribute uses it, since the numbers start at 1.
        QCOMPARE(attribute ? attributeNumber(*attribute) : 0, number);
    }

    // The table: every attribute in number order, names unique without regard to letter case,
    // the drop-down's order "ФАМИЛИЯ" to "ФИО".
    void tableInNumberOrder()
    {
        // Names folded to one case collapse in the set, so two names differing only in case would
        // leave fewer than kAttributeCount entries.
        QSet<QString> folded;
        int expected = 1;
        for (Attribute attribute : allAttributes()) {
            QCOMPARE(attributeNumber(attribute), expected++);
            // Each info record must name the attribute it was looked up by, which keeps the info
            // table aligned with the numbering.
            QCOMPARE(attributeInfo(attribute).attribute, attribute);
            QVERIFY(!attributeName(attribute).isEmpty());
            folded.insert(foldCase(attributeName(attribute)));
        }
        QCOMPARE(folded.size(), kAttributeCount);
        QCOMPARE(attributeNames().size(), kAttributeCount);
        QCOMPARE(attributeNames().first(), QStringLiteral("ФАМИЛИЯ"));
        // The list is zero-based, so index 15 is attribute 16.
        QCOMPARE(attributeNames()[15], QStringLiteral("БАЛАНС"));
        QCOMPARE(attributeNames().last(), QStringLiteral("ФИО"));
    }

    void addColumnNumbersFromTheLastRow()
    {
        ColumnMap map;
        // Each new row takes the number after the last row's column, 1 on an empty map, and
        // carries no attribute, so mappedColumns stays empty.
        addColumn(map);
        addColumn(map);
        addColumn(map);
        QCOMPARE(rowsOf(map), (QStringList{"1=-", "2=-", "3=-"}));
        QVERIFY(mappedColumns(map).isEmpty());
    }

    void templateFill_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("worked example") << QByteArray(kWorkedExample) << "Кадры"
                                        << QStringList{"1=1", "2=2", "3=3", "4=5", "5=6", "6=12"} << "";
        // A key missing from the section adds no row: column 3 is absent rather than filled with
        // "-".
        QTest::newRow("gap") << QByteArray("[t]\n1=1\n2=2\n4=12\n") << "t" << QStringList{"1=1", "2=2", "4=12"} << "";
        // The row for key 2 is added without an attribute before the throw, and key 3 is never
        // read.
        QTest::newRow("unknown attribute stops") << QByteArray("[t]\n1=1\n2=18\n3=3\n") << "t" << QStringList{"1=1", "2=-"}
                                                 << "Нет атрибута с номером 18 (допустимы 1-17)";
        QTest::newRow("no section") << QByteArray(kWorkedExample) << "Нет" << QStringList{} << "";
        // The section name matches without regard to case, blanks around key and value are
        // dropped, and the keys "KEY" and 101 add no row.
        QTest::newRow("case and blanks") << QByteArray("[T]\n 1 = 12 \nKEY=1\n101=2\n") << "t" << QStringList{"1=12"} << "";
        // A value that is not a number stops the fill the same way, with the runtime's own parse
        // message leading the error.
        QTest::newRow("bad value stops") << QByteArray("[t]\n1=1\n2=abc\n3=3\n") << "t" << QStringList{"1=1", "2=-"}
                                         << "'abc' is not a valid integer value";
    }
    void templateFill()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        TemplatesFile templates;
        templates.parse(file);
        ColumnMap map;
        QString message;
        // The map is filled row by row, and the rows added before an error stay, which the partial
        // row lists check.
        try {
            fillFromTemplate(map, templates, name);
        } catch (const AppError &e) {
            message = e.message();
        }
        // The runtime's text first, then where the value stands in the file.
        QCOMPARE(message.section(QStringLiteral(": "), 0, 0), error);
        // An error must also say where in the file the value stands, here through the word "ключ".
        if (!error.isEmpty())
            QVERIFY2(message.contains(QStringLiteral("ключ ")), qPrintable(message));
        QCOMPARE(rowsOf(map), rows);
    }

    void addColumnAfterTemplate()
    {
        TemplatesFile templates;
        templates.parse(kWorkedExample);
        ColumnMap map;
        fillFromTemplate(map, templates, QStringLiteral("Кадры"));
        // After the template's six rows the next column is 7, counted from the last row.
        addColumn(map);
        QCOMPARE(rowsOf(map).last(), QStringLiteral("7=-"));
    }

    void templateNamesInKeyOrder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        // Keys out of order, key 0, key 101 and an empty name check that names come back in
        // numeric key order with the unusable entries dropped; the lower-case section name checks
        // that the lookup ignores case.
        const QString text = QStringLiteral("[шаблоны]\n7=Пропуска\n2=Кадры\n0=Ноль\n101=Лишний\n3=\n");
        // The same text in four byte forms must read alike, so the reader works out the encoding
        // and the line ends itself.
        QTest::newRow("windows-1251") << Cp1251::encodeOrThrow(text) << QStringList{"Кадры", "Пропуска"};
        QTest::newRow("utf-8") << text.toUtf8() << QStringList{"Кадры", "Пропуска"};
        QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << QStringList{"Кадры", "Пропуска"};
        QTest::newRow("crlf") << Cp1251::encodeOrThrow(QString(text).replace("\n", "\r\n"))
                              << QStringList{"Кадры", "Пропуска"};
        QTest::newRow("no section") << QByteArray("[other]\n1=x\n") << QStringList{};
    }
    void templateNamesInKeyOrder()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        // The directory and its file are removed when dir is destroyed; the file is closed before
        // TemplatesFile reads it by path.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        TemplatesFile templates(path);
        QVERIFY(templates.exists());
        QCOMPARE(templates.templateNames(), names);
    }

    void missingFileHasNoTemplates()
    {
        // A path that does not exist yields exists() false and an empty list, with no exception.
        TemplatesFile templates(QStringLiteral("/nonexistent/sample.ini"));
        QVERIFY(!templates.exists());
        QVERIFY(templates.templateNames().isEmpty());
    }
};

// QTEST_GUILESS_MAIN builds main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestAttributes)
#include "tst_attributes.moc"
