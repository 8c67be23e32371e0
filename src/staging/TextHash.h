#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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

// A map from texts to values in one array with open addressing, for a run's tables of texts
// that repeat down a sheet (names, scheme lists): a look-up reads one place, and compares the
// texts only where the hashes agree and the two are not the very same string.
template <typename Value>
class TextMap
{
public:
    const Value *find(const QString &text) const
    {
        if (m_places.empty())
            return nullptr;
        const quint64 hash = hashOf(text);
        for (size_t at = size_t(hash) & mask(); m_places[at].used; at = (at + 1) & mask()) {
            const Place &place = m_places[at];
            if (place.hash == hash
                && ((place.text.constData() == text.constData() && place.text.size() == text.size()) || place.text == text))
                return &place.value;
        }
        return nullptr;
    }
    // Adds a text the map does not hold yet.
    Value &insert(const QString &text, Value value)
    {
        if ((m_size + 1) * 2 > m_places.size())
            grow();
        const quint64 hash = hashOf(text);
        size_t at = size_t(hash) & mask();
        while (m_places[at].used)
            at = (at + 1) & mask();
        m_places[at] = Place{hash, true, text, std::move(value)};
        ++m_size;
        return m_places[at].value;
    }
    size_t size() const { return m_size; }

private:
    struct Place
    {
        quint64 hash = 0;
        bool used = false;
        QString text;
        Value value{};
    };
    static quint64 hashOf(const QString &text) { return textHash(text, 0x2d358dccaa6c78a5ULL); }
    size_t mask() const { return m_places.size() - 1; }
    // Twice as many places as texts at least, a power of two.
    void grow()
    {
        std::vector<Place> old(std::max<size_t>(16, m_places.size() * 2));
        old.swap(m_places);
        for (Place &place : old) {
            if (!place.used)
                continue;
            size_t at = size_t(place.hash) & mask();
            while (m_places[at].used)
                at = (at + 1) & mask();
            m_places[at] = std::move(place);
        }
    }

    std::vector<Place> m_places;
    size_t m_size = 0;
};
