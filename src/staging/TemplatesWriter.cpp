/*
 * Adds and removes templates by editing the templates file as a list of text lines, so comments,
 * other sections and layout stay as they were. readIni records the file's encoding, its line
 * ending and whether it ends with one. listName, writeSection and the removal loops touch only the
 * affected lines. encode and writeIni then write the lines back in the same encoding through
 * QSaveFile, which replaces the file only on commit. Names are compared trimmed and case-folded,
 * as the reader does, and each save or removal reads the file afresh.
 */
#include "TemplatesWriter.h"

#include "TemplatesFile.h"
#include "base/Cp1251.h"
#include "base/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

namespace {

const QString kListSection = QStringLiteral("ШАБЛОНЫ");
constexpr int kMaxKey = 100;

enum class Encoding { Cp1251, Utf8, Utf8Bom, Utf16LE, Utf16BE };

// The file as lines of text, with what it takes to write it back the same way.
struct IniText
{
    // These defaults give a new file Windows-1251 text with CRLF line ends and a final line end.
    Encoding encoding = Encoding::Cp1251;
    QString lineEnd = QStringLiteral("\r\n");
    bool endsWithLineEnd = true;
    QStringList lines;
};

bool isPlainAscii(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

IniText readIni(const QString &path)
{
    IniText ini;
    QFile file(path);
    // A missing file reads as no lines with the defaults above, so the first save creates it.
    if (!file.exists())
        return ini;
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось открыть файл шаблонов «%1»: %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        ini.encoding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        ini.encoding = little ? Encoding::Utf16LE : Encoding::Utf16BE;
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = decoder(bytes.mid(2));
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString asUtf8 = utf8(bytes);
        // Plain ASCII says nothing; the file's own encoding is then the traditional one.
        if (!utf8.hasError() && !isPlainAscii(bytes)) {
            ini.encoding = Encoding::Utf8;
            text = asUtf8;
        } else {
            // Text that is not valid UTF-8, or is plain ASCII, decodes as Windows-1251.
            text = Cp1251::decode(bytes);
        }
    }
    if (text.isEmpty())
        return ini;
    // CRLF is chosen when the text has any CRLF or no line break at all; only a file using bare LF
    // alone keeps LF. So "a\r\nb\r\n" gives lines ["a","b"] with a final line end, while "a\nb"
    // gives LF and no final line end.
    ini.lineEnd = text.contains(QLatin1String("\r\n")) || !text.contains(QLatin1Char('\n')) ? QStringLiteral("\r\n")
                                                                                            : QStringLiteral("\n");
    ini.endsWithLineEnd = text.endsWith(QLatin1Char('\n'));
    if (ini.endsWithLineEnd)
        text.chop(text.endsWith(QLatin1String("\r\n")) ? 2 : 1);
    ini.lines = text.split(ini.lineEnd);
    return ini;
}

QByteArray encode(const IniText &ini, const QString &path)
{
    QString text = ini.lines.join(ini.lineEnd);
    // A file emptied of lines is written with no line end at all, rather than a lone one.
    if (ini.endsWithLineEnd && !ini.lines.isEmpty())
        text += ini.lineEnd;
    switch (ini.encoding) {
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool little = ini.encoding == Encoding::Utf16LE;
        QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        return QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(text));
    }
    case Encoding::Cp1251: break;
    }
    QByteArray bytes;
    int bad = -1;
    // When a character has no Windows-1251 form, bad is its position; a surrogate pair is quoted
    // whole so the message shows the character, not half of it.
    if (!Cp1251::encode(text, &bytes, &bad)) {
        throw AppError(QStringLiteral("Символ «%1» нельзя записать в файл шаблонов «%2»: файл в кодировке "
                                      "Windows-1251, а в ней такого символа нет")
                           .arg(text.mid(bad, text.at(bad).isHighSurrogate() ? 2 : 1), path));
    }
    return bytes;
}

void writeIni(const QString &path, const IniText &ini)
{
    // Encoding comes first, so a character that cannot be written throws before any folder is made
    // or the file is touched.
    const QByteArray bytes = encode(ini, path);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw AppError(QStringLiteral("Не удалось создать папку «%1» для файла шаблонов").arg(info.absolutePath()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw AppError(QStringLiteral("Не удалось записать файл шаблонов «%1»: %2").arg(path, file.errorString()));
}

QString fold(const QString &text)
{
    return text.trimmed().toCaseFolded();
}

// A value as the reader takes it: trimmed, without one pair of enclosing double quotes.
QString valueText(const QString &raw)
{
    QString v = raw.trimmed();
    if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
        v = v.mid(1, v.size() - 2);
    return v;
}

// The folded section name of a header line, or a null string for any other line.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return QString();
    const int end = t.indexOf(QLatin1Char(']'));
    // As in the reader, a missing ']' takes the rest of the line as the name.
    return fold(t.mid(1, end < 0 ? -1 : end - 1));
}

bool keyLine(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    // Blank, comment and header lines are never key lines, and an '=' at the start gives no key,
    // matching what TemplatesFile::parse skips.
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return false;
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = fold(t.left(eq));
    *value = valueText(t.mid(eq + 1));
    return true;
}

// [first, end) of each section with the folded name: header line and body up to the next header.
QList<QPair<int, int>> sectionRanges(const QStringList &lines, const QString &foldedName)
{
    QList<QPair<int, int>> ranges;
    for (int i = 0; i < lines.size(); ++i) {
        if (sectionOf(lines[i]) != foldedName)
            continue;
        int end = i + 1;
        // A body runs to the next header of any name, so a repeated section yields one range per
        // occurrence, in file order.
        while (end < lines.size() && sectionOf(lines[end]).isNull())
            ++end;
        ranges.append({i, end});
    }
    return ranges;
}

// Lines of a section's body that are blank, from its end backwards: they separate it from the next.
int trailingBlankStart(const QStringList &lines, int first, int end)
{
    int i = end;
    while (i > first + 1 && lines[i - 1].trimmed().isEmpty())
        --i;
    return i;
}

void checkName(const QString &name)
{
    if (name.isEmpty())
        throw AppError(QStringLiteral("Введите имя шаблона"));
    for (QChar c : name) {
        // A bracket would break the section header written for the name. A double quote could be
        // stripped as value quoting when the name is read back from the list, and a control
        // character cannot sit on one line.
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('"')
            || c.category() == QChar::Other_Control)
            throw AppError(QStringLiteral("Имя шаблона «%1» нельзя использовать: в нём есть символ «%2»").arg(name, c));
    }
    if (name.startsWith(QLatin1Char(';')))
        throw AppError(QStringLiteral("Имя шаблона «%1» нельзя использовать: с «;» начинаются комментарии").arg(name));
    // The template name is also its section's name, so a template named like the list section
    // would overwrite the list.
    if (fold(name) == fold(kListSection))
        throw AppError(QStringLiteral("Имя «%1» занято списком шаблонов; выберите другое").arg(name));
}

} // namespace

namespace TemplatesWriter {

QString userTemplatesPath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // This is the same folder as the configuration candidate that TemplatesFile::defaultPath
    // checks.
    return QDir(config).filePath(QStringLiteral("personnel-import/sample.ini"));
}

bool hasTemplate(const QString &path, const QString &name)
{
    const QString wanted = fold(name);
    // Reading through TemplatesFile means a missing file has no templates, and a refused file
    // throws its AppError.
    const QStringList names = TemplatesFile(path).templateNames();
    for (const QString &n : names) {
        if (fold(n) == wanted)
            return true;
    }
    return false;
}

namespace {

// Lists the name in the section of template names: a name already there keeps its key, a new one takes
// the next free key after the last used.
void listName(IniText &ini, const QString &path, const QString &name)
{
    const QString folded = fold(name);
    const QList<QPair<int, int>> lists = sectionRanges(ini.lines, fold(kListSection));
    bool listed = false;
    int highest = 0;
    QSet<int> used;
    int lastKeyLine = -1;
    for (const auto &range : lists) {
        for (int i = range.first + 1; i < range.second; ++i) {
            QString key, value;
            if (!keyLine(ini.lines[i], &key, &value))
                continue;
            bool numeric = false;
            const int k = key.toInt(&numeric);
            // Only keys 1..100 count as used or listed; other keys in the list sections are left
            // alone.
            if (numeric && k >= 1 && k <= kMaxKey) {
                used.insert(k);
                highest = qMax(highest, k);
                listed = listed || fold(value) == folded;
            }
            // New entries go after the last key line of the first list section, while entries in
            // later repeats still count as used and listed.
            if (range == lists.first())
                lastKeyLine = i;
        }
    }
    if (listed)
        return;
    int key = highest + 1;
    // Keys continue after the highest one, and only when 100 is taken does the search go back to
    // the lowest free key: keys 1, 2 and 100 give 3.
    if (key > kMaxKey) {
        key = 1;
        while (key <= kMaxKey && used.contains(key))
            ++key;
    }
    if (key > kMaxKey)
        throw AppError(QStringLiteral("В списке шаблонов файла «%1» заняты все номера с 1 по %2; удалите "
                                      "ненужный шаблон")
                           .arg(path)
                           .arg(kMaxKey));
    const QString line = QStringLiteral("%1=%2").arg(key).arg(name);
    // With no list section, the list is put at the top of the file, followed by a blank line when
    // other lines come after it.
    if (lists.isEmpty()) {
        QStringList head{QLatin1Char('[') + kListSection + QLatin1Char(']'), line};
        if (!ini.lines.isEmpty())
            head << QString();
        ini.lines = head + ini.lines;
    } else {
        // When the first list section has no key line, the entry goes right after its header.
        ini.lines.insert(lastKeyLine >= 0 ? lastKeyLine + 1 : lists.first().first + 1, line);
    }
}

// The template's own section: rewritten where the first one stands; any repeat of it goes,
// or its keys would still be read after the first one's.
void writeSection(IniText &ini, const QString &name, const QStringList &body)
{
    const QList<QPair<int, int>> sections = sectionRanges(ini.lines, fold(name));
    if (sections.isEmpty()) {
        // A new section is appended after a blank line unless the file already ends with one.
        if (!ini.lines.isEmpty() && !ini.lines.last().trimmed().isEmpty())
            ini.lines << QString();
        ini.lines << QLatin1Char('[') + name + QLatin1Char(']');
        ini.lines += body;
        return;
    }
    // Repeats are erased from the last one back, so the ranges of earlier sections, the first
    // included, keep their indices.
    for (int s = int(sections.size()) - 1; s >= 1; --s)
        ini.lines.erase(ini.lines.begin() + sections[s].first, ini.lines.begin() + sections[s].second);
    const auto first = sections.first();
    const int keep = trailingBlankStart(ini.lines, first.first, first.second);
    // The header keeps its spelling; only the body, up to its trailing blank lines, is replaced by
    // the new body in order.
    ini.lines.erase(ini.lines.begin() + first.first + 1, ini.lines.begin() + keep);
    for (int i = 0; i < body.size(); ++i)
        ini.lines.insert(first.first + 1 + i, body[i]);
}

} // namespace

void saveTemplate(const QString &path, const QString &rawName, const QList<MappedColumn> &columns)
{
    const QString name = rawName.trimmed();
    checkName(name);
    QStringList body;
    for (const MappedColumn &m : columns) {
        // Keys of a template section are column numbers, bounded 1..100 like the list keys; column
        // 3 fed by an attribute numbered 7 is written "3=7".
        if (m.column < 1 || m.column > kMaxKey)
            throw AppError(QStringLiteral("Столбец %1 нельзя сохранить в шаблоне: в шаблоне бывают столбцы с 1 по %2")
                               .arg(m.column)
                               .arg(kMaxKey));
        body << QStringLiteral("%1=%2").arg(m.column).arg(attributeNumber(m.attribute));
    }
    // The name is checked and the body built before the file is read, so an invalid name or column
    // leaves the file untouched.
    IniText ini = readIni(path);
    // listName may insert lines above the section, but writeSection looks the section up again, so
    // its ranges stay correct.
    listName(ini, path, name);
    writeSection(ini, name, body);
    writeIni(path, ini);
}

void removeTemplate(const QString &path, const QString &rawName)
{
    const QString name = rawName.trimmed();
    const QString folded = fold(name);
    IniText ini = readIni(path);
    bool found = false;
    const QList<QPair<int, int>> lists = sectionRanges(ini.lines, fold(kListSection));
    for (int r = int(lists.size()) - 1; r >= 0; --r) {
        // Lines are walked from the end so that removeAt does not shift lines not yet visited;
        // every entry with the name is removed, in every list section.
        for (int i = lists[r].second - 1; i > lists[r].first; --i) {
            QString key, value;
            if (keyLine(ini.lines[i], &key, &value) && fold(value) == folded) {
                ini.lines.removeAt(i);
                found = true;
            }
        }
    }
    // Without a list entry the file is not written, even when a section of that name exists.
    if (!found)
        throw AppError(QStringLiteral("Шаблона «%1» нет в файле шаблонов «%2»").arg(name, path));
    // Ranges are looked up again because the removed entries shifted the lines.
    const QList<QPair<int, int>> sections = sectionRanges(ini.lines, folded);
    for (int s = int(sections.size()) - 1; s >= 0; --s)
        ini.lines.erase(ini.lines.begin() + sections[s].first, ini.lines.begin() + sections[s].second);
    // Blank lines left at the end of the file by the erased sections are dropped.
    while (!ini.lines.isEmpty() && ini.lines.last().trimmed().isEmpty())
        ini.lines.removeLast();
    writeIni(path, ini);
}

} // namespace TemplatesWriter
