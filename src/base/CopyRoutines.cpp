// memcpy and memmove for the two programs. A run copies short texts, keys and values by the
// million (Qt's strings, the client library's messages, the reader's cells); copies of up to 64
// bytes are made here, longer ones by the C library's own routine. On AVX-512 servers glibc
// picks routines that use the AVX-512 registers even for short copies, and with them the import
// spent 14 to 20 % more CPU time (the README's benchmark notes).
//
// Only the programs link this file: the symbols take the C library's place for every library
// they load. A sanitized build keeps the sanitizer's own.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) && defined(__GLIBC__)

namespace {

// Copies of up to this many bytes are made here.
constexpr size_t kMaxShort = 64;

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

// Copies size bytes, at most kMaxShort, from `from` to `to`; the two may overlap. Every byte is
// loaded before any is stored, in at most four overlapping pieces, with no branch per byte.
void copyShort(void *to, const void *from, size_t size)
{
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

} // namespace

extern "C" {
// The C library's checked move: its own copy routine behind a length check, reached without
// going back through the routines defined here.
void *__memmove_chk(void *to, const void *from, size_t size, size_t room) noexcept;

void *memmove(void *to, const void *from, size_t size) noexcept
{
    if (size <= kMaxShort) {
        copyShort(to, from, size);
        return to;
    }
    return __memmove_chk(to, from, size, size);
}

// glibc's memcpy is its memmove on this platform; so is this one.
void *memcpy(void *to, const void *from, size_t size) noexcept
{
    return memmove(to, from, size);
}
}

#endif
