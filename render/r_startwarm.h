// GL state combinations drawn once, unseen, when the video starts. A driver that builds a pixel
// program for each combination of state the first time it draws with it (software rasterisers
// compile them) would otherwise build them during a level's load and first frames. Each record
// is one draw's state as the driver sees it: what is enabled, how it blends, tests and shades,
// each texture unit's mode with the kind of texture bound there, and which attributes the
// vertices carry. The records are the renderer's own combinations, gathered by drawing the
// levels with a state log (the render tests keep the list and the renderer in step).
#pragma once

#include <compare>
#include <cstdint>
#include <set>

// Capabilities a record enables.
enum : uint16_t {
    kWarmBlend = 1,
    kWarmAlphaTest = 2,
    kWarmDepthTest = 4,
    kWarmCullFace = 8,
    kWarmFog = 16,
    kWarmStencilTest = 32,
    kWarmDither = 64,  // drivers may key their programs on it even where it changes nothing
};

// One texture unit: its environment mode (0: texturing off) and the bound texture's internal
// format (0: nothing uploaded), whether each side is a power of two, whether it has smaller
// levels, and its filters and wraps.
struct WarmUnitState {
    uint16_t envMode;
    uint16_t format;
    uint8_t powerWidth, powerHeight, mipmapped;
    uint16_t minFilter, magFilter, wrapS, wrapT;
    auto operator<=>(const WarmUnitState&) const = default;
};

// One draw. Values that the enabled capabilities make irrelevant are 0 (the blend factors
// without blending, the alpha function without the alpha test, the depth function and mask
// without the depth test, the stencil values without the stencil test, the cull side without
// culling, the fog mode without fog). The sizes are the components each vertex attribute was
// given with inside the primitive (0: not given).
struct WarmDrawState {
    uint16_t primitive;
    uint16_t caps;
    uint16_t blendSrc, blendDst;
    uint16_t alphaFunc;
    uint16_t depthFunc;
    uint8_t depthMask;
    uint16_t stencilFunc, stencilFail, stencilDepthFail, stencilPass;
    uint16_t shadeModel, cullFace, fogMode;
    uint8_t vertexSize, colorSize, texCoordSize0, texCoordSize1;
    WarmUnitState unit[2];
    auto operator<=>(const WarmDrawState&) const = default;
};

// The renderer's combinations.
extern const WarmDrawState r_startup_states[];
extern const int r_startup_state_count;

// Draws each record once through a viewport outside the window, then puts back every state it
// set. Only on a context's own table whose state is tracked (r_glstate.h); records needing a
// second texture unit are passed over without multitexture. R_DrawStartupStates starts the
// context's account of what was drawn; R_DrawNewStates draws only records not drawn since.
void R_DrawStartupStates(const WarmDrawState* states, int count);
void R_DrawNewStates(const std::set<WarmDrawState>& states);
