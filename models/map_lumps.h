// The two map lumps that decide how a map looks, loaded for the map loader: the textures lump
// (mip textures or WAD3 textures, external replacements, luma layers, sky split, animation
// links) and the lighting lump (RGB samples, from a ".lit" file for version 29 maps).
// Needs the model records; both loaders fill `loadmodel`.
#pragma once

#include <cstddef>
#include <cstdint>

struct MapLump {
    const uint8_t* data;
    size_t length;
};

void Mod_LoadTexturesLump(const MapLump& lump);
void Mod_LoadTexturesLumpV30(const MapLump& lump);
void Mod_LoadLightingLump(const MapLump& lump);
void Mod_LoadLightingLumpV30(const MapLump& lump);

// Hunk memory for the map being loaded; a game error (not the pool's fatal one) when the
// level's hunk cannot hold it, since the size comes from the file.
void* Mod_MapAlloc(int64_t bytes, const char* name);
