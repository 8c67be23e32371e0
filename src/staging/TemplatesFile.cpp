#include "TemplatesFile.h"

#include "base/Cp1251.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    else if (isPlainAscii(bytes))
        return QString::fromLatin1(bytes);
    return Cp1251::decodeUtf8OrCp1251(bytes);
}
} // namespace

TemplatesFile::TemplatesFile(const QString &path) : m_path(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_exists = true;
    parse(file.readAll());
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
    return beside;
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
            const QString name = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
            section = &m_sections[name.toCaseFolded()];
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        if (!section || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toCaseFolded();
        // The first occurrence of a key wins, as with the profile-file reader.
        if (!section->contains(key))
            section->insert(key, line.mid(eq + 1).trimmed());
    }
}

QString TemplatesFile::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(section.trimmed().toCaseFolded());
    if (s == m_sections.constEnd())
        return QString();
    return s->value(key.trimmed().toCaseFolded());
}

QStringList TemplatesFile::templateNames() const
{
    QStringList names;
    for (int k = 1; k <= 100; ++k) {
        const QString name = value(QStringLiteral("ШАБЛОНЫ"), QString::number(k));
        if (!name.isEmpty())
            names << name;
    }
    return names;
}
