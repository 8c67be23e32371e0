#pragma once

#include <cstddef>
#include <cstdint>

namespace SmallCopy {

constexpr size_t kMaxSize = 64;

namespace detail {
struct Bytes16
{
    std::uint64_t words[2];
};

template <typename Piece>
Piece load(const unsigned char *at)
{
    Piece piece;
    __builtin_memcpy(&piece, at, sizeof piece);
    return piece;
}

template <typename Piece>
void store(unsigned char *at, const Piece &piece)
{
    __builtin_memcpy(at, &piece, sizeof piece);
}

// A size from sizeof(Piece) to twice that: a piece from each end, both loaded before either is stored.
template <typename Piece>
void copyEnds(unsigned char *d, const unsigned char *s, size_t size)
{
    const Piece first = load<Piece>(s), last = load<Piece>(s + size - sizeof(Piece));
    store(d, first);
    store(d + size - sizeof(Piece), last);
}
} // namespace detail

// Copies size bytes, at most kMaxSize, from `from` to `to`; the two may overlap. Every byte is
// loaded before any is stored, in at most four overlapping pieces, with no branch per byte.
inline void copy(void *to, const void *from, size_t size)
{
    using namespace detail;
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    if (size > 32) {
        const Bytes16 a = load<Bytes16>(s), b = load<Bytes16>(s + 16), c = load<Bytes16>(s + size - 32),
                      e = load<Bytes16>(s + size - 16);
        store(d, a);
        store(d + 16, b);
        store(d + size - 32, c);
        store(d + size - 16, e);
    } else if (size >= 16) {
        copyEnds<Bytes16>(d, s, size);
    } else if (size >= 8) {
        copyEnds<std::uint64_t>(d, s, size);
    } else if (size >= 4) {
        copyEnds<std::uint32_t>(d, s, size);
    } else if (size >= 2) {
        copyEnds<std::uint16_t>(d, s, size);
    } else if (size == 1) {
        *d = *s;
    }
}

} // namespace SmallCopy
