#pragma once

#include <QString>

// The forms of one staged card key as the card is stored. A key converts when it is a dashed
// facility-number pair of whole numbers or a decimal card number (digits, possibly grouped by
// blanks); anything else (letters, a second hyphen, another separator, blanks only) does not:
// `ok` is false and `error` says why, in the operator's words.
struct KeyForms
{
    bool ok = false;
    QString uid; // dashed form, facility padded to 3 and number to 5 digits
    QString hex; // 12-digit upper-case hex form
    QString dec; // decimal form
    qint64 number = 0; // the decimal form's value
    QString error;
};
// The key is trimmed first; with a hyphen it is read as facility-number, without one as a
// decimal card number.
KeyForms deriveKeyForms(const QString &stagedKey);
