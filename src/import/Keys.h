#pragma once

#include <QString>

class Database;
class Progress;
class WorkTable;

// The forms of one staged card key as the card phase stores them. A key whose parts are not
// whole numbers (letters in a dashed key, a second hyphen, a fraction) does not convert:
// `ok` is false and `error` holds the conversion error's text.
struct KeyForms
{
    bool ok = false;
    QString uid; // dashed form, facility padded to 3 and number to 5 digits
    QString hex; // 12-digit upper-case hex form
    QString dec; // decimal form
    QString error;
};
// The staged key is trimmed first; with a hyphen it is read as facility-number, without one
// as a decimal card number (no digit at all reads as 0).
KeyForms deriveKeyForms(const QString &stagedKey);

// Store a card unless FB_KEY already has it (by UID in version 1, by ID in version 2).
void writeCardV1(const QString &uid, const QString &expiry, const QString &start, const QString &owner,
                const QString &block, const QString &guest, const QString &hex, Database &db);

// The card phase: one card per staging row with a key, owned by the person the personnel
// phase recorded for that row (0 when none). In version 2 every key row also leaves a change
// notice. A key that does not convert leaves a row in rowErrors instead of a card.
void importCards(WorkTable &excelData, WorkTable &rowUserIDs, WorkTable &rowErrors, Database &db, Progress &progress);
