// memcpy and memmove for the two programs. A run copies short texts, keys and values by the
// million (Qt's strings, the client library's messages, the reader's cells); copies of up to 64
// bytes are made here, longer ones by the C library's own routine. On AVX-512 servers glibc
// picks routines that use the AVX-512 registers even for short copies, and with them the import
// spent 14 to 20 % more CPU time (the README's benchmark notes).
//
// Only the programs link this file: the symbols take the C library's place for every library
// they load. A sanitized build keeps the sanitizer's own.

#include "base/SmallCopy.h"

#include <cstddef>

#if defined(__x86_64__) && defined(__GLIBC__)

extern "C" {
// The C library's checked copies: its own copy routine behind a length check, reached without
// going back through the memcpy and memmove defined here.
void *__memcpy_chk(void *to, const void *from, size_t size, size_t room) noexcept;
void *__memmove_chk(void *to, const void *from, size_t size, size_t room) noexcept;

void *memcpy(void *to, const void *from, size_t size) noexcept
{
    if (size <= SmallCopy::kMaxSize) {
        SmallCopy::copy(to, from, size);
        return to;
    }
    return __memcpy_chk(to, from, size, size);
}

void *memmove(void *to, const void *from, size_t size) noexcept
{
    if (size <= SmallCopy::kMaxSize) {
        SmallCopy::copy(to, from, size);
        return to;
    }
    return __memmove_chk(to, from, size, size);
}
}

#endif
