/*
 * Loads a profile-style templates file into a map from case-folded section names to case-folded
 * keys and their values, and builds messages that point at where a value came from. The
 * constructor refuses anything that is not a regular file within the size limit. parse decodes the
 * bytes by their byte-order mark, by their being plain ASCII, or else through the
 * UTF-8-or-Windows-1251 decoder, and splits them into sections and keys. value, integerValue and
 * templateNames read only that map, while defaultPath and sharedPath choose which file to load.
 */
#include "TemplatesFile.h"

#include "base/Cp1251.h"
#include "base/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <sys/stat.h>

namespace {
const QString kFileName = QStringLiteral("sample.ini");

bool isPlainAscii(const QByteArray &bytes)
{
    for (char c : bytes)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

QString decodeText(QByteArray bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    // A UTF-8 byte-order mark is dropped and the rest still goes through the shared decoder. Plain
    // ASCII reads the same in every one of these encodings, so Latin-1 decodes it directly.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    else if (isPlainAscii(bytes))
        return QString::fromLatin1(bytes);
    return Cp1251::decodeUtf8OrCp1251(bytes);
}
} // namespace

TemplatesFile::TemplatesFile(const QString &path) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // A pipe would block the program and a device never end.
    struct stat st;
    // stat is called only for an existing non-directory; if the call fails, the file is not
    // refused here and the open below reports the error.
    if (info.isDir() || (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode)))
        throw AppError(QStringLiteral("Файл шаблонов «%1» — не обычный файл; укажите файл шаблонов (sample.ini)").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Не удалось прочитать файл шаблонов «%1»: %2").arg(path, file.errorString()));
    // Reading one byte past the limit tells an oversize file apart from one of exactly kMaxSize
    // bytes without reading the rest.
    const QByteArray bytes = file.read(kMaxSize + 1);
    if (bytes.size() > kMaxSize)
        throw AppError(QStringLiteral("Файл шаблонов «%1» больше 1 МБ; это не файл шаблонов (sample.ini)").arg(path));
    if (file.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Не удалось прочитать файл шаблонов «%1»: %2").arg(path, file.errorString()));
    // m_exists is set only after every check passes: a refused file throws, and a missing one
    // stays a file without sections.
    m_exists = true;
    parse(bytes);
}

QString TemplatesFile::defaultPath()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kFileName);
    if (QFile::exists(beside))
        return beside;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty()) {
        // The wizard and the command line share one folder, whatever their own names.
        const QString inConfig = QDir(config).filePath(QStringLiteral("personnel-import/") + kFileName);
        if (QFile::exists(inConfig))
            return inConfig;
    }
    const QString system = QDir(QString::fromLatin1(kSystemFolder)).filePath(kFileName);
    if (QFile::exists(system))
        return system;
    return beside;
}

QString TemplatesFile::sharedPath()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kFileName);
    if (QFile::exists(beside))
        return beside;
    return QDir(QString::fromLatin1(kSystemFolder)).filePath(kFileName);
}

void TemplatesFile::parse(const QByteArray &bytes)
{
    m_sections.clear();
    const QString text = decodeText(bytes);
    QHash<QString, QString> *section = nullptr;
    const auto lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const int end = line.indexOf(QLatin1Char(']'));
            // A header without a closing bracket takes the rest of the line, so "[Main" opens
            // section "Main". A section met again reuses the same map, and because the first key
            // wins, an earlier "a=1" keeps its value over a later "a=2" in a repeat.
            const QString name = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
            section = &m_sections[name.toCaseFolded()];
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines before the first header, and lines whose '=' is missing or comes first (an empty
        // key), are skipped.
        if (!section || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toCaseFolded();
        // The first occurrence of a key wins, as with the profile-file reader.
        if (!section->contains(key)) {
            QString value = line.mid(eq + 1).trimmed();
            // Only the outer pair of quotes is removed, so the value ""x"" keeps its inner quotes
            // and a lone quote stays as it is.
            if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
                value = value.mid(1, value.size() - 2);
            section->insert(key, value);
        }
    }
}

QString TemplatesFile::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.trimmed().toCaseFolded());
    if (s == m_sections.constEnd())
        return QString();
    return s->value(key.trimmed().toCaseFolded());
}

bool TemplatesFile::hasSection(const QString &section) const
{
    return m_sections.contains(section.trimmed().toCaseFolded());
}

QStringList TemplatesFile::templateNames() const
{
    QStringList names;
    // Keys are looked up by number, so order follows the keys rather than the lines, and a gap
    // such as keys 1 and 3 simply yields two names.
    for (int k = 1; k <= 100; ++k) {
        const QString name = value(QStringLiteral("ШАБЛОНЫ"), QString::number(k));
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

int TemplatesFile::integerValue(const QString &section, const QString &key, bool *found) const
{
    const QString text = value(section, key);
    if (found)
        *found = !text.isEmpty();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // An empty value is not an error, but a value such as "12a", or one past the range of int,
    // fails toInt and is reported together with its location.
    const int number = text.toInt(&ok);
    if (!ok)
        throw AppError(QStringLiteral("'%1' is not a valid integer value: %2").arg(quoted(text), location(section, key)));
    return number;
}

QString TemplatesFile::location(const QString &section, const QString &key) const
{
    return QStringLiteral("файл «%1», раздел [%2], ключ %3").arg(m_path, quoted(section), quoted(key));
}

QString TemplatesFile::quoted(const QString &value)
{
    constexpr int kShown = 80;
    // A 100-character value, for example, shows its first 80 characters followed by the total
    // count, 100.
    if (value.size() <= kShown)
        return value;
    return value.left(kShown) + QStringLiteral("… (%1 символов)").arg(value.size());
}
