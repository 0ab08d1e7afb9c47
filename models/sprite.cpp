// Sprite models ("ZUSP", version 1) and picture models. The sprite header, frame list and
// every frame go to the level's hunk; the model's cache field points at the header. Each
// frame's texture is an external image named after the sprite without its extension and the
// frame number (group frames count i x 100 + j) when one exists, else the frame's own pixels
// with palette index 255 transparent. Counts and sizes are checked against the file.
// Needs the model records, the hunk, the texture manager, the image loaders, the named effects,
// the model scripts, the picture cache (render/services.h) and the bounds-checked reader.
#include "models/sprite.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/error.h"
#include "core/reader.h"
#include "core/zone.h"
#include "models/alias.h"
#include "models/gl_textures.h"
#include "models/image.h"
#include "models/model.h"
#include "models/scripts.h"
#include "render/services.h"

namespace {

Model* sprite_model;  // the record being loaded

SpriteFrame* Mod_ReadSpriteFrame(Reader& r, int framenum) {
    auto* f = static_cast<SpriteFrame*>(Hunk_AllocName(sizeof(SpriteFrame), loadname));
    const int ox = Reader_I32(r);
    const int oy = Reader_I32(r);
    const int w = Reader_I32(r);
    const int h = Reader_I32(r);
    if (w < 0 || h < 0) Reader_Fail(r, "bad frame size");
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), static_cast<int64_t>(w) * h, 1,
                      "frame runs past the end of the file");
    f->width = w;
    f->height = h;
    f->up = static_cast<float>(oy);
    f->down = static_cast<float>(static_cast<int64_t>(oy) - h);
    f->left = static_cast<float>(ox);
    f->right = static_cast<float>(static_cast<int64_t>(ox) + w);

    char base[kModNameSize];
    COM_RemoveExtension(sprite_model->name, base, sizeof base);
    char name[kModNameSize + 16];
    std::snprintf(name, sizeof name, "%s_%i", base, framenum);
    f->gl_texturenum = GL_LoadImageTexture(name, 0, 1);
    if (!f->gl_texturenum) {
        char ident[kModNameSize + 16];
        std::snprintf(ident, sizeof ident, "%s_%i", sprite_model->name, framenum);
        f->gl_texturenum = GL_LoadTexture(ident, sizeof ident, w, h, r.data + r.pos, 1, 1, 1);
    }
    r.pos += static_cast<size_t>(w) * static_cast<size_t>(h);
    return f;
}

SpriteGroup* Mod_LoadSpriteGroup(Reader& r, int framenum) {
    const int n = Reader_I32(r);
    // The renderer picks a group frame by its last interval: a group needs one frame at least.
    if (n < 1) Host_Error("Mod_LoadSpriteGroup: %s has an invalid # of frames: %d", sprite_model->name, n);
    // Every frame takes at least 20 bytes of the file, so the count is bounded before allocating.
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), n, 4 + 16, "group runs past the end of the file");
    auto* g = static_cast<SpriteGroup*>(
        Hunk_AllocName(static_cast<int>(sizeof(SpriteGroup) + static_cast<size_t>(n) * sizeof(SpriteFrame*)), loadname));
    g->numframes = n;
    g->intervals = static_cast<float*>(Hunk_AllocName(n * static_cast<int>(sizeof(float)), loadname));
    for (int j = 0; j < n; j++) {
        g->intervals[j] = Reader_F32(r);
        if (g->intervals[j] <= 0) Host_Error("Mod_LoadSpriteGroup: interval<=0");
    }
    for (int j = 0; j < n; j++) SpriteGroup_Frames(g)[j] = Mod_ReadSpriteFrame(r, framenum * 100 + j);
    return g;
}

}  // namespace

void Mod_LoadSpriteModel(Model* model, const uint8_t* data, size_t size) {
    sprite_model = model;
    Reader r = Reader_Make(data, size, "Mod_LoadSpriteModel", model->name);
    Reader_Skip(r, 4);
    const int version = Reader_I32(r);
    if (version != kSpriteVersion)
        Host_Error("%s has wrong version number (%i should be %i)", model->name, version, kSpriteVersion);
    const int type = Reader_I32(r);
    Reader_F32(r);  // the bounding radius is not kept
    const int maxwidth = Reader_I32(r);
    const int maxheight = Reader_I32(r);
    const int numframes = Reader_I32(r);
    const float beamlength = Reader_F32(r);
    const int synctype = Reader_I32(r);
    // Checked before the frame table is sized from it.
    if (numframes < 1) Host_Error("Mod_LoadSpriteModel: Invalid # of frames: %d\n", numframes);
    Reader_CheckRange(r, static_cast<int64_t>(r.pos), numframes, 4 + 16, "frames run past the end of the file");

    Mod_DropCacheData(model);
    auto* psprite = static_cast<SpriteModel*>(Hunk_AllocName(
        static_cast<int>(sizeof(SpriteModel) + static_cast<size_t>(numframes) * sizeof(SpriteFrameDesc)), loadname));
    psprite->type = type;
    psprite->maxwidth = maxwidth;
    psprite->maxheight = maxheight;
    psprite->beamlength = beamlength;
    model->synctype = synctype;
    const int hw = maxwidth / 2, hh = maxheight / 2;
    model->mins[0] = model->mins[1] = static_cast<float>(-hw);
    model->maxs[0] = model->maxs[1] = static_cast<float>(hw);
    model->mins[2] = static_cast<float>(-hh);
    model->maxs[2] = static_cast<float>(hh);

    psprite->numframes = numframes;
    model->framecount = numframes;
    SpriteFrameDesc* frames = SpriteModel_Frames(psprite);
    for (int i = 0; i < numframes; i++) {
        frames[i].type = Reader_I32(r);
        if (frames[i].type == 0)
            frames[i].frameptr = Mod_ReadSpriteFrame(r, i);
        else
            frames[i].frameptr = Mod_LoadSpriteGroup(r, i);
    }
    // Only a whole sprite is published: a game error above leaves no half-read data behind.
    model->cache.data = psprite;
    model->type = kModSprite;
    Mod_SetNamedEffects(model);
    MS_ApplyModelScript(model->name, model);
}

void Mod_LoadPicModel(Model* model) {
    model->picture = Draw_CachePic(model->name);
    model->type = kModPicture;
}
