// WAD files.
// The WAD2 picture wad is loaded whole onto the hunk; its directory is read field by field into a
// separate table with every lump checked against the file, and picture headers are converted in
// place. WAD3 texture wads stay on disk: their lumps are indexed by folded name and read on demand.
// Needs core/filesys.h, core/zone.h, core/reader.h, the console and the image loader's size.
#include "core/wad.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/zone.h"

// Two look-up paths live here and share little beyond the name folding. On the picture side,
// W_LoadWadFile hands the file to W_PrepareWad2, which fills these globals; W_FindLumpinfo,
// W_GetLumpinfo and W_LumpDataByName then work from them, so the load has to come first. On the
// texture side, W_LoadTextureWadFile fills slots of texwad_storage and leaves its stream open;
// W_GetTexture later seeks in that stream, reads one lump and passes it to W_ConvertWAD3Texture.
// The size of the result travels back through image_width and image_height rather than through the
// return value.
uint8_t* wad_base = nullptr;
int wad_size = 0;
int wad_numlumps = 0;
WadLumpInfo* wad_lumps = nullptr;
int image_width = 0;
int image_height = 0;

namespace {
TextureWadLump texwad_storage[kMaxTextureWadLumps];
}  // namespace

TextureWadLump* texwad_lumps = texwad_storage;

// Look-ups compare all 16 bytes with memcmp, so the tail must be zeroed: "CONCHARS" becomes
// "conchars" plus eight zero bytes. A null name folds to 16 zeros, and anything past 16 characters
// is dropped. Only ASCII A to Z changes, independent of the locale.
void W_FoldLumpName(const char* name, char out[16]) {
    int i = 0;
    for (; i < 16 && name && name[i]; i++) {
        char c = name[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    for (; i < 16; i++) out[i] = 0;
}

// Rewrites the little-endian width and height in host order, so later code can read them as plain
// ints. On a little-endian machine the bytes stay the same.
void W_SwapPicHeader(uint8_t* pic) {
    int32_t w = LE_I32(pic);
    int32_t h = LE_I32(pic + 4);
    std::memcpy(pic, &w, 4);
    std::memcpy(pic + 4, &h, 4);
}

void W_LoadWadFile(const char* path) {
    wad_base = nullptr;
    wad_size = 0;
    wad_numlumps = 0;
    wad_lumps = nullptr;

    uint8_t* data = COM_LoadToHunk(path);
    if (!data)
        Sys_Fatal("W_LoadWadFile: couldn't load %s. Its the workdir set?\n"
                  "The base directory searched was \"%s\": it must hold the game folder \"zu1\".",
                  path, COM_BaseDir);
    W_PrepareWad2(data, COM_FileSize, path);
}

void W_PrepareWad2(uint8_t* data, int size, const char* path) {
    // Cleared before any check, so when Host_Error abandons the load, W_FindLumpinfo sees zero
    // lumps instead of a half-checked table.
    wad_base = nullptr;
    wad_size = 0;
    wad_numlumps = 0;
    wad_lumps = nullptr;

    Reader r = Reader_Make(data, static_cast<size_t>(size), "W_LoadWadFile", path);
    if (size < kWadHeaderSize || std::memcmp(data, "WAD2", 4))
        Host_Error("Wad file %s doesn't have WAD2 id\n", path);
    Reader_Skip(r, 4);
    int32_t numlumps = Reader_I32(r);
    int32_t infotableofs = Reader_I32(r);
    // The count is tested before the range check and before it sizes the hunk block below. Zero
    // lumps is accepted and gives an empty directory.
    if (numlumps < 0 || !Reader_RangeOk(r, infotableofs, numlumps, kWadLumpEntrySize))
        Host_Error("W_LoadWadFile: %s has a damaged lump table (%i lumps at %i)", path, numlumps, infotableofs);

    WadLumpInfo* lumps = static_cast<WadLumpInfo*>(
        Hunk_AllocName(static_cast<int>(sizeof(WadLumpInfo)) * numlumps, "wadlumps"));
    Reader_Seek(r, infotableofs);
    for (int i = 0; i < numlumps; i++) {
        WadLumpInfo& l = lumps[i];
        l.filepos = Reader_I32(r);
        l.disksize = Reader_I32(r);
        l.size = Reader_I32(r);
        l.type = Reader_U8(r);
        l.compression = Reader_U8(r);
        Reader_Skip(r, 2);
        char raw[16];
        Reader_Bytes(r, raw, 16);
        // A 16-character name fills its field with no terminator, so the error messages need this
        // copy with one extra byte.
        char name[17];
        std::memcpy(name, raw, 16);
        name[16] = 0;
        W_FoldLumpName(name, l.name);
        if (l.size < 0 || !Reader_RangeOk(r, l.filepos, l.size, 1))
            Host_Error("W_LoadWadFile: lump %s of %s lies outside the file", name, path);
        if (l.type == kWadTypePicture) {
            uint8_t* pic = data + l.filepos;
            // Lumps under 8 bytes cannot hold the two sizes and get -1, which the next test
            // refuses. The 64-bit product cannot overflow: a 320 by 200 picture needs 8 + 64000 =
            // 64008 bytes, and a larger lump is fine.
            int64_t w = l.size >= 8 ? LE_I32(pic) : -1;
            int64_t h = l.size >= 8 ? LE_I32(pic + 4) : -1;
            if (w < 0 || h < 0 || 8 + w * h > l.size)
                Host_Error("W_LoadWadFile: picture %s of %s is damaged", name, path);
            W_SwapPicHeader(pic);
        }
    }
    // Published only after every lump has passed. The table and the data both sit on the hunk, so
    // pointers handed out by the look-ups die when the hunk is freed below them.
    wad_base = data;
    wad_size = size;
    wad_numlumps = numlumps;
    wad_lumps = lumps;
}

// A linear scan from the front, so with duplicate names the first directory entry wins.
WadLumpInfo* W_FindLumpinfo(const char* name) {
    char folded[16];
    W_FoldLumpName(name, folded);
    for (int i = 0; i < wad_numlumps; i++)
        if (!std::memcmp(folded, wad_lumps[i].name, 16)) return &wad_lumps[i];
    return nullptr;
}

WadLumpInfo* W_GetLumpinfo(const char* name) {
    if (WadLumpInfo* l = W_FindLumpinfo(name)) return l;
    Host_Error("W_GetLumpinfo: %s not found", name ? name : "");
}

// Returns a pointer into the loaded wad, not a copy: writing through it changes the lump for all
// later callers. A missing name ends in Host_Error inside W_GetLumpinfo, so there is no null to
// test for.
uint8_t* W_LumpDataByName(const char* name) {
    WadLumpInfo* l = W_GetLumpinfo(name);
    return wad_base + l->filepos;
}

// ---------------------------------------------------------------- texture wads

void W_LoadTextureWadFile(const char* path, int report_missing) {
    FILE* f = nullptr;
    int length = COM_OpenStream(path, &f);
    if (!f) {
        if (report_missing) Con_Write("W_LoadTextureWadFile: couldn't find %s\n", path);
        return;
    }
    // Offsets in the wad count from its first byte, which inside a pack is not the stream's start.
    long base = std::ftell(f);
    uint8_t hdr[kWadHeaderSize];
    if (length < kWadHeaderSize || std::fread(hdr, 1, kWadHeaderSize, f) != static_cast<size_t>(kWadHeaderSize)) {
        Con_Write("W_LoadTextureWadFile: unable to read wad header\n");
        std::fclose(f);
        return;
    }
    if (std::memcmp(hdr, "WAD3", 4)) {
        Con_Write("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", path);
        std::fclose(f);
        return;
    }
    int32_t numlumps = LE_I32(hdr + 4);
    int32_t infotableofs = LE_I32(hdr + 8);
    // Bounds the scratch table as well as the index: at most 16384 entries of 32 bytes, or 524288
    // bytes.
    if (numlumps <= 0 || numlumps > kMaxTextureWadLumps) {
        Con_Write("W_LoadTextureWadFile: invalid number of lumps (%i)\n", numlumps);
        std::fclose(f);
        return;
    }
    if (infotableofs < 0 ||
        static_cast<int64_t>(infotableofs) + static_cast<int64_t>(numlumps) * kWadLumpEntrySize > length ||
        std::fseek(f, base + infotableofs, SEEK_SET)) {
        Con_Write("W_LoadTextureWadFile: unable to seek to lump table\n");
        std::fclose(f);
        return;
    }
    // Heap scratch rather than the hunk's temporary block: a map being loaded may be sitting in it.
    std::vector<uint8_t> table;
    try {
        table.resize(static_cast<size_t>(numlumps) * kWadLumpEntrySize);
    } catch (const std::bad_alloc&) {
        Con_Write("W_LoadTextureWadFile: unable to allocate temporary memory for lump table\n");
        std::fclose(f);
        return;
    }
    if (std::fread(table.data(), 1, table.size(), f) != table.size()) {
        Con_Write("W_LoadTextureWadFile: unable to read lump table\n");
        std::fclose(f);
        return;
    }

    Reader r = Reader_Make(table.data(), table.size(), "W_LoadTextureWadFile", path, true);
    int stored = 0;
    for (int i = 0; i < numlumps; i++) {
        int32_t filepos = Reader_I32(r);
        int32_t disksize = Reader_I32(r);
        Reader_Skip(r, 8);  // memory size, type, compression, padding
        char raw[17];
        Reader_Bytes(r, raw, 16);
        raw[16] = 0;
        // Offsets are checked against the wad's own length, before base is added. A bad entry
        // stops the indexing, but the lumps stored before it stay usable.
        if (filepos < 0 || disksize < 0 || static_cast<int64_t>(filepos) + disksize > length) {
            Con_Write("W_LoadTextureWadFile: lump %s of %s lies outside the file\n", raw, path);
            break;
        }
        char folded[16];
        W_FoldLumpName(raw, folded);
        int slot = 0;
        // Slots fill from the front without gaps, so the first free one ends the search. A name
        // already present is overwritten, which lets a later wad replace a texture of an earlier
        // one.
        for (; slot < kMaxTextureWadLumps; slot++)
            if (!texwad_lumps[slot].name[0] || !std::memcmp(texwad_lumps[slot].name, folded, 16)) break;
        if (slot == kMaxTextureWadLumps) break;
        TextureWadLump& t = texwad_lumps[slot];
        std::memcpy(t.name, folded, 16);
        t.stream = f;
        // Stored as an absolute stream position: a wad starting at byte 1000 of a pack with a lump
        // at 200 gives 1200, so W_GetTexture can seek without knowing base.
        t.position = static_cast<int>(base + filepos);
        t.size = disksize;
        stored++;
    }
    // The slots keep using the stream for later reads, so it may be closed here only when no entry
    // was stored.
    if (!stored) std::fclose(f);
}

// Turns the full-size level of a palettized texture into RGBA in a malloc'd buffer that the caller
// owns. The smaller levels are skipped, serving only to locate the palette.
uint8_t* W_ConvertWAD3Texture(const uint8_t* lump, int size) {
    if (!lump || size < 0) return nullptr;
    Reader r = Reader_Make(lump, static_cast<size_t>(size), "W_ConvertWAD3Texture", "texture", true);
    char name[16];
    Reader_Bytes(r, name, 16);
    int64_t width = Reader_I32(r);
    int64_t height = Reader_I32(r);
    int64_t offset0 = Reader_I32(r);
    if (r.bad || width <= 0 || height <= 0 || width * height > kImageMaxTexels) return nullptr;
    int64_t pixels = width * height;
    // The palette follows four levels, each a quarter of the one before, and two more bytes. The
    // factor 85/64 is 1 + 1/4 + 1/16 + 1/64: for 64 by 64, 4096 * 85 >> 6 = 5440 = 4096 + 1024 +
    // 256 + 64, so it starts at offset0 + 5442.
    int64_t palette = offset0 + ((pixels * 85) >> 6) + 2;
    if (!Reader_RangeOk(r, offset0, pixels, 1) || !Reader_RangeOk(r, palette, 768, 1)) return nullptr;

    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(pixels) * 4));
    if (!out) return nullptr;
    // Set only once nothing can fail any more, so a refused texture leaves the previous size in
    // place.
    image_width = static_cast<int>(width);
    image_height = static_cast<int>(height);
    const uint8_t* level = lump + offset0;
    const uint8_t* pal = lump + palette;
    bool transparent = name[0] == '{';
    for (int64_t i = 0; i < pixels; i++) {
        uint8_t idx = level[i];
        uint8_t* px = out + i * 4;
        // In textures whose name starts with '{', index 255 marks a hole. Its colour is zeroed
        // along with alpha, so the palette's entry 255 never shows.
        if (transparent && idx == 255) {
            px[0] = px[1] = px[2] = px[3] = 0;
        } else {
            px[0] = pal[idx * 3];
            px[1] = pal[idx * 3 + 1];
            px[2] = pal[idx * 3 + 2];
            px[3] = 255;
        }
    }
    return out;
}

uint8_t* W_GetTexture(const char* name) {
    char folded[16];
    W_FoldLumpName(name, folded);
    int slot = 0;
    // The first free slot ends the scan, relying on the index having no gaps. Either way of
    // running out is treated as not found below.
    for (; slot < kMaxTextureWadLumps && texwad_lumps[slot].name[0]; slot++)
        if (!std::memcmp(texwad_lumps[slot].name, folded, 16)) break;
    if (slot == kMaxTextureWadLumps || !texwad_lumps[slot].name[0]) {
        image_width = 0;
        image_height = 0;
        return nullptr;
    }
    TextureWadLump& t = texwad_lumps[slot];
    if (std::fseek(t.stream, t.position, SEEK_SET)) {
        Con_Write("W_GetTexture: corrupt WAD3 file\n");
        return nullptr;
    }
    std::vector<uint8_t> lump;
    try {
        lump.resize(static_cast<size_t>(t.size));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (std::fread(lump.data(), 1, lump.size(), t.stream) != lump.size()) {
        Con_Write("W_GetTexture: corrupt WAD3 file\n");
        return nullptr;
    }
    uint8_t* rgba = W_ConvertWAD3Texture(lump.data(), t.size);
    if (!rgba) Con_Write("W_GetTexture: corrupt WAD3 file\n");
    return rgba;
}
