#include "HeaderMapping.h"

#include "staging/StagedPerson.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <utility>

namespace {

// Words that add nothing to a heading: "Должность сотрудника" is "Должность".
const QSet<QString> &fillerWords()
{
    static const QSet<QString> words = {QStringLiteral("сотрудника"), QStringLiteral("работника"),
                                        QStringLiteral("персонала"), QStringLiteral("сотрудников")};
    return words;
}

// Words of a heading in a comparable form: folded case, "ё" as "е", letters and digits only,
// without a leading number ("1.", "2)", "№ 3").
QStringList headingWords(const QString &heading)
{
    QStringList words;
    QString word;
    for (QChar c : heading.toCaseFolded()) {
        if (c == QChar(0x0451))
            c = QChar(0x0435);
        if (c.isLetterOrNumber()) {
            word += c;
        } else if (!word.isEmpty()) {
            words << std::exchange(word, QString());
        }
    }
    if (!word.isEmpty())
        words << word;
    // Numbering before a heading with words: "1. Фамилия", "2) Имя". "Свойство 1" keeps its
    // number, and a heading of a number only is no heading of ours anyway.
    bool digitsOnly = !words.isEmpty();
    for (QChar c : words.value(0))
        digitsOnly = digitsOnly && c.isDigit();
    if (digitsOnly && words.size() > 1)
        words.removeFirst();
    return words;
}

// Joined without blanks, so that "Таб.номер" and "Таб. номер" meet "таб номер", and dotted
// initials their plain form.
QString compact(const QStringList &words)
{
    return words.join(QString());
}

const QHash<QString, Attribute> &attributeBySpelling()
{
    static const QHash<QString, Attribute> byKey = [] {
        QHash<QString, Attribute> keys;
        for (Attribute attribute : allAttributes()) {
            for (const QString &spelling : headerSpellings(attribute))
                keys.insert(compact(headingWords(spelling)), attribute);
        }
        return keys;
    }();
    return byKey;
}

// The heading of a column of row numbers: "№", "№ п/п", "N п/п", "п/п", "#".
bool isNumberingHeading(const QString &heading)
{
    QString compacted;
    for (QChar c : heading.toCaseFolded()) {
        if (!c.isSpace())
            compacted += c;
    }
    static const QStringList numbering = {QStringLiteral("№"), QStringLiteral("№п/п"), QStringLiteral("n"),
                                          QStringLiteral("nп/п"), QStringLiteral("п/п"), QStringLiteral("#"),
                                          QStringLiteral("№пп"), QStringLiteral("пп")};
    while (compacted.endsWith(QLatin1Char('.')))
        compacted.chop(1);
    return numbering.contains(compacted);
}

} // namespace

QStringList headerSpellings(Attribute attribute)
{
    return QStringList{attributeName(attribute)} + attributeInfo(attribute).headerSpellings;
}

std::optional<Attribute> attributeForHeader(const QString &heading)
{
    QStringList words = headingWords(heading);
    if (words.isEmpty())
        return std::nullopt;
    const QHash<QString, Attribute> &byKey = attributeBySpelling();
    if (const auto found = byKey.constFind(compact(words)); found != byKey.constEnd())
        return *found;
    QStringList meaningful;
    for (const QString &w : words) {
        if (!fillerWords().contains(w))
            meaningful << w;
    }
    if (meaningful.isEmpty() || meaningful.size() == words.size())
        return std::nullopt;
    if (const auto found = byKey.constFind(compact(meaningful)); found != byKey.constEnd())
        return *found;
    return std::nullopt;
}

HeaderMappingProposal proposeMapping(const QList<QStringList> &firstRows)
{
    HeaderMappingProposal best;
    int bestMatches = 0;
    const int rows = qMin(int(firstRows.size()), kHeaderSearchRows);
    for (int r = 0; r < rows; ++r) {
        const QStringList &cells = firstRows[r];
        QList<MappedColumn> columns;
        QSet<Attribute> taken;
        int texts = 0;
        for (int c = 0; c < cells.size(); ++c) {
            if (cells[c].trimmed().isEmpty())
                continue;
            ++texts;
            const std::optional<Attribute> attribute = attributeForHeader(cells[c]);
            if (!attribute || taken.contains(*attribute))
                continue;
            taken.insert(*attribute);
            columns.append({c + 1, *attribute});
        }
        const int matches = int(columns.size());
        const bool isHeader = matches >= 2 || (matches == 1 && texts == 1);
        if (isHeader && matches > bestMatches) {
            bestMatches = matches;
            best.headerRow = r + 1;
            best.columns = columns;
            best.headings = cells;
        }
    }
    return best;
}

QList<HeaderConflict> headerConflicts(const HeaderMappingProposal &header, const QList<MappedColumn> &mapped)
{
    QList<HeaderConflict> conflicts;
    if (header.headerRow == 0)
        return conflicts;
    QSet<int> seen;
    for (const MappedColumn &m : mapped) {
        const QString heading = header.headings.value(m.column - 1).trimmed();
        if (heading.isEmpty() || seen.contains(m.column))
            continue;
        const std::optional<Attribute> named = attributeForHeader(heading);
        const bool conflict = named ? *named != m.attribute : isNumberingHeading(heading);
        if (!conflict)
            continue;
        seen.insert(m.column);
        conflicts.append({m.column, heading, m.attribute, named});
    }
    std::sort(conflicts.begin(), conflicts.end(),
              [](const HeaderConflict &a, const HeaderConflict &b) { return a.column < b.column; });
    return conflicts;
}

QString describeConflicts(const QList<HeaderConflict> &conflicts)
{
    QStringList parts;
    for (const HeaderConflict &c : conflicts)
        parts << QStringLiteral("%1 «%2» — %3, сопоставлен %4")
                     .arg(columnLetters(c.column), c.heading,
                          c.named ? attributeName(*c.named) : QStringLiteral("номер по порядку"),
                          attributeName(c.mapped));
    return parts.join(QStringLiteral("; "));
}

QString conflictColumns(const QList<HeaderConflict> &conflicts)
{
    QStringList letters;
    for (const HeaderConflict &c : conflicts)
        letters << columnLetters(c.column);
    return letters.join(QStringLiteral(", "));
}
