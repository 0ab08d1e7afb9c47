// File system: the search path, pack files, lookup, whole-file loads and writes.
// The search path is a list on the hunk, newest first; a pack keeps its system handle open for the
// whole run. Every pack directory is checked against the file before use: a header, count, offset
// or entry that does not fit is refused with a message and the pack is not taken.
// Needs core/zone.h (hunk, zone, cache), core/common.h (arguments, names), core/reader.h, the
// system layer's file handles (core/system.h), the host parameter block and the busy icon (file_hooks).
#include "core/filesys.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/reader.h"
#include "core/system.h"
#include "core/zone.h"

// Finds game files by relative name and loads or writes them whole. COM_InitSearchPath builds the
// com_searchpaths list first, and since new entries go on its head, what is added later hides what
// was added earlier. COM_FindFile walks that list to the first match and hands back a handle or
// stream, leaving the length in COM_FileSize; COM_LoadFile builds on it, choosing the storage,
// copying the bytes and adding a zero byte. While a COM_LoadLookups object lives, misses in
// folders are remembered in one shared memo, which is emptied when Sys_CreationCount changes.
// COM_WriteFile puts its files under COM_GameDir, the folder added last.
char COM_BaseDir[512];
char COM_GameDir[512];
char COM_CacheDir[512];
char COM_GameName[512];
// Length of the last file COM_FindFile found. It is reset to -1 as a search begins, so it stays -1
// after a miss.
int COM_FileSize = -1;
// Start of the last entry found in an in-memory pack, meaningful only when the find gave handle 0.
// The next such find overwrites it, so the bytes have to be copied before another lookup.
const uint8_t* COM_MemFileData = nullptr;
// Non-zero makes COM_FindFile skip the head of the search path for "progs.dat", so a copy further
// down the list is found instead.
int com_proghack = 0;
SearchPath* com_searchpaths = nullptr;
FileHooks file_hooks;

namespace {

// Handles of packs opened from disk, so that a new search path (a fresh pool in tests) can close
// the ones it forgets instead of running out of handles.
std::vector<int>& OpenPackHandles() {
    static std::vector<int> handles;
    return handles;
}

}  // namespace

// Accepts a name only if it cannot climb out of the folder it is joined to. Whole parts between
// slashes are compared with "..", so "maps/../x" is refused while "a..b" passes, its single part
// being four characters long. Null and empty names are refused too.
bool COM_IsRelativeName(const char* name) {
    if (!name || !name[0]) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::strchr(name, '\\')) return false;
    // The name is not empty here, so name[1] is at worst the terminator.
    if (name[1] == ':') return false;  // drive letter
    const char* p = name;
    while (*p) {
        const char* end = std::strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    return true;
}

namespace {

// The error_code overload turns a failed query into false instead of an exception.
bool IsRegularFile(const char* path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// A folder entry is told from a pack entry by its null pack pointer, and the callers that add
// folders do not set that field. The list therefore relies on the hunk handing out zeroed memory.
SearchPath* NewSearchPath() {
    return static_cast<SearchPath*>(Hunk_AllocName(static_cast<int>(sizeof(SearchPath)), "search"));
}

struct PackHeader {
    int64_t dirofs;
    int count;
};

// The 12-byte header: magic, directory offset and length. The entries read must lie inside the file.
bool ParsePackHeader(const char* name, const uint8_t* hdr, int64_t file_size, PackHeader* out) {
    if (std::memcmp(hdr, "PACK", 4)) {
        Con_Write("%s is not a packfile\n", name);
        return false;
    }
    int32_t dirofs = LE_I32(hdr + 4);
    int32_t dirlen = LE_I32(hdr + 8);
    if (dirofs < 0 || dirlen < 0) {
        Con_Write("%s has a damaged directory\n", name);
        return false;
    }
    // The division drops a partial entry at the end: a directory length of 130 gives 2 entries of
    // 64 bytes, and the last 2 bytes are ignored.
    int count = dirlen / kPackEntrySize;
    if (count > kMaxPackFiles) {
        Con_Write("%s has %i files\n", name, count);
        return false;
    }
    // Summed in 64 bits, because an offset near the top of the int range plus the directory size
    // would overflow an int and could pass the test. With offset 100 and 2 entries the file needs
    // at least 228 bytes.
    if (static_cast<int64_t>(dirofs) + static_cast<int64_t>(count) * kPackEntrySize > file_size) {
        Con_Write("%s has a damaged directory\n", name);
        return false;
    }
    out->dirofs = dirofs;
    out->count = count;
    return true;
}

// Reads `count` 64-byte entries; each one's data must lie inside the file.
bool ParsePackEntries(const char* name, const uint8_t* dir, int count, int64_t file_size, packfile* out) {
    Reader r = Reader_Make(dir, static_cast<size_t>(count) * kPackEntrySize, "COM_OpenPack", name, true);
    for (int i = 0; i < count; i++) {
        Reader_Text(r, kPackNameSize, out[i].name, sizeof(out[i].name));
        int32_t pos = Reader_I32(r);
        int32_t len = Reader_I32(r);
        // Also widened before adding, for the same reason. Data that ends exactly at the end of
        // the file is accepted, and so is an empty entry there.
        if (r.bad || pos < 0 || len < 0 || static_cast<int64_t>(pos) + len > file_size) {
            Con_Write("%s has a damaged directory\n", name);
            return false;
        }
        out[i].position = pos;
        out[i].length = len;
    }
    return true;
}

// Returns a record with room for the entries but none filled in. The handle stays -1 until
// COM_OpenPack stores the real one; an in-memory pack keeps -1 and is recognised by memdata. As
// with search entries, memdata and order are expected to start out null.
PackRecord* NewPackRecord(const char* name, int count) {
    PackRecord* pack = static_cast<PackRecord*>(Hunk_AllocName(static_cast<int>(sizeof(PackRecord)), "pack"));
    std::snprintf(pack->filename, sizeof(pack->filename), "%s", name);
    pack->handle = -1;
    pack->numfiles = count;
    pack->files = static_cast<packfile*>(Hunk_AllocName(static_cast<int>(sizeof(packfile)) * count, "packfile"));
    return pack;
}

// The first entry named `name`, or -1.
int FindPackEntry(const PackRecord* pak, const char* name) {
    // A pack that has not been through COM_IndexPack is scanned in directory order.
    if (!pak->order) {
        for (int k = 0; k < pak->numfiles; k++)
            if (!std::strcmp(pak->files[k].name, name)) return k;
        return -1;
    }
    const int32_t* end = pak->order + pak->numfiles;
    // Binary search over the sorted positions, not over the entries, which keep their directory
    // order. It lands on the first position whose name is not less than the one wanted, so the
    // name still has to be compared for equality, and only after the end has been ruled out.
    const int32_t* at = std::lower_bound(static_cast<const int32_t*>(pak->order), end, name, [pak](int32_t k, const char* n) {
        return std::strcmp(pak->files[k].name, n) < 0;
    });
    return at != end && !std::strcmp(pak->files[*at].name, name) ? *at : -1;
}

// The is_transparent mark lets the sets and the listing map be searched with a string_view, so
// looking up one part of a path needs no temporary string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};

// What a folder under a search-path folder held when it was first needed during a load: its
// names as they are and folded to lower case (a name that differs from one of them only in case
// is left to the system, which may not tell case apart).
struct FolderListing {
    bool exists = false;
    bool listed = false;  // false: it could not be read whole (or is huge); ask the system
    std::unordered_set<std::string, TextHash, std::equal_to<>> names, folded;
};

// Folders known missing while a load runs, each as "SEARCHDIR/SUB/DIR", and known present; files
// found missing in present folders ("SEARCHDIR/NAME"), since a load asks for one name many times;
// and the listings of the folders looked into, which answer most misses without a system call.
struct LoadLookupMemo {
    // Number of COM_LoadLookups objects alive; the memo is consulted only while it is above zero.
    int depth = 0;
    // The Sys_CreationCount value the memo was filled under.
    unsigned made = 0;
    std::unordered_set<std::string> absent, present, missing_files;
    std::unordered_map<std::string, FolderListing, TextHash, std::equal_to<>> listings;
    void Clear() {
        absent.clear();
        present.clear();
        missing_files.clear();
        listings.clear();
    }
};

LoadLookupMemo& Memo() {
    static LoadLookupMemo memo;
    return memo;
}

// Call this before using the memo, since it also drops stale contents: once the creation count has
// moved, a name remembered as missing may exist. Deletions need no such care, because a name found
// in a listing is still checked with the system.
bool MemoActive() {
    LoadLookupMemo& m = Memo();
    if (!m.depth) return false;
    if (m.made != Sys_CreationCount()) {
        m.Clear();
        m.made = Sys_CreationCount();
    }
    return true;
}

// A folder with exactly this many names is still listed; one more makes ListingOf give up, and
// lookups there go to the system.
constexpr size_t kMaxListedNames = 20000;

// Folds ASCII letters only. LookUpListed sends paths with other bytes to the system before folding
// matters.
std::string FoldCase(std::string_view v) {
    std::string out(v);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Reads a folder once and keeps the result, failures included, so a missing folder is not tried
// again until the memo is cleared. The reference stays good while further folders are added, as
// unordered_map does not move its elements, but it dies with Clear().
const FolderListing& ListingOf(std::string_view folder) {
    LoadLookupMemo& m = Memo();
    auto it = m.listings.find(folder);
    if (it != m.listings.end()) return it->second;
    // The record goes into the map before the folder is read, with both flags false. Each early
    // return below therefore leaves a listing that is not trusted to name what is missing.
    FolderListing& l = m.listings[std::string(folder)];
    const std::string path(folder);
    std::error_code ec;
    std::filesystem::directory_iterator dir(path, ec);
    if (ec) {
        // Missing, or a folder that cannot be read but whose files may still open.
        std::error_code dec;
        l.exists = std::filesystem::is_directory(path, dec);
        return l;
    }
    l.exists = true;
    for (; dir != std::filesystem::directory_iterator(); dir.increment(ec)) {
        if (ec || l.names.size() >= kMaxListedNames) {
            l.names.clear();
            l.folded.clear();
            return l;
        }
        std::string name = dir->path().filename().string();
        l.folded.insert(FoldCase(name));
        l.names.insert(std::move(name));
    }
    // An increment that fails turns the iterator into the end iterator, so the loop stops as if it
    // had finished. Only ec tells the two apart, and keeping a partial list as a whole one would
    // report existing files as missing.
    if (ec) {
        l.names.clear();
        l.folded.clear();
        return l;
    }
    l.listed = true;
    return l;
}

enum class Listed { kMissing, kNamed, kAskSystem };

// Walks `path` ("dir/name", the name starting at `base`) through the listings of its folders:
// kMissing when a folder on the way is missing or does not list the next part, kNamed when
// every part is listed (the system still checks it is a readable file), kAskSystem when a
// listing cannot decide (an unreadable folder, an empty or "." part, a byte outside ASCII, or a
// part differing only in case from a listed name).
Listed LookUpListed(const std::string& path, size_t base) {
    // The character before base is the slash and at least one character of folder must precede it,
    // hence the minimum of 2.
    if (base < 2 || base > path.size()) return Listed::kAskSystem;
    for (unsigned char c : path)
        if (c >= 0x80) return Listed::kAskSystem;
    size_t folder_end = base - 1;  // the '/' after the search-path folder
    // One round for each part of the name. For "./zu1/maps/a.bsp" with base 6, the listing of
    // "./zu1" is asked for "maps", then the listing of "./zu1/maps" for "a.bsp".
    for (;;) {
        const FolderListing& l = ListingOf(std::string_view(path).substr(0, folder_end));
        if (!l.exists) return Listed::kMissing;
        if (!l.listed) return Listed::kAskSystem;
        const size_t start = folder_end + 1;
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        const std::string_view part = std::string_view(path).substr(start, end - start);
        // A directory iterator does not report ".", and an empty part comes from a doubled slash.
        // Neither would be in the listing although the system can resolve both, so calling them
        // missing would be wrong.
        if (part.empty() || part == ".") return Listed::kAskSystem;
        // If "maps" is listed and "Maps" is wanted, the system decides; if no listed name matches
        // even after folding, the file is missing.
        if (!l.names.count(part)) return l.folded.count(FoldCase(part)) ? Listed::kAskSystem : Listed::kMissing;
        if (slash == std::string::npos) return Listed::kNamed;
        folder_end = slash;
    }
}

// True when `path` ("dir/name", the name starting at `base`) or a folder on its way is known missing.
bool KnownMissing(const std::string& path, size_t base) {
    LoadLookupMemo& m = Memo();
    if (m.missing_files.count(path)) return true;
    // With no folder known missing, no prefix can match, and the substrings below need not be
    // built.
    if (m.absent.empty()) return false;
    for (size_t i = base; i < path.size(); i++)
        if (path[i] == '/' && m.absent.count(path.substr(0, i))) return true;
    return false;
}

// After `path` was not found: remembers the first folder on the way that is missing, or else the
// file itself.
void NoteMissing(const std::string& path, size_t base) {
    LoadLookupMemo& m = Memo();
    // Starts at base, so the search-path folder itself is not tested here. Suppose "./zu1/gfx/env"
    // is missing: the first miss below it stores that folder, and KnownMissing then answers for
    // other names under it by their prefix.
    for (size_t i = base; i < path.size(); i++) {
        if (path[i] != '/') continue;
        std::string folder = path.substr(0, i);
        if (m.present.count(folder)) continue;
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            m.absent.insert(std::move(folder));
            return;
        }
        // Remembered so that later misses in the same folder skip the is_directory call.
        m.present.insert(std::move(folder));
    }
    m.missing_files.insert(path);
}

// Entries of a disk pack share its one handle, so closing it for one of them would cut off the
// rest. Packs no longer on the search path are not recognised here.
bool IsSharedPackHandle(int handle) {
    for (SearchPath* s = com_searchpaths; s; s = s->next)
        if (s->pack && !s->pack->memdata && s->pack->handle == handle) return true;
    return false;
}

struct PackListContext {
    bool stopped;
};

// Returning false ends the listing, so packs that sort after a refused one are not added: if
// "pak1.pak" is refused, "pak0.pak" stays and "pak2.pak" is not tried.
bool AddPackFromListing(const char* path, void* ctx) {
    PackRecord* pack = COM_OpenPack(path);
    if (!pack) {
        static_cast<PackListContext*>(ctx)->stopped = true;
        return false;
    }
    COM_AddPackToSearchPath(pack);
    return true;
}

// Cuts a text that is too long and still terminates it; callers that must not work with a cut path
// check the length themselves.
void CopyPath(char* dest, size_t size, const char* text) { std::snprintf(dest, size, "%s", text); }

}  // namespace

// Makes the same test as COM_FindFile, but reports the refusal with Con_Write rather than as a
// developer message.
bool COM_CheckRelativeName(const char* name, const char* who) {
    if (COM_IsRelativeName(name)) return true;
    Con_Write("%s: refused file name \"%s\"\n", who ? who : "file", name ? name : "");
    return false;
}

// Calls fn for the matching regular files in sorted order until it returns false. The system lists
// a folder in no fixed order, and pack precedence depends on the order of adding, so the names are
// collected and sorted first. The comparison is by characters, which puts "pak10.pak" before
// "pak2.pak". The path passed to fn lasts only for that call.
void COM_ListDirectory(const char* dir, const char* suffix, bool (*fn)(const char* path, void* ctx),
                       void* ctx) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return;
    size_t slen = std::strlen(suffix);
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // The length test has to come first: the subtraction is unsigned and would wrap for a name
        // shorter than the suffix.
        if (name.size() < slen || name.compare(name.size() - slen, slen, suffix)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string full = std::string(dir) + "/" + n;
        if (!fn(full.c_str(), ctx)) break;
    }
}

// Merges the names found directly in dir across packs and folders. The result says that a name
// exists, not which entry provides it; COM_FindFile decides that. For dir "maps", the pack entry
// "maps/a.bsp" gives "a.bsp", while "maps/sub/b.bsp" leaves "sub/b.bsp" and is dropped for its
// slash.
std::vector<std::string> COM_SearchPathFiles(const char* dir, const char* suffix) {
    std::string prefix = std::string(dir) + "/";
    size_t slen = std::strlen(suffix);
    auto wanted = [&](const std::string& name) {
        return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos && name.size() >= slen &&
               name.compare(name.size() - slen, slen, suffix) == 0;
    };
    std::vector<std::string> names;
    for (SearchPath* s = com_searchpaths; s; s = s->next) {
        if (s->pack) {
            for (int i = 0; i < s->pack->numfiles; i++) {
                const char* entry = s->pack->files[i].name;
                size_t len = strnlen(entry, sizeof(s->pack->files[i].name));
                if (len <= prefix.size() || std::strncmp(entry, prefix.c_str(), prefix.size()) != 0) continue;
                std::string name(entry + prefix.size(), len - prefix.size());
                if (wanted(name)) names.push_back(name);
            }
            continue;
        }
        std::error_code ec;
        std::filesystem::directory_iterator it(std::string(s->filename) + "/" + dir, ec);
        // A read error or 100000 entries ends this folder, and the names gathered so far are kept.
        for (int guard = 0; !ec && it != std::filesystem::directory_iterator() && guard < 100000; guard++) {
            std::error_code fec;
            std::string name = it->path().filename().string();
            if (it->is_regular_file(fec) && wanted(name)) names.push_back(name);
            it.increment(ec);
        }
    }
    std::sort(names.begin(), names.end());
    // std::unique removes only neighbouring duplicates, so it depends on the sort above. A file
    // present both in a pack and loose is returned once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// ---------------------------------------------------------------- packs

PackRecord* COM_OpenPack(const char* path) {
    // COM_FindFile opens the pack again by its stored name when a stream is wanted, so a path that
    // would be cut to fit the record is refused.
    if (!path || std::strlen(path) >= sizeof(PackRecord::filename)) return nullptr;
    int handle = -1;
    int length = Sys_OpenForRead(path, &handle);
    if (handle == -1) return nullptr;

    uint8_t hdr[kPackHeaderSize];
    PackHeader ph{};
    // The length is tested before the read, so a file shorter than the header is rejected without
    // reading it.
    bool ok = length >= kPackHeaderSize && Sys_ReadHandle(handle, hdr, kPackHeaderSize) == kPackHeaderSize;
    if (!ok) Con_Write("%s is not a packfile\n", path);
    ok = ok && ParsePackHeader(path, hdr, length, &ph);

    std::vector<uint8_t> dir;
    if (ok) {
        dir.resize(static_cast<size_t>(ph.count) * kPackEntrySize);
        Sys_SeekHandle(handle, static_cast<int>(ph.dirofs));
        int want = static_cast<int>(dir.size());
        if (want && Sys_ReadHandle(handle, dir.data(), want) != want) {
            Con_Write("%s has a damaged directory\n", path);
            ok = false;
        }
    }
    // Entries are checked in scratch storage first, so a refused pack leaves nothing on the hunk.
    std::vector<packfile> entries(ok ? static_cast<size_t>(ph.count) : 0);
    ok = ok && ParsePackEntries(path, dir.data(), ph.count, length, entries.data());
    if (!ok) {
        Sys_CloseHandle(handle);
        return nullptr;
    }
    PackRecord* pack = NewPackRecord(path, ph.count);
    if (ph.count) std::memcpy(pack->files, entries.data(), sizeof(packfile) * entries.size());
    COM_IndexPack(pack, static_cast<int32_t*>(Hunk_AllocName(static_cast<int>(sizeof(int32_t)) * ph.count, "packfile")));
    pack->handle = handle;
    // Recorded so that COM_InitSearchPath can close it; COM_CloseHandle leaves it open while the
    // pack is on the search path.
    OpenPackHandles().push_back(handle);
    Con_Write("Added packfile %s (%i files)\n", path, ph.count);
    return pack;
}

// Takes a pack that already lies in memory. The data is not copied, so it must outlive the pack
// and its place on the search path. Only the header is found through header_offset: directory and
// entry offsets count from the start of data, so a header at 100 with directory offset 12 means
// data + 12.
PackRecord* COM_OpenMemoryPack(const char* name, const uint8_t* data, int size, int header_offset) {
    if (!name) name = "?";
    if (!data || size < 0 || header_offset < 0 ||
        static_cast<int64_t>(header_offset) + kPackHeaderSize > size) {
        Con_Write("%s is not a packfile\n", name);
        return nullptr;
    }
    PackHeader ph{};
    if (!ParsePackHeader(name, data + header_offset, size, &ph)) return nullptr;
    std::vector<packfile> entries(static_cast<size_t>(ph.count));
    if (!ParsePackEntries(name, data + ph.dirofs, ph.count, size, entries.data())) return nullptr;
    PackRecord* pack = NewPackRecord(name, ph.count);
    if (ph.count) std::memcpy(pack->files, entries.data(), sizeof(packfile) * entries.size());
    COM_IndexPack(pack, static_cast<int32_t*>(Hunk_AllocName(static_cast<int>(sizeof(int32_t)) * ph.count, "packfile")));
    pack->memdata = data;
    pack->memsize = size;
    return pack;
}

COM_LoadLookups::COM_LoadLookups() {
    LoadLookupMemo& m = Memo();
    // Only the outermost object notes the creation count; nested ones go on using the memo already
    // filled.
    if (!m.depth++) m.made = Sys_CreationCount();
}

COM_LoadLookups::~COM_LoadLookups() {
    LoadLookupMemo& m = Memo();
    // An inner object leaves the memo to the outer one. The outermost clears it, so the next load
    // looks at the folders afresh.
    if (--m.depth > 0) return;
    m.depth = 0;
    m.Clear();
}

// Stores the caller's array in the pack, so it must hold numfiles elements and live as long as the
// pack does. The entries must not change order afterwards.
void COM_IndexPack(PackRecord* pack, int32_t* order) {
    if (!pack || !order) return;
    for (int k = 0; k < pack->numfiles; k++) order[k] = k;
    // The sort must be stable, so that duplicate names resolve to the first entry, as in the plain
    // scan. Entries "b", "a", "b" give the order 1, 0, 2, and a search for "b" stops at the 0.
    std::stable_sort(order, order + pack->numfiles, [pack](int32_t a, int32_t b) {
        return std::strcmp(pack->files[a].name, pack->files[b].name) < 0;
    });
    pack->order = order;
}

// The pack goes on the head and so hides files of the same name in the entries added before it.
void COM_AddPackToSearchPath(PackRecord* pack) {
    if (!pack) return;
    SearchPath* s = NewSearchPath();
    CopyPath(s->filename, sizeof(s->filename), pack->filename);
    s->pack = pack;
    s->next = com_searchpaths;
    com_searchpaths = s;
}

// Unlinks in-memory packs from the head only and stops at the first other entry, so one lying
// below a folder or disk pack stays. The records themselves are not released here.
void COM_RemoveMemoryPacks() {
    while (com_searchpaths && com_searchpaths->pack && com_searchpaths->pack->memdata)
        com_searchpaths = com_searchpaths->next;
}

// ---------------------------------------------------------------- the search path

void COM_AddGameDir(const char* dir) {
    if (!dir || std::strlen(dir) >= sizeof(COM_GameDir)) {
        Con_Write("COM_AddGameDir: path too long\n");
        return;
    }
    // Each call moves the write folder, so the last directory added is the one COM_WriteFile uses.
    CopyPath(COM_GameDir, sizeof(COM_GameDir), dir);

    // The folder goes on the list before its packs, which puts the packs in front: the last
    // ".dpak" is searched first, then the other ".dpak" files, then the ".pak" files from last to
    // first, and the loose files at the end.
    SearchPath* s = NewSearchPath();
    CopyPath(s->filename, sizeof(s->filename), dir);
    s->next = com_searchpaths;
    com_searchpaths = s;

    PackListContext ctx{false};
    COM_ListDirectory(dir, ".pak", AddPackFromListing, &ctx);
    ctx.stopped = false;
    // A separate listing, so a refused ".pak" does not keep the ".dpak" files out.
    COM_ListDirectory(dir, ".dpak", AddPackFromListing, &ctx);
}

void COM_InitSearchPath() {
    // The handles are closed before the list that refers to them is dropped; otherwise a repeated
    // set-up would leave them open with nothing pointing to them.
    for (int h : OpenPackHandles()) Sys_CloseHandle(h);
    OpenPackHandles().clear();
    com_searchpaths = nullptr;
    COM_GameDir[0] = 0;
    COM_CacheDir[0] = 0;
    COM_GameName[0] = 0;
    COM_FileSize = -1;
    COM_MemFileData = nullptr;
    com_proghack = 0;

    char base[512];
    int i = COM_FindArg("-basedir");
    if (i && i < com_argc - 1) CopyPath(base, sizeof(base), com_argv[i + 1]);
    else CopyPath(base, sizeof(base), host_start_block.basedir ? host_start_block.basedir : ".");
    size_t blen = std::strlen(base);
    // Removes one trailing slash, because add() puts in its own: "/games/" becomes "/games", then
    // "/games/zu1".
    if (blen > 0 && (base[blen - 1] == '/' || base[blen - 1] == '\\')) base[blen - 1] = 0;
    CopyPath(COM_BaseDir, sizeof(COM_BaseDir), base);

    i = COM_FindArg("-cachedir");
    if (i && i < com_argc - 1) {
        // A following word that starts with '-' leaves the cache off, even if the host block names
        // a folder. The host's folder is used only when the switch is absent or is the last word.
        if (com_argv[i + 1][0] != '-') CopyPath(COM_CacheDir, sizeof(COM_CacheDir), com_argv[i + 1]);
    } else if (host_start_block.cachedir) {
        CopyPath(COM_CacheDir, sizeof(COM_CacheDir), host_start_block.cachedir);
    }

    auto add = [&](const char* sub) {
        std::string dir = std::string(base) + "/" + sub;
        COM_AddGameDir(dir.c_str());
    };
    // The order of these calls is the precedence, lowest first. The "-data" folders follow in
    // command-line order and "-game" comes last, so the game folder is searched before the others
    // and receives the written files.
    add("zu1");
    add("dravenho");
    if (COM_FindArg("-tarvel")) add("tarvel");
    if (COM_FindArg("-sembrix")) add("sembrix");

    // A game directory is written into (config, dumps, saves), so it must stay inside the base.
    auto check_game_dir = [](const char* sw, const char* name) {
        if (!COM_IsRelativeName(name))
            Sys_Fatal("%s: refused directory name \"%s\" (a folder inside the base directory: no absolute "
                      "path, drive letter, backslash or \"..\")",
                      sw, name);
    };
    for (i = COM_FindArg("-data"); i; i = COM_FindArgFrom("-data", i + 1)) {
        if (i < com_argc - 1) {
            check_game_dir("-data", com_argv[i + 1]);
            add(com_argv[i + 1]);
        }
    }

    i = COM_FindArg("-game");
    if (i && i < com_argc - 1) {
        check_game_dir("-game", com_argv[i + 1]);
        add(com_argv[i + 1]);
        CopyPath(COM_GameName, sizeof(COM_GameName), com_argv[i + 1]);
    }

    i = COM_FindArg("-path");
    if (i) {
        // The words after "-path" replace the list built above, but COM_GameDir keeps its value,
        // so writes still go to the folder added last.
        com_searchpaths = nullptr;
        // Reads words up to an empty one or one that starts a new switch or command. Each goes on
        // the head, so the last word is searched first.
        for (i++; i < com_argc; i++) {
            const char* arg = com_argv[i];
            if (!arg[0] || arg[0] == '+' || arg[0] == '-') break;
            // The extension is taken from the file name, so a '.' in a directory name does not hide it.
            if (!std::strcmp(COM_FileExtension(COM_FileNamePart(arg)), "pak")) {
                PackRecord* pack = COM_OpenPack(arg);
                // A pack named outright must load; one merely found in a game folder is left out
                // instead.
                if (!pack) Sys_Fatal("Couldn't load packfile: %s", arg);
                COM_AddPackToSearchPath(pack);
            } else {
                if (std::strlen(arg) >= sizeof(SearchPath::filename)) continue;
                SearchPath* s = NewSearchPath();
                CopyPath(s->filename, sizeof(s->filename), arg);
                s->next = com_searchpaths;
                com_searchpaths = s;
            }
        }
    }

    if (COM_FindArg("-proghack")) com_proghack = 1;
}

void COM_Path_f() {
    Con_Write("Current search path:\n");
    for (SearchPath* s = com_searchpaths; s; s = s->next) {
        if (s->pack) Con_Write("%s (%i files)\n", s->pack->filename, s->pack->numfiles);
        else Con_Write("%s\n", s->filename);
    }
}

// ---------------------------------------------------------------- lookup

int COM_FindFile(const char* name, int* handle, FILE** stream) {
    // The caller asks for exactly one kind of result. A handle is -1 on a miss, 0 for an in-memory
    // entry (read through COM_MemFileData), the pack's shared handle for a disk pack, or a new
    // handle for a loose file.
    if (handle && stream) Sys_Fatal("COM_FindFile: both handle and file set");
    if (!handle && !stream) Sys_Fatal("COM_FindFile: neither handle or file set");
    if (handle) *handle = -1;
    if (stream) *stream = nullptr;
    COM_FileSize = -1;

    if (!COM_IsRelativeName(name)) {
        Con_DevWrite("COM_FindFile: refused file name \"%s\"\n", name ? name : "");
        return -1;
    }

    SearchPath* s = com_searchpaths;
    if (com_proghack && s && !std::strcmp(name, "progs.dat")) s = s->next;

    char found[1024];
    found[0] = 0;
    for (; s; s = s->next) {
        if (s->pack) {
            PackRecord* pak = s->pack;
            const int k = FindPackEntry(pak, name);
            if (k < 0) continue;
            const packfile& e = pak->files[k];
            if (pak->memdata && stream) continue;  // an in-memory entry has no stream; a later copy may
            Sys_ConsoleWrite("PackFile: %s : %s\n", pak->filename, name);
            if (pak->memdata) {
                *handle = 0;
                COM_MemFileData = pak->memdata + e.position;
            } else {
                if (handle) {
                    *handle = pak->handle;
                    // The handle and its position are shared by the whole pack, so a caller must
                    // finish reading before the next lookup that lands in the same pack.
                    Sys_SeekHandle(pak->handle, e.position);
                } else {
                    *stream = std::fopen(pak->filename, "rb");
                    // A stream has its own position, but it runs on to the end of the pack, so the
                    // caller has to stop after the returned length.
                    if (*stream) std::fseek(*stream, e.position, SEEK_SET);
                }
            }
            COM_FileSize = e.length;
            return e.length;
        }
        int n = std::snprintf(found, sizeof(found), "%s/%s", s->filename, name);
        // snprintf returns the length it needed, so this catches a cut path, which would name a
        // different file.
        if (n < 0 || n >= static_cast<int>(sizeof(found))) continue;
        const bool memo = MemoActive();
        if (memo) {
            const std::string path(found);
            const size_t base = std::strlen(s->filename) + 1;
            // Both tests answer only for misses. A name that passes them still gets the real check
            // below, since a listing also holds folders and may be out of date.
            if (LookUpListed(path, base) == Listed::kMissing || KnownMissing(path, base)) continue;
            if (IsRegularFile(found) && Sys_FileExists(found) == 1) break;
            NoteMissing(path, base);
            continue;
        }
        if (IsRegularFile(found) && Sys_FileExists(found) == 1) break;
    }
    // The walk ran off the end of the list without a match. Otherwise the break left the full path
    // in found.
    if (!s) return -1;

    char path[1024];
    CopyPath(path, sizeof(path), found);
    if (COM_CacheDir[0]) {
        // Drops a drive letter so that the rest can follow the cache folder: "C:/zu1/a.bsp" with
        // the cache "D:/cache" becomes "D:/cache/zu1/a.bsp".
        const char* rest = found[0] && found[1] == ':' ? found + 2 : found;
        char cached[1024];
        int n = std::snprintf(cached, sizeof(cached), "%s%s", COM_CacheDir, rest);
        if (n > 0 && n < static_cast<int>(sizeof(cached))) {
            // The file is copied on first use only; a copy already in the cache is taken without
            // comparing it with the source.
            if (!IsRegularFile(cached)) COM_DuplicateFile(found, cached);
            CopyPath(path, sizeof(path), cached);
        }
    }

    Sys_ConsoleWrite("FindFile: %s\n", path);
    int h = -1;
    // Opened even when a stream is wanted, since this call supplies the length; that handle is
    // then closed and the file opened again as a stream.
    int length = Sys_OpenForRead(path, &h);
    if (h == -1) return -1;
    COM_FileSize = length;
    if (handle) {
        *handle = h;
    } else {
        Sys_CloseHandle(h);
        *stream = std::fopen(path, "rb");
    }
    return length;
}

int COM_OpenHandle(const char* name, int* handle) { return COM_FindFile(name, handle, nullptr); }

int COM_OpenStream(const char* name, FILE** stream) { return COM_FindFile(name, nullptr, stream); }

// Takes whatever handle COM_FindFile gave, so callers need not know where the file came from. Zero
// and negative values have no system file behind them, and a pack's handle stays open for its
// other entries.
void COM_CloseHandle(int handle) {
    if (handle <= 0) return;
    if (IsSharedPackHandle(handle)) return;
    Sys_CloseHandle(handle);
}

// ---------------------------------------------------------------- loading

uint8_t* COM_LoadFile(const char* name, int usehunk, CacheUser* cache_user, uint8_t* buffer, int buffer_size) {
    // Returns null only when the file is not found. Lack of space ends in Host_Error, which
    // throws, so callers do not see it as a result.
    if (usehunk < kLoadZone || usehunk > kLoadBuffer) Sys_Fatal("COM_LoadFile: bad usehunk");
    if (usehunk == kLoadCache && !cache_user) Sys_Fatal("COM_LoadFile: bad usehunk");

    int handle = -1;
    int len = COM_OpenHandle(name, &handle);
    if (handle == -1) return nullptr;

    char base[32];
    COM_BaseName(name, base, sizeof(base));

    // A file too large for its storage is a game error, not the end of the program.
    uint8_t* data = nullptr;
    // Keeps len + 1 and its rounding clear of the int limit.
    if (len >= 0 && len < INT_MAX - 64) {
        // The hunk space the file will take: its length with the zero byte, rounded up to 16, plus
        // 16 more. A file of 100 bytes gives 101, rounded to 112, so 128. It is compared with the
        // free space before Hunk_AllocName is called.
        int64_t block = ((static_cast<int64_t>(len) + 1 + 15) & ~int64_t{15}) + 16;
        switch (usehunk) {
            case kLoadZone:
                data = static_cast<uint8_t*>(Z_TagMalloc(len + 1, 1));
                break;
            case kLoadHunk:
                if (block <= Hunk_FreeMiddle()) data = static_cast<uint8_t*>(Hunk_AllocName(len + 1, base));
                break;
            case kLoadTemp:
                data = static_cast<uint8_t*>(Hunk_AllocScratch(len + 1));
                break;
            case kLoadCache:
                data = static_cast<uint8_t*>(Cache_Alloc(cache_user, len + 1, base));
                break;
            case kLoadBuffer:
                // The zero byte must fit too, so a buffer of 1024 takes a file of at most 1023
                // bytes. A larger file goes to scratch memory, so callers must use the returned
                // pointer and not their own buffer.
                if (buffer && len + 1 <= buffer_size) data = buffer;
                else data = static_cast<uint8_t*>(Hunk_AllocScratch(len + 1));
                break;
        }
    }
    if (!data) {
        // Closed first, because Host_Error throws and nothing after it runs.
        COM_CloseHandle(handle);
        Host_Error("COM_LoadFile: not enough space for %s", name);
    }

    // The extra byte lets text files be read as C strings; COM_FileSize does not count it.
    data[len] = 0;
    if (handle == 0) {
        std::memcpy(data, COM_MemFileData, static_cast<size_t>(len));
    } else {
        if (file_hooks.busy_icon) file_hooks.busy_icon();
        int got = Sys_ReadHandle(handle, data, len);
        // A failed read counts as no bytes, so the fill below clears the whole block and does not
        // start before it.
        if (got < 0) got = 0;
        // A file that shrank since it was indexed reads as zeros past its end.
        if (got < len) std::memset(data + got, 0, static_cast<size_t>(len - got));
        COM_CloseHandle(handle);
    }
    return data;
}

uint8_t* COM_LoadToHunk(const char* name) { return COM_LoadFile(name, kLoadHunk); }
uint8_t* COM_LoadToTemp(const char* name) { return COM_LoadFile(name, kLoadTemp); }
// A null cache_user is a fatal error in COM_LoadFile.
uint8_t* COM_LoadToCache(const char* name, CacheUser* cache_user) {
    return COM_LoadFile(name, kLoadCache, cache_user);
}
uint8_t* COM_LoadToBuffer(const char* name, uint8_t* buffer, int buffer_size) {
    return COM_LoadFile(name, kLoadBuffer, nullptr, buffer, buffer_size);
}

// ---------------------------------------------------------------- writing

void COM_MakeDirectories(const char* path) {
    // Creates the folders of a file path from the outermost inwards, and not the last part:
    // "a/b/c.txt" makes "a" and then "a/b". Starting at index 1 skips the slash of an absolute
    // path.
    if (!path || !path[0]) return;
    std::string p(path);
    for (size_t i = 1; i < p.size(); i++) {
        if (p[i] != '/') continue;
        std::string dir = p.substr(0, i);
        Sys_MakeDir(dir.c_str());
    }
}

// Uses the path as given; the check of the name is done in COM_WriteFile. The folders are made
// first because the file cannot be opened without them. With a length of 0 or less the file is
// still opened, but nothing is written.
void COM_WriteFileFullPath(const char* path, const void* data, int length) {
    COM_MakeDirectories(path);
    int h = Sys_OpenForWrite(path);
    Sys_ConsoleWrite("COM_WriteFile: %s\n", path);
    if (length > 0) Sys_WriteHandle(h, data, length);
    Sys_CloseHandle(h);
}

// Writes below COM_GameDir. A refused or overlong name only prints a message, and the caller gets
// no sign that nothing was written.
void COM_WriteFile(const char* name, const void* data, int length) {
    if (!COM_CheckRelativeName(name, "COM_WriteFile")) return;
    char path[1024];
    int n = std::snprintf(path, sizeof(path), "%s/%s", COM_GameDir, name);
    if (n < 0 || n >= static_cast<int>(sizeof(path))) {
        Con_Write("COM_WriteFile: path too long: %s\n", name);
        return;
    }
    COM_WriteFileFullPath(path, data, length);
}

// Copies the length noted on opening in pieces of up to 4096 bytes: 10000 bytes go as 4096, 4096
// and 1808. The source is opened first, so a missing one creates no folders and no destination.
void COM_DuplicateFile(const char* source, const char* destination) {
    int in = -1;
    int remaining = Sys_OpenForRead(source, &in);
    if (in == -1) return;
    COM_MakeDirectories(destination);
    int out = Sys_OpenForWrite(destination);
    uint8_t buf[4096];
    while (remaining > 0) {
        int want = remaining < static_cast<int>(sizeof(buf)) ? remaining : static_cast<int>(sizeof(buf));
        int got = Sys_ReadHandle(in, buf, want);
        // Ends the copy if the source yields less than its noted length; without this the loop
        // would not finish, as remaining would stop shrinking.
        if (got <= 0) break;
        Sys_WriteHandle(out, buf, got);
        remaining -= got;
    }
    Sys_CloseHandle(in);
    Sys_CloseHandle(out);
}
