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

struct CachedPic;   // 2D picture of a picture model (renderer)
struct EnvTerrain;  // heightmap terrain attached to a world model (renderer)
struct Efrag;       // static-entity link of a leaf (renderer)

constexpr int MAX_MOD_KNOWN = 2048;
constexpr int kModNameSize = 256;
constexpr int kModMaxHulls = 4;
constexpr int kModVisRowBytes = 4096;  // PVS rows of maps with at most 32768 visible leaves

// Model types.
enum : int {
    kModBrush = 0,
    kModSprite = 1,
    kModAlias = 2,    // generations Y1 and Y2
    kModPicture = 3,
    kModY3 = 4,       // Y3 multi-mesh model
};

// Contents codes of leaves and hulls.
enum : int {
    kContentsEmpty = -1,
    kContentsSolid = -2,
    kContentsWater = -3,
    kContentsSlime = -4,
    kContentsLava = -5,
    kContentsSky = -6,
};

// Surface flags.
enum : int {
    kSurfPlaneBack = 0x2,
    kSurfDrawSky = 0x4,
    kSurfDrawTurb = 0x10,
    kSurfDrawTiled = 0x20,
    kSurfUnderwater = 0x80,
    kSurfGrass = 0x100,
    kSurfWisps = 0x200,
    kSurfMirror = 0x8000,
};

// Texture mapping flag bit 0: exempt from the surface extent limit.
constexpr int kTexSpecial = 1;

struct BrushPlane {
    float normal[3];
    float dist;
    uint8_t type;      // 0..2 axial on X/Y/Z, larger: general
    uint8_t signbits;  // bit j set when normal[j] < 0
    uint8_t pad[2];
};

struct BrushVertex {
    float position[3];
};

struct BrushEdge {
    uint16_t v[2];
    uint32_t cachededgeoffset;  // renderer's, 0 at load
};

struct BrushTexture {
    char name[16];
    int width, height;
    int texture;  // GL texture number of the base layer
    int anim_total;
    int anim_min, anim_max;
    BrushTexture* anim_next;
    BrushTexture* alternate_anims;
    int offsets[4];
    int fullbright;  // GL texture number of the glowing layer, -1 for none
    int has_alpha;
    int script;      // texture script index, 0 for none
    int reserved[3];    // left 0 by the loaders; the renderer reads reserved[1] as a lava flag
    int native_pixels;  // 1 for sky textures and textures made from the map's own pixels
    int water_fx, lava_fx, tele_fx;
    int sky_light, sky_rain, sky_snow;
    int no_draw;
    int fx_color[3];
};

struct BrushTexMapping {
    float vecs[2][4];  // s and t axes with their offsets
    float mipadjust;
    BrushTexture* texture;
    int flags;
};

// One polygon of a warped (sky or liquid) surface, cut by GL_SplitWarpSurface.
struct BrushPoly {
    BrushPoly* next;
    BrushPoly* chain;
    int numverts;
    int flags;
    float (*verts)[7];  // x y z s t and two lightmap coordinates, right after the record
};

struct BrushSurface {
    int visframe;
    BrushPlane* plane;
    int flags;
    int firstedge;  // first surface edge
    int numedges;
    int16_t texturemins[2];
    int16_t extents[2];
    BrushTexMapping* texinfo;
    uint8_t styles[4];
    uint8_t* samples;  // RGB light samples, or null

    // Renderer's per-frame fields, 0 at load.
    int light_s, light_t;
    int lightmaptexturenum;
    BrushPoly* polys;
    BrushSurface* texturechain;
    int dlightframe;
    int dlightbits;
    int lightframe;
    int cached_light[4];
    int cached_dlight;
    int lightmodified;
};

// Common head of nodes and leaves: a child reference is one of these, a node when contents == 0.
struct BrushNodeBase {
    int contents;  // 0 for a node, negative for a leaf
    int visframe;
    float minmaxs[6];
    struct BrushNode* parent;
};

struct BrushNode : BrushNodeBase {
    BrushPlane* plane;
    BrushNodeBase* children[2];
    uint16_t firstsurface;
    uint16_t numsurfaces;
};

struct BrushLeaf : BrushNodeBase {
    uint8_t* compressed_vis;  // into the model's visibility data, or null
    Efrag* efrags;
    BrushSurface** firstmarksurface;
    int nummarksurfaces;
    int key;
    uint8_t ambient_sound_level[4];
};

struct ClipNode {
    int planenum;
    int16_t children[2];  // >= 0 clip node, negative contents
};

struct Hull {
    ClipNode* clipnodes;
    BrushPlane* planes;
    int firstclipnode;
    int lastclipnode;
    float clip_mins[3];
    float clip_maxs[3];
    float clip_size[3];  // maximum - minimum for version 30 maps, 0 for version 29
};

struct BrushSubmodel {
    float mins[3], maxs[3];
    float origin[3];
    int headnode[kModMaxHulls];
    int visleafs;
    int firstface, numfaces;
};

struct Model {
    char name[kModNameSize];
    int loadpending;
    int type;
    int aliaskind;
    int framecount;
    int synctype;
    int displaylist;
    float glowradius;
    float glowcolor[3];
    int noshadow;
    int fullbright;
    int drawmesh;
    int flags;
    float mins[3], maxs[3];
    float radius;
    int effectkind;
    int scripteffects[3];
    int effectvalue;
    int procedural;
    int y3version;
    int scriptuse[31];
    int monsterkind;
    CachedPic* picture;
    int version30;
    EnvTerrain* terrain;

    int firstsurface, numsurfaces;
    int numsubmodels;
    BrushSubmodel* submodels;
    int numplanes;
    BrushPlane* planes;
    int numleaves;  // the submodel's visible-leaf count: PVS rows have (numleaves + 7) / 8 bytes
    BrushLeaf* leaves;
    int numvertices;  // -1 after a map with a wrong version number
    BrushVertex* vertices;
    int numedges;
    BrushEdge* edges;
    int numnodes;
    BrushNode* nodes;
    int nummappings;
    BrushTexMapping* mappings;
    int nummapsurfaces;
    BrushSurface* mapsurfaces;
    int numsurfedges;
    int* surfedges;
    int numclipnodes;
    ClipNode* clipnodes;
    int nummarksurfaces;
    BrushSurface** marksurfaces;
    Hull hulls[kModMaxHulls];
    int numtextures;
    BrushTexture** textures;
    uint8_t* visdata;
    uint8_t* lightdata;
    char* entities;

    // Loader's own bookkeeping, not read by other modules.
    int numleafrecords;  // entries in leaves[] (numleaves above may be smaller for submodels)
    int visdatasize;
    int lightdatasize;

    CacheUser cache;
};

extern Model* loadmodel;          // the record being loaded
extern char loadname[32];         // base name of the file being loaded, labels its hunk blocks
extern int mod_numknown;
extern Model mod_known[MAX_MOD_KNOWN];
extern int mod_version30_loaded;  // version flag of the last map loaded

void Mod_InitCache();
Model* Mod_FindOrAddKnown(const char* name);
Model* Mod_LoadModel(Model* model, int crash);
Model* Mod_FindAndLoad(const char* name, int crash);
void* Mod_Extradata(Model* model);
void Mod_TouchKnown(const char* name);
void Mod_ClearKnown();
BrushLeaf* Mod_PointInLeaf(const float point[3], Model* model);
uint8_t* Mod_DecompressLeafVis(const uint8_t* in, Model* model);
uint8_t* Mod_LeafVisRow(BrushLeaf* leaf, Model* model);
int Mod_HasFullbrights(const uint8_t* pixels, int count);
void Mod_ListCached_f();  // "mcache"

// Map loader.
void Mod_LoadBrushModel(Model* model, const uint8_t* data, size_t size);

// Takes the search-path elements of maps' embedded packs off the search path. Runs from
// Mod_ClearKnown, because those elements live in the level's hunk.
void Mod_RemoveMapPacks();
// Records a search-path element made for a map's embedded pack (map loader).
struct SearchPath;
void Mod_NoteMapPack(SearchPath* element);

// Empties the known-model table (unit tests with a fresh memory pool).
void Mod_ResetForTests();
