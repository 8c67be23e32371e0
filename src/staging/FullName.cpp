#include "FullName.h"

#include <QStringList>
#include <utility>

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == QLatin1Char(',') || c == QChar(0x00A0);
}

bool isDash(const QString &word)
{
    return word == QLatin1String("-") || word == QString(QChar(0x2013)) || word == QString(QChar(0x2014));
}

// "И.И." and "И.И" are two initials written together; "И." is one.
QStringList splitInitials(const QString &word)
{
    QStringList parts;
    int start = 0;
    for (int i = 0; i < word.size(); ++i) {
        if (word.at(i) != QLatin1Char('.'))
            continue;
        parts << word.mid(start, i - start + 1);
        start = i + 1;
    }
    if (start < word.size())
        parts << word.mid(start);
    // Only a chain of single letters, each with its dot (the last may lack it), is initials.
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts.at(i);
        const bool letterDot = p.size() == 2 && p.at(0).isLetter() && p.at(1) == QLatin1Char('.');
        const bool lastLetter = i == parts.size() - 1 && p.size() == 1 && p.at(0).isLetter();
        if (!letterDot && !lastLetter)
            return {word};
    }
    return parts.size() > 1 ? parts : QStringList{word};
}

} // namespace

FullNameParts splitFullName(const QString &text)
{
    QStringList words;
    QString word;
    for (QChar c : text) {
        if (isSeparator(c)) {
            if (!word.isEmpty())
                words << std::exchange(word, QString());
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words << word;

    // "Петрова - Водкина" is one surname written with blanks around the hyphen.
    QStringList joined;
    for (int i = 0; i < words.size(); ++i) {
        if (isDash(words[i]) && !joined.isEmpty() && i + 1 < words.size() && joined.size() == 1) {
            joined.last() += QLatin1Char('-') + words[++i];
            continue;
        }
        joined << words[i];
    }

    QStringList parts;
    for (int i = 0; i < joined.size(); ++i)
        parts << (i == 0 ? QStringList{joined[i]} : splitInitials(joined[i]));

    FullNameParts result;
    if (!parts.isEmpty())
        result.surname = parts.takeFirst();
    if (!parts.isEmpty())
        result.name = parts.takeFirst();
    result.patronymic = parts.join(QLatin1Char(' '));
    return result;
}
