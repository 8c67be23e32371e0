#pragma once

#include "base/RegionalSettings.h"

#include <QString>

// The three written forms of one card number: decimal (820999), 12-digit upper-case hex
// (0000000C8707) and dashed, facility-number (012-34567).
struct DecimalCard
{
    QString hex;
    QString dashed;
    QString decimal;
    qint64 value = 0; // the decimal form's
};

// Part 1 (facility, padded to 3) or 2 (number, padded to 5) of a dashed text.
QString keyPart(const QString &text, int part);
QString keyPartsToHex(qint32 facility, qint32 number);
// Throws "'%s' is not a valid integer value" unless the text is a whole 64-bit number.
QString decimalTextToHex(const QString &text);
int lastDigitPosition(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// Throws like decimalTextToHex for a text that reads as a number but not as a whole 64-bit one.
DecimalCard decodeDecimalCard(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// A whole signed 32-bit decimal number, optionally preceded by blanks and a sign, nothing after.
bool parseInt32(const QString &text, qint32 *value);
