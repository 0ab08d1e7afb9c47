// Y1 alias models ("ZUPO", version 6): header limits, skins (with the background fill and the
// texture uploads), texture coordinates, triangles and frames, then the mesh builder's command
// list and the poses in command order, all packed into one cache block. Also the built-in
// one-triangle effect model that stands in for every "progs/fx_" name.
// Every count and offset is checked against the file before use: a damaged file is a game
// error, never a read past the data.
// Needs the model records, the cache, the texture manager, the image loaders, the palette
// table (render/services.h), the model scripts and the bounds-checked reader.
#include "models/alias.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/reader.h"
#include "core/zone.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "models/model.h"
#include "models/scripts.h"
#include "render/services.h"

// Turns the bytes of a model file into a single cache block whose parts are found by offsets from
// its start. The loader gathers the pieces in file-wide scratch state: header fields, skin copies,
// frame descriptors, and pointers to poses that still lie in the file's bytes. Texture coordinates
// and triangles go into this shared record, from which the mesh builder's commands and vertex
// order are later read back. Only then are the sizes known and the block allocated and filled. The
// scratch state serves one load at a time, and the file's bytes must stay in place until the last
// pose is copied.
MeshBuild mesh_build;

namespace {

// The record and header being filled; the header goes to the front of the block at the end.
Model* alias_model;
// The loader zeroes it before each load, so a field that the file does not set reads as 0 in the
// finished block.
AliasMesh alias_header;
// These offsets become block offsets only at the end, when the size of the header and frame
// descriptors is added.
std::vector<uint8_t> alias_skin_bytes;  // skin pixel copies, offsets relative to this area
int alias_skin_offset[kAliasMaxSkins];  // -1 for no copy
// Pointers into the file's own bytes, not copies: numverts packed vertices of 4 bytes each, in
// file order.
const uint8_t* alias_poses[kAliasMaxPoses];
int alias_numposes;
// The box is kept in int rather than in bytes, so that the maximum can start below every byte
// value.
int alias_box_min[3];
int alias_box_max[3];

// Frames read so far; the descriptors follow the header in the block.
std::vector<AliasFrameDesc> alias_frames;

// The callers also refuse a value equal to `high`, so the upper limit printed is itself not
// allowed.
[[noreturn]] void AliasLimit(const char* what, int value, int low, int high) {
    Host_Error("model %s has an invalid %s (%d exceeds %d - %d)\n", alias_model->name, what, value, low, high);
}

void AliasUpload8(const char* name, int width, int height, const uint8_t* pixels, int* slot) {
    char ident[kGLTextureNameSize];
    const size_t n = std::min(std::strlen(name), sizeof ident - 1);  // a longer name is cut to the slot
    std::memcpy(ident, name, n);
    ident[n] = 0;
    *slot = GL_LoadTexture(ident, sizeof ident, width, height, pixels, 1, 0, 1);
}

void AliasRememberPose(const uint8_t* verts) {
    if (alias_numposes >= kAliasMaxPoses)
        Host_Error("model %s has too many poses (more than %d)", alias_model->name, kAliasMaxPoses);
    alias_poses[alias_numposes++] = verts;
}

// Only the first three bytes are coordinates of the box; the fourth byte of each packed corner is
// ignored.
void AliasWidenBox(const uint8_t mins[4], const uint8_t maxs[4]) {
    for (int j = 0; j < 3; j++) {
        if (mins[j] < alias_box_min[j]) alias_box_min[j] = mins[j];
        if (maxs[j] > alias_box_max[j]) alias_box_max[j] = maxs[j];
    }
}

// One pose: box, 16-byte name and the packed vertices. The descriptor gets the box and name.
const uint8_t* AliasReadPoseRecord(Reader& r, int numverts, AliasFrameDesc* frame) {
    uint8_t mins[4], maxs[4];
    Reader_Bytes(r, mins, 4);
    Reader_Bytes(r, maxs, 4);
    char name[16];
    Reader_Text(r, 16, name, sizeof name);
    // The range is checked before the pointer is taken, because the vertices are not copied here
    // and are read again only when the block is filled.
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), numverts, 4, "frame runs past the end of the file");
    const uint8_t* verts = r.data + r.pos;
    r.pos += static_cast<size_t>(numverts) * 4;
    // Poses inside a group pass null: their own boxes and names are read past and dropped, and the
    // group's box is used instead.
    if (frame) {
        std::memcpy(&frame->bboxmin, mins, 4);
        std::memcpy(&frame->bboxmax, maxs, 4);
        std::memcpy(frame->name, name, sizeof frame->name);
    }
    return verts;
}

}  // namespace

// Only the two types tested here have their block freed; for other types just the pointer is
// cleared. The alias loader sets the type before calling this, so a block left from an earlier
// load is released before the new one is allocated.
void Mod_DropCacheData(Model* model) {
    if (model->cache.data && (model->type == kModAlias || model->type == kModY3)) Cache_Free(&model->cache);
    model->cache.data = nullptr;
}

// Flood fill from the top left pixel over all connected pixels of the same colour. Each takes the
// colour of a neighbour outside the background, or the fill colour if it has none. With fill
// colour 0, a one-row skin of 7 7 9 becomes 0 9 9: the first pixel has no coloured neighbour yet,
// the second sees 0 on its left and then 9 on its right.
void Mod_FillSkinBackground(uint8_t* pixels, int width, int height) {
    if (width <= 0 || height <= 0) return;
    int fillcolor = 0;
    for (int i = 0; i < 256; i++)
        if (vid_palette_rgba[i] == 255u) {
            fillcolor = i;
            break;
        }
    const int oldcolor = pixels[0];
    // 255 marks a pixel as queued, so a background of 255 could not be told from visited pixels
    // and the fill would never end.
    if (oldcolor == fillcolor || oldcolor == 255) return;

    // The ring size must stay a power of two, as the indices wrap by masking with kRing - 1.
    constexpr int kRing = 4096;
    static int qx[kRing], qy[kRing];
    int in = 0, out = 0;
    qx[in] = 0;
    qy[in] = 0;
    in = (in + 1) & (kRing - 1);
    while (out != in) {
        const int x = qx[out], y = qy[out];
        out = (out + 1) & (kRing - 1);
        uint8_t* pos = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        // The last neighbour that qualifies wins, in the order left, right, up, down. The result
        // never equals the old colour, so a finished pixel is not queued again.
        int fdc = fillcolor;
        auto step = [&](int dx, int dy) {
            uint8_t* n = pos + static_cast<ptrdiff_t>(dy) * width + dx;
            // Marking the neighbour when it is queued, not when it is taken out, keeps it from
            // entering the ring twice.
            if (*n == oldcolor) {
                *n = 255;
                qx[in] = x + dx;
                qy[in] = y + dy;
                in = (in + 1) & (kRing - 1);
            } else if (*n != 255) {
                fdc = *n;
            }
        };
        if (x > 0) step(-1, 0);
        if (x < width - 1) step(1, 0);
        if (y > 0) step(0, -1);
        if (y < height - 1) step(0, 1);
        *pos = static_cast<uint8_t>(fdc);
    }
}

void Mod_LoadAliasSkins(int numskins, Reader& r) {
    if (numskins < 1 || numskins > kAliasMaxSkins)
        Host_Error("Mod_LoadAliasModel: Invalid # of skins: %d\n", numskins);
    AliasMesh& h = alias_header;
    const int w = h.skinwidth, ht = h.skinheight;
    // The product is taken in 64 bits because the caller limits only the height. Comparing it with
    // the file size keeps a damaged width from causing a huge allocation.
    const int64_t skinsize = static_cast<int64_t>(w) * ht;
    if (skinsize < 0 || skinsize > static_cast<int64_t>(r.size)) Reader_Fail(r, "skin runs past the end of the file");
    const size_t bytes = static_cast<size_t>(skinsize);

    // A first skin that is a group means that no 8-bit copies are kept for any skin.
    Reader peek = r;
    // Reads through a copy of the reader, so the loop below still finds the first skin's type
    // word.
    const bool copies = Reader_I32(peek) != 1;

    char basename[kModNameSize];
    COM_RemoveExtension(alias_model->name, basename, sizeof basename);
    std::vector<uint8_t> pixels(bytes);

    for (int i = 0; i < numskins; i++) {
        const int type = Reader_I32(r);
        if (type == 0) {
            Reader_Bytes(r, pixels.data(), bytes);
            Mod_FillSkinBackground(pixels.data(), w, ht);
            if (copies) {
                // The offset is taken before the append, so it is the start of this skin's copy.
                alias_skin_offset[i] = static_cast<int>(alias_skin_bytes.size());
                alias_skin_bytes.insert(alias_skin_bytes.end(), pixels.begin(), pixels.end());
            }
            char name[kModNameSize + 16];
            std::snprintf(name, sizeof name, "%s_%i", basename, i);
            h.externalskin = 1;
            // An image file named after the model and skin number takes precedence; the pixels in
            // the model are uploaded only when that returns 0.
            int tex = GL_LoadImageTexture(name, 0, 1);
            if (!tex) {
                h.externalskin = 0;
                AliasUpload8(name, w, ht, pixels.data(), &tex);
            }
            // A single skin fills all four animation slots with the same texture.
            for (int k = 0; k < 4; k++) h.gl_texturenum[i][k] = tex;
        } else {
            const int n = Reader_I32(r);
            if (n < 0) Reader_Fail(r, "bad skin group count");
            Reader_CheckRange(r, static_cast<int64_t>(r.pos), n, 4, "skin group runs past the end of the file");
            r.pos += static_cast<size_t>(n) * 4;  // the intervals are not used
            for (int j = 0; j < n; j++) {
                Reader_Bytes(r, pixels.data(), bytes);
                Mod_FillSkinBackground(pixels.data(), w, ht);
                // Only the first picture of a group is kept as an 8-bit copy.
                if (j == 0 && copies) {
                    alias_skin_offset[i] = static_cast<int>(alias_skin_bytes.size());
                    alias_skin_bytes.insert(alias_skin_bytes.end(), pixels.begin(), pixels.end());
                }
                char name[kModNameSize + 32];
                std::snprintf(name, sizeof name, "%s_%i_%i", alias_model->name, i, j);
                // There are four slots, so picture 4 replaces picture 0: a group of six ends with
                // pictures 4, 5, 2, 3.
                AliasUpload8(name, w, ht, pixels.data(), &h.gl_texturenum[i][j & 3]);
            }
            // Short groups repeat to fill four slots: with n = 2, slots 2 and 3 take 0 and 1; with
            // n = 3, slot 3 takes 0. An empty group keeps the zeros of the cleared header.
            for (int k = n; k < 4; k++) h.gl_texturenum[i][k] = h.gl_texturenum[i][k - n];
        }
    }
}

// Reads strictly in file order, since each section starts where the one before it ended. The
// header counts are checked before they size any array or loop.
void Mod_LoadAliasModel(Model* model, const uint8_t* data, size_t size) {
    alias_model = model;
    Reader r = Reader_Make(data, size, "Mod_LoadAliasModel", model->name);
    // Steps over the four identifying bytes without comparing them.
    Reader_Skip(r, 4);
    const int version = Reader_I32(r);
    if (version != kAliasVersion)
        Host_Error("%s has wrong version number (%i should be %i)", model->name, version, kAliasVersion);

    AliasMesh& h = alias_header;
    // These are left over from the previous model and must be reset before anything is read.
    std::memset(&h, 0, sizeof h);
    alias_skin_bytes.clear();
    for (int& o : alias_skin_offset) o = -1;
    alias_numposes = 0;

    for (float& v : h.scale) v = Reader_F32(r);
    for (float& v : h.scale_origin) v = Reader_F32(r);
    h.boundingradius = Reader_F32(r);
    for (float& v : h.eyeposition) v = Reader_F32(r);
    h.numskins = Reader_I32(r);
    h.skinwidth = Reader_I32(r);
    h.skinheight = Reader_I32(r);
    h.numverts = Reader_I32(r);
    h.numtris = Reader_I32(r);
    h.numframes = Reader_I32(r);
    const int synctype = Reader_I32(r);
    model->flags = Reader_I32(r);
    const float filesize = Reader_F32(r);

    if (h.skinheight < 0 || h.skinheight >= kAliasMaxSkinHeight)
        AliasLimit("skin height", h.skinheight, 0, kAliasMaxSkinHeight);
    if (h.numverts < 0 || h.numverts >= kAliasMaxVerts) AliasLimit("vertex count", h.numverts, 0, kAliasMaxVerts);
    if (h.numtris < 0 || h.numtris >= kAliasMaxTris) AliasLimit("triangle count", h.numtris, 0, kAliasMaxTris);
    if (h.numframes < 1 || h.numframes >= kAliasMaxFrames)
        AliasLimit("frame count", h.numframes, 1, kAliasMaxFrames);
    h.size = filesize * (1.0f / 11.0f);
    model->synctype = synctype;
    model->framecount = h.numframes;

    Mod_LoadAliasSkins(h.numskins, r);

    MeshBuild& m = mesh_build;
    m.numverts = h.numverts;
    m.numtris = h.numtris;
    m.skinwidth = h.skinwidth;
    m.skinheight = h.skinheight;
    // 12 bytes for each vertex: three 32-bit integers.
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), h.numverts, 12, "texture coordinates run past the end");
    for (int i = 0; i < h.numverts; i++) {
        m.stverts[i].onseam = Reader_I32(r);
        m.stverts[i].s = Reader_I32(r);
        m.stverts[i].t = Reader_I32(r);
    }
    // 16 bytes for each triangle: the facing flag and three vertex indices.
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), h.numtris, 16, "triangles run past the end");
    for (int i = 0; i < h.numtris; i++) {
        m.triangles[i].facesfront = Reader_I32(r);
        for (int& v : m.triangles[i].vertindex) {
            v = Reader_I32(r);
            if (v < 0 || v >= h.numverts) Host_Error("%s has invalid vertex indices", model->name);
        }
    }

    alias_frames.assign(static_cast<size_t>(h.numframes), AliasFrameDesc{});
    // Both starting values lie at or beyond the byte range, so the first frame's box replaces
    // them.
    for (int j = 0; j < 3; j++) {
        alias_box_min[j] = 255;
        alias_box_max[j] = -255;
    }
    for (int i = 0; i < h.numframes; i++) {
        AliasFrameDesc* f = &alias_frames[static_cast<size_t>(i)];
        const int type = Reader_I32(r);
        // Poses of all frames share one numbering. A single frame, a group of three and another
        // single frame get first poses 0, 1 and 4, five poses in all.
        f->firstpose = alias_numposes;
        if (type == 0) {
            f->numposes = 1;
            const uint8_t* verts = AliasReadPoseRecord(r, h.numverts, f);
            AliasWidenBox(&f->bboxmin.v[0], &f->bboxmax.v[0]);
            AliasRememberPose(verts);
        } else {
            const int n = Reader_I32(r);
            // A group without poses would leave the renderer no pose to draw.
            if (n < 1) Host_Error("model %s has an invalid frame group (%d poses)", model->name, n);
            f->numposes = n;
            Reader_Bytes(r, &f->bboxmin, 4);
            Reader_Bytes(r, &f->bboxmax, 4);
            AliasWidenBox(&f->bboxmin.v[0], &f->bboxmax.v[0]);
            Reader_CheckRange(r, static_cast<int64_t>(r.pos), n, 4, "frame group runs past the end");
            // The first interval serves the whole group; the other n - 1 are skipped.
            f->interval = Reader_F32(r);
            r.pos += static_cast<size_t>(n - 1) * 4;
            for (int j = 0; j < n; j++) AliasRememberPose(AliasReadPoseRecord(r, h.numverts, nullptr));
        }
    }
    h.numposes = alias_numposes;

    model->type = kModAlias;
    model->aliaskind = 1;
    // Expands the byte box to model units. In the built-in model x has scale 0.0023529413 and
    // origin -0.5, so 0 gives -0.5 and 255 gives about 0.1.
    for (int j = 0; j < 3; j++) {
        model->mins[j] = static_cast<float>(alias_box_min[j]) * h.scale[j] + h.scale_origin[j];
        model->maxs[j] = static_cast<float>(alias_box_max[j]) * h.scale[j] + h.scale_origin[j];
    }

    // These run after the flags, bounds and sync type are stored; from here on the loader changes
    // nothing in the record but its cache entry.
    Mod_SetNamedEffects(model);
    MS_ApplyModelScript(model->name, model);

    // Mesh_StoreCommands: the commands and the poses in command order, packed after the
    // header, the frame descriptors and the skin copies.
    Mesh_BuildCommands();
    // A pose is stored with one vertex for each entry of the command order, not one for each
    // vertex in the file.
    h.poseverts = m.numorder;
    const size_t headbytes = sizeof(AliasMesh) + alias_frames.size() * sizeof(AliasFrameDesc);
    // Rounds up to a multiple of 4 so that the commands behind the skins stay aligned: 66 bytes
    // take 68.
    const size_t skinbytes = (alias_skin_bytes.size() + 3) & ~static_cast<size_t>(3);
    const size_t cmdbytes = static_cast<size_t>(m.numcommands) * 4;
    // Computed in 64 bits, and the total is held against the pool size before it is narrowed to
    // int below.
    const uint64_t posebytes = static_cast<uint64_t>(h.numposes) * static_cast<uint64_t>(h.poseverts) * 4;
    const uint64_t total = headbytes + skinbytes + cmdbytes + posebytes;
    if (total > static_cast<uint64_t>(Hunk_PoolSize()))
        Host_Error("Mod_LoadAliasModel: %s is too large (%llu bytes)", model->name,
                   static_cast<unsigned long long>(total));

    // An offset of 0 can mean "no copy" because the header itself occupies the front of the block.
    for (int i = 0; i < h.numskins; i++)
        h.texels[i] = alias_skin_offset[i] < 0 ? 0 : static_cast<int>(headbytes) + alias_skin_offset[i];
    h.commands = static_cast<int>(headbytes + skinbytes);
    h.posedata = static_cast<int>(headbytes + skinbytes + cmdbytes);

    Mod_DropCacheData(model);
    auto* block = static_cast<uint8_t*>(Cache_Alloc(&model->cache, static_cast<int>(total), loadname));
    std::memset(block, 0, static_cast<size_t>(total));
    std::memcpy(block, &h, sizeof h);
    if (!alias_frames.empty())
        std::memcpy(block + sizeof(AliasMesh), alias_frames.data(), alias_frames.size() * sizeof(AliasFrameDesc));
    if (!alias_skin_bytes.empty()) std::memcpy(block + headbytes, alias_skin_bytes.data(), alias_skin_bytes.size());
    if (cmdbytes) std::memcpy(block + h.commands, m.commands, cmdbytes);
    uint8_t* pose_out = block + h.posedata;
    // Writes the poses one after another, so pose p starts at posedata + p * poseverts * 4.
    for (int p = 0; p < h.numposes; p++)
        for (int i = 0; i < m.numorder; i++) {
            std::memcpy(pose_out, alias_poses[p] + static_cast<size_t>(m.vertexorder[i]) * 4, 4);
            pose_out += 4;
        }
    alias_skin_bytes.clear();
    alias_frames.clear();
}

// ---------------------------------------------------------------- built-in effect model

namespace {

// Writes values low byte first into a buffer that the built-in model fills exactly. Nothing checks
// the bound, so adding any field means enlarging the array.
struct BuiltinBytes {
    uint8_t bytes[244];
    size_t n = 0;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; i++) bytes[n++] = static_cast<uint8_t>(v >> (8 * i));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    }
    void b(uint8_t v) { bytes[n++] = v; }
};

// Writes the fields in the order in which Mod_LoadAliasModel reads them; a change to that layout
// must be made in both places.
BuiltinBytes MakeBuiltin() {
    BuiltinBytes o{};
    for (char c : {'Z', 'U', 'P', 'O'}) o.b(static_cast<uint8_t>(c));
    o.i32(kAliasVersion);
    for (float f : {0.0023529413f, 0.0015686275f, 0.00040138394f}) o.f32(f);
    for (float f : {-0.5f, -0.2f, 0.19764711f}) o.f32(f);
    // The bounding radius: the distance from the origin to the farthest box corner, (-0.5, -0.2,
    // 0.3), or the square root of 0.38.
    o.f32(0.61644143f);
    for (int i = 0; i < 3; i++) o.f32(0);
    for (int v : {1, 8, 8, 3, 1, 1, 1, 0}) o.i32(v);  // skins, size, verts, tris, frames, sync, flags
    o.f32(0.04563f);
    o.i32(0);  // one single skin of palette index 0
    for (int i = 0; i < 64; i++) o.b(0);
    // One texture coordinate record for each vertex: seam flag 0, s = 5, and t from the list.
    for (int t : {4, 1, 2}) {
        o.i32(0);
        o.i32(5);
        o.i32(t);
    }
    for (int v : {0, 2, 1, 0}) o.i32(v);
    o.i32(0);  // one single frame
    for (uint8_t v : {0, 0, 0, 0, 255, 255, 255, 0}) o.b(v);
    // The array is padded with zeros to 16, so the loop writes the full width of the name field.
    const char name[16] = "skin";
    for (char c : name) o.b(static_cast<uint8_t>(c));
    const uint8_t verts[3][4] = {{0, 0, 255, 24}, {255, 191, 255, 24}, {255, 255, 0, 24}};
    for (const auto& v : verts)
        for (uint8_t c : v) o.b(c);
    return o;
}

}  // namespace

// The bytes are built on the first call and live as long as the process, so the caller must not
// free them. `size` may be null.
const uint8_t* Mod_BuiltinEffectModelData(size_t* size) {
    static const BuiltinBytes builtin = MakeBuiltin();
    if (size) *size = builtin.n;
    return builtin.bytes;
}

// Takes the same path and checks as a model from disk, under the name that the record already has.
void Mod_LoadBuiltinEffectModel(Model* model) {
    size_t size = 0;
    const uint8_t* data = Mod_BuiltinEffectModelData(&size);
    Mod_LoadAliasModel(model, data, size);
}
