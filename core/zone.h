// Memory: one pool divided into the hunk (a double-ended stack of named blocks freed back to
// marks), the zone (a first-fit heap for small blocks inside one low-hunk block) and the cache
// (reloadable data between the two hunk ends, evicted least recently used first).
// Needs the argument vector (core/common.h) for "-zone", the command registry (core/cmd.h) for
// "flush", the console (core/console.h) and the error exits (core/error.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The one word through which a model or sound finds its cached data; null after eviction.
struct CacheUser {
    void* data;
};

constexpr int kHunkSentinel = 0x1DF001ED;
constexpr int kZoneId = 0x1D4A11;
constexpr int kZoneDefaultSize = 1048576;
constexpr int kZoneMinFragment = 64;

// Header at the start of every hunk block (low or high).
struct HunkBlock {
    int sentinel;
    int size;       // whole block, header included
    char name[8];   // not terminated when 8 long
};

// Header of every zone block; the last 4 bytes of an allocated block repeat the id.
struct ZoneBlock {
    int size;  // whole block with header and trailer
    int tag;   // 0 free, 1 ordinary allocation
    int id;    // kZoneId
    ZoneBlock* next;
    ZoneBlock* prev;
};

struct ZoneHeader {
    int size;
    ZoneBlock blocklist;  // ring head: size 0, tag 1, so it never merges
    ZoneBlock* rover;
};

// Header of every cache entry; the data follows it.
struct CacheEntry {
    int size;  // whole entry with header
    CacheUser* user;
    char name[16];
    CacheEntry* prev;
    CacheEntry* next;
    CacheEntry* lru_prev;
    CacheEntry* lru_next;
};

// Takes over a caller-owned pool and lays out the zone. May be called again (tests): everything
// previously allocated from the pool is forgotten.
void Memory_Init(void* base, int size);

// A block from the low end, zeroed.
void* Hunk_AllocName(int size, const char* name);
void* Hunk_AllocAnon(int size);
int Hunk_CurrentLowMark();
void Hunk_FreeToLowMark(int mark);
int Hunk_CurrentHighMark();
void Hunk_FreeToHighMark(int mark);
void* Hunk_HighAllocName(int size, const char* name);
void* Hunk_AllocScratch(int size);
void Hunk_Check();

// Bytes between the two hunk ends (the cache lives there).
int Hunk_FreeMiddle();
int Hunk_PoolSize();

void Z_ResetZone();
void* Z_Malloc(int size);
void* Z_TagMalloc(int size, int tag);
void Z_Free(void* ptr);
char* Z_StrDup(const char* text);

void Cache_Startup();
void* Cache_Alloc(CacheUser* user, int size, const char* name);
void* Cache_Touch(CacheUser* user);
void Cache_Free(CacheUser* user);
void Cache_PrintSize();
void Cache_EvictAll_f();

// Read-only views for tests and diagnostics.
const ZoneHeader* Z_Zone();
const CacheEntry* Cache_Head();  // the sentinel of both rings
