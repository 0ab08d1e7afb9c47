// File system: the search path of game directories and pack files, lookup of a relative name
// along it, whole-file loading into pool storage, and writing under the game directory.
// Names from outside (commands, servers, programs, maps) are relative to the game directory:
// absolute paths, drive letters, backslashes and ".." are refused with a printed message.
// Needs the hunk, zone and cache (core/zone.h), the argument vector (core/common.h) and the
// system layer's file handles (core/system.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CacheUser;

constexpr int kMaxPackFiles = 2048;
constexpr int kPackHeaderSize = 12;
constexpr int kPackEntrySize = 64;
constexpr int kPackNameSize = 56;

// One pack directory entry.
struct packfile {
    char name[256];
    int position;
    int length;
};

// One opened pack. `memdata` is set for a pack embedded in a map: positions are then offsets
// into it (bounded by `memsize`) and no handle is used.
struct PackRecord {
    char filename[512];
    int handle;
    int numfiles;
    packfile* files;
    const uint8_t* memdata;
    int memsize;
    // Indices of `files` ordered by name (equal names by index), so a look-up is a binary
    // search that still finds the first entry of a name; null: searched in order.
    int32_t* order;
};

// One element of the search path: a directory (pack null) or a pack.
struct SearchPath {
    char filename[512];
    PackRecord* pack;
    SearchPath* next;
};

extern char COM_BaseDir[512];  // the folder holding the game folders ("-basedir", else where the engine started)
extern char COM_GameDir[512];
extern char COM_CacheDir[512];
extern char COM_GameName[512];
extern int COM_FileSize;
extern const uint8_t* COM_MemFileData;
extern int com_proghack;
extern SearchPath* com_searchpaths;  // head, searched first

void COM_InitSearchPath();
void COM_AddGameDir(const char* dir);
PackRecord* COM_OpenPack(const char* packfile_path);
// Indexes a pack held in memory (a map's embedded pack): the 12-byte header lies at
// `header_offset` in `data`, the directory offset and every entry's position count from the start
// of `data`. Entries go on the hunk under "packfile". Null with a printed message when the header
// or an entry does not fit the data.
PackRecord* COM_OpenMemoryPack(const char* name, const uint8_t* data, int size, int header_offset);
// Puts a pack at the head of the search path.
void COM_AddPackToSearchPath(PackRecord* pack);
// Fills `order` (numfiles entries, storage of the caller's choosing) and attaches it to `pack`.
void COM_IndexPack(PackRecord* pack, int32_t* order);

// While one of these lives (a level's load), a folder or file found missing under a search-path
// folder is remembered as missing, so the hundreds of optional files looked for (many of them
// more than once) cost no more system calls. A folder made or a file opened for writing by the
// engine meanwhile forgets what was remembered; the memory goes when the last one ends, so files
// added between loads are found.
struct COM_LoadLookups {
    COM_LoadLookups();
    ~COM_LoadLookups();
    COM_LoadLookups(const COM_LoadLookups&) = delete;
    COM_LoadLookups& operator=(const COM_LoadLookups&) = delete;
};
// Unlinks the in-memory packs at the front of the search path (before a level's memory goes).
void COM_RemoveMemoryPacks();

int COM_FindFile(const char* name, int* handle, FILE** stream);
int COM_OpenHandle(const char* name, int* handle);
int COM_OpenStream(const char* name, FILE** stream);
void COM_CloseHandle(int handle);

enum : int {
    kLoadZone = 0,
    kLoadHunk = 1,
    kLoadTemp = 2,
    kLoadCache = 3,
    kLoadBuffer = 4,
};
// The whole file plus one zero byte; null when not found. `cache_user` serves usehunk 3,
// `buffer`/`buffer_size` usehunk 4.
uint8_t* COM_LoadFile(const char* name, int usehunk, CacheUser* cache_user = nullptr,
                      uint8_t* buffer = nullptr, int buffer_size = 0);
// What loading needs above core; null while nothing is drawn (dedicated, or before the 2D start-up).
struct FileHooks {
    // Shows the busy icon while a file on disk is read.
    void (*busy_icon)();
};
extern FileHooks file_hooks;

uint8_t* COM_LoadToHunk(const char* name);
uint8_t* COM_LoadToTemp(const char* name);
uint8_t* COM_LoadToCache(const char* name, CacheUser* cache_user);
uint8_t* COM_LoadToBuffer(const char* name, uint8_t* buffer, int buffer_size);

void COM_WriteFile(const char* name, const void* data, int length);
void COM_WriteFileFullPath(const char* path, const void* data, int length);
void COM_MakeDirectories(const char* path);
void COM_DuplicateFile(const char* source, const char* destination);
void COM_Path_f();

// True when a name from outside stays inside the game directory: relative, no '\\', no drive
// letter, no ".." part. Silent.
bool COM_IsRelativeName(const char* name);

// True when a name from outside stays inside the game directory. Otherwise prints
// "<who>: refused file name \"<name>\"\n" and returns false.
bool COM_CheckRelativeName(const char* name, const char* who);

// Regular files of one directory whose names end in `suffix` (e.g. ".pak"), sorted by name,
// skipping names that begin with '.'. Calls `fn` with each full path; stops when it returns false.
void COM_ListDirectory(const char* dir, const char* suffix, bool (*fn)(const char* path, void* ctx),
                       void* ctx);

// The names of the files directly inside the folder `dir` (such as "maps") that end in `suffix`,
// along the whole search path, packs included: each name once, sorted, without the folder.
std::vector<std::string> COM_SearchPathFiles(const char* dir, const char* suffix);
