#pragma once

#include "staging/StagedPerson.h" // columnLetters()

#include <QString>

// Spreadsheet columns as the operator names them; 1 is "A", 27 is "AA".
inline constexpr int kLastSheetColumn = 16384; // "XFD"

// "A (1)": how the wizard names a column to the operator.
QString columnCaption(int column);
// A column as typed: its number ("12"), its letters in either case ("L", "l") or its caption
// ("L (12)"). 0 when the text names no column of a sheet.
int parseColumn(const QString &text);
