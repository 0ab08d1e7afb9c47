// What the client, the renderer, the particle effects and sound use of the model cache, the map
// and model records, the texture manager, the image loaders and the texture and model scripts.
// Map data lives on the level's hunk; alias data lives in the reloadable cache and is fetched
// through Mod_Extradata.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/wad.h"   // image_width, image_height: the size loadimage leaves
#include "core/zone.h"

struct CachedPic;   // 2D picture of a picture model (renderer)
struct EnvTerrain;  // heightmap terrain attached to a world model (renderer)
struct Efrag;       // static-entity link of a leaf (renderer)

constexpr int kModNameSize = 256;
constexpr int kModMaxHulls = 4;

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

// A clip node with its plane's values beside it, so a hull walk reads one record a level.
struct PackedClipNode {
    float normal[3];
    float dist;
    int16_t children[2];
    int32_t type;
};

// Where walks from a hull's head node may go instead, filled in as places are asked about.
// The space is cut into cells `step` apart, each widened by five eighths of a step on every
// side, so that neighbours overlap. A cell keeps the hull's tree cut down to its box: only the
// nodes whose planes the box lies on both sides of, each leading to what the walk would meet
// next on that side. A walk whose points all lie in one cell meets the same planes in the same
// order on the cut tree, so it can run there. Cells share the cut nodes they have in common.
// See models/hull_grid.h.
struct HullGrid {
    int root;
    float origin[3];  // the lower end of cell 0 before the widening
    float step;       // a power of two
    float scale;      // 1 / step
    float bias[4];    // 0.5 - origin / step: a place's cell number, less a half, is place / step + bias; the
                      // fourth is 0, for loads of four lanes
    float limit[3];   // the cells on each axis
    int dims[3];
    int16_t* start;        // per cell: a cut node, contents, kHullGridHead or kHullGridUnset
    PackedClipNode* pool;  // the cut nodes; their children are cut nodes or contents
    int16_t* pool_node;    // the hull's node each cut node stands for
    int16_t* pool_index;   // open hash of the cut nodes by node and children; -1 empty
    int pool_used, pool_size, index_size;
};
// Deeper than any real clip-node tree: a walk that goes further ends in an error.
constexpr int kHullMaxWalkDepth = 4096;
constexpr int16_t kHullGridUnset = INT16_MIN;
constexpr int16_t kHullGridHead = INT16_MIN + 1;  // the walk stays on the whole tree

struct Hull {
    ClipNode* clipnodes;
    BrushPlane* planes;
    const PackedClipNode* packed;  // clipnodes with their planes, same numbering; null: not built
    HullGrid* grid;                // null: every walk starts at the head node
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

// ---- the model cache
// A missing file gives null, or is fatal when crash is set.
Model* Mod_FindAndLoad(const char* name, int crash);
void* Mod_Extradata(Model* model);
// Touches the record of that name when it is known and loaded; adds none.
void Mod_TouchKnown(const char* name);
// Mod_FindAndLoad without crash for a name a server or a demo sent: a name no file answers adds
// no record, and the records such names add over the run are at most kModServerKnown.
constexpr int kModServerKnown = 1024;
Model* Mod_FindAndLoadServerNamed(const char* name);
BrushLeaf* Mod_PointInLeaf(const float point[3], Model* model);
uint8_t* Mod_LeafVisRow(BrushLeaf* leaf, Model* model);

// Map loader.
void Mod_LoadBrushModel(Model* model, const uint8_t* data, size_t size);

// ---- the texture manager
constexpr int kGLTextureNameSize = 64;

struct GLTexture {
    int width;
    int height;
    int texnum;
    int bytesperpixel;
    char identifier[kGLTextureNameSize];
    int mipmap;
    uint16_t crc;
};

extern int texture_counter;  // next free GL texture number, starts at 1
// Internal formats: [0] solid (3 components), [1] with alpha (4 components).
extern int texture_formats[2];

// `identifier` is the caller's writable name of `identsize` bytes (at least 1); after an empty
// name or a cache mismatch it holds the name the texture was stored under, cut to fit.
int GL_LoadTexture(char* identifier, int identsize, int width, int height, const uint8_t* data, int mipmap,
                   int alpha, int bytesperpixel);

void GL_TextureMode_f();  // "gl_texturemode"
void GL_ResetTextures_f();  // "resetTextures"

// ---- the image loaders
// Returns a buffer of image_width x image_height RGBA texels (free with std::free), or null.
uint8_t* loadimage(const char* path, int complain);
int GL_LoadImageTexture(const char* path, int complain, int mipmap);

// ---- texture and model scripts
struct PicHeader;

constexpr int kScriptNameSize = 56;
constexpr int kScriptMaxFrames = 20;

struct TextureScript {
    char name[kScriptNameSize];
    char map[kScriptNameSize];
    int maptexture;
    float texscale;
    int mapflag;
    int turbflag;
    int scrollflag;
    int turbvertflag;
    int animflag;
    int grassflag;
    int grass2flag;
    char grassmodel[255];
    char grass2model[257];
    float grassvalue;
    float grass2value;
    Model* grass;
    Model* grass2;
    int detailflag;
    char detailimage[256];
    int detailtexture;
    float detailscale;
    int smokefire;
    int smokefirecount;
    float smokefirevalue;
    int water;
    int flight, frain, fsnow, ftele, fullbrights, liquid, issky, istele, nodraw;
    float turba, turbb;
    float turbvert;
    float scrolls, scrollt;
    float alpha;
    int blendfunc;
    int envmap;
    float animtime;
    int framecount;  // 0..20
    char framenames[kScriptMaxFrames][kScriptNameSize];
    int frametextures[kScriptMaxFrames];
    int frame;
    double frametime;
    int nextstage;
    char stage[60];
};

void RS_LoadTextureScripts();
void MS_LoadModelScripts();
// Index of the texture script of that name (case-insensitive), set up; 0 when none.
int RS_FindScript(const char* name);
int RS_AnimFrame(int index);
// Draws the picture's quad once per stage of the script chain (once, plain, for index 0).
void RS_DrawScriptedQuad(int x, int y, const PicHeader* pic, int index);
// Index of the model script applied to the model, 0 when none.
int MS_ApplyModelScript(const char* name, Model* model);
