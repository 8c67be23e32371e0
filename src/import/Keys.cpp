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

} // namespace

KeyForms deriveKeyForms(const QString &stagedKey)
{
    KeyForms forms;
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
            forms.dec = QString::number(qint64(value));
        }
    } catch (const AppError &e) {
        forms.error = e.message();
        return forms;
    }
    forms.uid = keyPart(dashed, 1) + QLatin1Char('-') + keyPart(dashed, 2);
    forms.ok = true;
    return forms;
}
