// Sprite models ("ZUSP", version 1) and picture models (names beginning "pics/").
// Sprite data lives on the level's hunk and the model's cache field points straight at it;
// each frame is a texture of its own, an external image named after the sprite and frame
// number when there is one. A picture model carries the 2D picture of its name.
// Needs the model records, the hunk, the texture manager, the image loaders, the named
// effects (models/alias.h), the model scripts and the picture cache (render/draw.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct Model;

constexpr int kSpriteVersion = 1;
constexpr int kSpriteOriented = 3;  // orientation type of sprites that follow the entity's angles

struct SpriteFrame {
    int width, height;
    float up, down, left, right;
    int gl_texturenum;
};

struct SpriteGroup {
    int numframes;
    float* intervals;  // numframes values, each > 0 (cumulative, as stored in the file)
    // numframes SpriteFrame pointers follow (SpriteGroup_Frames)
};
inline SpriteFrame** SpriteGroup_Frames(SpriteGroup* g) { return reinterpret_cast<SpriteFrame**>(g + 1); }

struct SpriteFrameDesc {
    int type;       // 0 single frame (frameptr is a SpriteFrame), else a group (a SpriteGroup)
    void* frameptr;
};

struct SpriteModel {
    int type;  // orientation type
    int maxwidth;
    int maxheight;
    int numframes;
    float beamlength;
    int reserved;
    // numframes SpriteFrameDesc follow (SpriteModel_Frames)
};
inline SpriteFrameDesc* SpriteModel_Frames(SpriteModel* m) { return reinterpret_cast<SpriteFrameDesc*>(m + 1); }

void Mod_LoadSpriteModel(Model* model, const uint8_t* data, size_t size);
void Mod_LoadPicModel(Model* model);
