#pragma once

#include <QtGlobal>
#include <cstdint>
#include <limits>
#include <vector>

// A map from 64-bit keys (ids, card numbers, digests) to small values, kept in one array with
// open addressing: a look-up reads one place in memory. Keys are mixed first, so that ids made
// from a clock, which differ in their low bits only, spread over the whole table. The array is
// kept at most three quarters full, and sized to the keys, not to a power of two.
template <typename Value>
class Int64Map
{
public:
    Int64Map() = default;

    // Room for this many keys without growing.
    void reserve(size_t keys)
    {
        const size_t capacity = qMax<size_t>(16, keys + keys / 3 + 1);
        if (capacity > m_slots.size())
            rehash(capacity);
    }
    size_t size() const { return m_size + (m_hasEmptyKey ? 1 : 0); }
    bool contains(quint64 key) const { return find(key) != nullptr; }

    const Value *find(quint64 key) const
    {
        if (key == kEmpty)
            return m_hasEmptyKey ? &m_emptyKeyValue : nullptr;
        if (m_slots.empty())
            return nullptr;
        for (size_t i = home(key);; i = after(i)) {
            const Slot &slot = m_slots[i];
            if (slot.key == key)
                return &slot.value;
            if (slot.key == kEmpty)
                return nullptr;
        }
    }
    Value *find(quint64 key) { return const_cast<Value *>(static_cast<const Int64Map *>(this)->find(key)); }

    // The key's value, value-initialised when the key is new.
    Value &operator[](quint64 key)
    {
        if (key == kEmpty) {
            if (!m_hasEmptyKey) {
                m_hasEmptyKey = true;
                m_emptyKeyValue = Value();
            }
            return m_emptyKeyValue;
        }
        if ((m_size + 1) * 4 > m_slots.size() * 3)
            rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t i = home(key);; i = after(i)) {
            Slot &slot = m_slots[i];
            if (slot.key == key)
                return slot.value;
            if (slot.key == kEmpty) {
                slot.key = key;
                slot.value = Value();
                ++m_size;
                return slot.value;
            }
        }
    }

    // False when the key was not there.
    bool remove(quint64 key)
    {
        if (key == kEmpty) {
            const bool had = m_hasEmptyKey;
            m_hasEmptyKey = false;
            return had;
        }
        if (m_slots.empty())
            return false;
        size_t hole = home(key);
        while (m_slots[hole].key != key) {
            if (m_slots[hole].key == kEmpty)
                return false;
            hole = after(hole);
        }
        // Keys after the hole that could not sit at their home move back into it, so that no
        // look-up stops at the hole before reaching them.
        for (size_t next = after(hole); m_slots[next].key != kEmpty; next = after(next)) {
            const size_t wanted = home(m_slots[next].key);
            const size_t fromWanted = distance(wanted, next), fromHole = distance(hole, next);
            if (fromWanted >= fromHole) {
                m_slots[hole] = m_slots[next];
                hole = next;
            }
        }
        m_slots[hole].key = kEmpty;
        --m_size;
        return true;
    }

private:
    static constexpr quint64 kEmpty = std::numeric_limits<quint64>::max();
    struct Slot
    {
        quint64 key = kEmpty;
        Value value{};
    };

    size_t home(quint64 key) const
    {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdULL;
        key ^= key >> 33;
        key *= 0xc4ceb9fe1a85ec53ULL;
        key ^= key >> 33;
        // The mixed key scaled to the array: its high bits choose the place.
        return size_t((unsigned __int128)key * m_slots.size() >> 64);
    }
    size_t after(size_t i) const { return i + 1 == m_slots.size() ? 0 : i + 1; }
    // Steps forward from one place to another, around the end.
    size_t distance(size_t from, size_t to) const { return to >= from ? to - from : to + m_slots.size() - from; }
    void rehash(size_t capacity)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(capacity, Slot());
        m_size = 0;
        for (const Slot &slot : old)
            if (slot.key != kEmpty)
                (*this)[slot.key] = slot.value;
    }

    std::vector<Slot> m_slots; // at most three quarters full
    size_t m_size = 0; // keys in m_slots
    bool m_hasEmptyKey = false;
    Value m_emptyKeyValue{};
};
