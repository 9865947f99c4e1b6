#include "net/http/client_table.h"

#include <gtest/gtest.h>

#include "sys/clock.h"

namespace clickvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

TEST(ClientTable, AllocatesOnceAndRefusesNumbersOutsideTheCount) {
    ClientTable t;
    EXPECT_EQ(t.EntryCount(), 0);
    // Before sizing every number is refused, even those of the placeholders.
    EXPECT_EQ(t.OpenEntry(1, 1, "10.0.0.1", 5, 7), 0);
    EXPECT_EQ(t.SetEntryData(1, B("x")), 0);
    EXPECT_EQ(t.MillisSinceLastCall(1), 10000u);

    EXPECT_EQ(t.Allocate(100), 1);
    EXPECT_EQ(t.EntryCount(), 100);
    EXPECT_EQ(t.Allocate(50), 0);
    EXPECT_EQ(t.EntryCount(), 100);

    for (int n : {0, -1, 101}) {
        EXPECT_EQ(t.OpenEntry(n, 1, "a", 1, 1), 0) << n;
        EXPECT_EQ(t.CloseEntry(n), 0) << n;
        EXPECT_EQ(t.EntryAddress(n), "") << n;
        EXPECT_EQ(t.EntryPort(n), 0) << n;
        EXPECT_EQ(t.EntrySocket(n), 0) << n;
        EXPECT_EQ(t.MillisSinceLastCall(n), 10000u) << n;
    }
    EXPECT_EQ(t.OpenEntry(100, 9, "192.168.1.20", 50123, 77), 1);
    EXPECT_EQ(t.EntryAddress(100), "192.168.1.20");
    EXPECT_EQ(t.EntryPort(100), 50123);
    EXPECT_EQ(t.EntrySocket(100), 77);
    EXPECT_EQ(t.CloseEntry(100), 1);
    // Closing keeps what the entry knew about its client.
    EXPECT_EQ(t.EntryAddress(100), "192.168.1.20");
}

TEST(ClientTable, StopwatchRestartsAfterClose) {
    ClientTable t;
    ASSERT_EQ(t.Allocate(3), 1);
    ASSERT_EQ(t.OpenEntry(2, 1, "a", 1, 1), 1);
    EXPECT_EQ(t.MillisSinceLastCall(2), 10000u);
    // Wait until the uptime clock itself has moved on 30 ms: a sleep of 30 ms
    // may see a tick that lags (Wine's tick count is refreshed by its server).
    const std::uint32_t started = UptimeMillis();
    while (UptimeMillis() - started < 30u) SleepMillis(5);
    const std::uint32_t elapsed = t.MillisSinceLastCall(2);
    EXPECT_GE(elapsed, 30u);
    EXPECT_LT(elapsed, 10000u);
    t.CloseEntry(2);
    EXPECT_EQ(t.MillisSinceLastCall(2), 10000u);
    EXPECT_LT(t.MillisSinceLastCall(2), 10000u);
}

TEST(ClientTable, CollectBodyGathersPostPieces) {
    ClientTable t;
    ASSERT_EQ(t.Allocate(4), 1);
    Bytes piece = B("AB");
    EXPECT_EQ(t.CollectBody(1, 0, piece), 1);
    piece = B("CD");
    EXPECT_EQ(t.CollectBody(1, 1, piece), 1);
    piece = B("EF");
    EXPECT_EQ(t.CollectBody(1, 2, piece), 0);
    EXPECT_EQ(piece, B("ABCDEF"));
    // The buffer is empty afterwards: a lone last piece comes back unchanged.
    piece = B("GH");
    EXPECT_EQ(t.CollectBody(1, 2, piece), 0);
    EXPECT_EQ(piece, B("GH"));
    // A new first piece replaces whatever was gathered.
    piece = B("old");
    t.CollectBody(1, 0, piece);
    piece = B("new");
    t.CollectBody(1, 0, piece);
    piece = B("!");
    t.CollectBody(1, 2, piece);
    EXPECT_EQ(piece, B("new!"));
    piece = B("z");
    EXPECT_EQ(t.CollectBody(1, 3, piece), 0);
    EXPECT_EQ(t.CollectBody(9, 0, piece), 0);
    EXPECT_EQ(piece, B("z"));
}

TEST(ClientTable, BodiesAreCutToTheirPrefixAndFreedAtClose) {
    ClientTable t;
    ASSERT_EQ(t.Allocate(2), 1);
    const std::size_t limit = ClientTable::kBodyPrefixBytes;
    struct Case {
        const char* name;
        std::vector<std::size_t> pieces;  // the last one is phase 2
        std::size_t kept;
    } cases[] = {
        {"below the bound", {1000, 2000, 3000}, 6000},
        {"exactly the bound", {limit - 10, 10}, limit},
        {"the first piece alone too long", {limit + 1}, limit},
        {"a middle piece passes it", {40000, 40000, 40000}, limit},
        {"many pieces after the bound", {limit, 1, 1, 1, 1}, limit},
    };
    for (const auto& c : cases) {
        Bytes piece;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            piece.assign(c.pieces[i], static_cast<std::uint8_t>('a' + i));
            const int phase = i + 1 == c.pieces.size() ? 2 : (i == 0 ? 0 : 1);
            t.CollectBody(1, phase, piece);
        }
        EXPECT_EQ(piece.size(), c.kept) << c.name;
        // What is kept is the start of the body, in order.
        ASSERT_FALSE(piece.empty()) << c.name;
        EXPECT_EQ(piece.front(), 'a') << c.name;
    }
    // The bound can be moved.
    t.SetBodyLimit(3);
    Bytes small = B("abcd");
    t.CollectBody(1, 0, small);
    small = B("ef");
    t.CollectBody(1, 2, small);
    EXPECT_EQ(small, B("abc"));
    // A body left unfinished is dropped with its connection.
    t.OpenEntry(2, 2, "a", 1, 1);
    Bytes piece(30000, 'x');
    t.CollectBody(2, 0, piece);
    t.CloseEntry(2);
    Bytes last = B("z");
    t.CollectBody(2, 2, last);
    EXPECT_EQ(last, B("z"));
}

TEST(ClientTable, BusyFlag) {
    ClientTable t;
    EXPECT_EQ(t.IsBusy(), 0);
    t.SetBusy();
    EXPECT_EQ(t.IsBusy(), 1);
    t.ClearBusy();
    EXPECT_EQ(t.IsBusy(), 0);
}

}  // namespace
}  // namespace clickvane
