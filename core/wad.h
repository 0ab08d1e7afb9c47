// WAD files: the WAD2 picture wad "gfx.wad" loaded whole at start-up with lumps looked up by
// name, and the WAD3 texture wads of version-30 maps, indexed once and read on demand into RGBA.
// Needs the file system (core/filesys.h) and the hunk (core/zone.h).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kWadHeaderSize = 12;
constexpr int kWadLumpEntrySize = 32;
constexpr int kMaxTextureWadLumps = 16384;
constexpr uint8_t kWadTypePicture = 0x42;

// Size of the last image a reader produced (the texture wads and the image loaders); read right
// after a reader returns a buffer.
extern int image_width;
extern int image_height;

// Images larger than this many texels are refused before any allocation.
constexpr int64_t kImageMaxTexels = 8192LL * 8192LL;

// One lump of the loaded WAD2, read field by field from its directory (host order, name folded).
struct WadLumpInfo {
    int filepos;
    int disksize;
    int size;
    uint8_t type;
    uint8_t compression;
    char name[16];  // folded, zero-padded, not terminated when 16 long
};

// One indexed texture of the WAD3 texture wads.
struct TextureWadLump {
    char name[16];
    FILE* stream;
    int position;
    int size;
};

extern uint8_t* wad_base;      // the whole WAD2 file on the hunk
extern int wad_size;
extern int wad_numlumps;
extern WadLumpInfo* wad_lumps;
extern TextureWadLump* texwad_lumps;  // kMaxTextureWadLumps entries; a zero first byte marks a free slot

void W_FoldLumpName(const char* name, char out[16]);
void W_LoadWadFile(const char* path);
// The checks and conversions of W_LoadWadFile over a whole WAD2 file already in memory (kept there).
void W_PrepareWad2(uint8_t* data, int size, const char* path);
WadLumpInfo* W_GetLumpinfo(const char* name);
// The same look-up for optional lumps: null when the wad has no such lump.
WadLumpInfo* W_FindLumpinfo(const char* name);
// The lump's data inside the wad; the lump holds W_GetLumpinfo(name)->size bytes.
uint8_t* W_LumpDataByName(const char* name);
void W_SwapPicHeader(uint8_t* pic);

void W_LoadTextureWadFile(const char* path, int report_missing);
// RGBA pixels (4 bytes each, rows from the top), or null. Release with std::free. The size is left
// in image_width and image_height (0 by 0 when the name is not indexed).
uint8_t* W_GetTexture(const char* name);
// `lump` holds a whole mip texture of `size` bytes; null when it is damaged or no memory is left.
uint8_t* W_ConvertWAD3Texture(const uint8_t* lump, int size);
