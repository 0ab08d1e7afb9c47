// The GL state combinations the engine draws at start-up cover what the sample game's levels
// draw: a log of the context's state at every draw (wrapping the table when the video starts)
// sees each start-up record drawn as recorded, and then no combination in the loads and first
// frames of "start", "hall" and "field" that start-up did not draw. A failure lists the
// missing combinations as records of the start-up list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "host/host.h"
#include "platform/glfuncs.h"
#include "render/r_startwarm.h"
#include "render/vid.h"
#include "support/display_child.h"
#include "support/subprocess.h"

namespace {

const char* const kChildFlag = "DRAVENHO_STARTUP_STATES_CHILD";

constexpr GLenum kStencilTest = 0x0B90;

// ---------------------------------------------------------------- the state log

struct TextureKind {
    uint16_t format = 0;
    int width = 0, height = 0;
    bool mipmapped = false;
    uint16_t minFilter = GL_NEAREST_MIPMAP_LINEAR, magFilter = GL_LINEAR, wrapS = GL_REPEAT, wrapT = GL_REPEAT;
};

struct Shadow {
    uint16_t caps = kWarmDither;  // the GL's initial state
    bool texturing[2] = {false, false};
    uint16_t envMode[2] = {GL_MODULATE, GL_MODULATE};
    GLuint bound[2] = {0, 0};
    int active = 0;
    uint16_t blendSrc = GL_ONE, blendDst = GL_ZERO, alphaFunc = 0x0207, depthFunc = 0x0201;
    uint8_t depthMask = 1;
    uint16_t stencilFunc = 0x0207, stencilFail = GL_KEEP, stencilDepthFail = GL_KEEP, stencilPass = GL_KEEP;
    uint16_t shadeModel = GL_SMOOTH, cullFace = GL_BACK, fogMode = GL_EXP;
    std::vector<std::pair<GLuint, TextureKind>> textures;
    bool compiling = false, inside = false;
    WarmDrawState draw{};     // the primitive being given
    bool pending = false;     // primitives given since the driver last drew
    WarmDrawState batch{};    // their state, with every attribute any of them gave
};

GLFuncs real;
Shadow shadow;
std::set<WarmDrawState> seen;

TextureKind& Kind(GLuint name) {
    for (auto& [n, k] : shadow.textures)
        if (n == name) return k;
    shadow.textures.push_back({name, TextureKind{}});
    return shadow.textures.back().second;
}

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

bool Pow2(int n) { return n > 0 && (n & (n - 1)) == 0; }

// The driver draws what was given when the state changes (and at other calls below); every
// primitive given since the last such point is drawn together, with the attributes that any of
// them gave.
void Flush() {
    if (!shadow.pending) return;
    shadow.pending = false;
    if (shadow.batch.vertexSize) seen.insert(shadow.batch);  // a primitive without vertices draws nothing
}

// A state call: the driver draws what it holds first when the value changes.
template <typename T>
void Set(T& field, T value) {
    if (shadow.compiling || field == value) return;
    Flush();
    field = value;
}

void Note(GLenum cap, bool on) {
    if (cap == GL_TEXTURE_2D) return Set(shadow.texturing[shadow.active], on);
    const uint16_t bit = CapBit(cap);
    Set(shadow.caps, static_cast<uint16_t>(on ? shadow.caps | bit : shadow.caps & ~bit));
}

void Enable(GLenum cap) { Note(cap, true), real.Enable(cap); }
void Disable(GLenum cap) { Note(cap, false), real.Disable(cap); }
void ActiveTexture(GLenum unit) {
    Set(shadow.active, unit == gl_mtex_unit1 ? 1 : 0);
    real.ActiveTexture(unit);
}
void BindTexture(GLenum target, GLuint name) {
    Set(shadow.bound[shadow.active], name);
    real.BindTexture(target, name);
}
void TexImage2D(GLenum target, GLint level, GLint format, GLsizei w, GLsizei h, GLint border, GLenum f, GLenum t,
                const void* p) {
    if (!shadow.compiling) {
        Flush();
        TextureKind& k = Kind(shadow.bound[shadow.active]);
        if (level == 0) {
            k.format = static_cast<uint16_t>(format);
            k.width = w;
            k.height = h;
            k.mipmapped = false;
        } else {
            k.mipmapped = true;
        }
    }
    real.TexImage2D(target, level, format, w, h, border, f, t, p);
}
void TexParameterf(GLenum target, GLenum pname, GLfloat v) {
    if (!shadow.compiling) {
        Flush();
        TextureKind& k = Kind(shadow.bound[shadow.active]);
        const auto e = static_cast<uint16_t>(v);
        if (pname == GL_TEXTURE_MIN_FILTER) k.minFilter = e;
        if (pname == GL_TEXTURE_MAG_FILTER) k.magFilter = e;
        if (pname == GL_TEXTURE_WRAP_S) k.wrapS = e;
        if (pname == GL_TEXTURE_WRAP_T) k.wrapT = e;
    }
    real.TexParameterf(target, pname, v);
}
void TexEnvf(GLenum target, GLenum pname, GLfloat v) {
    if (pname == GL_TEXTURE_ENV_MODE) Set(shadow.envMode[shadow.active], static_cast<uint16_t>(v));
    real.TexEnvf(target, pname, v);
}
void BlendFunc(GLenum s, GLenum d) {
    Set(shadow.blendSrc, static_cast<uint16_t>(s));
    Set(shadow.blendDst, static_cast<uint16_t>(d));
    real.BlendFunc(s, d);
}
void AlphaFunc(GLenum f, GLfloat ref) {
    Set(shadow.alphaFunc, static_cast<uint16_t>(f));
    real.AlphaFunc(f, ref);
}
void DepthFunc(GLenum f) {
    Set(shadow.depthFunc, static_cast<uint16_t>(f));
    real.DepthFunc(f);
}
void DepthMask(GLboolean m) {
    Set(shadow.depthMask, static_cast<uint8_t>(m ? 1 : 0));
    real.DepthMask(m);
}
void CullFace(GLenum m) {
    Set(shadow.cullFace, static_cast<uint16_t>(m));
    real.CullFace(m);
}
void ShadeModel(GLenum m) {
    Set(shadow.shadeModel, static_cast<uint16_t>(m));
    real.ShadeModel(m);
}
void StencilFunc(GLenum f, GLint ref, GLuint mask) {
    Set(shadow.stencilFunc, static_cast<uint16_t>(f));
    real.StencilFunc(f, ref, mask);
}
void StencilOp(GLenum a, GLenum b, GLenum c) {
    Set(shadow.stencilFail, static_cast<uint16_t>(a));
    Set(shadow.stencilDepthFail, static_cast<uint16_t>(b));
    Set(shadow.stencilPass, static_cast<uint16_t>(c));
    real.StencilOp(a, b, c);
}
void Fogi(GLenum pname, GLint v) {
    if (pname == GL_FOG_MODE) Set(shadow.fogMode, static_cast<uint16_t>(v));
    else if (!shadow.compiling) Flush();
    real.Fogi(pname, v);
}
void Fogf(GLenum pname, GLfloat v) {
    if (pname == GL_FOG_MODE) Set(shadow.fogMode, static_cast<uint16_t>(v));
    else if (!shadow.compiling) Flush();
    real.Fogf(pname, v);
}
void NewList(GLuint list, GLenum mode) {
    Flush();
    shadow.compiling = true;
    real.NewList(list, mode);
}
void EndList() {
    shadow.compiling = false;
    real.EndList();
}

void Begin(GLenum mode) {
    if (!shadow.compiling) {
        shadow.inside = true;
        shadow.draw = WarmDrawState{};
        shadow.draw.primitive = static_cast<uint16_t>(mode);
    }
    real.Begin(mode);
}
void Vertex2f(GLfloat x, GLfloat y) {
    if (shadow.inside) shadow.draw.vertexSize = 2;
    real.Vertex2f(x, y);
}
void Vertex3f(GLfloat x, GLfloat y, GLfloat z) {
    if (shadow.inside) shadow.draw.vertexSize = 3;
    real.Vertex3f(x, y, z);
}
void Color3f(GLfloat r, GLfloat g, GLfloat b) {
    if (shadow.inside) shadow.draw.colorSize = 3;
    real.Color3f(r, g, b);
}
void Color4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (shadow.inside) shadow.draw.colorSize = 4;
    real.Color4f(r, g, b, a);
}
void TexCoord2f(GLfloat s, GLfloat t) {
    if (shadow.inside) shadow.draw.texCoordSize0 = 2;
    real.TexCoord2f(s, t);
}
void MultiTexCoord2f(GLenum unit, GLfloat s, GLfloat t) {
    if (shadow.inside) (unit == gl_mtex_unit1 ? shadow.draw.texCoordSize1 : shadow.draw.texCoordSize0) = 2;
    real.MultiTexCoord2f(unit, s, t);
}
void End() {
    if (shadow.inside) {
        shadow.inside = false;
        WarmDrawState& d = shadow.draw;
        const Shadow& s = shadow;
        d.caps = s.caps;
        if (s.caps & kWarmBlend) d.blendSrc = s.blendSrc, d.blendDst = s.blendDst;
        if (s.caps & kWarmAlphaTest) d.alphaFunc = s.alphaFunc;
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
            if (s.bound[u] == 0) continue;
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
        if (shadow.pending) {
            WarmDrawState& m = shadow.batch;
            m.vertexSize = std::max(m.vertexSize, d.vertexSize);
            m.colorSize = std::max(m.colorSize, d.colorSize);
            m.texCoordSize0 = std::max(m.texCoordSize0, d.texCoordSize0);
            m.texCoordSize1 = std::max(m.texCoordSize1, d.texCoordSize1);
        } else {
            shadow.batch = d;
            shadow.pending = true;
        }
    }
    real.End();
}

// Calls after which the driver has drawn what it held, whatever their values.
#define FLUSHING(name, params, args)          \
    void name params {                        \
        if (!shadow.compiling) Flush();       \
        real.name args;                       \
    }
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

// Wraps the context's table (the video start-up calls this before it draws anything).
void Install(GLFuncs& t) {
    real = t;
    shadow = Shadow{};
    t.Enable = Enable;
    t.Disable = Disable;
    if (t.ActiveTexture) t.ActiveTexture = ActiveTexture;
    if (t.MultiTexCoord2f) t.MultiTexCoord2f = MultiTexCoord2f;
    t.BindTexture = BindTexture;
    t.TexImage2D = TexImage2D;
    t.TexParameterf = TexParameterf;
    t.TexEnvf = TexEnvf;
    t.BlendFunc = BlendFunc;
    t.AlphaFunc = AlphaFunc;
    t.DepthFunc = DepthFunc;
    t.DepthMask = DepthMask;
    t.CullFace = CullFace;
    t.ShadeModel = ShadeModel;
    if (t.StencilFunc) t.StencilFunc = StencilFunc;
    if (t.StencilOp) t.StencilOp = StencilOp;
    if (t.Fogi) t.Fogi = Fogi;
    if (t.Fogf) t.Fogf = Fogf;
    if (t.NewList) t.NewList = NewList;
    if (t.EndList) t.EndList = EndList;
    t.Viewport = Viewport;
    t.Clear = Clear;
    t.Finish = Finish;
    t.DrawBuffer = DrawBuffer;
    t.ReadPixels = ReadPixels;
    t.Hint = Hint;
    t.LineWidth = LineWidth;
    t.PixelStorei = PixelStorei;
    t.MatrixMode = MatrixMode;
    t.LoadIdentity = LoadIdentity;
    t.Ortho = Ortho;
    if (t.DepthRange) t.DepthRange = DepthRange;
    if (t.Fogfv) t.Fogfv = Fogfv;
    if (t.TexSubImage2D) t.TexSubImage2D = TexSubImage2D;
    if (t.PushMatrix) t.PushMatrix = PushMatrix;
    if (t.PopMatrix) t.PopMatrix = PopMatrix;
    if (t.Translatef) t.Translatef = Translatef;
    if (t.Rotatef) t.Rotatef = Rotatef;
    if (t.Scalef) t.Scalef = Scalef;
    if (t.Frustum) t.Frustum = Frustum;
    if (t.LoadMatrixf) t.LoadMatrixf = LoadMatrixf;
    if (t.CallList) t.CallList = CallList;
    t.Begin = Begin;
    t.End = End;
    t.Vertex2f = Vertex2f;
    t.Vertex3f = Vertex3f;
    t.Color3f = Color3f;
    t.Color4f = Color4f;
    t.TexCoord2f = TexCoord2f;
}

// A record as it stands in the start-up list.
std::string RecordText(const WarmDrawState& d) {
    auto unit = [](const WarmUnitState& u) {
        if (u == WarmUnitState{}) return std::string("{}");
        char b[160];
        std::snprintf(b, sizeof b, "{0x%04x, 0x%04x, %d, %d, %d, 0x%04x, 0x%04x, 0x%04x, 0x%04x}", u.envMode, u.format,
                      u.powerWidth, u.powerHeight, u.mipmapped, u.minFilter, u.magFilter, u.wrapS, u.wrapT);
        return std::string(b);
    };
    char b[320];
    std::snprintf(b, sizeof b,
                  "    {0x%04x, 0x%02x, 0x%04x, 0x%04x, 0x%04x, 0x%04x, %d, 0x%04x, 0x%04x, 0x%04x, 0x%04x,\n"
                  "     0x%04x, 0x%04x, 0x%04x, %d, %d, %d, %d,\n",
                  d.primitive, d.caps, d.blendSrc, d.blendDst, d.alphaFunc, d.depthFunc, d.depthMask, d.stencilFunc,
                  d.stencilFail, d.stencilDepthFail, d.stencilPass, d.shadeModel, d.cullFace, d.fogMode, d.vertexSize,
                  d.colorSize, d.texCoordSize0, d.texCoordSize1);
    const std::string second = unit(d.unit[1]);
    return std::string(b) + "     {" + unit(d.unit[0]) + (second == "{}" ? ", " : ",\n      ") + second + "}},\n";
}

// ---------------------------------------------------------------- the engine

// Runs host frames until the client has signed on to the level (bounded), then `more`.
bool RunUntilSignedOn(int more) {
    int n = 0;
    for (; n < 3000 && client_static.signon != 4; n++) Host_RunFrame(0.02f);
    for (int i = 0; i < more; i++) Host_RunFrame(0.02f);
    return client_static.signon == 4;
}

TEST(StartupStates, TheSampleLevelsDrawNoCombinationTheStartUpDidNot) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the child under a virtual display";
    const std::string pak = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    if (!std::filesystem::exists(pak)) GTEST_SKIP() << "no sample game built";
    static std::string base = FreshDir("render3d_startup_states");
    std::filesystem::create_directories(base + "/zu1");
    std::filesystem::copy_file(pak, base + "/zu1/pak0.pak");
    ASSERT_EQ(chdir(base.c_str()), 0);
    static std::vector<const char*> args = {"", "-window", "-width", "640", "-height", "480", "-nosound"};
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    static std::vector<uint8_t> pool(128u << 20);
    HostParms parms{};
    parms.basedir = base.c_str();
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.membase = pool.data();
    parms.memsize = static_cast<int>(pool.size());
    gl_context_table_hook = Install;
    Host_Init(&parms);
    if (!vid_gl_ready) GTEST_SKIP() << "no GL window";
    for (int i = 0; i < 3; i++) Host_RunFrame(0.02f);

    Flush();
    const std::set<WarmDrawState> startup = seen;
    for (int i = 0; i < r_startup_state_count; i++)
        EXPECT_TRUE(startup.count(r_startup_states[i])) << "start-up record " << i << " drew as something else";

    seen.clear();
    for (const char* map : {"start", "hall", "field"}) {
        Cbuf_AddText((std::string("map ") + map + "\n").c_str());
        EXPECT_TRUE(RunUntilSignedOn(20)) << map;
    }
    Flush();
    std::string missing;
    for (const WarmDrawState& d : seen)
        if (!startup.count(d)) missing += RecordText(d);
    EXPECT_TRUE(missing.empty()) << "combinations the start-up did not draw:\n" << missing;
    std::fflush(stdout);
}

TEST(StartupStatesUnderDisplay, ChildPasses) {
    ExpectChildPassesUnderDisplay(kChildFlag, "StartupStates.*", static_cast<int>(getpid() * 13),
                                  "[  PASSED  ] 1 test");
}

}  // namespace
