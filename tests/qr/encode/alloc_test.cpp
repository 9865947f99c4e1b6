// The encoder reuses the buffers it sized at construction: building symbols,
// of any size, allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "qr/encode/qr_encoder.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace clickvane {
namespace {

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(AllocationTest, BuildingSymbolsAllocatesNothing) {
    QrEncoder e;
    const std::string texts[] = {"http://192.168.1.5:8000", std::string(2000, 'q') + "12345",
                                 std::string(7000, '4'), "", "\x93\xFA\x96\x7B" "ABC"};
    const long before = allocations.load();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& t : texts) {
            ASSERT_TRUE(e.BuildSymbol(Bytes(t), 0, kEccLevelL, 3));
        }
        ASSERT_TRUE(e.BuildSymbol(Bytes(texts[0]), 5, kEccLevelQ, -1, 0, 0xFFFFFF, 0, 0, 0, 0));
        ASSERT_FALSE(e.BuildSymbol(Bytes(texts[1]), 5, kEccLevelQ));
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

}  // namespace
}  // namespace clickvane
