#pragma once

#include "base/RegionalSettings.h"

#include <QString>

// The three written forms of one card number: decimal (820999), 12-digit upper-case hex
// (0000000C8707) and dashed, facility-number (012-34567).
struct tDEC_decode
{
    QString Hex;
    QString Key;
    QString Dec;
};

// Part 1 (facility, padded to 3) or 2 (number, padded to 5) of a dashed text.
QString GetKeyPart(const QString &text, int part);
QString KeyPartsToHex(qint32 facility, qint32 number);
// Throws "'%s' is not a valid integer value" unless the text is a whole 64-bit number.
QString IntToHexStr(const QString &text);
int LastDigitPos(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// Throws like IntToHexStr for a text that reads as a number but not as a whole 64-bit one.
tDEC_decode DEC_decode(const QString &text, const RegionalSettings &settings = RegionalSettings::current());
// A whole signed 32-bit decimal number, optionally preceded by blanks and a sign, nothing after.
bool ParseInt32(const QString &text, qint32 *value);
