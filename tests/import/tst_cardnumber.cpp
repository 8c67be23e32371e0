/*
 * Tests the conversions between a facility-and-number pair, its hex text, the zero-padded dashed
 * key and the decimal card number. Each `_data` slot feeds rows through QFETCH into its namesake.
 * keyForms covers deriveKeyForms, which takes either a dashed pair or a decimal number and
 * otherwise gives an error text. decode covers decodeDecimalCard under Russian regional settings,
 * where the comma decides where the digits end. The sweeps tie these readings to keyPartsToHex and
 * keyPart, so a change to one shows up as a disagreement.
 */
#include "base/Error.h"
#include "import/CardNumber.h"
#include "import/Keys.h"

#include <QTest>

class TestCardNumber : public QObject
{
    Q_OBJECT

private slots:
    void partsToHex_data()
    {
        QTest::addColumn<int>("facility");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("hex");
        // 12 is C and 34567 is 8707 in hex: the facility's hex digits go before the number's four,
        // and the whole is padded with zeros to twelve.
        QTest::newRow("12-34567") << 12 << 34567 << "0000000C8707";
        QTest::newRow("12-5") << 12 << 5 << "0000000C0005";
        QTest::newRow("0-5") << 0 << 5 << "000000000005";
        QTest::newRow("max") << 255 << 65535 << "000000FFFFFF";
        // Out-of-range parts are not masked: 300 gives 12C, and 99999 gives 1869F placed right
        // after C, joined rather than added.
        QTest::newRow("facility above 255") << 300 << 1 << "0000012C0001";
        QTest::newRow("number above 65535") << 12 << 99999 << "000000C1869F";
        QTest::newRow("negative facility") << -1 << 0 << "FFFFFFFF0000";
    }
    void partsToHex()
    {
        QFETCH(int, facility);
        QFETCH(int, number);
        QFETCH(QString, hex);
        QCOMPARE(::keyPartsToHex(facility, number), hex);
    }

    void keyParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part1");
        QTest::addColumn<QString>("part2");
        // Part 1 is padded with zeros to three characters and part 2 to five; longer parts are
        // kept whole.
        QTest::newRow("short") << "12-345" << "012" << "00345";
        QTest::newRow("long facility") << "1234-5" << "1234" << "00005";
        // Without a hyphen the whole text is part 2. With two hyphens only the first splits, so
        // 34-5 pads to 034-5.
        QTest::newRow("no hyphen") << "12345" << "000" << "12345";
        QTest::newRow("second hyphen") << "12-34-5" << "012" << "034-5";
        QTest::newRow("empty parts") << "-" << "000" << "00000";
        // Padding counts characters, not digits, so the trailing blank stays inside part 2.
        QTest::newRow("blank kept") << "012-34567 " << "012" << "34567 ";
    }
    void keyParts()
    {
        QFETCH(QString, text);
        QFETCH(QString, part1);
        QFETCH(QString, part2);
        QCOMPARE(::keyPart(text, 1), part1);
        QCOMPARE(::keyPart(text, 2), part2);
        QCOMPARE(::keyPart(text, 3), text);
    }

    // A staged key's forms, whichever way it is read: the dashed pair of digits, the decimal card
    // number, and the keys that are neither.
    void keyForms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("uid"); // empty: the key does not convert
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("dec");
        QTest::addColumn<QString>("error");
        const QString notDashed = QStringLiteral("серия и номер ключа должны быть целыми числами через дефис");
        const QString neither = QStringLiteral("ключ не является ни номером карты, ни парой «серия-номер»");
        // 12 * 65536 + 34567 = 820999, which is also the hex 0000000C8707 read as a number.
        QTest::newRow("dashed") << "012-34567" << "012-34567" << "0000000C8707" << "820999" << "";
        QTest::newRow("dashed short") << "5-5" << "005-00005" << "000000050005" << "327685" << "";
        // Blanks and control characters around the key are trimmed first; 345 pads to 00345 and
        // gives 786432 + 345 = 786777.
        QTest::newRow("dashed with blanks and controls around") << " 12-345\t\x01" << "012-00345" << "0000000C0159"
                                                                << "786777" << "";
        // Large parts are not wrapped: the hex texts are joined, and dec is that hex read back,
        // 104857700000, not 100000 * 65536 + 100000.
        QTest::newRow("dashed long parts") << "100000-100000" << "100000-100000" << "00186A0186A0" << "104857700000" << "";
        // The hex form is not cut to twelve digits, and sixteen still fit a signed 64-bit dec.
        QTest::newRow("dashed nine digits each") << "999999999-999999999" << "999999999-999999999" << "3B9AC9FF3B9AC9FF"
                                                 << "4294967292705032703" << "";
        // A ten-digit facility is accepted while it fits a signed 32-bit integer; 3000000000 below
        // does not.
        QTest::newRow("dashed ten-digit facility") << "1234567890-1" << "1234567890-00001" << "499602D20001"
                                                   << "80908641239041" << "";
        QTest::newRow("no facility") << "-5" << "000-00005" << "000000000005" << "5" << "";
        // Inside a dashed part no blank, sign or non-ASCII digit is accepted, and only one hyphen,
        // though parseInt32 takes a leading blank and sign.
        QTest::newRow("blank inside a part") << "12 -345" << "" << "" << "" << notDashed;
        QTest::newRow("facility beyond 32 bits") << "3000000000-1" << "" << "" << "" << notDashed;
        QTest::newRow("letter") << "12-34a" << "" << "" << "" << notDashed;
        QTest::newRow("second hyphen") << "1-2-3" << "" << "" << "" << notDashed;
        QTest::newRow("sign") << "12-+5" << "" << "" << "" << notDashed;
        QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢-345") << "" << "" << "" << notDashed;
        // A key without a hyphen is read as a decimal card number and turned back into the dashed
        // pair.
        QTest::newRow("decimal") << "820999" << "012-34567" << "0000000C8707" << "820999" << "";
        // dec keeps the key's own text, leading zeros included, while uid and hex come from its
        // value.
        QTest::newRow("decimal with leading zeros") << "00820999" << "012-34567" << "0000000C8707" << "00820999" << "";
        // A blank between digit groups is dropped here, unlike in a dashed part, where it is an
        // error.
        QTest::newRow("decimal grouped") << "820 999" << "012-34567" << "0000000C8707" << "820999" << "";
        QTest::newRow("word") << "нет" << "" << "" << "" << neither;
        QTest::newRow("slash") << "12/345" << "" << "" << "" << neither;
        QTest::newRow("blanks") << "   " << "" << "" << "" << "ключ пуст";
        QTest::newRow("empty") << "" << "" << "" << "" << "ключ пуст";
    }
    void keyForms()
    {
        QFETCH(QString, key);
        QFETCH(QString, uid);
        QFETCH(QString, hex);
        QFETCH(QString, dec);
        QFETCH(QString, error);
        const KeyForms forms = deriveKeyForms(key);
        // uid is empty exactly in the rows meant to fail, so it doubles as the expected ok flag.
        QCOMPARE(forms.ok, !uid.isEmpty());
        QCOMPARE(forms.error, error);
        if (forms.ok) {
            QCOMPARE(forms.uid, uid);
            QCOMPARE(forms.hex, hex);
            QCOMPARE(forms.dec, dec);
            QCOMPARE(forms.number, dec.toLongLong()); // the card's number wherever cards go by number
        }
    }

    // Every dashed pair of digits reads as its parts' padded texts and their hex form, as the
    // general reading of a dashed key gives them.
    void dashedKeysAsTheirParts()
    {
        // All 81 combinations, including facilities above 255 and numbers above 65535.
        for (const char *facility : {"0", "1", "12", "012", "255", "999", "1000", "65535", "123456789"}) {
            for (const char *number : {"0", "1", "5", "345", "34567", "65535", "99999", "100000", "999999999"}) {
                const QString key = QStringLiteral("%1-%2").arg(QLatin1String(facility), QLatin1String(number));
                const KeyForms forms = deriveKeyForms(key);
                QVERIFY2(forms.ok, qPrintable(key));
                QCOMPARE(forms.uid, ::keyPart(key, 1) + '-' + ::keyPart(key, 2));
                const QString hex = ::keyPartsToHex(QString::fromLatin1(facility).toInt(), QString::fromLatin1(number).toInt());
                QCOMPARE(forms.hex, hex);
                // dec and number follow the joined hex digits read in base 16, not arithmetic on
                // the parts.
                QCOMPARE(forms.dec, QString::number(hex.toLongLong(nullptr, 16)));
                QCOMPARE(forms.number, hex.toLongLong(nullptr, 16));
            }
        }
    }

    void decode_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("dec");
        QTest::newRow("820999") << "820999" << "0000000C8707" << "012-34567" << "820999";
        QTest::newRow("7") << "7" << "000000000007" << "000-00007" << "7";
        // Everything after the last digit is dropped, so 12345abc decodes as 12345 = 3039 hex.
        QTest::newRow("trailing letters") << "12345abc" << "000000003039" << "000-12345" << "12345";
        QTest::newRow("leading zeros") << "0012345" << "000000003039" << "000-12345" << "0012345";
        QTest::newRow("no digit") << "abc" << "000000000000" << "000-00000" << "0";
        QTest::newRow("blanks") << "   " << "000000000000" << "000-00000" << "0";
        // The dashed key takes the low 24 bits: of 5AF3107A3FFF, 7A gives facility 122 and 3FFF
        // gives 16383.
        QTest::newRow("14 digits") << "99999999999999" << "5AF3107A3FFF" << "122-16383" << "99999999999999";
        QTest::newRow("eleven hex digits") << "1099511627776" << "010000000000" << "000-00000" << "1099511627776";
        // Thirteen hex digits are all kept in hex, while the dashed key still reads zero.
        QTest::newRow("thirteen hex digits") << "281474976710656" << "1000000000000" << "000-00000" << "281474976710656";
        // 300 * 65536 + 1: hex keeps 12C, the dashed facility only its low byte, 2C = 44.
        QTest::newRow("facility above 255") << "19660801" << "0000012C0001" << "044-00001" << "19660801";
        // The full stop is not the Russian decimal separator, so it ends the digits like a letter.
        QTest::newRow("full stop cut") << "123." << "00000000007B" << "000-00123" << "123";
        QTest::newRow("letters between digits") << "12a34" << "000000000000" << "000-00000" << "0";
    }
    void decode()
    {
        QFETCH(QString, input);
        QFETCH(QString, hex);
        QFETCH(QString, key);
        QFETCH(QString, dec);
        const DecimalCard r = ::decodeDecimalCard(input, RegionalSettings::russian());
        QCOMPARE(r.hex, hex);
        QCOMPARE(r.dashed, key);
        QCOMPARE(r.decimal, dec);
    }

    void decodeFailures_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("converted");
        // The comma counts as part of the number, so it is kept and the integer conversion fails,
        // quoting that text.
        QTest::newRow("decimal fraction") << "1,5" << "1,5";
        QTest::newRow("trailing separator") << "123," << "123,";
        QTest::newRow("exponent") << "1e5" << "1e5";
        QTest::newRow("twenty nines") << QString(20, QLatin1Char('9')) << QString(20, QLatin1Char('9'));
    }
    void decodeFailures()
    {
        QFETCH(QString, input);
        QFETCH(QString, converted);
        try {
            ::decodeDecimalCard(input, RegionalSettings::russian());
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(converted));
        }
    }

    void intToHex()
    {
        QCOMPARE(::decimalTextToHex(QStringLiteral("0")), QStringLiteral("0"));
        QCOMPARE(::decimalTextToHex(QStringLiteral(" +255")), QStringLiteral("FF"));
        // Negative values come out in 64-bit two's complement.
        QCOMPARE(::decimalTextToHex(QStringLiteral("-1")), QStringLiteral("FFFFFFFFFFFFFFFF"));
        QCOMPARE(::decimalTextToHex(QStringLiteral("9223372036854775807")), QStringLiteral("7FFFFFFFFFFFFFFF"));
        // One past the signed 64-bit maximum throws, as does a trailing blank.
        QVERIFY_THROWS_EXCEPTION(AppError, ::decimalTextToHex(QStringLiteral("9223372036854775808")));
        QVERIFY_THROWS_EXCEPTION(AppError, ::decimalTextToHex(QStringLiteral("12 ")));
    }

    void lastDigitPosition_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("position");
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("no digit") << "abc" << 0;
        QTest::newRow("digits then letters") << "12ab" << 2;
        // The result is one past the last character kept; the comma is kept, the full stop is not.
        QTest::newRow("separator counts") << "12," << 3;
        QTest::newRow("full stop does not") << "12." << 2;
    }
    void lastDigitPosition()
    {
        QFETCH(QString, text);
        QFETCH(int, position);
        QCOMPARE(::lastDigitPosition(text, RegionalSettings::russian()), position);
    }

    // Every facility and number in range survives the trip through the decimal form.
    void roundTripOverEveryCardNumber()
    {
        const RegionalSettings settings = RegionalSettings::russian();
        QStringList numbers;
        // The padded number texts are built once, so the 16,777,216 checks below compare views.
        for (int n = 0; n <= 65535; ++n)
            numbers << QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
        for (int f = 0; f <= 255; ++f) {
            const QString facility = QStringLiteral("%1-").arg(f, 3, 10, QLatin1Char('0'));
            for (int n = 0; n <= 65535; ++n) {
                const QString hex = ::keyPartsToHex(f, n);
                // f * 65536 + n is the decimal card number: f = 12, n = 34567 gives 820999.
                const DecimalCard r = ::decodeDecimalCard(QString::number(qint64(f) * 65536 + n), settings);
                if (r.hex != hex || QStringView(r.dashed).left(4) != facility || QStringView(r.dashed).mid(4) != numbers[n])
                    QFAIL(qPrintable(QStringLiteral("%1-%2 came back as %3 / %4").arg(f).arg(n).arg(r.hex, r.dashed)));
            }
        }
    }

    void parseInt32()
    {
        qint32 v = 0;
        QVERIFY(::parseInt32(QStringLiteral(" -12"), &v));
        QCOMPARE(v, -12);
        // A trailing blank, one past the 32-bit maximum, a hyphen or a null string all fail.
        QVERIFY(!::parseInt32(QStringLiteral("12 "), &v));
        QVERIFY(!::parseInt32(QStringLiteral("2147483648"), &v));
        QVERIFY(!::parseInt32(QStringLiteral("34-5"), &v));
        QVERIFY(!::parseInt32(QString(), &v));
    }
};

QTEST_GUILESS_MAIN(TestCardNumber)
#include "tst_cardnumber.moc"
