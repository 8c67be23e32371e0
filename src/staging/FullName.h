#pragma once

#include <QString>

// A person's full name in one cell ("Иванов Иван Иванович"), as HR exports often give it.
struct FullNameParts
{
    QString surname;
    QString name;
    QString patronymic;
};

// Splits a full name, surname first: the first word is the surname (a hyphenated surname stays
// whole, also when written with blanks around the hyphen), the second the name, and every
// further word goes to the patronymic ("Мамедов Рашид Али оглы"). Initials count as words, also
// when written together: "Иванов И.И." gives the name "И." and the patronymic "И.". Blanks,
// non-breaking spaces and commas between words are separators; an empty text gives empty parts.
FullNameParts splitFullName(const QString &text);
