#include "HeaderMapping.h"

#include "FieldCatalog.h"

#include <QHash>
#include <QSet>
#include <utility>

namespace {

// Every spelling of a heading that names an attribute, beside the attribute's own name. The one
// table of them in the program: the wizard and the command line both map through it.
const QList<QPair<int, QStringList>> &synonyms()
{
    static const QList<QPair<int, QStringList>> table = {
        {1, {"Фамилия", "Фам."}},
        {2, {"Имя"}},
        {3, {"Отчество", "Отч."}},
        {4,
         {"Таб. №", "Табельный номер", "Таб.номер", "Табельный №", "Таб. номер", "Табельный", "Таб №",
          "Табельный номер сотрудника"}},
        {5, {"Должность", "Должн.", "Наименование должности", "Профессия"}},
        {6,
         {"Отдел", "Подразделение", "Служба", "Структурное подразделение", "Наименование подразделения", "Департамент",
          "Цех"}},
        {7, {"Свойство 1"}},
        {8, {"Свойство 2"}},
        {9, {"Свойство 3"}},
        {10, {"Свойство 4"}},
        {11, {"Гость", "Гостевой", "Гостевая карта", "Посетитель"}},
        {12,
         {"Ключ", "Карта", "Номер карты", "Пропуск", "Номер пропуска", "Номер ключа", "Карта доступа", "Код карты"}},
        {13,
         {"Срок действия", "Действует до", "Дата окончания", "Дата окончания действия", "Действителен до",
          "Окончание действия", "Срок действия карты", "Срок действия пропуска"}},
        {14,
         {"Дата начала", "Действует с", "Дата начала действия", "Действителен с", "Начало действия", "Дата выдачи"}},
        {15, {"Схемы доступа", "Уровень доступа", "Схема доступа", "Уровни доступа", "Схемы", "Права доступа"}},
        {16, {"Баланс", "Остаток", "Сумма на счёте"}},
        {17,
         {"ФИО", "Ф.И.О.", "Сотрудник", "Фамилия Имя Отчество", "Фамилия, имя, отчество", "Работник", "ФИО сотрудника",
          "Фамилия И.О."}},
    };
    return table;
}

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

// Joined without blanks, so that "Таб.номер", "Таб. номер" and "Ф.И.О." meet "таб номер" and "ФИО".
QString compact(const QStringList &words)
{
    return words.join(QString());
}

const QHash<QString, int> &attributeBySpelling()
{
    static const QHash<QString, int> byKey = [] {
        QHash<QString, int> keys;
        const QStringList &names = attributeNames();
        for (int id = 1; id <= names.size(); ++id) {
            for (const QString &spelling : headerSpellings(id))
                keys.insert(compact(headingWords(spelling)), id);
        }
        return keys;
    }();
    return byKey;
}

} // namespace

QStringList headerSpellings(int attributeId)
{
    const QStringList &names = attributeNames();
    if (attributeId < 1 || attributeId > names.size())
        return {};
    QStringList spellings{names[attributeId - 1]};
    for (const auto &entry : synonyms()) {
        if (entry.first == attributeId)
            spellings += entry.second;
    }
    return spellings;
}

int attributeForHeader(const QString &heading)
{
    QStringList words = headingWords(heading);
    if (words.isEmpty())
        return 0;
    const QHash<QString, int> &byKey = attributeBySpelling();
    if (const int id = byKey.value(compact(words)))
        return id;
    QStringList meaningful;
    for (const QString &w : words) {
        if (!fillerWords().contains(w))
            meaningful << w;
    }
    if (meaningful.isEmpty() || meaningful.size() == words.size())
        return 0;
    return byKey.value(compact(meaningful));
}

HeaderMappingProposal proposeMapping(const QList<QStringList> &firstRows)
{
    HeaderMappingProposal best;
    int bestMatches = 0;
    const int rows = qMin(int(firstRows.size()), kHeaderSearchRows);
    for (int r = 0; r < rows; ++r) {
        const QStringList &cells = firstRows[r];
        QList<QPair<int, int>> columns;
        QSet<int> taken;
        int texts = 0;
        for (int c = 0; c < cells.size(); ++c) {
            if (cells[c].trimmed().isEmpty())
                continue;
            ++texts;
            const int id = attributeForHeader(cells[c]);
            if (id == 0 || taken.contains(id))
                continue;
            taken.insert(id);
            columns.append({c + 1, id});
        }
        const int matches = int(columns.size());
        const bool isHeader = matches >= 2 || (matches == 1 && texts == 1);
        if (isHeader && matches > bestMatches) {
            bestMatches = matches;
            best.headerRow = r + 1;
            best.columns = columns;
        }
    }
    return best;
}
