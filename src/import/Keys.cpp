#include "Keys.h"

#include "CardNumber.h"
#include "base/Error.h"
#include "staging/StagingQueries.h"

namespace {

bool allDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Up to nine ASCII digits: a whole number that fits 32 bits.
bool shortNumber(QStringView text, qint32 *value)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    qint32 number = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = number * 10 + (c.unicode() - u'0');
    }
    *value = number;
    return true;
}

// The common form, digits, one hyphen, digits (012-34567), without a text made on the way;
// false for any other form, which the general reading below takes.
bool deriveDashedKey(const QString &stagedKey, KeyForms &forms)
{
    // As trimControl: blanks and control characters around the key do not count.
    qsizetype begin = 0, end = stagedKey.size();
    while (begin < end && stagedKey[begin].unicode() <= 32)
        ++begin;
    while (end > begin && stagedKey[end - 1].unicode() <= 32)
        --end;
    const QStringView key = QStringView(stagedKey).mid(begin, end - begin);
    const qsizetype dash = key.indexOf(u'-');
    qint32 facility = 0, number = 0;
    if (dash < 0 || !shortNumber(key.left(dash), &facility) || !shortNumber(key.mid(dash + 1), &number))
        return false;
    forms.hex = keyPartsToHex(facility, number);
    // The hex form's value: the facility's digits above the number's, at least four of them.
    int numberDigits = 4;
    while (numberDigits < 8 && (quint32(number) >> (4 * numberDigits)) != 0)
        ++numberDigits;
    forms.number = qint64((quint64(facility) << (4 * numberDigits)) | quint64(number));
    forms.dec = QString::number(forms.number);
    // Facility padded to 3 digits and number to 5, as keyPart() pads them.
    // Both parts have at most nine digits (shortNumber): the whole form fits the buffer.
    const QStringView facilityText = key.left(dash), numberText = key.mid(dash + 1);
    char16_t uid[9 + 1 + 9];
    qsizetype n = 0;
    for (qsizetype i = facilityText.size(); i < 3; ++i)
        uid[n++] = u'0';
    for (const QChar c : facilityText)
        uid[n++] = c.unicode();
    uid[n++] = u'-';
    for (qsizetype i = numberText.size(); i < 5; ++i)
        uid[n++] = u'0';
    for (const QChar c : numberText)
        uid[n++] = c.unicode();
    forms.uid = QString(reinterpret_cast<const QChar *>(uid), n);
    forms.ok = true;
    return true;
}

} // namespace

KeyForms deriveKeyForms(const QString &stagedKey)
{
    KeyForms forms;
    if (deriveDashedKey(stagedKey, forms))
        return forms;
    const QString key = trimControl(stagedKey);
    if (key.isEmpty()) {
        forms.error = QStringLiteral("ключ пуст");
        return forms;
    }
    QString dashed;
    try {
        if (!key.contains(QLatin1Char('-'))) {
            // Number formats may group the digits of a decimal card number.
            QString digits = key;
            digits.remove(QLatin1Char(' ')).remove(QChar(0x00A0)).remove(QChar(0x202F));
            if (!allDigits(digits) || digits.size() > 18) {
                forms.error = QStringLiteral("ключ не является ни номером карты, ни парой «серия-номер»");
                return forms;
            }
            const DecimalCard decoded = decodeDecimalCard(digits);
            forms.hex = decoded.hex;
            forms.dec = decoded.decimal;
            forms.number = decoded.value;
            dashed = decoded.dashed;
        } else {
            dashed = key;
            const QString numberText = keyPart(key, 2);
            const QString facilityText = keyPart(key, 1);
            qint32 number = 0, facility = 0;
            if (key.count(QLatin1Char('-')) != 1 || !allDigits(numberText.trimmed())
                || !allDigits(facilityText.trimmed()) || !parseInt32(numberText, &number)
                || !parseInt32(facilityText, &facility)) {
                forms.error = QStringLiteral("серия и номер ключа должны быть целыми числами через дефис");
                return forms;
            }
            forms.hex = keyPartsToHex(facility, number);
            bool hexOk = false;
            const quint64 value = forms.hex.toULongLong(&hexOk, 16);
            if (!hexOk || forms.hex.size() > 16) {
                forms.error = QStringLiteral("номер ключа слишком велик");
                return forms;
            }
            forms.number = qint64(value);
            forms.dec = QString::number(forms.number);
        }
    } catch (const AppError &e) {
        forms.error = e.message();
        return forms;
    }
    forms.uid = keyPart(dashed, 1) + QLatin1Char('-') + keyPart(dashed, 2);
    forms.ok = true;
    return forms;
}
