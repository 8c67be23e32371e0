#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// "sample.ini": sections of key=value lines in the Windows profile-file layout.
// Windows-1251, or UTF-8 when the file is valid UTF-8 and not plain ASCII. Section and key
// names match without regard to letter case; blanks around values are trimmed.
class TemplatesFile
{
public:
    TemplatesFile() = default;
    // A missing or unreadable file reads as a file without keys.
    explicit TemplatesFile(const QString &path);

    // The executable's folder first, else the user's configuration folder; the first
    // candidate when neither holds the file.
    static QString defaultPath();

    QString value(const QString &section, const QString &key) const;
    // Values of keys "1".."100" of section "ШАБЛОНЫ" that are not empty, in key order.
    QStringList templateNames() const;
    bool exists() const { return m_exists; }
    QString path() const { return m_path; }

    void parse(const QByteArray &bytes);

private:
    QString m_path;
    bool m_exists = false;
    QHash<QString, QHash<QString, QString>> m_sections; // folded section -> folded key -> value
};
