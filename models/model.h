// Model cache and the in-memory records of maps and models.
// Every map, alias model, sprite and picture used as a model is found here by name, loaded
// once (the loader is chosen by the file's first four bytes) and kept in a fixed table whose
// records never move. Map data lives on the level's hunk; alias data lives in the reloadable
// cache and is fetched through Mod_Extradata. Needs the hunk and cache (core/zone.h), the file
// system (core/filesys.h) and the console variables (core/cvar.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/zone.h"
#include "models/services.h"

constexpr int MAX_MOD_KNOWN = 2048;
constexpr int kModVisRowBytes = 4096;  // PVS rows of maps with at most 32768 visible leaves

extern Model* loadmodel;          // the record being loaded
extern char loadname[32];         // base name of the file being loaded, labels its hunk blocks
extern int mod_numknown;
extern Model mod_known[MAX_MOD_KNOWN];
extern int mod_version30_loaded;  // version flag of the last map loaded

void Mod_InitCache();
Model* Mod_FindOrAddKnown(const char* name);
Model* Mod_LoadModel(Model* model, int crash);
void Mod_ClearKnown();
uint8_t* Mod_DecompressLeafVis(const uint8_t* in, Model* model);
int Mod_HasFullbrights(const uint8_t* pixels, int count);
void Mod_ListCached_f();  // "mcache"

// Takes the search-path elements of maps' embedded packs off the search path. Runs from
// Mod_ClearKnown, because those elements live in the level's hunk.
void Mod_RemoveMapPacks();
// Records a search-path element made for a map's embedded pack (map loader).
struct SearchPath;
void Mod_NoteMapPack(SearchPath* element);

// Empties the known-model table (unit tests with a fresh memory pool).
void Mod_ResetForTests();
