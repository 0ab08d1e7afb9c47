// Alias models of the three generations (Y1 "ZUPO", Y2 "ZUP2", Y3 "ZUP3"), the built-in effect
// model, the Y1 mesh builder (strips and fans in command order) and the table of named
// per-model effects that every loader applies before the model scripts.
// Each loaded mesh is one block in the reloadable cache that refers to its own parts by byte
// offsets from its start, so the cache may move it; the renderer reads it through
// Mod_Extradata. Needs the model records (models/model.h), the cache, the texture manager,
// the image loaders, the model scripts and the bounds-checked reader.
#pragma once

#include <cstddef>
#include <cstdint>

struct Model;
struct Reader;

// Releases a record's earlier cache entry (alias and Y3 records only; a sprite's field points
// at level hunk data that is already gone) so that a reload can allocate a new one.
void Mod_DropCacheData(Model* model);

// ---------------------------------------------------------------- Y1 ("ZUPO", version 6)
constexpr int kAliasVersion = 6;
constexpr int kAliasMaxSkins = 1024;
constexpr int kAliasMaxSkinHeight = 1024;  // heights 0..1023
constexpr int kAliasMaxVerts = 4096;
constexpr int kAliasMaxTris = 8192;
constexpr int kAliasMaxFrames = 2048;
constexpr int kAliasMaxPoses = 2048;
// A run of n triangles adds n + 2 vertices, so one triangle per run is the worst case.
constexpr int kAliasMaxOrder = 3 * kAliasMaxTris;
constexpr int kAliasMaxCommands = 7 * kAliasMaxTris + 1;

// A packed vertex: x, y, z (c stands for c x scale + scale origin) and a normal index.
struct AliasTriVertex {
    uint8_t v[3];
    uint8_t lightnormalindex;
};

struct AliasFrameDesc {
    int firstpose;
    int numposes;        // 1 for a single frame
    float interval;      // a group's first interval, 0 for a single frame
    AliasTriVertex bboxmin;
    AliasTriVertex bboxmax;
    int reserved;
    char name[16];       // always terminated: 15 characters at most
};

// The cached block of a Y1 model. The frame descriptors follow the header (AliasMesh_Frames);
// pose data, commands and skin pixel copies are byte offsets from the block's start.
struct AliasMesh {
    int externalskin;  // 1 when the last single skin came from an external image
    int reserved0[2];
    float scale[3];
    float scale_origin[3];
    float boundingradius;
    float eyeposition[3];
    int numskins, skinwidth, skinheight;
    int numverts, numtris, numframes;
    int reserved1[2];
    float size;
    int reserved2[5];
    int numposes;
    int poseverts;  // vertices per pose, in command order
    int posedata;   // offset: numposes x poseverts AliasTriVertex, pose by pose
    int commands;   // offset: int32 words; n > 0 strip, n < 0 fan of |n| vertices, then
                    // |n| pairs of floats (s, t); a 0 word ends the list
    int gl_texturenum[kAliasMaxSkins][4];
    int fb_texturenum[kAliasMaxSkins][4];
    int texels[kAliasMaxSkins];  // offset of each skin's 8-bit pixels, or 0
};

inline AliasFrameDesc* AliasMesh_Frames(AliasMesh* h) { return reinterpret_cast<AliasFrameDesc*>(h + 1); }
inline const AliasFrameDesc* AliasMesh_Frames(const AliasMesh* h) {
    return reinterpret_cast<const AliasFrameDesc*>(h + 1);
}

// Working tables of the mesh builder, shared by every load (exposed for tests).
struct AliasSkinVert {
    int onseam;
    int s, t;
};
struct AliasTriangle {
    int facesfront;
    int vertindex[3];
};
struct MeshBuild {
    int numtris;
    int numverts;
    int skinwidth, skinheight;
    AliasSkinVert stverts[kAliasMaxVerts];
    AliasTriangle triangles[kAliasMaxTris];
    int used[kAliasMaxTris];
    int vertexorder[kAliasMaxOrder];
    int numorder;
    int commands[kAliasMaxCommands];
    int numcommands;
};
extern MeshBuild mesh_build;

void Mod_LoadAliasModel(Model* model, const uint8_t* data, size_t size);
// Skins from the reader's position, which is left after them.
void Mod_LoadAliasSkins(int numskins, Reader& r);
void Mod_FillSkinBackground(uint8_t* pixels, int width, int height);
// Loads the built-in one-triangle model used for every "progs/fx_" name.
void Mod_LoadBuiltinEffectModel(Model* model);
// The 244 bytes of the built-in effect model.
const uint8_t* Mod_BuiltinEffectModelData(size_t* size);

// Mesh builder over mesh_build: commands and vertex order from the triangle table.
void Mesh_BuildCommands();
int Mesh_StripRun(int starttri, int startv);
int Mesh_FanRun(int starttri, int startv);

// Applies the built-in effect table by the model's name.
void Mod_SetNamedEffects(Model* model);

// ---------------------------------------------------------------- Y2 ("ZUP2", version 8)
constexpr int kY2Version = 8;
constexpr int kY2HeaderWords = 17;
constexpr int kY2BlockExtra = 4164;  // block = end offset + this
constexpr int kY2MaxBlock = 4300799;
constexpr int kY2MaxTris = 4096;
constexpr int kY2MaxVerts = 2048;
constexpr int kY2MaxFrames = 1024;
constexpr int kY2MaxSkins = 32;

// The cached block of a Y2 model: the header words in host order with the six offsets (words
// 11 to 16) moved by 4, then from word 17 one GL texture number per skin; the triangles
// (3 vertex and 3 texture coordinate numbers, int16), the frames (scale, translate, 16-byte
// name, packed vertices) and the command list (n, then |n| x (float s, float t, int32 vertex))
// lie at their offsets. The sections never overlap the skin words.
struct Y2Mesh {
    int ident;
    int version;
    int skinwidth, skinheight;
    int framesize;
    int numskins, numverts, numst, numtris, numcmds, numframes;
    int ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_cmds, ofs_end;
    int gl_texturenum[kY2MaxSkins];
};
struct Y2Frame {  // at ofs_frames + i x framesize, followed by numverts AliasTriVertex
    float scale[3];
    float translate[3];
    char name[16];
};

void Mod_LoadY2AliasModel(Model* model, const uint8_t* data, size_t size);

// ---------------------------------------------------------------- Y3 ("ZUP3")
// The cached block is the file followed, per surface, by its skin slots (ints) and its float
// vertex positions; in the copy each surface's shader count is the slot count, its shader
// offset the slots' offset and its vertex offset the positions' offset, both from the block's
// start. Other offsets stay as in the file (surface-relative). Records the format leaves to its
// standard layout: frames 56 bytes (min, max, local origin, radius, 16-byte name), tags 112
// bytes (64-byte name, origin, 3 axes) tag count x frame count of them, triangles 3 int32
// vertex numbers, texture coordinates 2 floats per vertex.
constexpr int kY3HeaderSize = 108;
constexpr int kY3SurfaceHeaderSize = 108;
constexpr int kY3FrameSize = 56;
constexpr int kY3TagSize = 112;
constexpr int kY3ShaderSize = 68;
constexpr int kY3MaxSkinFiles = 16;

struct Y3Header {  // at the block's start
    int ident;
    int version;
    char name[64];
    int flags;
    int numframes, numtags, numsurfaces, numskins;
    int ofs_frames, ofs_tags, ofs_surfaces, ofs_end;
};
struct Y3Surface {  // at ofs_surfaces, then each at the previous one + ofs_end
    int ident;
    char name[64];
    int flags;
    int numframes;
    int numshaders;  // slot count in the block
    int numverts;
    int numtriangles;
    int ofs_triangles;  // from the surface
    int ofs_shaders;    // block: from the block's start (skin slots)
    int ofs_st;         // from the surface
    int ofs_xyznormals; // block: from the block's start (3 floats per vertex per frame)
    int ofs_end;        // next surface, from this one
};

void Mod_LoadY3AliasModel(Model* model, const uint8_t* data, size_t size);
// Names of the files matching a pattern ("dir/name*.skin") in every directory of the search
// path, in search order and then by name; each is a new zone block. Returns the count.
int Mod_FindSkinFiles(const char* pattern, char** list, int limit, int fullpaths);
