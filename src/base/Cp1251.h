#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the character set of the templates file and of the database connection.
namespace Cp1251 {
QString decode(const QByteArray &bytes);
// UTF-8 when the bytes are valid UTF-8, else Windows-1251 (files and messages of either kind).
QString decodeUtf8OrCp1251(const QByteArray &bytes);
// False (and the index of the first character) when the text has a character outside the set.
bool encode(const QString &text, QByteArray *out, int *badIndex = nullptr);
// How many characters from the start are printable ASCII (U+0020 to U+007E) or the letters А
// to я (U+0410 to U+044F), which most texts are made of: no control character among them, and
// each in the set.
qsizetype plainRun(QStringView text);
// The index of the first character outside the set, -1 when there is none; nothing is encoded.
int firstUnencodable(QStringView text);
// As encode, but an unrepresentable character is an error naming the value.
QByteArray encodeOrThrow(const QString &text);
// As encodeOrThrow, written at `out` (room for text.size() bytes, the encoded length).
void encodeOrThrow(const QString &text, char *out);
}
