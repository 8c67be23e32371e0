#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// "sample.ini": sections of key=value lines in the Windows profile-file layout.
// Windows-1251, or UTF-8 when the file is valid UTF-8 and not plain ASCII, or UTF-16 of either
// byte order when it starts with a byte-order mark (Notepad's "Unicode"). Section and key names
// match without regard to letter case; blanks around values are trimmed, then one pair of
// surrounding double quotes, as the Windows profile reader does.
class TemplatesFile
{
public:
    TemplatesFile() = default;
    // The largest file read; a bigger one is not a templates file.
    static constexpr qint64 kMaxSize = 1024 * 1024;

    // A missing file reads as a file without keys. A file that exists but is not a regular file,
    // cannot be read or is larger than kMaxSize is refused with an AppError naming it.
    explicit TemplatesFile(const QString &path);

    // The system-wide folder of the installation's shared files.
    static constexpr const char *kSystemFolder = "/etc/personnel-import";

    // The executable's folder first, else the user's configuration folder, else the system-wide
    // folder; the first candidate when none holds the file.
    static QString defaultPath();
    // The templates shared by every user: the file beside the executable when there is one, else
    // the one in the system-wide folder (which need not exist).
    static QString sharedPath();

    QString value(const QString &section, const QString &key) const;
    // The file has a section of this name (letter case aside), keys or none.
    bool hasSection(const QString &section) const;
    // Values of keys "1".."100" of section "ШАБЛОНЫ" that are not empty, in key order.
    QStringList templateNames() const;
    // The value as a whole number, for the template sections' attribute numbers; false in found
    // (and 0) when the key has no value. A value that is not a whole number is an AppError with
    // the runtime's conversion text followed by the file, section and key (the value cut short).
    int integerValue(const QString &section, const QString &key, bool *found = nullptr) const;
    // "файл «…», раздел [section], ключ key": where a value came from, for messages.
    QString location(const QString &section, const QString &key) const;
    // A value as a message may quote it: at most a line's worth of it.
    static QString quoted(const QString &value);
    bool exists() const { return m_exists; }
    QString path() const { return m_path; }

    void parse(const QByteArray &bytes);

private:
    QString m_path;
    bool m_exists = false;
    QHash<QString, QHash<QString, QString>> m_sections; // folded section -> folded key -> value
};
