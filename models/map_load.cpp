// Map loader: turns a version 29 or 30 map file into a brush `Model`: planes, vertices, edges,
// surfaces, the node and leaf tree with its visibility data, the four collision hulls, the
// submodels ("*N") and, through map_textures.cpp, the textures and light samples. A map's
// embedded pack is put on the search path for content only.
// Every count, offset and index of the file is checked before use; a damaged map is a game
// error naming the map, never a crash. Needs the bounded reader (core/reader.h), the hunk, the
// file system, the worldspawn reader (client/services.h) and the renderer's map services.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <strings.h>
#include <vector>

#include "client/services.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/hull_grid.h"
#include "models/map_lumps.h"
#include "models/model.h"
#include "models/scripts.h"
#include "render/services.h"

namespace {

// Builds a brush Model from a map held in memory by running a loader for each lump. The loaders
// check their records, copy them into level memory through Mod_MapAlloc and hang the arrays on the
// global `loadmodel`, where later loaders look up indices and take pointers. That fixes the order
// in Mod_LoadBrushModel: textures before mappings; edges, planes, mappings and light before faces;
// then mark surfaces, visibility, leaves, nodes, clip nodes and submodels. MakeHull0 derives the
// point hull from the finished tree, and a last loop turns the one record into the world and its
// `*N` models, which share these arrays.
enum {
    kLumpEntities = 0,
    kLumpPlanes = 1,
    kLumpTextures = 2,
    kLumpVertices = 3,
    kLumpVisibility = 4,
    kLumpNodes = 5,
    kLumpMappings = 6,
    kLumpFaces = 7,
    kLumpLighting = 8,
    kLumpClipNodes = 9,
    kLumpLeaves = 10,
    kLumpMarkSurfaces = 11,
    kLumpEdges = 12,
    kLumpSurfEdges = 13,
    kLumpModels = 14,
    kNumLumps = 15,
};

// A 4-byte version, then a 4-byte offset and a 4-byte length for each of the 15 lumps, in the
// order of the enum above: 4 + 15 * 8 = 124. An embedded pack begins right there.
constexpr int kHeaderSize = 4 + kNumLumps * 8;

// Boxes by hull number, one pair of tables for each map version. LoadClipNodes starts at row 1;
// MakeHull0 sets the zeros of the point hull itself.
const float kHullMins29[4][3] = {{0, 0, 0}, {-16, -16, -24}, {-32, -32, -24}, {-16, -16, -24}};
const float kHullMaxs29[4][3] = {{0, 0, 0}, {16, 16, 32}, {32, 32, 64}, {16, 16, 32}};
const float kHullMins30[4][3] = {{0, 0, 0}, {-16, -16, -36}, {-32, -32, -32}, {-16, -16, -18}};
const float kHullMaxs30[4][3] = {{0, 0, 0}, {16, 16, 36}, {32, 32, 32}, {16, 16, 18}};

struct MapFile {
    Reader file;
    // These point into the caller's file bytes, which are only borrowed for the load, so a loader
    // must copy what the model keeps.
    MapLump lumps[kNumLumps];
    // Set once the embedded pack is on the search path; the unwind guard acts only when it is not
    // null.
    SearchPath* pack = nullptr;
};

// Sub-reader over a lump whose records are `recsize` bytes; the record count comes back.
Reader LumpRecords(MapFile& mf, int lump, int recsize, int* count) {
    const MapLump& l = mf.lumps[lump];
    // A lump must divide evenly into records: 50 bytes of 12-byte vertices leave 2 over and end
    // the load. The loaders read exactly `recsize` bytes a record in file order, so a change to
    // their reads must keep that sum.
    if (l.length % static_cast<size_t>(recsize)) Host_Error("MOD_LoadBmodel: funny lump size in %s", loadmodel->name);
    *count = static_cast<int>(l.length / static_cast<size_t>(recsize));
    return Reader_Make(l.data, l.length, "Mod_LoadBrushModel", loadmodel->name);
}

// Marked noreturn because the loaders use a value right after its check, with no branch for the
// bad case. `index` counts within the lump being read.
[[noreturn]] void MapBad(const char* what, int index) {
    Host_Error("Mod_LoadBrushModel: %s has %s (record %i)", loadmodel->name, what, index);
}

void LoadEntities(MapFile& mf) {
    const MapLump& l = mf.lumps[kLumpEntities];
    if (!l.length) {
        loadmodel->entities = nullptr;
        return;
    }
    // The lump need not end in a zero byte, so one is added before the text is parsed as a string.
    char* text = static_cast<char*>(Mod_MapAlloc(static_cast<int64_t>(l.length) + 1, loadname));
    std::memcpy(text, l.data, l.length);
    text[l.length] = 0;
    loadmodel->entities = text;
    CL_ParseWorldspawn(text);
}

void LoadVertices(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpVertices, 12, &n);
    // The count is widened before the multiplication so the byte total cannot overflow an int;
    // Mod_MapAlloc then refuses a total that the level cannot hold.
    BrushVertex* v = static_cast<BrushVertex*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushVertex), loadname));
    for (int i = 0; i < n; i++)
        for (int k = 0; k < 3; k++) v[i].position[k] = Reader_F32(r);
    loadmodel->vertices = v;
    loadmodel->numvertices = n;
}

void LoadEdges(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpEdges, 4, &n);
    BrushEdge* e = static_cast<BrushEdge*>(Mod_MapAlloc(static_cast<int64_t>(n + 1) * sizeof(BrushEdge), loadname));
    for (int i = 0; i < n; i++) {
        e[i].v[0] = Reader_U16(r);
        e[i].v[1] = Reader_U16(r);
        // Needs the vertices loaded. Because the numbers are checked here, CalcSurfaceExtents can
        // follow edges to vertices without tests.
        if (e[i].v[0] >= loadmodel->numvertices || e[i].v[1] >= loadmodel->numvertices)
            MapBad("an edge with a bad vertex number", i);
    }
    loadmodel->edges = e;
    loadmodel->numedges = n;
}

void LoadSurfEdges(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpSurfEdges, 4, &n);
    int* s = static_cast<int*>(Mod_MapAlloc(static_cast<int64_t>(n) * 4, loadname));
    for (int i = 0; i < n; i++) {
        int32_t e = Reader_I32(r);
        // The sign is a direction: 7 runs along edge 7 from its first vertex, -7 runs back from
        // its second. Negating in 64 bits keeps the lowest 32-bit value from overflowing, so it is
        // refused like any other number out of range.
        int64_t index = e < 0 ? -static_cast<int64_t>(e) : e;
        if (index >= loadmodel->numedges) MapBad("a surface edge with a bad edge number", i);
        s[i] = e;
    }
    loadmodel->surfedges = s;
    loadmodel->numsurfedges = n;
}

void LoadPlanes(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpPlanes, 20, &n);
    BrushPlane* p = static_cast<BrushPlane*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushPlane), loadname));
    for (int i = 0; i < n; i++) {
        // Collects one bit for each negative component, x in bit 0: a normal of (0.6, 0, -0.8)
        // gives 4.
        int bits = 0;
        for (int k = 0; k < 3; k++) {
            p[i].normal[k] = Reader_F32(r);
            if (p[i].normal[k] < 0) bits |= 1 << k;
        }
        p[i].dist = Reader_F32(r);
        // Kept in a byte below. Values up to 255 pass through and the rest become 5; a plain cast
        // would turn 256 into 0 and make a damaged plane look axial along x.
        int32_t type = Reader_I32(r);
        // Walkers index a point by an axial type; anything else is treated as general.
        p[i].type = type >= 0 && type <= 2 ? static_cast<uint8_t>(type) : static_cast<uint8_t>(type >= 0 && type < 256 ? type : 5);
        p[i].signbits = static_cast<uint8_t>(bits);
    }
    loadmodel->planes = p;
    loadmodel->numplanes = n;
}

void LoadMappings(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpMappings, 40, &n);
    BrushTexMapping* t = static_cast<BrushTexMapping*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushTexMapping), loadname));
    for (int i = 0; i < n; i++) {
        for (int a = 0; a < 2; a++)
            for (int k = 0; k < 4; k++) t[i].vecs[a][k] = Reader_F32(r);
        int32_t miptex = Reader_I32(r);
        t[i].flags = Reader_I32(r);
        // The mean length of the two texture axes; the more a texture is stretched over the world,
        // the shorter they are. A length of 1 gives an adjustment of 1, 0.5 gives 2, 0.4 gives 3
        // and 0.25 gives 4.
        float len = (std::sqrt(t[i].vecs[0][0] * t[i].vecs[0][0] + t[i].vecs[0][1] * t[i].vecs[0][1] + t[i].vecs[0][2] * t[i].vecs[0][2]) +
                     std::sqrt(t[i].vecs[1][0] * t[i].vecs[1][0] + t[i].vecs[1][1] * t[i].vecs[1][1] + t[i].vecs[1][2] * t[i].vecs[1][2])) /
                    2;
        t[i].mipadjust = len < 0.32f ? 4 : len < 0.49f ? 3 : len < 0.99f ? 2 : 1;
        // Without loaded textures the file's number is not looked at. The flags are cleared with
        // the texture, so kTexSpecial no longer exempts these faces from the size limit in
        // CalcSurfaceExtents.
        if (!loadmodel->textures) {
            t[i].texture = r_notexture_mip;
            t[i].flags = 0;
            continue;
        }
        if (miptex < 0 || miptex >= loadmodel->numtextures) Host_Error("miptex >= loadmodel->numtextures");
        t[i].texture = loadmodel->textures[miptex];
        if (!t[i].texture) {
            t[i].texture = r_notexture_mip;
            t[i].flags = 0;
        }
    }
    loadmodel->mappings = t;
    loadmodel->nummappings = n;
}

// Case matters, and a name shorter than the prefix does not match.
bool NameBegins(const char* name, const char* prefix) { return !std::strncmp(name, prefix, std::strlen(prefix)); }

// Projects each corner of the face onto the two texture axes and rounds the range outward to steps
// of 16: values from 5 to 70 give lo 0 and hi 5, so a minimum of 0 and an extent of 80. A bad
// range is reported instead of ending the load, because LoadFaces replaces the numbers of liquid
// faces. Needs the face's edge range and mapping checked and set.
void CalcSurfaceExtents(BrushSurface* s, bool* bad) {
    double mins[2] = {999999, 999999}, maxs[2] = {-99999, -99999};
    const BrushTexMapping* tex = s->texinfo;
    for (int i = 0; i < s->numedges; i++) {
        int e = loadmodel->surfedges[s->firstedge + i];
        const BrushVertex* v = e >= 0 ? &loadmodel->vertices[loadmodel->edges[e].v[0]]
                                      : &loadmodel->vertices[loadmodel->edges[-static_cast<int64_t>(e)].v[1]];
        for (int j = 0; j < 2; j++) {
            // Summed in double: with less precision a value near a multiple of 16 could move floor
            // or ceil by a whole step and change the number of light samples expected.
            double val = static_cast<double>(v->position[0]) * tex->vecs[j][0] + static_cast<double>(v->position[1]) * tex->vecs[j][1] +
                         static_cast<double>(v->position[2]) * tex->vecs[j][2] + tex->vecs[j][3];
            if (val < mins[j]) mins[j] = val;
            if (val > maxs[j]) maxs[j] = val;
        }
    }
    *bad = false;
    for (int i = 0; i < 2; i++) {
        // A value that is not a number fails both comparisons above, so an axis with nothing else
        // keeps its starting range. Its 999999 becomes a minimum of 999984, which the test below
        // refuses.
        double lo = std::floor(mins[i] / 16), hi = std::ceil(maxs[i] / 16);
        double tmin = lo * 16, ext = (hi - lo) * 16;
        // Texture minimum and extent are 16-bit fields; values beyond them (or not numbers at
        // all) come only from damaged coordinates.
        if (!(tmin >= -32768 && tmin <= 32767 && ext >= -32768 && ext <= 32767)) {
            *bad = true;
            s->texturemins[i] = 0;
            s->extents[i] = 0;
            continue;
        }
        s->texturemins[i] = static_cast<int16_t>(tmin);
        s->extents[i] = static_cast<int16_t>(ext);
        // Extents are multiples of 16, so 4080 is the largest that passes here.
        if (!(tex->flags & kTexSpecial) && s->extents[i] + 1 > 4096) *bad = true;
    }
}

void LoadFaces(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpFaces, 20, &n);
    BrushSurface* surfs = static_cast<BrushSurface*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushSurface), loadname));
    loadmodel->mapsurfaces = surfs;
    loadmodel->nummapsurfaces = n;
    const bool v30 = loadmodel->version30 != 0;
    for (int i = 0; i < n; i++) {
        BrushSurface* s = &surfs[i];
        int planenum = Reader_I16(r);
        int side = Reader_I16(r);
        int32_t firstedge = Reader_I32(r);
        int numedges = Reader_I16(r);
        int mapping = Reader_I16(r);
        for (int k = 0; k < 4; k++) s->styles[k] = Reader_U8(r);
        int32_t lightofs = Reader_I32(r);

        if (planenum < 0 || planenum >= loadmodel->numplanes) MapBad("a face with a bad plane number", i);
        // A face needs at least three edges. The sum is made in 64 bits so that a huge first edge
        // cannot wrap round and pass.
        if (numedges < 3 || firstedge < 0 || static_cast<int64_t>(firstedge) + numedges > loadmodel->numsurfedges)
            MapBad("a face with bad edges", i);
        if (mapping < 0 || mapping >= loadmodel->nummappings) MapBad("a face with a bad texture mapping", i);
        s->plane = &loadmodel->planes[planenum];
        // Assigned, not or-ed, so the faces must be loaded before LoadLeaves adds its underwater
        // flag.
        s->flags = side ? kSurfPlaneBack : 0;
        s->firstedge = firstedge;
        s->numedges = numedges;
        s->texinfo = &loadmodel->mappings[mapping];

        bool bad_extents = false;
        CalcSurfaceExtents(s, &bad_extents);

        s->samples = nullptr;
        // An offset of -1 means no light. A version 30 offset is used as a byte position; a
        // version 29 offset counts samples, which take three bytes each once loaded, so 100
        // becomes byte 300.
        if (lightofs != -1) {
            int64_t start = v30 ? lightofs : static_cast<int64_t>(lightofs) * 3;
            // Styles fill from the front, and the first 255 ends the list.
            int styles = 0;
            while (styles < 4 && s->styles[styles] != 255) styles++;
            // Light has one sample every 16 units and one more on each axis, three bytes each,
            // repeated for each style: extents of 80 by 32 with two styles take 6 * 3 * 2 * 3 =
            // 108 bytes. A face whose samples do not fit the light data stays without them and the
            // load goes on.
            int64_t need = bad_extents ? 0
                                       : static_cast<int64_t>((s->extents[0] >> 4) + 1) * ((s->extents[1] >> 4) + 1) * styles * 3;
            if (loadmodel->lightdata && lightofs >= 0 && start + need <= loadmodel->lightdatasize &&
                start < loadmodel->lightdatasize)
                s->samples = loadmodel->lightdata + start;
            else if (loadmodel->lightdata)
                Con_DevWrite("%s: face %i has light samples outside the lighting lump\n", loadmodel->name, i);
        }

        const char* name = s->texinfo->texture ? s->texinfo->texture->name : "";
        bool warp = false;
        // The texture name decides how the face is drawn, and only the first matching branch
        // applies. Of these kinds, sky and liquid faces are also handed to GL_SplitWarpSurface.
        if (NameBegins(name, "sky")) {
            s->flags |= kSurfDrawSky | kSurfDrawTiled;
            warp = true;
        } else if (NameBegins(name, "window02_1") || NameBegins(name, "mirror")) {
            s->flags |= kSurfMirror;
        } else if (NameBegins(name, "grx_")) {
            s->flags |= kSurfGrass;
        } else if (name[0] == '*' || name[0] == '!') {
            s->flags |= kSurfDrawTurb | kSurfDrawTiled;
            // Liquid faces get a fixed range from -8192 to 8192 in place of the measured one, so a
            // failed measurement is forgiven here. The error for bad extents is raised only after
            // this, once the name is known.
            s->texturemins[0] = s->texturemins[1] = -8192;
            s->extents[0] = s->extents[1] = 16384;
            bad_extents = false;
            warp = true;
        }
        if (bad_extents && !(s->flags & kSurfDrawTurb)) Host_Error("Bad surface extents");
        // Comes last, when the edges, mapping, extents and flags of the face are set.
        if (warp) GL_SplitWarpSurface(s);
    }
}

void LoadMarkSurfaces(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpMarkSurfaces, 2, &n);
    // Holds pointers into the face array, so that a leaf can name its faces as one run of this
    // list. LoadFaces must have run, and the face array must not move afterwards.
    BrushSurface** m = static_cast<BrushSurface**>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushSurface*), loadname));
    for (int i = 0; i < n; i++) {
        int j = Reader_I16(r);
        if (j < 0 || j >= loadmodel->nummapsurfaces) Host_Error("Mod_ParseMarksurfaces: bad surface number");
        m[i] = &loadmodel->mapsurfaces[j];
    }
    loadmodel->marksurfaces = m;
    loadmodel->nummarksurfaces = n;
}

void LoadVisibility(MapFile& mf) {
    const MapLump& l = mf.lumps[kLumpVisibility];
    // The data stays packed as in the file and leaves point into this copy. With an empty lump the
    // size remains 0, so LoadLeaves then accepts no offset but -1.
    loadmodel->visdata = nullptr;
    loadmodel->visdatasize = 0;
    if (!l.length) return;
    uint8_t* v = static_cast<uint8_t*>(Mod_MapAlloc(static_cast<int64_t>(l.length), loadname));
    std::memcpy(v, l.data, l.length);
    loadmodel->visdata = v;
    loadmodel->visdatasize = static_cast<int>(l.length);
}

// Six signed 16-bit numbers in the file become floats in the same order, so the caller's reader
// must stand exactly at the box.
void ReadBox(Reader& r, float minmaxs[6]) {
    for (int k = 0; k < 6; k++) minmaxs[k] = Reader_I16(r);
}

void LoadLeaves(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpLeaves, 28, &n);
    BrushLeaf* leaves = static_cast<BrushLeaf*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushLeaf), loadname));
    for (int i = 0; i < n; i++) {
        BrushLeaf* l = &leaves[i];
        int32_t contents = Reader_I32(r);
        int32_t visofs = Reader_I32(r);
        ReadBox(r, l->minmaxs);
        // Mark-surface ranges are unsigned in the file: maps with more than 32767 of them exist.
        int first = Reader_U16(r);
        int count = Reader_U16(r);
        for (int k = 0; k < 4; k++) l->ambient_sound_level[k] = Reader_U8(r);
        // A leaf must read as a leaf to every walker (contents 0 would make it a node), and its
        // contents must fit the 16-bit children of the clip hulls.
        if (contents >= 0 || contents < -32768) MapBad("a leaf with bad contents", i);
        // Both numbers are at most 65535, so the sum cannot overflow an int.
        if (first + count > loadmodel->nummarksurfaces) MapBad("a leaf with bad mark surfaces", i);
        if (visofs != -1 && (visofs < 0 || visofs >= loadmodel->visdatasize)) MapBad("a leaf with a bad visibility offset", i);
        l->contents = contents;
        l->compressed_vis = visofs == -1 ? nullptr : loadmodel->visdata + visofs;
        l->efrags = nullptr;
        l->firstmarksurface = loadmodel->marksurfaces + first;
        l->nummarksurfaces = count;
        l->key = 0;
        // Any leaf that is not empty marks its faces, solid leaves included. A face listed by
        // several leaves is marked as soon as one of them is not empty.
        if (contents != kContentsEmpty)
            for (int j = 0; j < count; j++) l->firstmarksurface[j]->flags |= kSurfUnderwater;
    }
    loadmodel->leaves = leaves;
    loadmodel->numleaves = n;
    // Stays at the number of records in the file, while Mod_LoadBrushModel later replaces
    // numleaves by each model's own count. Bounds checks on the leaf array need this one.
    loadmodel->numleafrecords = n;
}

// Refuses a graph with a cycle: walkers of the tree would never end. `child(i, k)` gives the
// node reached from node i through child k, or -1 for a leaf.
template <typename ChildFn>
void CheckAcyclic(int count, ChildFn child, const char* what) {
    std::vector<uint8_t> color(static_cast<size_t>(count), 0);  // 0 new, 1 on the path, 2 done
    // A depth-first walk with its own stack, so a very deep tree cannot exhaust the call stack.
    // The second number of an entry is the next child to visit. Meeting a node that is still on
    // the path closes a loop, so 0 to 1 to 0 is refused; a node already done may be reached again,
    // so shared subtrees pass.
    std::vector<std::pair<int, int>> stack;
    for (int root = 0; root < count; root++) {
        if (color[static_cast<size_t>(root)]) continue;
        stack.push_back({root, 0});
        color[static_cast<size_t>(root)] = 1;
        while (!stack.empty()) {
            auto& top = stack.back();
            if (top.second == 2) {
                color[static_cast<size_t>(top.first)] = 2;
                stack.pop_back();
                continue;
            }
            // The step to the next child is stored before anything is pushed: `top` refers into
            // the stack and may be invalid once push_back has grown it.
            int c = child(top.first, top.second++);
            if (c < 0) continue;
            if (color[static_cast<size_t>(c)] == 1)
                Host_Error("Mod_LoadBrushModel: %s has a looping %s tree", loadmodel->name, what);
            if (color[static_cast<size_t>(c)] == 0) {
                color[static_cast<size_t>(c)] = 1;
                stack.push_back({c, 0});
            }
        }
    }
}

void LoadNodes(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpNodes, 24, &n);
    BrushNode* nodes = static_cast<BrushNode*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushNode), loadname));
    // Keeps the file's child numbers beside the nodes, since the cycle check works on indices
    // while the nodes hold pointers.
    std::vector<int16_t> raw(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; i++) {
        BrushNode* node = &nodes[i];
        int32_t planenum = Reader_I32(r);
        raw[static_cast<size_t>(i) * 2] = Reader_I16(r);
        raw[static_cast<size_t>(i) * 2 + 1] = Reader_I16(r);
        ReadBox(r, node->minmaxs);
        node->firstsurface = Reader_U16(r);
        node->numsurfaces = Reader_U16(r);
        if (planenum < 0 || planenum >= loadmodel->numplanes) MapBad("a node with a bad plane number", i);
        if (node->firstsurface + node->numsurfaces > loadmodel->nummapsurfaces) MapBad("a node with bad surfaces", i);
        // Zero marks a node, as leaves carry negative contents. The parent pass below and
        // MakeHull0 read this field before they cast a child to a node.
        node->contents = 0;
        node->plane = &loadmodel->planes[planenum];
        for (int k = 0; k < 2; k++) {
            int c = raw[static_cast<size_t>(i) * 2 + k];
            if (c >= 0) {
                // A child may lie further on in the array and not be read yet; its address is
                // final already, so the pointer can be taken now.
                if (c >= n) MapBad("a node with a bad child", i);
                node->children[k] = &nodes[c];
            } else {
                // Leaves are numbered down from -1: -1 is leaf 0 and -5 is leaf 4.
                int leaf = -1 - c;
                if (leaf >= loadmodel->numleafrecords) MapBad("a node with a bad leaf", i);
                node->children[k] = &loadmodel->leaves[leaf];
            }
        }
    }
    CheckAcyclic(n, [&](int i, int k) { return static_cast<int>(raw[static_cast<size_t>(i) * 2 + k]); }, "node");
    // Parents, from the world's root down.
    if (n > 0) {
        // Runs after the cycle check, without which this loop might not end. A leaf gets its
        // parent but is not expanded. A record reached by two ways keeps the parent set last.
        std::vector<std::pair<BrushNodeBase*, BrushNode*>> stack = {{&nodes[0], nullptr}};
        while (!stack.empty()) {
            auto [rec, parent] = stack.back();
            stack.pop_back();
            rec->parent = parent;
            if (rec->contents < 0) continue;
            BrushNode* node = static_cast<BrushNode*>(rec);
            stack.push_back({node->children[0], node});
            stack.push_back({node->children[1], node});
        }
    }
    loadmodel->nodes = nodes;
    loadmodel->numnodes = n;
}

// The clip nodes with their planes' values beside them (plane numbers are checked already).
const PackedClipNode* PackClipNodes(const ClipNode* c, int n) {
    // A copy of the nodes and planes as they are now, so a later change to either would not reach
    // walks over the packed form. Entry i matches `c[i]`, so child and head node numbers serve
    // both.
    PackedClipNode* out =
        static_cast<PackedClipNode*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(PackedClipNode), loadname));
    for (int i = 0; i < n; i++) {
        const BrushPlane* p = &loadmodel->planes[c[i].planenum];
        std::memcpy(out[i].normal, p->normal, sizeof out[i].normal);
        out[i].dist = p->dist;
        out[i].children[0] = c[i].children[0];
        out[i].children[1] = c[i].children[1];
        out[i].type = p->type;
    }
    return out;
}

void LoadClipNodes(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpClipNodes, 8, &n);
    ClipNode* c = static_cast<ClipNode*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(ClipNode), loadname));
    for (int i = 0; i < n; i++) {
        c[i].planenum = Reader_I32(r);
        c[i].children[0] = Reader_I16(r);
        c[i].children[1] = Reader_I16(r);
        if (c[i].planenum < 0 || c[i].planenum >= loadmodel->numplanes) MapBad("a clip node with a bad plane number", i);
        // A child below zero is a contents value and not a node number, so only the upper end is
        // checked.
        if (c[i].children[0] >= n || c[i].children[1] >= n) MapBad("a clip node with a bad child", i);
    }
    CheckAcyclic(n, [&](int i, int k) { return c[i].children[k] >= 0 ? static_cast<int>(c[i].children[k]) : -1; }, "clip node");
    loadmodel->clipnodes = c;
    loadmodel->numclipnodes = n;
    const PackedClipNode* packed = PackClipNodes(c, n);
    const bool v30 = loadmodel->version30 != 0;
    // The hulls from 1 up share one node array and one packed copy. They differ in their boxes and
    // in the head node, which is 0 for now and set for each model by Mod_LoadBrushModel.
    for (int h = 1; h < kModMaxHulls; h++) {
        Hull* hull = &loadmodel->hulls[h];
        hull->clipnodes = c;
        hull->planes = loadmodel->planes;
        hull->packed = packed;
        hull->firstclipnode = 0;
        hull->lastclipnode = n - 1;
        for (int k = 0; k < 3; k++) {
            hull->clip_mins[k] = v30 ? kHullMins30[h][k] : kHullMins29[h][k];
            hull->clip_maxs[k] = v30 ? kHullMaxs30[h][k] : kHullMaxs29[h][k];
            // Filled in for version 30 alone: hull 1 gets a height of 36 - (-36) = 72. In version
            // 29 it stays 0.
            hull->clip_size[k] = v30 ? hull->clip_maxs[k] - hull->clip_mins[k] : 0;
        }
    }
}

void LoadSubmodels(MapFile& mf) {
    int n;
    Reader r = LumpRecords(mf, kLumpModels, 64, &n);
    // Record 0 describes the world, which Mod_LoadBrushModel needs to fill in the model itself.
    if (n < 1) Host_Error("Mod_LoadBrushModel: %s has no models", loadmodel->name);
    BrushSubmodel* s = static_cast<BrushSubmodel*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(BrushSubmodel), loadname));
    for (int i = 0; i < n; i++) {
        // Boxes are widened by one unit on each side, so a stored range of -64 to 64 becomes -65
        // to 65. The model's bounds, its radius and the hull grids are all made from the wider
        // box.
        for (int k = 0; k < 3; k++) s[i].mins[k] = Reader_F32(r) - 1;
        for (int k = 0; k < 3; k++) s[i].maxs[k] = Reader_F32(r) + 1;
        for (int k = 0; k < 3; k++) s[i].origin[k] = Reader_F32(r);
        // The reads must add up to the 64-byte record: three vectors, four head nodes and three
        // counts make 36 + 16 + 12. kModMaxHulls therefore cannot change without a change here.
        for (int k = 0; k < kModMaxHulls; k++) s[i].headnode[k] = Reader_I32(r);
        // Does not count leaf 0: a map with 10 leaf records allows at most 9.
        s[i].visleafs = Reader_I32(r);
        s[i].firstface = Reader_I32(r);
        s[i].numfaces = Reader_I32(r);
        // Hull 0 starts in the drawing tree, so its head must be an existing node; a map without
        // nodes may only give 0.
        if (loadmodel->numnodes ? s[i].headnode[0] < 0 || s[i].headnode[0] >= loadmodel->numnodes : s[i].headnode[0] != 0)
            MapBad("a model with a bad head node", i);
        // The other hulls may start at a contents value instead of a node, so negative heads that
        // fit 16 bits pass.
        for (int k = 1; k < kModMaxHulls; k++)
            if (s[i].headnode[k] >= loadmodel->numclipnodes || s[i].headnode[k] < -32768)
                MapBad("a model with a bad clip head node", i);
        if (s[i].firstface < 0 || s[i].numfaces < 0 ||
            static_cast<int64_t>(s[i].firstface) + s[i].numfaces > loadmodel->nummapsurfaces)
            MapBad("a model with bad faces", i);
        // Visibility rows cover leaves 1..visleafs, so they must exist.
        if (s[i].visleafs < 0 || s[i].visleafs > (loadmodel->numleafrecords > 0 ? loadmodel->numleafrecords - 1 : 0))
            MapBad("a model with a bad leaf count", i);
    }
    loadmodel->submodels = s;
    loadmodel->numsubmodels = n;
}

// Rewrites the drawing tree as clip nodes, so that hull 0 can be walked in the same form as the
// sized hulls. Needs the nodes and leaves linked. Node i becomes clip node i, so a model's head
// node number holds in both trees.
void MakeHull0() {
    const int n = loadmodel->numnodes;
    ClipNode* out = static_cast<ClipNode*>(Mod_MapAlloc(static_cast<int64_t>(n) * sizeof(ClipNode), loadname));
    const bool maphack = COM_FindArg("-maphack") != 0;
    for (int i = 0; i < n; i++) {
        const BrushNode* node = &loadmodel->nodes[i];
        out[i].planenum = static_cast<int>(node->plane - loadmodel->planes);
        for (int k = 0; k < 2; k++) {
            const BrushNodeBase* child = node->children[k];
            if (child->contents < 0) {
                int contents = child->contents;
                // With -maphack, the leaves directly under a node whose first surface has a sky
                // texture count as sky in this hull. Only the clip node's child changes; the leaf
                // keeps its own contents.
                if (maphack && node->numsurfaces > 0) {
                    const BrushTexMapping* t = loadmodel->mapsurfaces[node->firstsurface].texinfo;
                    if (t->texture && !std::strncmp(t->texture->name, "sky", 3)) contents = kContentsSky;
                }
                // Fits 16 bits because LoadLeaves refused contents below -32768. The node numbers
                // in the other branch fit too, since LoadNodes read them from signed 16-bit
                // fields.
                out[i].children[k] = static_cast<int16_t>(contents);
            } else {
                out[i].children[k] = static_cast<int16_t>(static_cast<const BrushNode*>(child) - loadmodel->nodes);
            }
        }
    }
    Hull* hull = &loadmodel->hulls[0];
    hull->clipnodes = out;
    hull->planes = loadmodel->planes;
    hull->packed = PackClipNodes(out, n);
    hull->firstclipnode = 0;
    hull->lastclipnode = n - 1;
    for (int k = 0; k < 3; k++) hull->clip_mins[k] = hull->clip_maxs[k] = hull->clip_size[k] = 0;
}

// The embedded pack: content only, never programs or scripts, and only while this level's
// hunk lives (Mod_RemoveMapPacks takes it off the search path again).
void AddEmbeddedPack(MapFile& mf, const uint8_t* data, size_t size) {
    // A pack is looked for only directly behind the lump table, at byte 124. Its mark, directory
    // offset and directory length take 12 bytes, so 136 is the least size. A map without one
    // leaves here with nothing changed.
    if (size < kHeaderSize + 12 || std::memcmp(data + kHeaderSize, "PACK", 4)) return;
    // The whole map is copied, not just the pack, because entry positions count from the start of
    // the map file. The copy lives in level memory like the records that point to it.
    uint8_t* copy = static_cast<uint8_t*>(Mod_MapAlloc(static_cast<int64_t>(size) + 1, "packfile"));
    std::memcpy(copy, data, size);
    Reader r = Reader_Make(copy, size, "Mod_LoadBrushModel", loadmodel->name);
    Reader_Seek(r, kHeaderSize + 4);
    int32_t dirofs = Reader_I32(r);
    int32_t dirlen = Reader_I32(r);
    if (dirlen < 0) dirlen = 0;
    // A directory entry takes 64 bytes and a remainder is ignored: 200 bytes give 3 entries. The
    // count is limited before it sizes an array.
    int64_t count = dirlen / 64;
    if (count > kMaxPackFiles) Host_Error("Mod_LoadBrushModel: %s has %i files in its pack", loadmodel->name, static_cast<int>(count));
    Reader_CheckRange(r, dirofs, count, 64, "bad pack directory");
    // Has room for all entries, though refused ones are left out later. An empty directory still
    // asks for one record, so the request is not for zero bytes.
    packfile* files = static_cast<packfile*>(Mod_MapAlloc((count ? count : 1) * static_cast<int64_t>(sizeof(packfile)), "packfile"));
    int kept = 0;
    Reader_Seek(r, dirofs);
    for (int64_t i = 0; i < count; i++) {
        packfile f = {};
        Reader_Text(r, kPackNameSize, f.name, sizeof f.name);
        f.position = Reader_I32(r);
        f.length = Reader_I32(r);
        // An entry outside the map costs only itself; the rest of the pack is still used.
        if (!Reader_RangeOk(r, f.position, f.length, 1)) {
            Con_Write("%s: pack entry %s lies outside the map, ignored\n", loadmodel->name, f.name);
            continue;
        }
        // Judged by the text after the last dot, in any letter case. A name without a dot is kept.
        const char* ext = std::strrchr(f.name, '.');
        if (ext && (!strcasecmp(ext, ".dat") || !strcasecmp(ext, ".cfg") || !strcasecmp(ext, ".rc"))) {
            Con_Write("%s: pack entry %s refused (maps may not carry programs or scripts)\n", loadmodel->name, f.name);
            continue;
        }
        Con_Write("adding %s (%i)\n", f.name, f.length);
        files[kept++] = f;
    }
    SearchPath* sp = static_cast<SearchPath*>(Mod_MapAlloc(sizeof(SearchPath), "packfile"));
    PackRecord* pack = static_cast<PackRecord*>(Mod_MapAlloc(sizeof(PackRecord), "packfile"));
    std::snprintf(pack->filename, sizeof pack->filename, "%s", loadmodel->name);
    // No file is open for this pack; its bytes are in the memory block given as `memdata`.
    pack->handle = -1;
    pack->numfiles = kept;
    pack->files = files;
    pack->memdata = copy;
    pack->memsize = static_cast<int>(size);
    sp->pack = pack;
    // Goes to the front of the search list, ahead of the paths already there. The entry is then
    // noted for its later removal, and setting mf.pack arms the unwind guard.
    sp->next = com_searchpaths;
    com_searchpaths = sp;
    Mod_NoteMapPack(sp);
    mf.pack = sp;
}

// A load that ends in a game error takes its pack off the search path at once: the hunk
// block it lives in is not this level's to keep.
struct PackUnwindGuard {
    MapFile& mf;
    // The number of exceptions in flight when the guard was made. A higher number in the
    // destructor means this scope is being left by a new one: 0 then 1 removes the pack, 0 then 0
    // is a normal end and keeps it. A plain test for any exception would misfire if the load
    // itself ran during an unwinding.
    int exceptions;
    explicit PackUnwindGuard(MapFile& m) : mf(m), exceptions(std::uncaught_exceptions()) {}
    ~PackUnwindGuard() {
        if (mf.pack && std::uncaught_exceptions() > exceptions) Mod_RemoveMapPacks();
    }
};

}  // namespace

// The loaders take their memory here. The upper bound makes the request fit the int passed on, and
// 64 bytes beyond it must be free as well. A refusal ends the load through Host_Error.
void* Mod_MapAlloc(int64_t bytes, const char* name) {
    if (bytes < 0 || bytes > 0x7FFFFF00LL || bytes + 64 > Hunk_FreeMiddle())
        Host_Error("Mod_LoadBrushModel: %s needs more memory than the level has (%lld bytes)", loadmodel ? loadmodel->name : "?",
                   static_cast<long long>(bytes));
    return Hunk_AllocName(static_cast<int>(bytes), name);
}

void Mod_LoadBrushModel(Model* model, const uint8_t* data, size_t size) {
    // A reload starts from an empty record: nothing of an earlier level's hunk may survive.
    if ((model->type == kModAlias || model->type == kModY3) && model->cache.data) Cache_Free(&model->cache);
    {
        // Only the name and the pending flag survive the clearing. Cached data of an alias model
        // had to be freed before this, since clearing the record loses its cache pointer.
        char name[kModNameSize];
        std::memcpy(name, model->name, sizeof name);
        int pending = model->loadpending;
        std::memset(model, 0, sizeof *model);
        std::memcpy(model->name, name, sizeof name);
        model->loadpending = pending;
    }
    model->type = kModBrush;
    loadmodel = model;
    // Fewer than four bytes hold no version; the 0 then takes the wrong-version path.
    int32_t version = size >= 4 ? LE_I32(data) : 0;
    if (version != 29 && version != 30) {
        Con_Write("Mod_LoadBrushModel: %s has wrong version number (%i should be %i (Y1) or %i (HL))", model->name, version, 29, 30);
        // A wrong version is not a game error: the function returns with a cleared record whose -1
        // vertices mark the failure.
        model->numvertices = -1;
        return;
    }
    model->version30 = version == 30;
    mod_version30_loaded = model->version30;

    MapFile mf;
    mf.file = Reader_Make(data, size, "Mod_LoadBrushModel", model->name);
    Reader_Seek(mf.file, 4);
    for (int i = 0; i < kNumLumps; i++) {
        int32_t ofs = Reader_I32(mf.file);
        int32_t len = Reader_I32(mf.file);
        // All lump ranges are checked against the file before the first loader runs, so a loader
        // only has to check what lies inside its own lump.
        Reader_CheckRange(mf.file, ofs, len, 1);
        mf.lumps[i].data = data + ofs;
        mf.lumps[i].length = static_cast<size_t>(len);
    }
    // Declared after `mf`, which it refers to, so it is destroyed while `mf` still exists; and
    // made before the pack is added, so the loaders below are all covered.
    PackUnwindGuard pack_guard(mf);
    AddEmbeddedPack(mf, data, size);

    LoadEntities(mf);
    LoadVertices(mf);
    LoadEdges(mf);
    LoadSurfEdges(mf);
    if (model->version30)
        Mod_LoadTexturesLumpV30(mf.lumps[kLumpTextures]);
    else
        Mod_LoadTexturesLump(mf.lumps[kLumpTextures]);
    // A nested load from the texture scripts may have changed the load context.
    loadmodel = model;
    if (model->version30)
        Mod_LoadLightingLumpV30(mf.lumps[kLumpLighting]);
    else
        Mod_LoadLightingLump(mf.lumps[kLumpLighting]);
    LoadPlanes(mf);
    LoadMappings(mf);
    LoadFaces(mf);
    LoadMarkSurfaces(mf);
    LoadVisibility(mf);
    LoadLeaves(mf);
    LoadNodes(mf);
    LoadClipNodes(mf);
    LoadSubmodels(mf);
    MakeHull0();

    model->framecount = 2;
    // Applied before the loop below, so whatever these two calls set on the world's record is
    // copied into the `*N` models.
    Mod_SetNamedEffects(model);
    MS_ApplyModelScript(model->name, model);

    Model* m = model;
    // The first pass fills in the world in `model` itself, and each pass then prepares the record
    // for the next one. Three submodels give the world, `*1` and `*2`; nothing is made after the
    // last.
    for (int i = 0; i < model->numsubmodels; i++) {
        const BrushSubmodel* bm = &model->submodels[i];
        // The node arrays are shared, so the head nodes are what lead a walk into this model's
        // part of them. A copied record holds the previous model's heads until they are replaced
        // here.
        m->hulls[0].firstclipnode = bm->headnode[0];
        for (int j = 1; j < kModMaxHulls; j++) {
            m->hulls[j].firstclipnode = bm->headnode[j];
            m->hulls[j].lastclipnode = model->numclipnodes - 1;
        }
        m->firstsurface = bm->firstface;
        m->numsurfaces = bm->numfaces;
        float sq = 0;
        for (int k = 0; k < 3; k++) {
            m->mins[k] = bm->mins[k];
            m->maxs[k] = bm->maxs[k];
            // Takes the farther side on each axis, so the radius reaches the box corner farthest
            // from the origin: (-16, -16, -24) to (16, 16, 32) gives the root of 256 + 256 + 1024,
            // about 39.2.
            float a = std::fabs(bm->mins[k]), b = std::fabs(bm->maxs[k]);
            float c = a > b ? a : b;
            sq += c * c;
        }
        m->radius = std::sqrt(sq);
        m->numleaves = bm->visleafs;
        if (i < model->numsubmodels - 1) {
            char name[16];
            std::snprintf(name, sizeof name, "*%i", i + 1);
            Model* next = Mod_FindOrAddKnown(name);
            // Overwrites the whole record, name included, so the name is written again after it.
            // Pointers are copied as they are: the submodels share the world's arrays and own none
            // of them. The hull grids are attached after this loop, so the copies carry none.
            std::memcpy(next, m, sizeof *next);
            std::snprintf(next->name, sizeof next->name, "%s", name);
            m = next;
            // Left at the last submodel when the loop ends, so code after it has to use `model`
            // for the world.
            loadmodel = m;
        }
    }
    // The world's own hulls only: its walks are the many, and the brush models are small.
    for (Hull& hull : model->hulls) HullGrid_Attach(&hull, model->mins, model->maxs, loadname);
}
