#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace SmallCopy {

constexpr size_t kMaxSize = 64;

// Copies size bytes, at most kMaxSize, from `from` to `to`; the two may overlap. Every byte is
// loaded before any is stored, in at most four overlapping pieces, with no branch per byte.
inline void copy(void *to, const void *from, size_t size)
{
    auto *d = static_cast<unsigned char *>(to);
    const auto *s = static_cast<const unsigned char *>(from);
    const auto piece = [](auto &value, const unsigned char *at) { __builtin_memcpy(&value, at, sizeof value); };
    const auto put = [](unsigned char *at, const auto &value) { __builtin_memcpy(at, &value, sizeof value); };
    if (size >= 16) {
#ifdef __SSE2__
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + size - 16));
        if (size > 32) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + size - 32));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16), c);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d + size - 32), e);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + size - 16), b);
#else
        std::uint64_t a[2], b[2], c[2] = {}, e[2] = {};
        piece(a, s);
        piece(b, s + size - 16);
        if (size > 32) {
            piece(c, s + 16);
            piece(e, s + size - 32);
            put(d + 16, c);
            put(d + size - 32, e);
        }
        put(d, a);
        put(d + size - 16, b);
#endif
    } else if (size >= 8) {
        std::uint64_t a, b;
        piece(a, s);
        piece(b, s + size - 8);
        put(d, a);
        put(d + size - 8, b);
    } else if (size >= 4) {
        std::uint32_t a, b;
        piece(a, s);
        piece(b, s + size - 4);
        put(d, a);
        put(d + size - 4, b);
    } else if (size >= 2) {
        std::uint16_t a, b;
        piece(a, s);
        piece(b, s + size - 2);
        put(d, a);
        put(d + size - 2, b);
    } else if (size == 1) {
        *d = *s;
    }
}

} // namespace SmallCopy
