// Start-up draws of the renderer's GL state combinations (see r_startwarm.h).
#include "render/r_startwarm.h"

#include <set>
#include <vector>

#include "platform/glfuncs.h"
#include "render/r_glstate.h"
#include "render/vid.h"

namespace {

// Draws one tiny primitive for each record of GL state it is given, so that the driver meets the
// combination before a level needs it. Both public functions gather pointers to records and pass
// them to DrawStates, which checks the context, moves the viewport out of sight and hands the
// records one by one to Draw. Draw sets the state and takes textures of the right kind from
// TextureFor. The shared memory is drawn_states: the start-up call empties it, DrawStates adds
// what it draws, and R_DrawNewStates filters by it.
constexpr GLenum kStencilTest = 0x0B90;

// Texture names of their own, far above the ones the renderer counts out from the bottom.
constexpr GLuint kFirstName = 0x7ff00000u;

// Ties a bit of WarmDrawState::caps to the GL capability it switches, so that Draw can go through
// them in one loop.
struct Capability {
    uint16_t bit;
    GLenum cap;
};
// A capability without an entry here would stay as the previous record left it, since Draw
// switches only what the table lists. With caps 0x45 the loop turns on blending (1), the depth
// test (4) and dithering (64) and turns the other four off.
constexpr Capability kCapabilities[] = {{kWarmBlend, GL_BLEND},         {kWarmAlphaTest, GL_ALPHA_TEST},
                                        {kWarmDepthTest, GL_DEPTH_TEST}, {kWarmCullFace, GL_CULL_FACE},
                                        {kWarmFog, GL_FOG},              {kWarmStencilTest, kStencilTest},
                                        {kWarmDither, GL_DITHER}};

// A texture of the unit's kind: 4 texels a side that is a power of two, 3 one that is not,
// with every smaller level when the kind has them.
GLuint TextureFor(const WarmUnitState& u, std::vector<WarmUnitState>* made) {
    // The environment mode belongs to the unit and not to the texture, so it is cleared before the
    // comparison. Records that differ only in envMode then share one texture.
    WarmUnitState kind = u;
    kind.envMode = 0;
    // The place in the list gives the texture name, so entry 2 is kFirstName + 2. Entries must
    // keep their places while one DrawStates call runs.
    for (size_t i = 0; i < made->size(); i++)
        if ((*made)[i] == kind) return kFirstName + static_cast<GLuint>(i);
    const GLuint name = kFirstName + static_cast<GLuint>(made->size());
    made->push_back(kind);
    // Sixty-four zero bytes cover the largest level, 4 x 4 texels of four bytes; the smaller
    // levels read the front of the same array.
    static const uint8_t texels[4 * 4 * 4] = {};
    gl.BindTexture(GL_TEXTURE_2D, name);
    int w = u.powerWidth ? 4 : 3, h = u.powerHeight ? 4 : 3;
    // Halves each side until both are 1, because a mipmapped filter needs the complete chain
    // before GL will sample the texture. A 4 x 4 texture gets levels of 4, 2 and 1; a 4 x 3 one
    // gets 4 x 3, 2 x 1 and 1 x 1, the shorter side waiting at 1.
    for (int level = 0;; level++) {
        gl.TexImage2D(GL_TEXTURE_2D, level, u.format, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        if (!u.mipmapped || (w == 1 && h == 1)) break;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, u.minFilter);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, u.magFilter);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, u.wrapS);
    gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, u.wrapT);
    return name;
}

// Gives the vertices needed for one primitive of the kind. Triangles, strips, fans and polygons
// all fall to the default of three.
int VertexCount(GLenum primitive) {
    switch (primitive) {
    case GL_LINES:
    case GL_LINE_LOOP:
        return 2;
    case GL_QUADS:
        return 4;
    default:
        return 3;
    }
}

// Relies on DrawStates having left the modelview matrix current, since LoadIdentity replaces
// whichever matrix is selected. The list in made carries textures over from one record to the
// next.
void Draw(const WarmDrawState& s, bool two_units, std::vector<WarmUnitState>* made) {
    // The driver draws what it holds at a matrix call, so no record's vertices join the last's.
    gl.LoadIdentity();
    for (int u = 0; u < (two_units ? 2 : 1); u++) {
        if (two_units) gl.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
        const WarmUnitState& unit = s.unit[u];
        // The unit has to be switched off explicitly, as the record before may have left texturing
        // on.
        if (!unit.envMode) {
            gl.Disable(GL_TEXTURE_2D);
            continue;
        }
        gl.Enable(GL_TEXTURE_2D);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, unit.envMode);
        // A texture found in the list has not been bound by TextureFor, so the bind here is needed
        // even though a new one is bound already. Format 0 binds texture object 0, with nothing
        // uploaded for it.
        gl.BindTexture(GL_TEXTURE_2D, unit.format ? TextureFor(unit, made) : 0);
    }
    if (two_units) gl.ActiveTexture(gl_mtex_unit0);
    for (const Capability& c : kCapabilities) {
        if (s.caps & c.bit) gl.Enable(c.cap);
        else gl.Disable(c.cap);
    }
    // The values from here to the fog mode are sent only with their capability on. A record holds
    // 0 where they do not matter, and 0 is no comparison function: AlphaFunc or DepthFunc would
    // raise a GL error.
    if (s.caps & kWarmBlend) gl.BlendFunc(s.blendSrc, s.blendDst);
    if (s.caps & kWarmAlphaTest) gl.AlphaFunc(s.alphaFunc, 0.5f);
    if (s.caps & kWarmDepthTest) {
        gl.DepthFunc(s.depthFunc);
        gl.DepthMask(s.depthMask);
    }
    if (s.caps & kWarmStencilTest) {
        gl.StencilFunc(s.stencilFunc, 0, ~0u);
        gl.StencilOp(s.stencilFail, s.stencilDepthFail, s.stencilPass);
    }
    if (s.caps & kWarmCullFace) gl.CullFace(s.cullFace);
    if (s.caps & kWarmFog) gl.Fogi(GL_FOG_MODE, s.fogMode);
    gl.ShadeModel(s.shadeModel);

    gl.Begin(s.primitive);
    const int n = VertexCount(s.primitive);
    for (int i = 0; i < n; i++) {
        // The corners come out as (0, 0), (0.5, 0) and (0, 0.5); the fourth of a quad falls on the
        // first again.
        const float x = i == 1 ? 0.5f : 0.f, y = i == 2 ? 0.5f : 0.f;
        // The component count is part of the record, so three and four go through different calls,
        // and a size of 0 makes no call at all.
        if (s.colorSize == 4) gl.Color4f(1, 1, 1, 1);
        else if (s.colorSize == 3) gl.Color3f(1, 1, 1);
        if (s.texCoordSize0) gl.TexCoord2f(x, y);
        if (s.texCoordSize1 && two_units) gl.MultiTexCoord2f(gl_mtex_unit1, x, y);
        if (s.vertexSize == 2) gl.Vertex2f(x, y);
        else gl.Vertex3f(x, y, 0.5f);
    }
    gl.End();
}

// What this context has drawn through the records so far.
std::set<WarmDrawState> drawn_states;

// Returns before drawing or recording anything when the context or a needed entry point is not
// there. Those records stay out of drawn_states, so R_DrawNewStates can offer them again.
void DrawStates(const std::vector<const WarmDrawState*>& list) {
    if (list.empty() || !vid_gl_ready || !GL_FromContext() || !GLState_Tracking() || !gl.PushMatrix ||
        !gl.GetFloatv || !gl.StencilOp || !gl.Fogi)
        return;
    const bool two_units = gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f;
    // Has to be made before the first state change below, while the state is still the caller's.
    GLStatePreserved kept;
    // One pixel a little outside the window's corner: every draw is clipped away whole, after
    // the driver has set up its programs for it.
    gl.Viewport(-4, -4, 1, 1);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.MatrixMode(GL_MODELVIEW);
    // Starts empty on each call, so the names count up from kFirstName again and textures of an
    // earlier call are specified anew.
    std::vector<WarmUnitState> made;
    for (const WarmDrawState* s : list) {
        // Passed over without being inserted, so the record still counts as not drawn.
        if (!two_units && (s->unit[1].envMode || s->texCoordSize1)) continue;
        Draw(*s, two_units, &made);
        drawn_states.insert(*s);
        // A colour set before the primitive can still be in each of its vertices: the driver
        // keeps every attribute given since it last drew.
        if (s->colorSize == 0) {
            // Only the record itself goes into drawn_states; this coloured copy is drawn but not
            // noted.
            WarmDrawState coloured = *s;
            coloured.colorSize = 4;
            Draw(coloured, two_units, &made);
        }
    }
}

}  // namespace

// Forgets earlier draws first, so each record in the array is drawn again even if an earlier call
// had done it. The array must stay valid for the call, since the list holds pointers into it.
void R_DrawStartupStates(const WarmDrawState* states, int count) {
    drawn_states.clear();
    std::vector<const WarmDrawState*> list;
    for (int i = 0; i < count; i++) list.push_back(&states[i]);
    DrawStates(list);
}

// Records are compared whole: one that differs in a single field, such as a wrap mode, counts as
// new.
void R_DrawNewStates(const std::set<WarmDrawState>& states) {
    std::vector<const WarmDrawState*> list;
    for (const WarmDrawState& s : states)
        if (!drawn_states.count(s)) list.push_back(&s);
    DrawStates(list);
}

// Gathered from the sample game's levels by the render tests' state log.
// Fields in order: primitive, caps, blend factors, alpha function, depth function and mask,
// stencil function and operations, shade model, cull side, fog mode, attribute sizes (vertex,
// colour, texture coordinates of units 0 and 1), then each unit.
const WarmDrawState r_startup_states[] = {
    {0x0004, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x1e01, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0004, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 2,
     {{0x1e01, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901},
      {0x2100, 0x0004, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}}},
    {0x0004, 0x45, 0x0302, 0x0001, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 0, 0,
     {{}, {}}},
    {0x0005, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 2, 0,
     {{0x2100, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0005, 0x45, 0x0302, 0x0303, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 0, 0,
     {{}, {}}},
    {0x0006, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 2, 0,
     {{0x2100, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0006, 0x45, 0x0001, 0x0001, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 3, 0, 0,
     {{}, {}}},
    {0x0007, 0x05, 0x0302, 0x0001, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 2, 0,
     {{0x2100, 0x0004, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x05, 0x0302, 0x0303, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 2, 0,
     {{0x2100, 0x0004, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x41, 0x0302, 0x0001, 0x0000, 0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 4, 2, 0,
     {{0x2100, 0x0004, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x41, 0x0302, 0x0303, 0x0000, 0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 2, 0, 2, 0,
     {{0x1e01, 0x0003, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x41, 0x0302, 0x0303, 0x0000, 0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 2, 0, 2, 0,
     {{0x1e01, 0x0004, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x41, 0x0302, 0x0303, 0x0000, 0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 2, 0, 2, 0,
     {{0x2100, 0x0003, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x41, 0x0302, 0x0303, 0x0000, 0x0000, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 2, 0, 2, 0,
     {{0x2100, 0x0004, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x2100, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0007, 0x47, 0x0302, 0x0303, 0x0204, 0x0203, 0, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x2100, 0x0004, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0009, 0x04, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x1e01, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0009, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x1e01, 0x0003, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0009, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x1e01, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0009, 0x44, 0x0000, 0x0000, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 2,
     {{0x1e01, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901},
      {0x2100, 0x0004, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}}},
    {0x0009, 0x45, 0x0302, 0x0303, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x1e01, 0x0004, 1, 1, 0, 0x2601, 0x2601, 0x2901, 0x2901}, {}}},
    {0x0009, 0x45, 0x0306, 0x0300, 0x0000, 0x0203, 1, 0x0000, 0x0000, 0x0000, 0x0000,
     0x1d01, 0x0000, 0x0000, 3, 0, 2, 0,
     {{0x2100, 0x0003, 1, 1, 1, 0x2703, 0x2601, 0x2901, 0x2901}, {}}},
};
// Taken from the array itself, so adding or removing a record needs no other edit.
const int r_startup_state_count = static_cast<int>(sizeof r_startup_states / sizeof r_startup_states[0]);
