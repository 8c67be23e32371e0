// Templates saved into and removed from the templates file, which keeps its encoding, line
// ends, other sections and their order; the reader then finds exactly what was saved.

#include "base/Cp1251.h"
#include "base/Error.h"
#include "staging/TemplatesFile.h"
#include "staging/TemplatesWriter.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Columns and the numbers of their attributes, as a template section stores them.
QList<MappedColumn> Columns(std::initializer_list<std::pair<int, int>> pairs)
{
    QList<MappedColumn> columns;
    // Each pair is a column and an attribute number; the attribute lookup is dereferenced as it
    // stands, so every number passed in must name an existing attribute.
    for (const auto &[column, number] : pairs)
        columns.append({column, *attributeByNumber(number)});
    return columns;
}


// A staff templates file: a comment line, the list section whose keys 1 and 2 name two templates,
// one section per template mapping a column to an attribute number, and a foreign section that
// saving and removing must leave where it is. One empty line parts the sections, and no line end
// follows the last line.
const QStringList kStaff{"; шаблоны отдела кадров", "[ШАБЛОНЫ]", "1=Кадры", "2=Пропуска", "", "[Кадры]", "1=1",
                         "2=2", "", "[Пропуска]", "1=12", "2=14", "", "[Прочее]", "ключ=значение"};

// Turns text into the bytes of one of the five encodings the tests name; the utf8bom and UTF-16
// forms start with a byte-order mark. Any name other than the first three and "utf16le" falls to
// big-endian UTF-16, so "utf16be" needs no branch of its own.
QByteArray encoded(const QString &text, const QString &encoding)
{
    if (encoding == QLatin1String("cp1251"))
        return Cp1251::encodeOrThrow(text);
    if (encoding == QLatin1String("utf8"))
        return text.toUtf8();
    if (encoding == QLatin1String("utf8bom"))
        return "\xEF\xBB\xBF" + text.toUtf8();
    const bool little = encoding == QLatin1String("utf16le");
    QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(text));
}

// An unreadable or missing file gives an empty array, so a comparison fails on its content instead
// of the run stopping here.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed open or a short write ends the whole run with qFatal. The parent folder must already
// exist, which is why most cases call mkpath first.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Gives the AppError message, or empty text when the call returns normally; any other exception
// passes through and fails the test.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

// Asks the reader for keys 1 to 100 of a section and rebuilds "key=value" lines in ascending key
// order, skipping empty values. A section written as 3=15 then 1=17 therefore comes back as 1=17,
// 3=15, and keys outside 1-100 are not seen.
QStringList rowsOf(const TemplatesFile &file, const QString &name)
{
    QStringList rows;
    for (int k = 1; k <= 100; ++k) {
        const QString v = file.value(name, QString::number(k));
        if (!v.isEmpty())
            rows << QStringLiteral("%1=%2").arg(k).arg(v);
    }
    return rows;
}

} // namespace

class TestTemplatesWriter : public QObject
{
    Q_OBJECT

private:
    // One temporary folder for all cases, removed together with the test object.
    QTemporaryDir m_dir;
    int m_files = 0;
    // Each call numbers a fresh subfolder t1, t2, ... of that folder, so no two cases share a
    // file; the subfolder itself is not created here.
    QString newPath() { return m_dir.filePath(QStringLiteral("t%1/sample.ini").arg(++m_files)); }

private slots:
    void createsAMissingFileAndItsFolder()
    {
        const QString path = newPath();
        // The name comes with spaces around it, and the expected bytes show it trimmed, in
        // Windows-1251 with CR LF line ends, which is what a new file gets.
        TemplatesWriter::saveTemplate(path, QStringLiteral(" Кадры "), Columns({{1, 1}, {2, 12}}));
        QCOMPARE(fileBytes(path), Cp1251::encodeOrThrow(QStringLiteral("[ШАБЛОНЫ]\r\n1=Кадры\r\n\r\n[Кадры]\r\n"
                                                                       "1=1\r\n2=12\r\n")));
        // The lookup ignores case: "кадры" finds the saved "Кадры".
        QVERIFY(TemplatesWriter::hasTemplate(path, QStringLiteral("кадры")));
        QVERIFY(!TemplatesWriter::hasTemplate(path, QStringLiteral("Пропуска")));
    }

    void keepsEncodingAndLineEnds_data()
    {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("lineEnd");
        // Five encodings times two line ends give ten rows.
        for (const char *encoding : {"cp1251", "utf8", "utf8bom", "utf16le", "utf16be"}) {
            for (const char *end : {"\r\n", "\n"})
                QTest::addRow("%s %s", encoding, end[0] == '\r' ? "CR LF" : "LF")
                    << QString::fromLatin1(encoding) << QString::fromLatin1(end);
        }
    }
    void keepsEncodingAndLineEnds()
    {
        QFETCH(QString, encoding);
        QFETCH(QString, lineEnd);
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // This file does end with a line end after its last line, as the expected bytes do.
        writeBytes(path, encoded(kStaff.join(lineEnd) + lineEnd, encoding));

        TemplatesWriter::saveTemplate(path, QStringLiteral("Охрана"), Columns({{3, 15}, {1, 17}}));
        QStringList expected = kStaff;
        // The new name takes the next key, 3, inside the list section right after its last entry;
        // its section goes after the foreign one at the end, behind an empty line, with its rows
        // in the order given.
        expected.insert(expected.indexOf(QStringLiteral("2=Пропуска")) + 1, QStringLiteral("3=Охрана"));
        expected << "" << "[Охрана]" << "3=15" << "1=17";
        QCOMPARE(fileBytes(path), encoded(expected.join(lineEnd) + lineEnd, encoding));

        // What the reader makes of it.
        const TemplatesFile file(path);
        QCOMPARE(file.templateNames(), QStringList({"Кадры", "Пропуска", "Охрана"}));
        QCOMPARE(rowsOf(file, QStringLiteral("Охрана")), QStringList({"1=17", "3=15"}));
        QCOMPARE(file.value(QStringLiteral("Прочее"), QStringLiteral("ключ")), QStringLiteral("значение"));

        // Removal ignores case and must give back the starting bytes exactly: the list entry, the
        // section and its separating empty line all go.
        TemplatesWriter::removeTemplate(path, QStringLiteral("охрана"));
        QCOMPARE(fileBytes(path), encoded(kStaff.join(lineEnd) + lineEnd, encoding));
    }

    void replacesATemplateWhereItStands()
    {
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A repeated section of the same name would still be read after the first: it goes.
        writeBytes(path, (kStaff.join(QLatin1String("\n")) + "\n[кадры]\n7=7\n").toUtf8());
        // "КАДРЫ" matches "Кадры" whatever the case, so the list keeps its entry and no key 3 is
        // added; the first section keeps its header and gets the new rows.
        TemplatesWriter::saveTemplate(path, QStringLiteral("КАДРЫ"), Columns({{2, 1}, {4, 6}}));
        QStringList expected = kStaff;
        const int at = expected.indexOf(QStringLiteral("[Кадры]"));
        expected.replace(at + 1, QStringLiteral("2=1"));
        expected.replace(at + 2, QStringLiteral("4=6"));
        // Only the two rows under [Кадры] change; the trailing [кадры] section and its row are
        // gone.
        QCOMPARE(QString::fromUtf8(fileBytes(path)), expected.join(QLatin1String("\n")) + "\n");
        QCOMPARE(rowsOf(TemplatesFile(path), QStringLiteral("Кадры")), QStringList({"2=1", "4=6"}));
    }

    void listAndSectionCreatedInAFileWithoutThem()
    {
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The file has no list section; the expected bytes show the list made at the very start
        // and the new section after the existing one.
        writeBytes(path, "[Other]\r\nkey=1\r\n");
        TemplatesWriter::saveTemplate(path, QStringLiteral("Новый"), Columns({{1, 2}}));
        QCOMPARE(fileBytes(path), Cp1251::encodeOrThrow(QStringLiteral("[ШАБЛОНЫ]\r\n1=Новый\r\n\r\n[Other]\r\nkey=1\r\n"
                                                                       "\r\n[Новый]\r\n1=2\r\n")));
    }

    void nextFreeKey_data()
    {
        QTest::addColumn<QList<int>>("used");
        QTest::addColumn<int>("key");
        // The rows expect the key after the highest used one in 1-100, and the lowest free one
        // once 100 is taken: {1, 2, 100} gives 3, and in {0, 101, 7} only 7 counts, giving 8.
        QTest::newRow("after the highest") << QList<int>{1, 5} << 6;
        QTest::newRow("the lowest free after 100") << QList<int>{1, 2, 100} << 3;
        QTest::newRow("keys outside 1-100 do not count") << QList<int>{0, 101, 7} << 8;
    }
    void nextFreeKey()
    {
        QFETCH(QList<int>, used);
        QFETCH(int, key);
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QStringList lines{"[ШАБЛОНЫ]"};
        for (int k : used)
            lines << QStringLiteral("%1=Шаблон %1").arg(k);
        // UTF-8 without a mark and without a final line end; the list must still be found.
        writeBytes(path, lines.join(QLatin1String("\r\n")).toUtf8());
        TemplatesWriter::saveTemplate(path, QStringLiteral("Новый"), Columns({{1, 1}}));
        QCOMPARE(TemplatesFile(path).value(QStringLiteral("ШАБЛОНЫ"), QString::number(key)), QStringLiteral("Новый"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("message");
        // A name of spaces only counts as empty, and the list's own name is matched whatever its
        // case.
        QTest::newRow("empty name") << "  " << 1 << "Введите имя шаблона";
        QTest::newRow("bracket") << "Кадры [новые]" << 1 << "в нём есть символ «[»";
        QTest::newRow("the list's own name") << "шаблоны" << 1 << "занято списком шаблонов";
        QTest::newRow("a comment") << ";Кадры" << 1 << "начинаются комментарии";
        // Template keys and columns run 1-100, so column 101 has no key to go under.
        QTest::newRow("column beyond 100") << "Кадры" << 101 << "Столбец 101 нельзя сохранить";
        QTest::newRow("not in Windows-1251") << "Кадры Ω" << 1 << "Символ «Ω» нельзя записать в файл шаблонов";
    }
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, column);
        QFETCH(QString, message);
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray before = Cp1251::encodeOrThrow(kStaff.join(QLatin1String("\r\n")));
        writeBytes(path, before);
        const QString error = errorOf([&] { TemplatesWriter::saveTemplate(path, name, Columns({{column, 1}})); });
        // The message only has to contain the expected words, and on failure the actual error is
        // printed.
        QVERIFY2(error.contains(message), qPrintable(error));
        // A refused save must leave the file byte for byte as it was.
        QCOMPARE(fileBytes(path), before);
    }

    void fullListRefused()
    {
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Keys 1 to 100 are all used, so a new name has no free key.
        QStringList lines{"[ШАБЛОНЫ]"};
        for (int k = 1; k <= 100; ++k)
            lines << QStringLiteral("%1=Шаблон %1").arg(k);
        writeBytes(path, lines.join(QLatin1String("\n")).toUtf8());
        const QString error = errorOf([&] { TemplatesWriter::saveTemplate(path, QStringLiteral("Ещё"), Columns({{1, 1}})); });
        QVERIFY2(error.contains(QStringLiteral("заняты все номера")), qPrintable(error));
        // A name already listed still saves.
        TemplatesWriter::saveTemplate(path, QStringLiteral("Шаблон 100"), Columns({{1, 1}}));
        // The name was already listed, so it needed no new key and its section was written.
        QCOMPARE(rowsOf(TemplatesFile(path), QStringLiteral("Шаблон 100")), QStringList({"1=1"}));
    }

    void removingAMissingTemplate()
    {
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeBytes(path, kStaff.join(QLatin1String("\n")).toUtf8());
        const QString error = errorOf([&] { TemplatesWriter::removeTemplate(path, QStringLiteral("Нет такого")); });
        QVERIFY2(error.contains(QStringLiteral("Шаблона «Нет такого» нет")), qPrintable(error));
        // The error names the file as well as the template.
        QVERIFY2(error.contains(path), qPrintable(error));
    }
};

QTEST_APPLESS_MAIN(TestTemplatesWriter)
#include "tst_templateswriter.moc"
