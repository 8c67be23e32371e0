// Input: the bytes of a text file. The encoding must come out the same whether the bytes are fed
// whole or in pieces (the first input byte chooses where to cut), a refusal must be an AppError,
// and decoding in the encoding chosen must give one character per byte for the single-byte ones.
#include "FuzzSupport.h"
#include "workbook/TextEncoding.h"

namespace {
bool Same(const EncodingVerdict &a, const EncodingVerdict &b)
{
    return a.encoding == b.encoding && a.bomSize == b.bomSize && a.badSequences == b.badSequences &&
           a.firstBadLine == b.firstBadLine && a.firstBadColumn == b.firstBadColumn;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype step = 1 + data[0] % 7;
    EncodingDetector whole, pieces;
    whole.feed(bytes);
    for (qsizetype at = 0; at < bytes.size(); at += step)
        pieces.feed(bytes.sliced(at, qMin(step, bytes.size() - at)));
    EncodingVerdict a, b;
    bool refusedA = false, refusedB = false;
    try {
        a = whole.verdict(QStringLiteral("x"));
    } catch (const AppError &) {
        refusedA = true;
    }
    try {
        b = pieces.verdict(QStringLiteral("x"));
    } catch (const AppError &) {
        refusedB = true;
    }
    if (refusedA != refusedB || (!refusedA && !Same(a, b)))
        abort();
    if (!refusedA && (a.encoding == TextEncoding::Windows1251 || a.encoding == TextEncoding::Koi8R ||
                      a.encoding == TextEncoding::Cp866)) {
        if (DecodeSingleByte(a.encoding, bytes).size() != bytes.size())
            abort();
    }
    if (!refusedA && a.encoding == TextEncoding::Utf8 && a.badSequences > 0 && a.firstBadLine < 1)
        abort();
    return 0;
}
