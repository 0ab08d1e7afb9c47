// Y2 alias models ("ZUP2", version 8): one mesh with compressed frames and a ready-made
// command list, skins named by image path. The block keeps the file's layout: header words,
// then the skin texture numbers, and each section at its file offset + 4.
// Beyond the header's limits, every section must lie inside the file and clear of the skin
// words, each frame must hold its vertices, and the command list must end inside its section
// with every vertex number below the vertex count, because the renderer follows it unchecked.
// Needs the model records, the cache, the image loaders, the named effects, the model scripts
// and the bounds-checked reader.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/error.h"
#include "core/reader.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/image.h"
#include "models/model.h"
#include "models/scripts.h"

namespace {

void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
void PutF32(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
void PutI16(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

}  // namespace

void Mod_LoadY2AliasModel(Model* model, const uint8_t* data, size_t size) {
    const char* name = model->name;
    Reader r = Reader_Make(data, size, "Mod_LoadY2AliasModel", name);
    int32_t w[kY2HeaderWords];
    for (int32_t& v : w) v = Reader_I32(r);
    if (w[1] != kY2Version) Host_Error("%s has wrong version number (%i should be %i)", name, w[1], kY2Version);
    model->type = kModAlias;
    model->aliaskind = 2;

    const int skinwidth = w[2], skinheight = w[3], framesize = w[4], numskins = w[5], numverts = w[6],
              numst = w[7], numtris = w[8], numcmds = w[9], numframes = w[10];
    const int ofs_skins = w[11], ofs_st = w[12], ofs_tris = w[13], ofs_frames = w[14], ofs_cmds = w[15],
              ofs_end = w[16];
    (void)skinwidth;
    (void)skinheight;
    const int64_t blocksize = static_cast<int64_t>(ofs_end) + kY2BlockExtra;
    if (blocksize < 1 || blocksize > kY2MaxBlock) Host_Error("%s is not a valid model", name);
    model->flags = 0;
    model->framecount = numframes;
    model->synctype = 1;

    for (int ofs : {ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_cmds})
        if (ofs <= 0 || ofs >= ofs_end) Host_Error("%s is not a valid model", name);
    if (numtris < 1 || numtris > kY2MaxTris) Host_Error("%s has invalid number of triangles: %i", name, numtris);
    if (numverts < 1 || numverts > kY2MaxVerts) Host_Error("%s has invalid number of vertices: %i", name, numverts);
    if (numframes < 1 || numframes > kY2MaxFrames) Host_Error("%s has invalid number of frames: %i", name, numframes);
    if (numskins < 0 || numskins > kY2MaxSkins) Host_Error("%s has invalid number of skins: %i", name, numskins);

    // Sections must lie inside the data actually read; those copied into the block must also
    // clear the header and skin words.
    const int64_t limit = std::min<int64_t>(ofs_end, static_cast<int64_t>(size));
    const int64_t skinwords_end = 4 * (kY2HeaderWords + numskins);
    auto section = [&](int64_t ofs, int64_t count, int64_t elem, bool copied) {
        if (count < 0 || ofs + count * elem > limit || (copied && ofs + 4 < skinwords_end))
            Host_Error("%s is not a valid model", name);
    };
    if (framesize < 40 + 4 * numverts) Host_Error("%s is not a valid model", name);
    section(ofs_skins, numskins, 64, false);
    section(ofs_st, numst, 4, false);
    section(ofs_tris, numtris, 12, true);
    section(ofs_frames, numframes, framesize, true);
    if (numcmds < 1) Host_Error("%s is not a valid model", name);
    section(ofs_cmds, numcmds, 4, true);

    std::vector<uint8_t> block(static_cast<size_t>(blocksize), 0);
    for (int i = 0; i < kY2HeaderWords; i++) PutI32(block, static_cast<size_t>(i) * 4, i >= 11 ? w[i] + 4 : w[i]);

    for (int i = 0; i < numskins; i++) {
        Reader_Seek(r, ofs_skins + 64 * i);
        char path[65];
        Reader_Text(r, 64, path, sizeof path);
        int tex = GL_LoadImageTexture(path, 1, 1);
        if (!tex) {
            char alt[kModNameSize + 8];
            std::snprintf(alt, sizeof alt, "%s.pcx", name);
            tex = GL_LoadImageTexture(alt, 1, 1);
        }
        if (!tex) {
            char base[kModNameSize];
            COM_RemoveExtension(name, base, sizeof base);
            tex = GL_LoadImageTexture(base, 1, 1);
        }
        PutI32(block, 4 * static_cast<size_t>(kY2HeaderWords + i), tex);
    }

    for (int i = 0; i < numtris; i++) {
        const uint8_t* t = data + ofs_tris + 12 * i;
        const size_t at = static_cast<size_t>(ofs_tris) + 4 + 12 * static_cast<size_t>(i);
        for (int k = 0; k < 3; k++) {
            const uint16_t v = LE_U16(t + 2 * k);
            const uint16_t st = LE_U16(t + 6 + 2 * k);
            if (v >= numverts || st >= numst) Host_Error("%s has invalid vertex indices", name);
            PutI16(block, at + 2 * k, static_cast<int16_t>(v));
            PutI16(block, at + 6 + 2 * k, static_cast<int16_t>(st));
        }
    }

    float mins[3] = {0, 0, 0}, maxs[3] = {0, 0, 0};
    for (int f = 0; f < numframes; f++) {
        const size_t ofs = static_cast<size_t>(ofs_frames) + static_cast<size_t>(f) * static_cast<size_t>(framesize);
        const uint8_t* in = data + ofs;
        float scale[3], translate[3];
        for (int j = 0; j < 3; j++) {
            scale[j] = LE_F32(in + 4 * j);
            translate[j] = LE_F32(in + 12 + 4 * j);
            PutF32(block, ofs + 4 + 4 * j, scale[j]);
            PutF32(block, ofs + 16 + 4 * j, translate[j]);
        }
        std::memcpy(block.data() + ofs + 4 + 24, in + 24, 16 + 4 * static_cast<size_t>(numverts));
        for (int v = 0; v < numverts; v++)
            for (int j = 0; j < 3; j++) {
                const float p = static_cast<float>(in[40 + 4 * v + j]) * scale[j] + translate[j];
                if (p < mins[j]) mins[j] = std::trunc(p);
                if (p > maxs[j]) maxs[j] = std::trunc(p);
            }
    }
    std::memcpy(model->mins, mins, sizeof mins);
    std::memcpy(model->maxs, maxs, sizeof maxs);

    for (int i = 0; i < numcmds; i++)
        PutI32(block, static_cast<size_t>(ofs_cmds) + 4 + 4 * static_cast<size_t>(i), LE_I32(data + ofs_cmds + 4 * i));
    // The command list as the block now holds it: counts, (s, t, vertex) triples, a 0 at the end.
    {
        const uint8_t* c = block.data() + ofs_cmds + 4;
        int i = 0;
        for (;;) {
            if (i >= numcmds) Host_Error("%s is not a valid model", name);
            int32_t n;
            std::memcpy(&n, c + 4 * i, 4);
            i++;
            if (n == 0) break;
            const int64_t count = n < 0 ? -static_cast<int64_t>(n) : n;
            if (count * 3 > numcmds - i) Host_Error("%s is not a valid model", name);
            for (int64_t k = 0; k < count; k++, i += 3) {
                int32_t v;
                std::memcpy(&v, c + 4 * (i + 2), 4);
                if (v < 0 || v >= numverts) Host_Error("%s has invalid vertex indices", name);
            }
        }
    }

    Mod_SetNamedEffects(model);
    MS_ApplyModelScript(name, model);
    Mod_DropCacheData(model);
    void* out = Cache_Alloc(&model->cache, static_cast<int>(blocksize), loadname);
    std::memcpy(out, block.data(), block.size());
}
