#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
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

// The same text: the very same string (the reader hands repeated cells one string), or equal.
inline bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Entry numbers 1, 2, ... by their 64-bit hash in one open-addressed array, for a table that
// keeps its entries in a list of its own: a look-up reads one place, and asks for an entry to be
// compared only where the hashes agree. Number 0 marks a free place.
class HashPlaces
{
public:
    // The number of the entry with this hash that `matches` accepts; 0 when none does.
    template <typename Matches>
    std::uint32_t find(quint64 hash, Matches &&matches) const
    {
        if (m_places.empty())
            return 0;
        for (size_t at = size_t(hash) & mask(); m_places[at].second != 0; at = (at + 1) & mask()) {
            if (m_places[at].first == hash && matches(m_places[at].second))
                return m_places[at].second;
        }
        return 0;
    }
    // Adds an entry the places do not hold yet.
    void insert(quint64 hash, std::uint32_t number)
    {
        if ((m_used + 1) * 2 > m_places.size())
            grow();
        size_t at = size_t(hash) & mask();
        while (m_places[at].second != 0)
            at = (at + 1) & mask();
        m_places[at] = {hash, number};
        ++m_used;
    }

private:
    size_t mask() const { return m_places.size() - 1; }
    // Twice as many places as entries at least, a power of two: probes stay short.
    void grow()
    {
        std::vector<std::pair<quint64, std::uint32_t>> old(std::max<size_t>(64, m_places.size() * 2));
        old.swap(m_places);
        for (const auto &place : old) {
            if (place.second == 0)
                continue;
            size_t at = size_t(place.first) & mask();
            while (m_places[at].second != 0)
                at = (at + 1) & mask();
            m_places[at] = place;
        }
    }

    std::vector<std::pair<quint64, std::uint32_t>> m_places;
    size_t m_used = 0;
};

// A map from texts to values, for a run's tables of texts that repeat down a sheet (names,
// scheme lists): found through their hashes' places, the very same string without comparing.
template <typename Value>
class TextMap
{
public:
    const Value *find(const QString &text) const
    {
        const std::uint32_t number =
            m_places.find(hashOf(text), [&](std::uint32_t n) { return sameText(m_entries[n - 1].first, text); });
        return number == 0 ? nullptr : &m_entries[number - 1].second;
    }
    // Adds a text the map does not hold yet; the value stays where it is until the next insert.
    Value &insert(const QString &text, Value value)
    {
        m_entries.emplace_back(text, std::move(value));
        m_places.insert(hashOf(text), std::uint32_t(m_entries.size()));
        return m_entries.back().second;
    }
    size_t size() const { return m_entries.size(); }

private:
    static quint64 hashOf(const QString &text) { return quint64(TextHasher()(text)); }

    std::vector<std::pair<QString, Value>> m_entries;
    HashPlaces m_places;
};
