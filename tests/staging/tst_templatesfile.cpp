/*
 * Checks TemplatesFile, the reader of a settings file that lists templates by number. The same
 * text must read alike in windows-1251, in UTF-8 with and without a byte-order mark, and in UTF-16
 * in either byte order. Quotes around a value are dropped, and integer lookups report bad values
 * and missing keys. Files that are too large, devices, pipes and directories must be refused with
 * an AppError naming the path. ErrorOf builds a reader for a path and returns the message of the
 * error it throws, or empty text if none is thrown.
 */
#include "base/Error.h"
#include "staging/TemplatesFile.h"

#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

namespace {

// In ШАБЛОНЫ, value 3 is an empty pair of quotes and value 4 has an opening quote only. The
// expected names show the empty name dropped and the unpaired quote kept. In Кадры, key 2 has
// blanks around its quotes and still reads 2, while key 3 is not a number.
const QString kText = QStringLiteral("[ШАБЛОНЫ]\r\n1=Кадры\r\n2=\"Пропуска\"\r\n3=\"\"\r\n4=\"без пары\r\n"
                                     "[Кадры]\r\n1=1\r\n2= \"2\" \r\n3=abc\r\n");

QByteArray Encoded(const QString &encoding)
{
    if (encoding == u"utf-16le")
        return QByteArray("\xFF\xFE") + QStringEncoder(QStringEncoder::Utf16LE)(kText);
    if (encoding == u"utf-16be")
        return QByteArray("\xFE\xFF") + QStringEncoder(QStringEncoder::Utf16BE)(kText);
    if (encoding == u"utf-8 bom")
        return QByteArray("\xEF\xBB\xBF") + kText.toUtf8();
    if (encoding == u"utf-8")
        return kText.toUtf8();
    // Any other name, windows-1251 included, writes the text in that codepage with no byte-order
    // mark.
    return QStringEncoder("windows-1251")(kText);
}

QString ErrorOf(const QString &path)
{
    try {
        TemplatesFile file(path);
    } catch (const AppError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestTemplatesFile : public QObject
{
    Q_OBJECT

private slots:
    void encodingsAndQuotes_data()
    {
        QTest::addColumn<QString>("encoding");
        for (const char *e : {"windows-1251", "utf-8", "utf-8 bom", "utf-16le", "utf-16be"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }
    // Notepad's "Unicode" (UTF-16 with a byte-order mark) and quoted values, as the Windows
    // profile reader takes them: a pair of quotes around a value is not part of it.
    void encodingsAndQuotes()
    {
        QFETCH(QString, encoding);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sample.ini"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Encoded(encoding));
        f.close();
        const TemplatesFile file(path);
        QCOMPARE(file.templateNames(), QStringList({"Кадры", "Пропуска", "\"без пары"}));
        QCOMPARE(file.integerValue(QStringLiteral("Кадры"), QStringLiteral("2")), 2);
        // found starts true, so the check shows the lookup itself set it false for a missing key,
        // which reads as 0.
        bool found = true;
        QCOMPARE(file.integerValue(QStringLiteral("Кадры"), QStringLiteral("7"), &found), 0);
        QVERIFY(!found);
    }

    // A value that is not a number names the file, section and key; a long one is cut.
    void valueErrorsNameTheKey()
    {
        TemplatesFile file;
        // parse takes the bytes directly, with no file. Key 4 holds 5000 characters, so the
        // message must stay under 300 characters and state the length instead.
        file.parse(QStringLiteral("[Кадры]\n3=abc\n4=%1\n").arg(QString(5000, QLatin1Char('x'))).toUtf8());
        try {
            file.integerValue(QStringLiteral("Кадры"), QStringLiteral("3"));
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("'abc' is not a valid integer value")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("раздел [Кадры], ключ 3")), qPrintable(e.message()));
        }
        try {
            file.integerValue(QStringLiteral("Кадры"), QStringLiteral("4"));
            QFAIL("no error");
        } catch (const AppError &e) {
            QVERIFY2(e.message().size() < 300, qPrintable(e.message()));
            QVERIFY2(e.message().contains(QStringLiteral("(5000 символов)")), qPrintable(e.message()));
        }
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("over 1 MB") << "large" << "больше 1 МБ";
        QTest::newRow("device") << "device" << "не обычный файл";
        QTest::newRow("pipe") << "fifo" << "не обычный файл";
        QTest::newRow("directory") << "directory" << "не обычный файл";
    }
    // Neither a huge file nor an endless or blocking one is read; the message names the file.
    void refusedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("sample.ini"));
        if (kind == u"large") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // A header plus kMaxSize bytes of value puts the file just over the limit.
            f.write(QByteArray("[ШАБЛОНЫ]\n1=") + QByteArray(TemplatesFile::kMaxSize, 'x'));
        } else if (kind == u"device") {
            // /dev/zero never reaches an end, so reading it whole would never finish; it must be
            // refused as not a regular file.
            path = QStringLiteral("/dev/zero");
        } else if (kind == u"fifo") {
            // Creates a named pipe, readable and writable by its owner; opening it for reading
            // with no writer would block.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkpath(path));
        }
        const QString error = ErrorOf(path);
        QVERIFY2(error.contains(message), qPrintable(error));
        QVERIFY2(error.contains(path), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestTemplatesFile)
#include "tst_templatesfile.moc"
