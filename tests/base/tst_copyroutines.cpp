#include <QtTest>

#include <cstring>
#include <dlfcn.h>
#include <vector>

// The programs' memcpy and memmove (short copies made in-house, longer ones by the C library):
// every size across the short limit, every overlap memmove allows, against a byte-by-byte copy.
class TestCopyRoutines : public QObject
{
    Q_OBJECT

private slots:
    void takeTheLibrarysPlace();
    void copies_data();
    void copies();
};

using CopyFunction = void *(*)(void *, const void *, size_t);

namespace {
// Called through a pointer the compiler cannot see through, so that no copy is inlined.
CopyFunction volatile g_memcpy = &memcpy;
CopyFunction volatile g_memmove = &memmove;

// Byte by byte through volatile accesses, which no compiler turns into a call of the routines
// under test.
void byteCopy(unsigned char *to, const unsigned char *from, size_t size)
{
    unsigned char held[512];
    for (size_t i = 0; i < size; ++i)
        held[i] = static_cast<const volatile unsigned char *>(from)[i];
    for (size_t i = 0; i < size; ++i)
        static_cast<volatile unsigned char *>(to)[i] = held[i];
}
} // namespace

void TestCopyRoutines::takeTheLibrarysPlace()
{
#if defined(__x86_64__) && defined(__GLIBC__)
    // Resolved in this executable, not in the C library: the symbols took its place.
    for (const char *name : {"memcpy", "memmove"}) {
        void *symbol = dlsym(RTLD_DEFAULT, name);
        QVERIFY(symbol);
        Dl_info found{};
        QVERIFY(dladdr(symbol, &found));
        Dl_info self{};
        QVERIFY(dladdr(reinterpret_cast<void *>(&byteCopy), &self));
        QCOMPARE(QString::fromLocal8Bit(found.dli_fname), QString::fromLocal8Bit(self.dli_fname));
    }
#else
    QSKIP("the C library's own routines are used on this platform");
#endif
}

void TestCopyRoutines::copies_data()
{
    QTest::addColumn<bool>("overlapping");
    QTest::newRow("memcpy, apart") << false;
    QTest::newRow("memmove, overlapping either way") << true;
}

void TestCopyRoutines::copies()
{
    QFETCH(bool, overlapping);
    const CopyFunction copy = overlapping ? g_memmove : g_memcpy;
    constexpr size_t kRoom = 512;
    std::vector<unsigned char> buffer(kRoom), expected(kRoom);
    for (size_t size = 0; size <= 200; ++size) {
        for (size_t offset = 0; offset < 16; ++offset) {
            // Apart: the target beyond the source; overlapping: the target 1 to 70 bytes either side.
            const size_t from = overlapping ? offset + 80 : offset;
            std::vector<size_t> targets;
            for (size_t step = 1; step <= (overlapping ? 70 : 16); ++step) {
                if (overlapping) {
                    targets.push_back(from + step);
                    targets.push_back(from - step);
                } else {
                    targets.push_back(249 + step);
                }
            }
            for (size_t to : targets) {
                for (size_t i = 0; i < kRoom; ++i)
                    buffer[i] = expected[i] = static_cast<unsigned char>(i * 7 + 3);
                byteCopy(expected.data() + to, expected.data() + from, size);
                void *result = copy(buffer.data() + to, buffer.data() + from, size);
                QCOMPARE(result, static_cast<void *>(buffer.data() + to));
                if (buffer != expected)
                    QFAIL(qPrintable(QStringLiteral("size %1, from %2 to %3: the bytes differ").arg(size).arg(from).arg(to)));
            }
        }
    }
}

QTEST_APPLESS_MAIN(TestCopyRoutines)
#include "tst_copyroutines.moc"
