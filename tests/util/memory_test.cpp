// Hunk, zone and cache: the byte accounting callers observe, and the cache's moves and evictions.
#include <gtest/gtest.h>

#include <cstring>

#include "core/random.h"
#include "fresh_memory.h"
#include "host/host.h"

namespace {

constexpr int kPool = 4 << 20;

const HunkBlock* HeaderOf(const void* p) {
    return reinterpret_cast<const HunkBlock*>(static_cast<const uint8_t*>(p) - sizeof(HunkBlock));
}

const ZoneBlock* ZoneBlockOf(const void* p) {
    return reinterpret_cast<const ZoneBlock*>(static_cast<const uint8_t*>(p) - sizeof(ZoneBlock));
}

// Walks the zone ring and checks what every operation must keep: links agree, blocks tile the
// zone without gaps, no two free blocks are neighbours. Returns the number of blocks.
int CheckZone() {
    const ZoneHeader* z = Z_Zone();
    const ZoneBlock* head = &z->blocklist;
    const uint8_t* expect = reinterpret_cast<const uint8_t*>(z) + sizeof(ZoneHeader);
    int count = 0;
    int total = 0;
    for (const ZoneBlock* b = head->next; b != head; b = b->next) {
        EXPECT_EQ(b->next->prev, b);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(b), expect);
        EXPECT_EQ(b->id, kZoneId);
        if (b->tag == 0 && b->next != head) {
            EXPECT_NE(b->next->tag, 0) << "free neighbours not merged";
        }
        expect += b->size;
        total += b->size;
        if (++count > 100000) break;
    }
    EXPECT_EQ(total, z->size - static_cast<int>(sizeof(ZoneHeader)));
    return count;
}

TEST(Hunk, BlockSizesHeadersAndZeroing) {
    FreshMemory(kPool);
    struct Case { int request; int taken; } cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {1000, 1024}};
    for (auto c : cases) {
        int before = Hunk_CurrentLowMark();
        uint8_t* p = static_cast<uint8_t*>(Hunk_AllocName(c.request, "abcdefghij"));
        EXPECT_EQ(Hunk_CurrentLowMark() - before, c.taken) << c.request;
        const HunkBlock* h = HeaderOf(p);
        EXPECT_EQ(h->sentinel, kHunkSentinel);
        EXPECT_EQ(h->size, c.taken);
        EXPECT_EQ(std::memcmp(h->name, "abcdefgh", 8), 0);
        for (int i = 0; i < c.request; i++) ASSERT_EQ(p[i], 0);
        std::memset(p, 0xAB, static_cast<size_t>(c.request));
    }
    Hunk_Check();
}

TEST(Hunk, FreeToLowMarkZeroesAndReuses) {
    FreshMemory(kPool);
    int mark = Hunk_CurrentLowMark();
    uint8_t* a = static_cast<uint8_t*>(Hunk_AllocName(64, "a"));
    std::memset(a, 0x55, 64);
    Hunk_FreeToLowMark(mark);
    EXPECT_EQ(Hunk_CurrentLowMark(), mark);
    uint8_t* b = static_cast<uint8_t*>(Hunk_AllocName(64, "b"));
    EXPECT_EQ(a, b);
    for (int i = 0; i < 64; i++) ASSERT_EQ(b[i], 0);
}

TEST(Hunk, LowExhaustionAndBadSizeAreGameErrors) {
    FreshMemory(kPool);
    int free_middle = Hunk_FreeMiddle();
    EXPECT_THROW(Hunk_AllocName(free_middle, "big"), HostAbort);  // the header no longer fits
    EXPECT_THROW(Hunk_AllocName(-1, "neg"), HostAbort);
    EXPECT_THROW(Hunk_AllocName(0x7FFFFFFF, "max"), HostAbort);
    EXPECT_EQ(Hunk_FreeMiddle(), free_middle);  // nothing taken by the failures
    EXPECT_NE(Hunk_AllocName(free_middle - 16, "fits"), nullptr);
    EXPECT_EQ(Hunk_FreeMiddle(), 0);
}

TEST(Hunk, HighBlocksScratchAndMarks) {
    FreshMemory(kPool);
    int m0 = Hunk_CurrentHighMark();
    void* h = Hunk_HighAllocName(100, "high");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Hunk_CurrentHighMark() - m0, 128);
    int m1 = Hunk_CurrentHighMark();

    // A scratch block is replaced by the next one and ended by any high mark operation.
    ASSERT_NE(Hunk_AllocScratch(100), nullptr);
    ASSERT_NE(Hunk_AllocScratch(50), nullptr);  // 50 -> 64 + header
    EXPECT_EQ(Hunk_FreeMiddle(), Hunk_PoolSize() - Hunk_CurrentLowMark() - m1 - 80);
    EXPECT_EQ(Hunk_CurrentHighMark(), m1);

    // Not fitting is a printed failure, not an error; the temporary block still ends.
    EXPECT_EQ(Hunk_HighAllocName(Hunk_FreeMiddle(), "toobig"), nullptr);
    EXPECT_EQ(Hunk_AllocScratch(Hunk_FreeMiddle()), nullptr);
    Hunk_FreeToHighMark(m0);
    EXPECT_EQ(Hunk_CurrentHighMark(), m0);
}

TEST(HunkDeathTest, BadMarksAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({ FreshMemory(kPool); Hunk_FreeToLowMark(Hunk_CurrentLowMark() + 16); },
                testing::ExitedWithCode(1), "Hunk_FreeToLowMark: bad mark");
    EXPECT_EXIT({ FreshMemory(kPool); Hunk_FreeToHighMark(16); }, testing::ExitedWithCode(1),
                "Hunk_FreeToHighMark: bad mark");
}

TEST(Zone, SizeFromSwitch) {
    FreshMemory(kPool, {"", "-zone", "512"});
    EXPECT_EQ(Z_Zone()->size, 524288);
    FreshMemory(kPool);
    EXPECT_EQ(Z_Zone()->size, kZoneDefaultSize);
}

TEST(ZoneDeathTest, SwitchWithoutValueIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(FreshMemory(kPool, {"", "-zone"}), testing::ExitedWithCode(1),
                "Memory_Init: you must specify a size in KB after -zone");
    EXPECT_EXIT(FreshMemory(kPool, {"", "-zone", "0"}), testing::ExitedWithCode(1), "too small");
}

TEST(Zone, BlockSizesAndSmallRemainders) {
    // A 4 KB zone: one free block of 4096 - header bytes to carve exactly.
    const int header = static_cast<int>(sizeof(ZoneHeader));
    const int bh = static_cast<int>(sizeof(ZoneBlock));
    const int first = 4096 - header;
    struct Case { int request; int block; } cases[] = {
        {1, (bh + 1 + 4 + 7) & ~7},                        // header, byte and trailer, rounded to 8
        {first - bh - 4 - 64, first},                      // 64 left over: stays inside
        {first - bh - 4 - 64 - 7, first},                  // rounds to the same
        {first - bh - 4 - 72, first - 72},                 // 72 left over: split off
        {first - bh - 4, first},                           // exact fit
    };
    for (auto c : cases) {
        FreshMemory(kPool, {"", "-zone", "4"});
        uint8_t* p = static_cast<uint8_t*>(Z_Malloc(c.request));
        const ZoneBlock* b = ZoneBlockOf(p);
        EXPECT_EQ(b->size, c.block) << c.request;
        EXPECT_EQ(b->tag, 1);
        int trailer;
        std::memcpy(&trailer, reinterpret_cast<const uint8_t*>(b) + b->size - 4, 4);
        EXPECT_EQ(trailer, kZoneId);
        CheckZone();
    }
    FreshMemory(kPool, {"", "-zone", "4"});
    EXPECT_EQ(Z_TagMalloc(first, 1), nullptr);  // header and trailer no longer fit
    EXPECT_THROW(Z_Malloc(first), HostAbort);
    EXPECT_EQ(Z_TagMalloc(16, 0), nullptr);
}

TEST(Zone, FreeMergesNeighbours) {
    FreshMemory(kPool);
    void* p[5];
    for (auto& q : p) q = Z_Malloc(100);
    int blocks = CheckZone();
    Z_Free(p[1]);
    Z_Free(p[3]);
    EXPECT_EQ(CheckZone(), blocks);
    const ZoneBlock* left = ZoneBlockOf(p[1]);
    int expected = left->size + ZoneBlockOf(p[2])->size + ZoneBlockOf(p[3])->size;
    Z_Free(p[2]);  // between two free blocks: one block covers all three
    EXPECT_EQ(CheckZone(), blocks - 2);
    EXPECT_EQ(left->tag, 0);
    EXPECT_EQ(left->size, expected);
    EXPECT_NE(Z_Malloc(300), nullptr);
    CheckZone();
}

TEST(Zone, BadFreesChangeNothing) {
    FreshMemory(kPool);
    void* a = Z_Malloc(40);
    int blocks = CheckZone();
    int local = 0;
    Z_Free(nullptr);
    Z_Free(&local);                               // not zone memory at all
    Z_Free(static_cast<uint8_t*>(a) + 8);         // inside a block, no header there
    Z_Free(static_cast<uint8_t*>(a) + 3);         // misaligned
    EXPECT_EQ(CheckZone(), blocks);
    EXPECT_EQ(ZoneBlockOf(a)->tag, 1);
    Z_Free(a);
    EXPECT_THROW(Z_Free(a), HostAbort);           // freed twice
}

TEST(Zone, RandomTrafficKeepsTheRing) {
    FreshMemory(kPool, {"", "-zone", "64"});
    Random_Seed(7);
    std::vector<void*> live;
    for (int step = 0; step < 4000; step++) {
        if (live.empty() || Random_Int() % 3 != 0) {
            void* p = Z_TagMalloc(Random_Int() % 700, 1);
            if (p) live.push_back(p);
        } else {
            size_t i = static_cast<size_t>(Random_Int()) % live.size();
            Z_Free(live[i]);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 200 == 0) CheckZone();
    }
    for (void* p : live) Z_Free(p);
    EXPECT_EQ(CheckZone(), 1);
    char* s = Z_StrDup("hello");
    EXPECT_STREQ(s, "hello");
}

// Cache: pool sized so the free middle holds a known number of entries.
constexpr int kEntryHeader = static_cast<int>(sizeof(CacheEntry));

int EntrySize(int size) { return (size + kEntryHeader + 15) & ~15; }

TEST(Cache, EntriesUseTheFreeMiddleAndTouchMarksUse) {
    FreshMemory(kPool);
    CacheUser u{};
    int middle = Hunk_FreeMiddle();
    uint8_t* d = static_cast<uint8_t*>(Cache_Alloc(&u, 1000, "a-name-longer-than-fifteen"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(u.data, d);
    const CacheEntry* e = Cache_Head()->next;
    EXPECT_EQ(e->size, EntrySize(1000));
    EXPECT_STREQ(e->name, "a-name-longer-t");
    EXPECT_EQ(Hunk_FreeMiddle(), middle);  // the cache does not shrink the hunk's room
    EXPECT_EQ(Cache_Touch(&u), d);
    Cache_Free(&u);
    EXPECT_EQ(Cache_Touch(&u), nullptr);
}

TEST(Cache, EvictsLeastRecentlyUsedFirst) {
    FreshMemory(kPool);
    // Leave room for exactly four entries of this size between the hunk ends.
    const int size = 100000;
    Hunk_AllocName(Hunk_FreeMiddle() - 4 * EntrySize(size) - 16, "filler");
    ASSERT_EQ(Hunk_FreeMiddle(), 4 * EntrySize(size));
    CacheUser u[6] = {};
    for (int i = 0; i < 4; i++) ASSERT_NE(Cache_Alloc(&u[i], size, "e"), nullptr);
    Cache_Touch(&u[0]);  // most recent first: 0 3 2 1
    Cache_Touch(&u[2]);  // 2 0 3 1
    ASSERT_NE(Cache_Alloc(&u[4], size, "e"), nullptr);  // takes the slot of 1
    EXPECT_EQ(Cache_Touch(&u[1]), nullptr);
    EXPECT_NE(u[0].data, nullptr);
    EXPECT_NE(u[2].data, nullptr);
    EXPECT_NE(u[3].data, nullptr);
    // Slots now hold 0 4 2 3. With use order 4 0 2 3, room for two entries costs 3, then 2.
    Cache_Touch(&u[0]);
    Cache_Touch(&u[4]);
    ASSERT_NE(Cache_Alloc(&u[5], 2 * size, "e"), nullptr);
    EXPECT_EQ(u[3].data, nullptr);
    EXPECT_EQ(u[2].data, nullptr);
    EXPECT_NE(u[0].data, nullptr);
    EXPECT_NE(u[4].data, nullptr);
    // Larger than the whole middle: everything is evicted, then it is a game error.
    CacheUser big{};
    EXPECT_THROW(Cache_Alloc(&big, Hunk_FreeMiddle(), "big"), HostAbort);
    EXPECT_EQ(Cache_Head()->next, Cache_Head());
}

TEST(Cache, GrowingLowHunkMovesOrFreesEntries) {
    FreshMemory(kPool);
    CacheUser a{}, b{};
    uint8_t* pa = static_cast<uint8_t*>(Cache_Alloc(&a, 4000, "a"));
    for (int i = 0; i < 4000; i++) pa[i] = static_cast<uint8_t>(i);
    Cache_Alloc(&b, 4000, "b");
    // Over the first entry: it moves up past the second, with its data.
    Hunk_AllocName(100, "grow");
    ASSERT_NE(a.data, nullptr);
    ASSERT_NE(b.data, nullptr);
    uint8_t* moved = static_cast<uint8_t*>(a.data);
    EXPECT_GT(moved, static_cast<uint8_t*>(b.data));
    for (int i = 0; i < 4000; i++) ASSERT_EQ(moved[i], static_cast<uint8_t>(i));
    // Taking all the room left: both entries are lost and read back null.
    Hunk_AllocName(Hunk_FreeMiddle() - 16, "all");
    EXPECT_EQ(Cache_Touch(&a), nullptr);
    EXPECT_EQ(Cache_Touch(&b), nullptr);
    EXPECT_EQ(Cache_Head()->next, Cache_Head());
}

TEST(Cache, GrowingHighHunkMovesTopEntriesIntoGapsOrFreesThem) {
    FreshMemory(kPool);
    const int size = 200000;
    Hunk_AllocName(Hunk_FreeMiddle() - 4 * EntrySize(size) - 16, "filler");
    CacheUser u[4] = {};
    for (auto& x : u) Cache_Alloc(&x, size, "e");
    Cache_Free(&u[1]);  // a gap above the lowest entry
    std::memset(u[3].data, 0x5A, size);
    ASSERT_NE(Hunk_HighAllocName(1000, "top"), nullptr);
    ASSERT_NE(u[3].data, nullptr);  // moved down into the gap
    EXPECT_EQ(static_cast<uint8_t*>(u[3].data)[size - 1], 0x5A);
    EXPECT_NE(u[0].data, nullptr);
    EXPECT_NE(u[2].data, nullptr);
    // No gap left above the lowest entry: the top entry is freed.
    ASSERT_NE(Hunk_HighAllocName(size, "top2"), nullptr);
    EXPECT_EQ(u[2].data, nullptr);
    EXPECT_NE(u[0].data, nullptr);
    EXPECT_NE(u[3].data, nullptr);
}

TEST(Cache, FlushFreesEverything) {
    FreshMemory(kPool);
    EXPECT_EQ(Cmd_IsCommand("flush"), 1);
    CacheUser u[3] = {};
    for (auto& x : u) Cache_Alloc(&x, 500, "e");
    Cache_EvictAll_f();
    for (auto& x : u) EXPECT_EQ(x.data, nullptr);
    EXPECT_EQ(Cache_Head()->next, Cache_Head());
    EXPECT_EQ(Cache_Head()->lru_next, Cache_Head());
}

}  // namespace
