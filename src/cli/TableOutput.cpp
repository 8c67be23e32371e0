#include "TableOutput.h"

#include "base/Error.h"

#include <cstdio>

char *EncodeEscaped(char *p, const QString &value)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(value.constData());
    const char16_t *end = s + value.size();
    while (s < end) {
        const char32_t c = *s++;
        if (c < 0x80) {
            switch (c) {
            case '\t': *p++ = '\\'; *p++ = 't'; break;
            case '\n': *p++ = '\\'; *p++ = 'n'; break;
            case '\r': *p++ = '\\'; *p++ = 'r'; break;
            case '\\': *p++ = '\\'; *p++ = '\\'; break;
            default: *p++ = char(c); break;
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && s < end && QChar::isLowSurrogate(*s)) {
            const char32_t u = QChar::surrogateToUcs4(char16_t(c), *s++);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else {
            const char32_t u = QChar::isSurrogate(c) ? 0xFFFD : c; // a lone surrogate
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        }
    }
    return p;
}

void AppendEscaped(QByteArray &out, const QString &value)
{
    const qsizetype at = out.size();
    out.resize(at + MaxEscapedSize(value));
    char *end = EncodeEscaped(out.data() + at, value);
    out.truncate(end - out.constData());
}

QByteArray TabSeparatedLine(const QStringList &values)
{
    QByteArray line;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            line.append('\t');
        AppendEscaped(line, values[i]);
    }
    line.append('\n');
    return line;
}

void WriteOut(QByteArrayView bytes)
{
    if (!bytes.isEmpty() && std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        throw AppError(QStringLiteral("Не удалось записать результат в стандартный вывод"));
}
