// The GL state shadow and the draw noting (see r_glstate.h). The driver draws what it was
// given when a state it draws with changes, and at the calls in kFlushing below: every primitive
// given in between is one batch, with the vertex attributes any of them gave. State calls that
// leave a value as it was change nothing, as in the driver.
#include "render/r_glstate.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/glfuncs.h"
#include "render/vid.h"

namespace {

constexpr GLenum kStencilTest = 0x0B90;
constexpr GLenum kAlways = 0x0207;
constexpr GLenum kLess = 0x0201;

// What is known of a texture, gathered from the calls that upload it and set its parameters. A
// format of 0 means that no level 0 upload has been noted, and Snapshot() then leaves the
// texture's fields out. The filter and wrap values are those GL gives a new texture object.
struct TextureKind {
    uint16_t format = 0;
    int width = 0, height = 0;
    bool mipmapped = false;
    uint16_t minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR, wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

// The starting values are those of a new GL context, so a default Shadow matches the driver until
// the first state call.
struct Shadow {
    uint16_t caps = kWarmDither;  // the one capability the GL starts with
    bool texturing[2] = {false, false};
    uint16_t envMode[2] = {GL_MODULATE, GL_MODULATE};
    GLuint bound[2] = {0, 0};
    int active = 0;
    uint16_t blendSrc = GL_ONE, blendDst = GL_ZERO, alphaFunc = kAlways, depthFunc = kLess;
    uint8_t depthMask = 1;
    uint16_t stencilFunc = kAlways, stencilFail = GL_KEEP, stencilDepthFail = GL_KEEP, stencilPass = GL_KEEP;
    uint16_t shadeModel = GL_SMOOTH, cullFace = GL_BACK, fogMode = GL_EXP;
    // A plain list searched by name; Kind() adds an entry the first time a name is asked for.
    std::vector<std::pair<GLuint, TextureKind>> textures;
    bool compiling = false;  // between NewList and EndList nothing is drawn or set
    bool inside = false;     // between Begin and End
    WarmDrawState draw{};    // the primitive being given
    bool pending = false;    // primitives given since the driver last drew
    WarmDrawState batch{};   // their state, with every attribute any of them gave
};

// The table as it was before wrapping. The wrappers must call through this one: the same slot in
// the wrapped table leads back to the wrapper and would recurse without end.
GLFuncs real;
Shadow shadow;
// The set is borrowed from the caller of GLState_BeginNoting and has to outlive the noting. A
// false second value asks for a dry run, where primitives are noted but held back from the driver.
GLStateNoting noting = {nullptr, true};

// The reference points into the vector, so a later call that adds a name can leave it dangling.
// Use it before asking for another texture.
TextureKind& Kind(GLuint name) {
    for (auto& [n, k] : shadow.textures)
        if (n == name) return k;
    shadow.textures.push_back({name, TextureKind{}});
    return shadow.textures.back().second;
}

// Gives 0 for a capability that is not tracked. Note() then computes the mask it already had, so
// Set() sees no change and the batch goes on.
uint16_t CapBit(GLenum cap) {
    switch (cap) {
    case GL_BLEND: return kWarmBlend;
    case GL_ALPHA_TEST: return kWarmAlphaTest;
    case GL_DEPTH_TEST: return kWarmDepthTest;
    case GL_CULL_FACE: return kWarmCullFace;
    case GL_FOG: return kWarmFog;
    case kStencilTest: return kWarmStencilTest;
    case GL_DITHER: return kWarmDither;
    default: return 0;
    }
}

// A power of two has a single bit set: 64 & 63 is 0, while 48 & 47 is 32. The first test keeps 0
// out, which would otherwise pass.
bool Pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Closes the pending batch and files its state in the set, where batches with equal states become
// one entry. With no set to fill, the batch is just dropped.
void Flush() {
    if (!shadow.pending) return;
    shadow.pending = false;
    // A primitive without vertices draws nothing.
    if (noting.into && shadow.batch.vertexSize) noting.into->insert(shadow.batch);
}

template <typename T>
void Set(T& field, T value) {
    // A call compiled into a list does not touch the shadow, and a repeated value leaves the batch
    // open. Any real change has to flush, because a batch takes its state from its first primitive
    // and End() merges in nothing but attribute sizes after that.
    if (shadow.compiling || field == value) return;
    Flush();
    field = value;
}

// The batch state of the primitive that just ended.
WarmDrawState Snapshot() {
    // Starts from the mode and attribute sizes gathered since Begin(), then adds the state in
    // force at End().
    WarmDrawState d = shadow.draw;
    const Shadow& s = shadow;
    d.caps = s.caps;
    // Settings of a disabled capability stay at their defaults. Two primitives drawn without
    // blending therefore compare equal even if one was given while GL_SRC_ALPHA, GL_ONE was still
    // set from earlier, and the set does not fill with states that draw alike.
    if (s.caps & kWarmBlend) d.blendSrc = s.blendSrc, d.blendDst = s.blendDst;
    if (s.caps & kWarmAlphaTest) d.alphaFunc = s.alphaFunc;
    // The depth mask belongs with the test, as GL writes no depth while the depth test is
    // disabled.
    if (s.caps & kWarmDepthTest) d.depthFunc = s.depthFunc, d.depthMask = s.depthMask;
    if (s.caps & kWarmStencilTest) {
        d.stencilFunc = s.stencilFunc;
        d.stencilFail = s.stencilFail;
        d.stencilDepthFail = s.stencilDepthFail;
        d.stencilPass = s.stencilPass;
    }
    if (s.caps & kWarmCullFace) d.cullFace = s.cullFace;
    if (s.caps & kWarmFog) d.fogMode = s.fogMode;
    d.shadeModel = s.shadeModel;
    for (int u = 0; u < 2; u++) {
        if (!s.texturing[u]) continue;
        WarmUnitState& w = d.unit[u];
        w.envMode = s.envMode[u];
        // A unit that is on with texture 0 bound, or with a texture whose level 0 was not noted,
        // records its environment mode and nothing more.
        if (s.bound[u] == 0) continue;
        // The reference is used up within this pass of the loop, before the next Kind() call could
        // move the list.
        const TextureKind& k = Kind(s.bound[u]);
        if (!k.format) continue;
        w.format = k.format;
        w.powerWidth = Pow2(k.width);
        w.powerHeight = Pow2(k.height);
        w.mipmapped = k.mipmapped;
        w.minFilter = k.minFilter;
        w.magFilter = k.magFilter;
        w.wrapS = k.wrapS;
        w.wrapT = k.wrapT;
    }
    return d;
}

// ---------------------------------------------------------------- state entries (always)

void DRAVENHO_GLAPI Enable(GLenum cap);
void DRAVENHO_GLAPI Disable(GLenum cap);

// Texturing is switched per unit and goes to the active one; the other capabilities share one mask
// for the whole context.
void Note(GLenum cap, bool on) {
    if (cap == GL_TEXTURE_2D) return Set(shadow.texturing[shadow.active], on);
    const uint16_t bit = CapBit(cap);
    Set(shadow.caps, static_cast<uint16_t>(on ? shadow.caps | bit : shadow.caps & ~bit));
}
void DRAVENHO_GLAPI Enable(GLenum cap) {
    Note(cap, true);
    real.Enable(cap);
}
void DRAVENHO_GLAPI Disable(GLenum cap) {
    Note(cap, false);
    real.Disable(cap);
}
void DRAVENHO_GLAPI ActiveTexture(GLenum unit) {
    // The shadow has two units, and whatever is not the second counts as the first. Switching
    // units closes the batch like other state changes.
    Set(shadow.active, unit == gl_mtex_unit1 ? 1 : 0);
    real.ActiveTexture(unit);
}
void DRAVENHO_GLAPI BindTexture(GLenum target, GLuint name) {
    Set(shadow.bound[shadow.active], name);
    real.BindTexture(target, name);
}
void DRAVENHO_GLAPI TexImage2D(GLenum target, GLint level, GLint format, GLsizei w, GLsizei h, GLint border,
                               GLenum f, GLenum t, const void* p) {
    if (!shadow.compiling) {
        // An upload replaces what the texture holds, so primitives given before it must be filed
        // first, even if size and format turn out the same.
        Flush();
        TextureKind& k = Kind(shadow.bound[shadow.active]);
        if (level == 0) {
            k.format = static_cast<uint16_t>(format);
            k.width = w;
            k.height = h;
            // Level 0 starts the texture afresh and a higher level marks it as mipmapped.
            // Uploading levels 0, 1, 2 in that order ends with true; uploading level 0 again
            // resets it to false.
            k.mipmapped = false;
        } else {
            k.mipmapped = true;
        }
    }
    real.TexImage2D(target, level, format, w, h, border, f, t, p);
}
void DRAVENHO_GLAPI TexParameterf(GLenum target, GLenum pname, GLfloat v) {
    if (!shadow.compiling) {
        Flush();
        TextureKind& k = Kind(shadow.bound[shadow.active]);
        // GL enums arrive here as floats. They fit in 16 bits, which a float holds exactly, so
        // GL_LINEAR comes back as 9729 without rounding.
        const auto e = static_cast<uint16_t>(v);
        if (pname == GL_TEXTURE_MIN_FILTER) k.minFilter = e;
        if (pname == GL_TEXTURE_MAG_FILTER) k.magFilter = e;
        if (pname == GL_TEXTURE_WRAP_S) k.wrapS = e;
        if (pname == GL_TEXTURE_WRAP_T) k.wrapT = e;
    }
    real.TexParameterf(target, pname, v);
}
void DRAVENHO_GLAPI TexEnvf(GLenum target, GLenum pname, GLfloat v) {
    if (pname == GL_TEXTURE_ENV_MODE) Set(shadow.envMode[shadow.active], static_cast<uint16_t>(v));
    real.TexEnvf(target, pname, v);
}
void DRAVENHO_GLAPI BlendFunc(GLenum s, GLenum d) {
    // If the first Set() flushes, the second finds nothing pending, so one call closes at most one
    // batch.
    Set(shadow.blendSrc, static_cast<uint16_t>(s));
    Set(shadow.blendDst, static_cast<uint16_t>(d));
    real.BlendFunc(s, d);
}
void DRAVENHO_GLAPI AlphaFunc(GLenum f, GLfloat ref) {
    // The reference value is not shadowed; GLStatePreserved asks GL for it instead.
    Set(shadow.alphaFunc, static_cast<uint16_t>(f));
    real.AlphaFunc(f, ref);
}
void DRAVENHO_GLAPI DepthFunc(GLenum f) {
    Set(shadow.depthFunc, static_cast<uint16_t>(f));
    real.DepthFunc(f);
}
void DRAVENHO_GLAPI DepthMask(GLboolean m) {
    // Reduced to 0 or 1, so that two different nonzero values do not count as a change.
    Set(shadow.depthMask, static_cast<uint8_t>(m ? 1 : 0));
    real.DepthMask(m);
}
void DRAVENHO_GLAPI CullFace(GLenum m) {
    Set(shadow.cullFace, static_cast<uint16_t>(m));
    real.CullFace(m);
}
void DRAVENHO_GLAPI ShadeModel(GLenum m) {
    Set(shadow.shadeModel, static_cast<uint16_t>(m));
    real.ShadeModel(m);
}
void DRAVENHO_GLAPI StencilFunc(GLenum f, GLint ref, GLuint mask) {
    Set(shadow.stencilFunc, static_cast<uint16_t>(f));
    real.StencilFunc(f, ref, mask);
}
void DRAVENHO_GLAPI StencilOp(GLenum a, GLenum b, GLenum c) {
    Set(shadow.stencilFail, static_cast<uint16_t>(a));
    Set(shadow.stencilDepthFail, static_cast<uint16_t>(b));
    Set(shadow.stencilPass, static_cast<uint16_t>(c));
    real.StencilOp(a, b, c);
}
void DRAVENHO_GLAPI Fogi(GLenum pname, GLint v) {
    // The mode is part of the noted state and flushes on a change alone. Other fog parameters have
    // no shadow to compare with, so setting one flushes whatever its value.
    if (pname == GL_FOG_MODE) Set(shadow.fogMode, static_cast<uint16_t>(v));
    else if (!shadow.compiling) Flush();
    real.Fogi(pname, v);
}
void DRAVENHO_GLAPI Fogf(GLenum pname, GLfloat v) {
    if (pname == GL_FOG_MODE) Set(shadow.fogMode, static_cast<uint16_t>(v));
    else if (!shadow.compiling) Flush();
    real.Fogf(pname, v);
}
void DRAVENHO_GLAPI NewList(GLuint list, GLenum mode) {
    // Flush while the primitives given so far still stand apart from the list; from the next line
    // on, state calls leave the shadow as it is.
    Flush();
    shadow.compiling = true;
    real.NewList(list, mode);
}
void DRAVENHO_GLAPI EndList() {
    shadow.compiling = false;
    real.EndList();
}

// ---------------------------------------------------------------- drawing entries (while noting)

bool Dry() { return !noting.draw && !shadow.compiling; }

void DRAVENHO_GLAPI Begin(GLenum mode) {
    if (!shadow.compiling) {
        shadow.inside = true;
        // Attribute sizes start at 0 for the new primitive, so an attribute it does not give
        // inside Begin and End stays at 0.
        shadow.draw = WarmDrawState{};
        shadow.draw.primitive = static_cast<uint16_t>(mode);
    }
    if (!Dry()) real.Begin(mode);
}
void DRAVENHO_GLAPI End() {
    // False while a list is compiled, because Begin() does not set it then; the call goes straight
    // to the driver.
    if (shadow.inside) {
        shadow.inside = false;
        const WarmDrawState d = Snapshot();
        if (shadow.pending) {
            WarmDrawState& m = shadow.batch;
            // The batch keeps the widest size of each attribute: a primitive with three colour
            // components followed by one with four gives 4. The other fields stay those of the
            // first primitive.
            m.vertexSize = std::max(m.vertexSize, d.vertexSize);
            m.colorSize = std::max(m.colorSize, d.colorSize);
            m.texCoordSize0 = std::max(m.texCoordSize0, d.texCoordSize0);
            m.texCoordSize1 = std::max(m.texCoordSize1, d.texCoordSize1);
        } else {
            shadow.batch = d;
            shadow.pending = true;
        }
        // Begin() was held back under the same test, so the driver must not see an End without it.
        if (Dry()) return;
    }
    real.End();
}
// Vertex attributes inside a primitive are noted at their size; outside one they set the
// current values, which a dry run keeps. False when a dry run holds the call back.
bool Pass(uint8_t& noted, uint8_t size) {
    // A colour set before Begin reaches the driver even in a dry run, and is not counted in the
    // primitive's attribute sizes.
    if (!shadow.inside) return true;
    noted = size;
    return !Dry();
}
void DRAVENHO_GLAPI Vertex2f(GLfloat x, GLfloat y) {
    if (Pass(shadow.draw.vertexSize, 2)) real.Vertex2f(x, y);
}
void DRAVENHO_GLAPI Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (Pass(shadow.draw.vertexSize, 3)) real.Vertex3f(x, y, z);
}
void DRAVENHO_GLAPI Color3f(GLfloat r, GLfloat g, GLfloat b) {
    if (Pass(shadow.draw.colorSize, 3)) real.Color3f(r, g, b);
}
void DRAVENHO_GLAPI Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (Pass(shadow.draw.colorSize, 4)) real.Color4f(r, g, b, a);
}
void DRAVENHO_GLAPI TexCoord2f(GLfloat s, GLfloat t) {
    if (Pass(shadow.draw.texCoordSize0, 2)) real.TexCoord2f(s, t);
}
void DRAVENHO_GLAPI MultiTexCoord2f(GLenum unit, GLfloat s, GLfloat t) {
    // Coordinates for the first unit share the size field that TexCoord2f uses, so both ways of
    // giving them are noted alike.
    if (Pass(unit == gl_mtex_unit1 ? shadow.draw.texCoordSize1 : shadow.draw.texCoordSize0, 2))
        real.MultiTexCoord2f(unit, s, t);
}

// Calls after which the driver has drawn what it held, whatever their values.
#define FLUSHING(name, params, args)    \
    void DRAVENHO_GLAPI name params {   \
        if (!shadow.compiling) Flush(); \
        real.name args;                 \
    }
// These do not ask Dry(), so the real call is made in a dry run too. The matrix calls are among
// them because primitives under different matrices cannot share a batch.
FLUSHING(Viewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
FLUSHING(DepthRange, (double n, double f), (n, f))
FLUSHING(Clear, (GLbitfield m), (m))
FLUSHING(Finish, (), ())
FLUSHING(DrawBuffer, (GLenum m), (m))
FLUSHING(ReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p), (x, y, w, h, f, t, p))
FLUSHING(Fogfv, (GLenum p, const GLfloat* v), (p, v))
FLUSHING(Hint, (GLenum t, GLenum m), (t, m))
FLUSHING(LineWidth, (GLfloat w), (w))
FLUSHING(PixelStorei, (GLenum p, GLint v), (p, v))
FLUSHING(TexSubImage2D, (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty, const void* p),
         (t, l, x, y, w, h, f, ty, p))
FLUSHING(MatrixMode, (GLenum m), (m))
FLUSHING(LoadIdentity, (), ())
FLUSHING(Ortho, (double l, double r, double b, double t, double n, double f), (l, r, b, t, n, f))
FLUSHING(PushMatrix, (), ())
FLUSHING(PopMatrix, (), ())
FLUSHING(Translatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
FLUSHING(Rotatef, (GLfloat a, GLfloat x, GLfloat y, GLfloat z), (a, x, y, z))
FLUSHING(Scalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
FLUSHING(Frustum, (double l, double r, double b, double t, double n, double f), (l, r, b, t, n, f))
FLUSHING(LoadMatrixf, (const GLfloat* m), (m))
FLUSHING(CallList, (GLuint l), (l))
#undef FLUSHING

// Puts the noting entries into `t` (or the real ones back). Entries the context lacks stay null.
void SwapDrawingEntries(GLFuncs& t, bool noted) {
    // Wrapper and original must have the same function type, or the conditional does not compile;
    // a mismatched signature shows up here.
    auto put = [noted](auto& slot, auto wrap, auto original) {
        if (original) slot = noted ? wrap : original;
    };
    put(t.Begin, &Begin, real.Begin);
    put(t.End, &End, real.End);
    put(t.Vertex2f, &Vertex2f, real.Vertex2f);
    put(t.Vertex3f, &Vertex3f, real.Vertex3f);
    put(t.Color3f, &Color3f, real.Color3f);
    put(t.Color4f, &Color4f, real.Color4f);
    put(t.TexCoord2f, &TexCoord2f, real.TexCoord2f);
    put(t.MultiTexCoord2f, &MultiTexCoord2f, real.MultiTexCoord2f);
    put(t.Viewport, &Viewport, real.Viewport);
    put(t.DepthRange, &DepthRange, real.DepthRange);
    put(t.Clear, &Clear, real.Clear);
    put(t.Finish, &Finish, real.Finish);
    put(t.DrawBuffer, &DrawBuffer, real.DrawBuffer);
    put(t.ReadPixels, &ReadPixels, real.ReadPixels);
    put(t.Fogfv, &Fogfv, real.Fogfv);
    put(t.Hint, &Hint, real.Hint);
    put(t.LineWidth, &LineWidth, real.LineWidth);
    put(t.PixelStorei, &PixelStorei, real.PixelStorei);
    put(t.TexSubImage2D, &TexSubImage2D, real.TexSubImage2D);
    put(t.MatrixMode, &MatrixMode, real.MatrixMode);
    put(t.LoadIdentity, &LoadIdentity, real.LoadIdentity);
    put(t.Ortho, &Ortho, real.Ortho);
    put(t.PushMatrix, &PushMatrix, real.PushMatrix);
    put(t.PopMatrix, &PopMatrix, real.PopMatrix);
    put(t.Translatef, &Translatef, real.Translatef);
    put(t.Rotatef, &Rotatef, real.Rotatef);
    put(t.Scalef, &Scalef, real.Scalef);
    put(t.Frustum, &Frustum, real.Frustum);
    put(t.LoadMatrixf, &LoadMatrixf, real.LoadMatrixf);
    put(t.CallList, &CallList, real.CallList);
}

}  // namespace

// Expects a table whose context is still in its starting state, because the shadow is reset to
// those values and state set earlier would be unknown to it. The state wrappers go in here and
// stay, so the shadow keeps up between notings; the drawing wrappers go in when a noting begins.
void GLState_Track(GLFuncs& t) {
    // Wrapping twice would copy the wrappers into `real`, and they would then call themselves.
    if (t.Enable == &Enable) return;  // already wrapped
    real = t;
    shadow = Shadow{};
    noting = {nullptr, true};
    // Entries the context lacks stay null, so callers can go on testing a slot before using it.
    auto put = [](auto& slot, auto wrap) {
        if (slot) slot = wrap;
    };
    put(t.Enable, &Enable);
    put(t.Disable, &Disable);
    put(t.ActiveTexture, &ActiveTexture);
    put(t.BindTexture, &BindTexture);
    put(t.TexImage2D, &TexImage2D);
    put(t.TexParameterf, &TexParameterf);
    put(t.TexEnvf, &TexEnvf);
    put(t.BlendFunc, &BlendFunc);
    put(t.AlphaFunc, &AlphaFunc);
    put(t.DepthFunc, &DepthFunc);
    put(t.DepthMask, &DepthMask);
    put(t.CullFace, &CullFace);
    put(t.ShadeModel, &ShadeModel);
    put(t.StencilFunc, &StencilFunc);
    put(t.StencilOp, &StencilOp);
    put(t.Fogi, &Fogi);
    put(t.Fogf, &Fogf);
    put(t.NewList, &NewList);
    put(t.EndList, &EndList);
}

GLStateNoting GLState_BeginNoting(std::set<WarmDrawState>* into, bool draw) {
    // Primitives still pending belong to the noting that was in force until now, so they are filed
    // before it is replaced.
    Flush();
    // Handing the outer noting back to the caller lets notings nest: each one is ended with the
    // value its own beginning returned, innermost first.
    const GLStateNoting outer = noting;
    noting = {into, draw};
    // A null set puts the real drawing entries back; the `draw` flag then has no effect, as
    // nothing that reads it is called.
    SwapDrawingEntries(gl, into != nullptr);
    return outer;
}

void GLState_EndNoting(const GLStateNoting& outer) {
    // Files the last batch in the inner set before the outer one takes over again.
    Flush();
    noting = outer;
    SwapDrawingEntries(gl, outer.into != nullptr);
}

bool GLState_Tracking() { return gl.Enable == &Enable && gl.BindTexture == &BindTexture; }

// The shadow copy together with the values the shadow does not hold, which are read from GL. The
// coordinate arrays have four elements because GL writes four floats for that query.
struct GLStatePreserved::Saved {
    Shadow shadow;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint matrixMode = GL_MODELVIEW;
    GLfloat alphaRef = 0;
    // A mask of -1 has all bits set once cast to GLuint, which is the value GL starts with.
    GLint stencilRef = 0, stencilMask = -1;
    GLfloat color[4] = {1, 1, 1, 1};
    GLfloat texCoord[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    bool twoUnits = false;
};

namespace {
constexpr GLenum kViewport = 0x0BA2, kMatrixMode = 0x0BA0, kAlphaRef = 0x0BC2, kStencilRef = 0x0B97,
                 kStencilValueMask = 0x0B93, kCurrentColor = 0x0B00, kCurrentTexCoords = 0x0B03;
}  // namespace

// Takes the state down and pushes the projection and modelview matrices; the destructor undoes
// both. Objects of this kind must end in reverse order, as the matrix stacks require.
GLStatePreserved::GLStatePreserved() : saved_(new Saved) {
    Saved& s = *saved_;
    // Flushed before the copy, so the saved shadow has no batch pending and earlier primitives do
    // not mix with what follows.
    Flush();
    s.shadow = shadow;
    s.twoUnits = gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f;
    gl.GetIntegerv(kViewport, s.viewport);
    // Has to be read before the pushes below change the matrix mode.
    gl.GetIntegerv(kMatrixMode, &s.matrixMode);
    gl.GetIntegerv(kStencilRef, &s.stencilRef);
    gl.GetIntegerv(kStencilValueMask, &s.stencilMask);
    gl.GetFloatv(kAlphaRef, &s.alphaRef);
    gl.GetFloatv(kCurrentColor, s.color);
    // GL answers this query for the active unit, hence the switch. With one unit the entry for
    // switching may be null and is not called.
    for (int u = 0; u < (s.twoUnits ? 2 : 1); u++) {
        if (s.twoUnits) gl.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
        gl.GetFloatv(kCurrentTexCoords, s.texCoord[u]);
    }
    if (s.twoUnits) gl.ActiveTexture(shadow.active ? gl_mtex_unit1 : gl_mtex_unit0);
    gl.MatrixMode(GL_PROJECTION);
    gl.PushMatrix();
    gl.MatrixMode(GL_MODELVIEW);
    gl.PushMatrix();
}

// Puts the state back through the table's own entries instead of assigning the saved shadow, so
// the driver and the live shadow change together. Textures noted in the meantime keep their
// entries as well.
GLStatePreserved::~GLStatePreserved() {
    const Saved& s = *saved_;
    const Shadow& was = s.shadow;
    for (int u = s.twoUnits ? 1 : 0; u >= 0; u--) {
        if (s.twoUnits) gl.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
        if (was.texturing[u]) gl.Enable(GL_TEXTURE_2D);
        else gl.Disable(GL_TEXTURE_2D);
        gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, was.envMode[u]);
        gl.BindTexture(GL_TEXTURE_2D, was.bound[u]);
        if (u == 1) gl.MultiTexCoord2f(gl_mtex_unit1, s.texCoord[1][0], s.texCoord[1][1]);
    }
    // The loop ends on the first unit, so the saved selection is restored after it.
    if (s.twoUnits) gl.ActiveTexture(was.active ? gl_mtex_unit1 : gl_mtex_unit0);
    // These are the capabilities CapBit() knows. One added there must be added here too, or it
    // will not be restored.
    for (GLenum cap : {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_FOG, kStencilTest, GL_DITHER}) {
        if (was.caps & CapBit(cap)) gl.Enable(cap);
        else gl.Disable(cap);
    }
    gl.BlendFunc(was.blendSrc, was.blendDst);
    gl.AlphaFunc(was.alphaFunc, s.alphaRef);
    gl.DepthFunc(was.depthFunc);
    gl.DepthMask(was.depthMask);
    gl.StencilFunc(was.stencilFunc, s.stencilRef, static_cast<GLuint>(s.stencilMask));
    gl.StencilOp(was.stencilFail, was.stencilDepthFail, was.stencilPass);
    gl.CullFace(was.cullFace);
    gl.ShadeModel(was.shadeModel);
    gl.Fogi(GL_FOG_MODE, was.fogMode);
    gl.Color4f(s.color[0], s.color[1], s.color[2], s.color[3]);
    // TexCoord2f sets the first unit's coordinates whichever unit is active, so this can follow
    // the unit switch above.
    gl.TexCoord2f(s.texCoord[0][0], s.texCoord[0][1]);
    // Each pop needs its own matrix mode in force, so the saved mode comes back after both.
    gl.MatrixMode(GL_MODELVIEW);
    gl.PopMatrix();
    gl.MatrixMode(GL_PROJECTION);
    gl.PopMatrix();
    gl.MatrixMode(static_cast<GLenum>(s.matrixMode));
    gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    delete saved_;
}
