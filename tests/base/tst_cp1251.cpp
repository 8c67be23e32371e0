#include "base/Cp1251.h"
#include "base/Error.h"

#include <QtTest>

#include <map>

// Encoding to Windows-1251 takes common characters eight at a time and the rest one by one:
// every kind of character, at every place of texts short and long, must come out as the
// character table says, and the first one outside the set must be the one named.
class TestCp1251 : public QObject
{
    Q_OBJECT

    // The set's bytes by character, from decoding every byte: the reference the fast paths
    // are held to.
    static const std::map<char16_t, char> &bytesByCharacter()
    {
        static const std::map<char16_t, char> table = [] {
            std::map<char16_t, char> t;
            QByteArray all;
            for (int b = 0; b < 256; ++b)
                all.append(char(b));
            const QString decoded = Cp1251::decode(all);
            for (int b = 0; b < 256; ++b)
                if (decoded[b].unicode() != 0xFFFD)
                    t[decoded[b].unicode()] = char(b);
            return t;
        }();
        return table;
    }

private slots:
    void everyCharacterKindAtEveryPlace_data()
    {
        QTest::addColumn<QChar>("odd");
        QTest::addColumn<bool>("encodable");
        QTest::addColumn<bool>("plain");
        QTest::newRow("space") << QChar(u' ') << true << true;
        QTest::newRow("tilde") << QChar(u'~') << true << true;
        QTest::newRow("А") << QChar(u'А') << true << true;
        QTest::newRow("я") << QChar(u'я') << true << true;
        QTest::newRow("Ё") << QChar(u'Ё') << true << false;
        QTest::newRow("ё") << QChar(u'ё') << true << false;
        QTest::newRow("№") << QChar(u'№') << true << false;
        QTest::newRow("no-break space") << QChar(0x00A0) << true << false;
        QTest::newRow("tab") << QChar(u'\t') << true << false;
        QTest::newRow("unit separator") << QChar(0x001F) << true << false;
        QTest::newRow("delete") << QChar(0x007F) << true << false;
        QTest::newRow("NUL") << QChar(0x0000) << true << false;
        QTest::newRow("just before А") << QChar(0x040F) << true << false; // Џ
        QTest::newRow("just after я") << QChar(0x0450) << false << false; // ѐ
        QTest::newRow("Latin é") << QChar(u'é') << false << false;
        QTest::newRow("CJK") << QChar(0x4E00) << false << false;
        QTest::newRow("high surrogate") << QChar(0xD83D) << false << false;
        QTest::newRow("top") << QChar(0xFFFF) << false << false;
    }
    void everyCharacterKindAtEveryPlace()
    {
        QFETCH(QChar, odd);
        QFETCH(bool, encodable);
        QFETCH(bool, plain);
        const QString filler = QStringLiteral("Иванов Petrov-Сидоров 12/34 ЭЮЯабвгд xyz");
        for (int length = 1; length <= 40; ++length) {
            for (int at = 0; at < length; ++at) {
                QString text = filler.left(length);
                text[at] = odd;
                const QString where = QStringLiteral("length %1, at %2").arg(length).arg(at);
                QCOMPARE(Cp1251::plainRun(text), plain ? qsizetype(length) : qsizetype(at));
                QCOMPARE(Cp1251::firstUnencodable(text), encodable ? -1 : at);
                QByteArray bytes;
                int bad = -1;
                QVERIFY2(Cp1251::encode(text, &bytes, &bad) == encodable, qPrintable(where));
                if (!encodable) {
                    QVERIFY2(bad == at, qPrintable(where));
                    QVERIFY_THROWS_EXCEPTION(AppError, Cp1251::encodeOrThrow(text));
                    continue;
                }
                QByteArray expected;
                for (const QChar c : text)
                    expected.append(bytesByCharacter().at(c.unicode()));
                QVERIFY2(bytes == expected, qPrintable(where));
                QByteArray written(length, '\x01');
                Cp1251::encodeOrThrow(text, written.data());
                QVERIFY2(written == expected, qPrintable(where));
                QCOMPARE(Cp1251::decode(bytes), text);
            }
        }
    }

    // Every character the set has comes back from its byte, in a text long enough for the
    // blocks of eight.
    void wholeSetRoundTrips()
    {
        QString text;
        QByteArray expected;
        for (const auto &[character, byte] : bytesByCharacter()) {
            text.append(QChar(character));
            expected.append(byte);
        }
        QCOMPARE(text.size(), 255);
        QCOMPARE(Cp1251::encodeOrThrow(text), expected);
        QCOMPARE(Cp1251::firstUnencodable(text), -1);
    }
};

QTEST_APPLESS_MAIN(TestCp1251)
#include "tst_cp1251.moc"
