#pragma once

#include <QString>
#include <QStringView>

#include <cstring>

// A quick 64-bit hash of a text's UTF-16 code units, 16 bytes per step of a 64x64->128-bit
// multiply folded to 64 bits. For the tables of one run that compare texts on a match and for
// the digests that stand for a person's names: plain integer work, no vector unit to wake for
// each short text.
inline quint64 textHash(QStringView text, quint64 seed)
{
    const auto fold = [](quint64 a, quint64 b) {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return quint64(product) ^ quint64(product >> 64);
    };
    constexpr quint64 k0 = 0xa0761d6478bd642fULL, k1 = 0xe7037ed1a0b428dbULL, k2 = 0x8ebc6af09c88c6e3ULL;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.utf16());
    size_t left = size_t(text.size()) * 2;
    quint64 h = fold(seed ^ k0, quint64(left) ^ k1);
    quint64 a = 0, b = 0;
    while (left > 16) {
        std::memcpy(&a, bytes, 8);
        std::memcpy(&b, bytes + 8, 8);
        h = fold(a ^ k1 ^ h, b ^ k2);
        bytes += 16;
        left -= 16;
    }
    unsigned char tail[16] = {};
    std::memcpy(tail, bytes, left);
    std::memcpy(&a, tail, 8);
    std::memcpy(&b, tail + 8, 8);
    h = fold(a ^ k1 ^ h, b ^ k2);
    return fold(h ^ k0, h ^ k2 ^ seed);
}

// For std::unordered_map<QString, ...>.
struct TextHasher
{
    size_t operator()(const QString &text) const { return size_t(textHash(text, 0x2d358dccaa6c78a5ULL)); }
};
