/*
 * Checks the catalogue form of the attribute and column-map calls against the same templates files
 * as the attribute tests. createFieldCatalog returns a table of 17 records, looked up by attribute
 * number given as text, that yields a name and a length. createColumnMap returns a WorkTable whose
 * field 0 holds the column and field 1 the attribute number or null. addColumn, fillFromTemplate
 * and mappedColumns work on that table, and a TemplatesFile is parsed from bytes or read from a
 * path before any fill. Unlike the attribute-table fill, this fill stores an attribute number
 * outside the known range without complaint.
 */
#include "staging/ColumnMap.h"
#include "base/Cp1251.h"
#include "base/Error.h"
#include "staging/FieldCatalog.h"
#include "staging/TemplatesFile.h"

#include <QTemporaryDir>
#include <QTest>

namespace {
// Row r of the table becomes "column=attribute", with "-" when field 1 is null, so a whole table
// compares against a QStringList.
QStringList rowsOf(const WorkTable &map)
{
    QStringList rows;
    for (int r = 0; r < map.recordCount(); ++r)
        rows << QStringLiteral("%1=%2").arg(map.integer(r, 0)).arg(map.isNull(r, 1) ? QStringLiteral("-")
                                                                                     : QString::number(map.integer(r, 1)));
    return rows;
}

// The same templates text as in the attribute tests; "Кадры" maps columns 1 to 6 to attributes 1,
// 2, 3, 5, 6 and 12.
const char *kWorkedExample = "[ШАБЛОНЫ]\n1=Кадры\n2=Пропуска\n[Кадры]\n1=1\n2=2\n3=3\n4=5\n5=6\n6=12\n"
                             "[Пропуска]\n1=12\n2=14\n3=13\n";
}

class TestCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void catalogueLookups_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("length");
        QTest::newRow("1") << "1" << "ФАМИЛИЯ" << 50;
        QTest::newRow("12") << "12" << "КЛЮЧ" << 50;
        QTest::newRow("15") << "15" << "СХЕМЫ ДОСТУПА" << 2000;
        QTest::newRow("16") << "16" << "БАЛАНС" << 50;
        // Ids outside the catalogue, and the empty id, give an empty name and length 0 instead of
        // an error.
        QTest::newRow("0") << "0" << "" << 0;
        QTest::newRow("17") << "17" << "ФИО" << 150;
        QTest::newRow("18") << "18" << "" << 0;
        QTest::newRow("empty") << "" << "" << 0;
    }
    void catalogueLookups()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, length);
        auto catalog = createFieldCatalog();
        // The record count does not depend on the id looked up.
        QCOMPARE(catalog->recordCount(), 17);
        QCOMPARE(attributeName(*catalog, id), name);
        QCOMPARE(attributeLength(*catalog, id), length);
    }

    void addColumnNumbersFromTheLastRow()
    {
        auto map = createColumnMap();
        // Numbering starts at 1 on an empty table and then follows the last row's column.
        addColumn(*map);
        addColumn(*map);
        addColumn(*map);
        QCOMPARE(rowsOf(*map), (QStringList{"1=-", "2=-", "3=-"}));
        QVERIFY(mappedColumns(*map).isEmpty());
    }

    void templateFill_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("worked example") << QByteArray(kWorkedExample) << "Кадры"
                                        << QStringList{"1=1", "2=2", "3=3", "4=5", "5=6", "6=12"} << "";
        QTest::newRow("gap") << QByteArray("[t]\n1=1\n2=2\n4=12\n") << "t" << QStringList{"1=1", "2=2", "4=12"} << "";
        // Attribute 18 is stored as given, with no error, because this table holds plain numbers.
        QTest::newRow("unknown attribute kept") << QByteArray("[t]\n1=18\n") << "t" << QStringList{"1=18"} << "";
        QTest::newRow("no section") << QByteArray(kWorkedExample) << "Нет" << QStringList{} << "";
        QTest::newRow("case and blanks") << QByteArray("[T]\n 1 = 12 \nKEY=1\n101=2\n") << "t" << QStringList{"1=12"} << "";
        // A value that is not a number still stops the fill, and column 2's attribute is left
        // null.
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
        auto map = createColumnMap();
        QString message;
        try {
            fillFromTemplate(*map, templates, name);
        } catch (const AppError &e) {
            message = e.message();
        }
        // The runtime's text first, then where the value stands in the file.
        QCOMPARE(message.section(QStringLiteral(": "), 0, 0), error);
        // Where the value stands in the file is checked through the word "ключ".
        if (!error.isEmpty())
            QVERIFY2(message.contains(QStringLiteral("ключ ")), qPrintable(message));
        // Rows added before an error stay in the table, so the partial lists are compared.
        QCOMPARE(rowsOf(*map), rows);
    }

    void addColumnAfterTemplate()
    {
        TemplatesFile templates;
        templates.parse(kWorkedExample);
        auto map = createColumnMap();
        fillFromTemplate(*map, templates, QStringLiteral("Кадры"));
        // The row after the template's six rows is numbered 7.
        addColumn(*map);
        QCOMPARE(rowsOf(*map).last(), QStringLiteral("7=-"));
    }

    void templateNamesInKeyOrder_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        // Keys out of order, key 0, key 101 and an empty name: names come back in numeric key
        // order, with the unusable entries dropped.
        const QString text = QStringLiteral("[шаблоны]\n7=Пропуска\n2=Кадры\n0=Ноль\n101=Лишний\n3=\n");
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
        // A missing path gives no templates and no exception.
        TemplatesFile templates(QStringLiteral("/nonexistent/sample.ini"));
        QVERIFY(!templates.exists());
        QVERIFY(templates.templateNames().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
