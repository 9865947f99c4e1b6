// The encoder reuses the buffers it sized at construction: building symbols,
// of any size, allocates nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "qr/encode/qr_encoder.h"

namespace {
// Counts for the whole program, since the operator below replaces the global one. It is atomic
// because any thread may allocate; relaxed order is enough for a plain count.
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be mistaken for exhausted memory, so a request for 0
    // bytes asks for 1.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// The replaced new takes its memory from malloc, so free is the right
// release; GCC cannot see that pairing across the replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace clickvane {
namespace {

// Only a view: the string must outlive it. A temporary made from a literal lasts until the end of
// the full BuildSymbol expression.
std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(AllocationTest, BuildingSymbolsAllocatesNothing) {
    QrEncoder e;
    const std::string texts[] = {"http://192.168.1.5:8000", std::string(2000, 'q') + "12345",
                                 std::string(7000, '4'), "",
                                 "\x93\xFA\x96\x7B"
                                 "ABC"};
    // Read after the encoder and the texts exist, so their own allocations stay out of the
    // difference.
    const long before = allocations.load();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& t : texts) {
            ASSERT_TRUE(e.BuildSymbol(Bytes(t), 0, kEccLevelL, 3));
        }
        ASSERT_TRUE(e.BuildSymbol(Bytes(texts[0]), 5, kEccLevelQ, -1, 0, 0xFFFFFF, 0, 0, 0, 0));
        // The 2005 characters do not fit the fixed version 5, and the failing path must not
        // allocate either.
        ASSERT_FALSE(e.BuildSymbol(Bytes(texts[1]), 5, kEccLevelQ));
    }
    EXPECT_EQ(allocations.load() - before, 0);
}

TEST(AllocationTest, CopiesBuildWithoutAllocatingAndKeepTheSymbol) {
    QrEncoder original;
    ASSERT_TRUE(original.BuildSymbol(Bytes("COPY"), 3, kEccLevelQ, 4, 0, 0xFFFFFF, 1, 2, 3, 4));
    QrEncoder copy(original);
    QrEncoder assigned;
    assigned = original;
    for (const QrEncoder* e : {&copy, &assigned}) {
        EXPECT_EQ(e->symbolMatrix(), original.symbolMatrix());
        EXPECT_EQ(e->symbolVersion(), 3);
        EXPECT_EQ(e->bottomMargin(), 4);
        EXPECT_EQ(e->GetModule(3, 2, false), original.GetModule(3, 2, false));
    }
    // Close to the 2953 bytes that the largest symbol holds at level L. A copy whose buffers had
    // only room for the version 3 symbol would have to grow here and be counted.
    const std::string big(2900, 'q');
    const long before = allocations.load();
    ASSERT_TRUE(copy.BuildSymbol(Bytes(big), 0, kEccLevelL));
    ASSERT_TRUE(assigned.BuildSymbol(Bytes(big), 0, kEccLevelL));
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_EQ(copy.symbolMatrix(), assigned.symbolMatrix());
    // Rebuilding both copies left this at version 3, so they do not share its state.
    EXPECT_EQ(original.symbolVersion(), 3) << "the original is untouched";
}

}  // namespace
}  // namespace clickvane
