// Memory: the hunk, the zone and the cache in one caller-owned pool.
// Failures that outside input can provoke (running out of room, a bad size, a double free) are
// game errors, so a map or a server cannot end the process; broken bookkeeping is fatal.
#include "core/zone.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"

namespace {

// The pool is one range: low blocks grow up from hunk_base by hunk_low_used, high blocks grow down
// from its end by hunk_high_used, and cache entries occupy the gap. The zone is itself an ordinary
// low block. Raising either counter can run into cache entries, so the allocators raise it first
// and then have Cache_ClearBelow or Cache_ClearAbove move or drop whatever is in the way.
uint8_t* hunk_base = nullptr;
int hunk_size = 0;
int hunk_low_used = 0;
int hunk_high_used = 0;
bool hunk_temp_active = false;
// The high mark from before the scratch block was taken; EndTempBlock frees back to it while
// hunk_temp_active is set.
int hunk_temp_mark = 0;

ZoneHeader* mainzone = nullptr;
// Sentinel of two rings through the same entries, kept outside the pool. next/prev runs in address
// order, which the gap search depends on; lru_next/lru_prev runs from most to least recently used,
// so lru_prev of the head is the first to evict.
CacheEntry cache_head;

// The message is formatted here, cut to 255 characters, and passed on through "%s" so that a
// percent sign in it is not read as a format again.
[[noreturn]] __attribute__((format(printf, 1, 2))) void MemError(const char* fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Host_Error("%s", text);
}

// Rounded hunk block size (request to a multiple of 16, plus the header), or -1 past int range.
int64_t HunkBlockSize(int size) {
    // A request of 20 bytes becomes 32 plus the 16-byte header, 48 in all. The sum is kept in 64
    // bits so callers can compare it with the free space before narrowing it to int.
    int64_t s = ((static_cast<int64_t>(size) + 15) & ~static_cast<int64_t>(15)) + static_cast<int64_t>(sizeof(HunkBlock));
    return s;
}

int ClampInt(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

void WriteHunkHeader(uint8_t* at, int size, const char* name) {
    HunkBlock h{};
    h.sentinel = kHunkSentinel;
    h.size = size;
    if (name) std::memcpy(h.name, name, std::min(std::strlen(name), sizeof h.name));  // cut to 8, unterminated when 8 long
    std::memcpy(at, &h, sizeof h);
}

// Address of the lowest high block, and so the upper limit of the cache. It moves as soon as
// hunk_high_used changes.
uint8_t* HighStart() { return hunk_base + hunk_size - hunk_high_used; }

void EndTempBlock() {
    if (hunk_temp_active) {
        // Cleared before the free because Hunk_FreeToHighMark calls back into this function; with
        // the flag still set the two would recurse without end.
        hunk_temp_active = false;
        Hunk_FreeToHighMark(hunk_temp_mark);
    }
}

// ---------------------------------------------------------------- cache internals

void Cache_MakeLRU(CacheEntry* cs) {
    // An entry must be off the ring before it is linked at the recently used end, otherwise its
    // old neighbours would keep pointing at it.
    if (cs->lru_next || cs->lru_prev) Sys_Fatal("Cache_MakeLRU: active link");
    cache_head.lru_next->lru_prev = cs;
    cs->lru_next = cache_head.lru_next;
    cs->lru_prev = &cache_head;
    cache_head.lru_next = cs;
}

void Cache_UnlinkLRU(CacheEntry* cs) {
    if (!cs->lru_next || !cs->lru_prev) Sys_Fatal("Cache_UnlinkLRU: NULL link");
    cs->lru_next->lru_prev = cs->lru_prev;
    cs->lru_prev->lru_next = cs->lru_next;
    // Null links mark the entry as off the ring, which is what Cache_MakeLRU checks for.
    cs->lru_prev = cs->lru_next = nullptr;
}

CacheEntry* NewEntryAt(uint8_t* at, int size) {
    CacheEntry* n = reinterpret_cast<CacheEntry*>(at);
    std::memset(n, 0, sizeof *n);
    n->size = size;
    return n;
}

// Finds room for an entry of size bytes between the hunk ends. With no_bottom the gap below the
// lowest entry is not used (that entry is being moved up out of the low hunk's way).
CacheEntry* Cache_TryAlloc(int size, bool no_bottom) {
    uint8_t* low_end = hunk_base + hunk_low_used;
    if (!no_bottom && cache_head.next == &cache_head) {
        // With no entries left, eviction cannot make more room, so this raises an error instead of
        // returning null. That also ends the retry loop in Cache_Alloc.
        if (Hunk_FreeMiddle() < size) MemError("Cache_TryAlloc: %i is greater then free hunk", size);
        CacheEntry* n = NewEntryAt(low_end, size);
        n->next = n->prev = &cache_head;
        cache_head.next = cache_head.prev = n;
        Cache_MakeLRU(n);
        return n;
    }

    // Candidates never lie below the low end, even while entries there are being moved away.
    uint8_t* candidate = low_end;
    // First fit in address order. With the low end at 1024, an entry A at 1024 of 256 bytes and an
    // entry B at 1600, A leaves no gap and moves candidate to 1280; the 320 bytes before B then
    // take a 256-byte request at 1280.
    for (CacheEntry* cs = cache_head.next; cs != &cache_head; cs = cs->next) {
        if (!no_bottom || cs != cache_head.next) {
            // The difference is signed: an entry lying below candidate gives a negative gap and is
            // passed over.
            if (reinterpret_cast<uint8_t*>(cs) - candidate >= size) {
                CacheEntry* n = NewEntryAt(candidate, size);
                n->next = cs;
                n->prev = cs->prev;
                cs->prev->next = n;
                cs->prev = n;
                Cache_MakeLRU(n);
                return n;
            }
        }
        uint8_t* end = reinterpret_cast<uint8_t*>(cs) + cs->size;
        // Only ever moves up. An entry that still ends below the new low end must not pull
        // candidate back into the hunk.
        if (end > candidate) candidate = end;
    }

    // The last gap, between the highest entry and the high hunk. While Cache_ClearAbove runs it
    // can be negative, since the high end has already moved down over the entry.
    if (HighStart() - candidate >= size) {
        CacheEntry* n = NewEntryAt(candidate, size);
        n->next = &cache_head;
        n->prev = cache_head.prev;
        cache_head.prev->next = n;
        cache_head.prev = n;
        Cache_MakeLRU(n);
        return n;
    }
    return nullptr;
}

// Moves an entry to another gap, or drops it when there is none (its owner reloads it later).
void Cache_Relocate(CacheEntry* c) {
    // A successful move also puts the entry at the recently used end of the LRU ring, because
    // Cache_TryAlloc links it as new.
    CacheEntry* n = Cache_TryAlloc(c->size, true);
    if (n) {
        std::memmove(n + 1, c + 1, static_cast<size_t>(c->size) - sizeof(CacheEntry));
        n->user = c->user;
        std::memcpy(n->name, c->name, sizeof n->name);
        // Cache_Free finds the old entry through user->data and then nulls it, so the new address
        // can be stored only afterwards. The owner keeps the same CacheUser, but any raw data
        // pointer it saved is stale from here on.
        CacheUser* user = c->user;
        Cache_Free(user);
        user->data = n + 1;
    } else {
        Cache_Free(c->user);
    }
}

void Cache_ClearBelow(int new_low_used) {
    // Each pass removes the lowest entry from the front, by moving or by freeing, so the loop
    // ends. An entry starting exactly at the new low end stays.
    while (cache_head.next != &cache_head &&
           reinterpret_cast<uint8_t*>(cache_head.next) < hunk_base + new_low_used)
        Cache_Relocate(cache_head.next);
}

void Cache_ClearAbove(int new_high_used) {
    CacheEntry* previous = nullptr;
    for (;;) {
        CacheEntry* c = cache_head.prev;
        if (c == &cache_head) return;
        // The ring is in address order, so once the highest entry ends at or below the new limit,
        // all the others do too.
        if (reinterpret_cast<uint8_t*>(c) + c->size <= hunk_base + hunk_size - new_high_used) return;
        if (c == previous) {
            Cache_Free(c->user);  // it did not move out of the way
        } else {
            Cache_Relocate(c);
            previous = c;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- start-up

void Memory_Init(void* base, int size) {
    // Block headers hold pointers and callers store any type: start on a 16-byte boundary.
    uintptr_t addr = reinterpret_cast<uintptr_t>(base);
    // Bytes to skip to the next multiple of 16: an address ending in hex 9 gives 7. The outer mask
    // turns the 16 of an already aligned address into 0.
    uintptr_t adjust = (16 - (addr & 15)) & 15;
    if (!base || size < 0 || static_cast<uintptr_t>(size) < adjust) Sys_Fatal("Memory_Init: bad pool");
    hunk_base = static_cast<uint8_t*>(base) + adjust;
    hunk_size = size - static_cast<int>(adjust);
    hunk_low_used = 0;
    hunk_high_used = 0;
    hunk_temp_active = false;
    hunk_temp_mark = 0;
    mainzone = nullptr;

    // Must come before the zone is allocated, since Hunk_AllocName walks the cache ring through
    // Cache_ClearBelow.
    Cache_Startup();

    int64_t zonesize = kZoneDefaultSize;
    int p = COM_FindArg("-zone");
    if (p) {
        // The argument counts in KB, so "-zone 512" gives 524288 bytes. The product is formed in
        // 64 bits and checked against int range below.
        if (p + 1 < com_argc)
            zonesize = static_cast<int64_t>(COM_Atoi(com_argv[p + 1])) * 1024;
        else
            Sys_Fatal("Memory_Init: you must specify a size in KB after -zone");
    }
    if (zonesize > INT_MAX) MemError("Hunk_AllocName: failed on %i bytes", INT_MAX);
    // Negative sizes fail in Hunk_AllocName; a zone must at least hold its header and one block.
    if (zonesize >= 0 && zonesize < static_cast<int64_t>(sizeof(ZoneHeader) + sizeof(ZoneBlock) + 8))
        Sys_Fatal("Memory_Init: zone size %i is too small", static_cast<int>(zonesize));
    // The zone is the first block in the low hunk, so freeing to a mark taken after start-up
    // leaves it alone.
    mainzone = static_cast<ZoneHeader*>(Hunk_AllocName(static_cast<int>(zonesize), "zone"));
    mainzone->size = static_cast<int>(zonesize);
    Z_ResetZone();
}

// ---------------------------------------------------------------- hunk

int Hunk_FreeMiddle() { return hunk_size - hunk_low_used - hunk_high_used; }
int Hunk_PoolSize() { return hunk_size; }

void* Hunk_AllocName(int size, const char* name) {
    if (size < 0) MemError("Hunk_AllocName: bad size: %i", size);
    int64_t rounded = HunkBlockSize(size);
    // Tested against the gap as a whole, cache entries included, because those can be moved or
    // dropped.
    if (Hunk_FreeMiddle() < rounded) MemError("Hunk_AllocName: failed on %i bytes", ClampInt(rounded));
    int rsize = static_cast<int>(rounded);

    uint8_t* at = hunk_base + hunk_low_used;
    hunk_low_used += rsize;
    // Must run after hunk_low_used is raised, so relocated entries are placed above the new block,
    // and before the memset, which would overwrite their data.
    Cache_ClearBelow(hunk_low_used);

    std::memset(at, 0, static_cast<size_t>(rsize));
    WriteHunkHeader(at, rsize, name);
    return at + sizeof(HunkBlock);
}

void* Hunk_AllocAnon(int size) { return Hunk_AllocName(size, "unknown"); }

int Hunk_CurrentLowMark() { return hunk_low_used; }

// Frees every low block allocated since the mark was taken; there is no way to free a single one.
// The released bytes are zeroed.
void Hunk_FreeToLowMark(int mark) {
    if (mark < 0 || mark > hunk_low_used) Sys_Fatal("Hunk_FreeToLowMark: bad mark %i", mark);
    std::memset(hunk_base + mark, 0, static_cast<size_t>(hunk_low_used - mark));
    hunk_low_used = mark;
}

int Hunk_CurrentHighMark() {
    // Scratch is dropped first, so a mark never includes a block that is about to disappear.
    EndTempBlock();
    return hunk_high_used;
}

void Hunk_FreeToHighMark(int mark) {
    EndTempBlock();
    if (mark < 0 || mark > hunk_high_used) Sys_Fatal("Hunk_FreeToHighMark: bad mark %i", mark);
    // High blocks grow downwards, so the newest are the lowest: clearing starts at the current
    // HighStart and must happen before hunk_high_used changes.
    std::memset(HighStart(), 0, static_cast<size_t>(hunk_high_used - mark));
    hunk_high_used = mark;
}

void* Hunk_HighAllocName(int size, const char* name) {
    if (size < 0) MemError("Hunk_HighAllocName: bad size: %i", size);
    EndTempBlock();
    int64_t rounded = HunkBlockSize(size);
    // Unlike the low allocator, running out here prints a message and returns null, so callers
    // have to test the result.
    if (Hunk_FreeMiddle() < rounded) {
        Con_Write("Hunk_HighAlloc: failed on %i bytes\n", ClampInt(rounded));
        return nullptr;
    }
    int rsize = static_cast<int>(rounded);
    hunk_high_used += rsize;
    // As on the low side, the limit moves first, so Cache_TryAlloc cannot put an entry back where
    // this block goes.
    Cache_ClearAbove(hunk_high_used);

    uint8_t* at = HighStart();
    std::memset(at, 0, static_cast<size_t>(rsize));
    WriteHunkHeader(at, rsize, name);
    return at + sizeof(HunkBlock);
}

// Provides one temporary high block at a time: the next scratch request, high allocation or high
// mark releases it. The pointer must not be kept across any of those.
void* Hunk_AllocScratch(int size) {
    if (size < 0) MemError("Hunk_HighAllocName: bad size: %i", size);
    int64_t rounded = (static_cast<int64_t>(size) + 15) & ~static_cast<int64_t>(15);
    EndTempBlock();
    hunk_temp_mark = Hunk_CurrentHighMark();
    void* buf = Hunk_HighAllocName(ClampInt(rounded), "temp");
    // Set after the allocation, because Hunk_HighAllocName ends any active scratch block itself.
    // If the allocation failed, the later free goes back to an unchanged mark and does nothing.
    hunk_temp_active = true;
    return buf;
}

// Walks the low blocks by their stored sizes, which works because they lie end to end. High blocks
// are not visited.
void Hunk_Check() {
    int64_t offset = 0;
    while (offset < hunk_low_used) {
        if (hunk_low_used - offset < static_cast<int64_t>(sizeof(HunkBlock))) Sys_Fatal("Hunk_Check: bad size");
        HunkBlock h;
        std::memcpy(&h, hunk_base + offset, sizeof h);
        if (h.sentinel != kHunkSentinel) Sys_Fatal("Hunk_Check: trahsed sentinal");
        // The minimum size also guarantees that the walk advances; a size of 0 would loop forever.
        if (h.size < 16 || offset + h.size > hunk_size) Sys_Fatal("Hunk_Check: bad size");
        offset += h.size;
    }
}

// ---------------------------------------------------------------- zone

void Z_ResetZone() {
    ZoneHeader* zone = mainzone;
    ZoneBlock* block = reinterpret_cast<ZoneBlock*>(reinterpret_cast<uint8_t*>(zone) + sizeof(ZoneHeader));
    zone->blocklist.next = zone->blocklist.prev = block;
    zone->blocklist.tag = 1;  // in use, so it never merges
    zone->blocklist.id = 0;
    zone->blocklist.size = 0;
    // The zone starts as a single free block covering everything after the header. The ring head
    // counts as in use, so Z_Free never merges across the two ends of the zone.
    zone->rover = block;
    block->prev = block->next = &zone->blocklist;
    block->tag = 0;
    block->id = kZoneId;
    block->size = zone->size - static_cast<int>(sizeof(ZoneHeader));
}

void* Z_TagMalloc(int size, int tag) {
    if (tag == 0) {
        Con_Write("Z_TagMalloc: tried to use a 0 tag\n");
        return nullptr;
    }
    if (size < 0 || !mainzone) return nullptr;
    // Room for the header and the 4-byte trailer, rounded up to 8. With a 32-byte header (64-bit
    // pointers), a 10-byte request needs 46 and takes 48.
    int64_t needed = static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(ZoneBlock)) + 4;
    needed = (needed + 7) & ~static_cast<int64_t>(7);
    if (needed > mainzone->size) return nullptr;

    ZoneBlock* base = mainzone->rover;
    ZoneBlock* rover = base;
    // The block before the rover marks one full trip round the ring. base is the candidate and
    // rover runs ahead of it; a block in use moves both past it.
    ZoneBlock* start = base->prev;
    do {
        if (rover == start) return nullptr;  // came round: nothing fits
        if (rover->tag)
            base = rover = rover->next;
        else
            rover = rover->next;
    } while (base->tag || base->size < needed);

    int extra = base->size - static_cast<int>(needed);
    // A remainder of 64 bytes or less stays with the block instead of becoming a fragment too
    // small to be useful.
    if (extra > kZoneMinFragment) {
        ZoneBlock* rest = reinterpret_cast<ZoneBlock*>(reinterpret_cast<uint8_t*>(base) + needed);
        rest->size = extra;
        rest->tag = 0;
        rest->prev = base;
        rest->id = kZoneId;
        rest->next = base->next;
        rest->next->prev = rest;
        base->next = rest;
        base->size = static_cast<int>(needed);
    }
    base->tag = tag;
    // The next search starts after this block, which spreads allocations around the zone instead
    // of rescanning its beginning.
    mainzone->rover = base->next;
    base->id = kZoneId;
    int trailer = kZoneId;
    // Placed by base->size rather than needed, since an unsplit block is larger than the request.
    std::memcpy(reinterpret_cast<uint8_t*>(base) + base->size - 4, &trailer, 4);
    return base + 1;
}

void* Z_Malloc(int size) {
    void* buf = Z_TagMalloc(size, 1);
    // Z_TagMalloc reports lack of room as null, here turned into a game error, so callers of this
    // one need no null test. Only this version zeroes the memory.
    if (!buf) MemError("Z_Malloc: failed on allocation of %i bytes", size);
    std::memset(buf, 0, static_cast<size_t>(size));
    return buf;
}

void Z_Free(void* ptr) {
    if (!ptr) {
        Con_Write("Z_Free: Null pointer error\n");
        return;
    }
    // Only a pointer that can be the data of a zone block has a header worth reading.
    uint8_t* p = static_cast<uint8_t*>(ptr);
    uint8_t* first = mainzone ? reinterpret_cast<uint8_t*>(mainzone) + sizeof(ZoneHeader) + sizeof(ZoneBlock) : nullptr;
    uint8_t* end = mainzone ? reinterpret_cast<uint8_t*>(mainzone) + mainzone->size : nullptr;
    if (!mainzone || p < first || p >= end || (p - first) % 8 != 0) {
        Con_DevWrite("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    ZoneBlock* block = reinterpret_cast<ZoneBlock*>(p - sizeof(ZoneBlock));
    if (block->id != kZoneId) {
        Con_DevWrite("Z_Free: freed a pointer without ZONEID\n");
        return;
    }
    // Reached when the header is still intact but the block is already free. It ends in a game
    // error, whereas the pointers refused above are only reported and ignored.
    if (block->tag == 0) MemError("Z_Free: freed a freed pointer");
    block->tag = 0;

    // Merging with both neighbours keeps two free blocks from ever lying side by side, so the
    // search in Z_TagMalloc can judge each free block by its own size.
    ZoneBlock* other = block->prev;
    if (!other->tag) {
        other->size += block->size;
        other->next = block->next;
        other->next->prev = other;
        // The absorbed header stops being a block, so a rover pointing at it has to move to the
        // block that swallowed it.
        if (block == mainzone->rover) mainzone->rover = other;
        block = other;
    }
    // block may now be the merged predecessor, whose next is already the block after the freed
    // one. Three free pieces in a row thus become one.
    other = block->next;
    if (!other->tag) {
        block->size += other->size;
        block->next = other->next;
        block->next->prev = block;
        if (other == mainzone->rover) mainzone->rover = block;
    }
}

// A null text gives an empty string, so the result is always a zone block that the caller releases
// with Z_Free.
char* Z_StrDup(const char* text) {
    if (!text) text = "";
    size_t len = std::strlen(text) + 1;
    if (len > INT_MAX) MemError("Z_Malloc: failed on allocation of %i bytes", INT_MAX);
    char* s = static_cast<char*>(Z_Malloc(static_cast<int>(len)));
    std::memcpy(s, text, len);
    return s;
}

const ZoneHeader* Z_Zone() { return mainzone; }

// ---------------------------------------------------------------- cache

void Cache_Startup() {
    cache_head.next = cache_head.prev = &cache_head;
    cache_head.lru_next = cache_head.lru_prev = &cache_head;
    cache_head.size = 0;
    cache_head.user = nullptr;
    Cmd_AddCommand("flush", Cache_EvictAll_f);
}

void* Cache_Alloc(CacheUser* user, int size, const char* name) {
    if (user->data) Sys_Fatal("Cache_Alloc: allready allocated");
    if (size <= 0) MemError("Cache_Alloc: size %i", size);
    // Data and header together are rounded to 16 so entries stay aligned. With a 64-byte header
    // (64-bit pointers), 100 bytes of data take 176.
    int64_t esize = (static_cast<int64_t>(size) + static_cast<int64_t>(sizeof(CacheEntry)) + 15) & ~static_cast<int64_t>(15);
    if (esize > INT_MAX) MemError("Cache_TryAlloc: %i is greater then free hunk", size);

    // Evicts the least recently used entry and retries until a gap is large enough. Free space may
    // be split up, so several entries can go before two neighbouring gaps join.
    for (;;) {
        CacheEntry* cs = Cache_TryAlloc(static_cast<int>(esize), false);
        if (cs) {
            std::strncpy(cs->name, name ? name : "", sizeof cs->name - 1);
            cs->name[sizeof cs->name - 1] = 0;
            user->data = cs + 1;
            cs->user = user;
            break;
        }
        if (cache_head.lru_prev == &cache_head) MemError("Cache_Alloc: out of memory");
        Cache_Free(cache_head.lru_prev->user);
    }
    return Cache_Touch(user);
}

// Returns null when the data has been evicted, which tells the owner to load it again. Otherwise
// the entry moves to the recently used end, so calling this on each use is what keeps it from
// being evicted early.
void* Cache_Touch(CacheUser* user) {
    if (!user->data) return nullptr;
    CacheEntry* cs = static_cast<CacheEntry*>(user->data) - 1;
    Cache_UnlinkLRU(cs);
    Cache_MakeLRU(cs);
    return user->data;
}

void Cache_Free(CacheUser* user) {
    if (!user->data) Sys_Fatal("Cache_Free: not allocated");
    CacheEntry* cs = static_cast<CacheEntry*>(user->data) - 1;
    cs->prev->next = cs->next;
    cs->next->prev = cs->prev;
    cs->next = cs->prev = nullptr;
    // Nulling the owner's pointer is how it learns of the eviction. The entry's bytes are left as
    // they are, and its space becomes a gap again once it is off the address ring.
    user->data = nullptr;
    Cache_UnlinkLRU(cs);
}

void Cache_PrintSize() {
    // Reports the whole gap between the hunk ends, including what entries already occupy, not the
    // unused part.
    Con_DevWrite("%4.1f megabyte data cache\n", Hunk_FreeMiddle() / (1024.0 * 1024.0));
}

// Cache_Free takes each entry off the ring, so the first one is always the next to go and the loop
// ends with both rings empty.
void Cache_EvictAll_f() {
    while (cache_head.next != &cache_head) Cache_Free(cache_head.next->user);
}

const CacheEntry* Cache_Head() { return &cache_head; }
