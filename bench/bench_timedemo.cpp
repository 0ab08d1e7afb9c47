// Timedemo against plain GL: starts the engine in a 1280 x 720 window on the sample game,
// records a walk of SECONDS of game time on "start" and on "hall" (the player walks for the
// middle third), and plays each back with "timedemo": frames per second of reading, thinking
// and drawing. The reference draws the same triangles with the same textures and lightmaps in
// the same window from a plain loop: during one more playback, every STEPth frame's drawing is
// captured through a recording GL table (each Begin/End batch as triangles in clip space, with
// both texture units' textures and coordinates, colour, blend, depth and viewport), and those
// frames are then drawn again and again with vertex arrays, two texture units and only the
// state changes between batches, as many frames as the timedemo drew. The two run in turn
// three times; the best of each is kept. Prints both rates and their ratio per map, and how
// many texture uploads (and how many of them into a texture the frame had drawn from) and driver
// waits the engine's frames made that the plain loop does not. Needs a display:
// run it under xvfb-run -a, after building the sample_game target.
// Usage: bench_timedemo [SECONDS [PAK]]
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "host/host.h"
#include "platform/glfuncs.h"
#include "render/vid.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr GLenum kViewportQuery = 0x0BA2;
constexpr GLenum kProjectionMatrix = 0x0BA7;
constexpr GLenum kDepthRangeQuery = 0x0B70;
constexpr GLenum kFloat = 0x1406;
constexpr GLenum kVertexArray = 0x8074, kColorArray = 0x8076, kTexCoordArray = 0x8078;
constexpr GLenum kDepthWriteMask = 0x0B72, kBlendSrc = 0x0BE1, kBlendDst = 0x0BE0, kActiveTexture = 0x84E0;
constexpr GLenum kTextureBinding = 0x8069, kCurrentColor = 0x0B00;


// ---- capture

// The state a batch is drawn with.
struct State {
    GLuint tex[2];  // 0: that unit is off
    GLenum env[2];
    int blend, depth_test, depth_mask, alpha_test;
    GLenum src, dst;
    GLint viewport[4];
    float depth_range[2];
    bool operator==(const State& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// Clip-space position, both units' coordinates and the colour.
struct Vert {
    float x, y, z, w, s0, t0, s1, t1, r, g, b, a;
};

struct Batch {
    State state;
    size_t first, count;  // vertices of the frame
};

struct Frame {
    std::vector<Vert> verts;
    std::vector<Batch> batches;
    int uploads = 0;  // texture uploads (whole or part) the frame made: dynamic lightmaps among them
    int rewrites = 0;  // of those, the ones into a texture the frame had drawn from: the driver finishes that drawing first
    int syncs = 0;    // Finish and ReadPixels calls, which wait for the driver
};

struct Recorder {
    GLFuncs real;
    Frame* frame = nullptr;
    // Shadowed state.
    int unit = 0;
    int tex_on[2] = {1, 0};
    GLuint bound[2] = {0, 0};
    GLenum env[2] = {GL_REPLACE, GL_MODULATE};
    int blend = 0, depth_test = 1, depth_mask = 1, alpha_test = 0;
    GLenum src = GL_SRC_ALPHA, dst = GL_ONE_MINUS_SRC_ALPHA;
    // The batch being built.
    GLenum mode = 0;
    float mvp[16];
    std::vector<Vert> prim;
    Vert cur{};
} rec;

void Multiply(const float* a, const float* b, float* out) {  // out = a x b, column-major
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            float v = 0;
            for (int k = 0; k < 4; k++) v += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = v;
        }
}

void QueryState() {
    GLint v = 0;
    rec.real.GetIntegerv(kActiveTexture, &v);
    const int active = v == static_cast<GLint>(gl_mtex_unit1) ? 1 : 0;
    for (int u = 0; u < (gl.ActiveTexture ? 2 : 1); u++) {
        if (rec.real.ActiveTexture) rec.real.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
        rec.real.GetIntegerv(GL_TEXTURE_2D, &v);
        rec.tex_on[u] = v != 0;
        rec.real.GetIntegerv(kTextureBinding, &v);
        rec.bound[u] = static_cast<GLuint>(v);
    }
    if (rec.real.ActiveTexture) rec.real.ActiveTexture(active ? gl_mtex_unit1 : gl_mtex_unit0);
    rec.unit = active;
    rec.real.GetIntegerv(GL_BLEND, &v), rec.blend = v != 0;
    rec.real.GetIntegerv(GL_DEPTH_TEST, &v), rec.depth_test = v != 0;
    rec.real.GetIntegerv(kDepthWriteMask, &v), rec.depth_mask = v != 0;
    rec.real.GetIntegerv(GL_ALPHA_TEST, &v), rec.alpha_test = v != 0;
    rec.real.GetIntegerv(kBlendSrc, &v), rec.src = static_cast<GLenum>(v);
    rec.real.GetIntegerv(kBlendDst, &v), rec.dst = static_cast<GLenum>(v);
    float c[4] = {1, 1, 1, 1};
    rec.real.GetFloatv(kCurrentColor, c);
    rec.cur.r = c[0], rec.cur.g = c[1], rec.cur.b = c[2], rec.cur.a = c[3];
}

void SetCap(GLenum cap, int on) {
    if (cap == GL_TEXTURE_2D) rec.tex_on[rec.unit] = on;
    if (cap == GL_BLEND) rec.blend = on;
    if (cap == GL_DEPTH_TEST) rec.depth_test = on;
    if (cap == GL_ALPHA_TEST) rec.alpha_test = on;
}

void RecEnable(GLenum cap) { SetCap(cap, 1), rec.real.Enable(cap); }
void RecDisable(GLenum cap) { SetCap(cap, 0), rec.real.Disable(cap); }
void RecBlendFunc(GLenum s, GLenum d) { rec.src = s, rec.dst = d, rec.real.BlendFunc(s, d); }
void RecDepthMask(GLboolean m) { rec.depth_mask = m != 0, rec.real.DepthMask(m); }
void RecBindTexture(GLenum t, GLuint tex) { rec.bound[rec.unit] = tex, rec.real.BindTexture(t, tex); }
void RecActiveTexture(GLenum u) { rec.unit = u == gl_mtex_unit1 ? 1 : 0, rec.real.ActiveTexture(u); }
void RecTexEnvf(GLenum target, GLenum pname, GLfloat param) {
    if (pname == GL_TEXTURE_ENV_MODE) rec.env[rec.unit] = static_cast<GLenum>(param);
    rec.real.TexEnvf(target, pname, param);
}
void CountUpload() {
    Frame& f = *rec.frame;
    f.uploads++;
    const GLuint t = rec.bound[rec.unit];
    for (const Batch& b : f.batches)
        if (b.state.tex[0] == t || b.state.tex[1] == t) {
            f.rewrites++;
            return;
        }
}
void RecTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                      const void* pixels) {
    CountUpload();
    rec.real.TexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}
void RecTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border, GLenum format,
                   GLenum type, const void* pixels) {
    CountUpload();
    rec.real.TexImage2D(target, level, internal, w, h, border, format, type, pixels);
}
void RecFinish() { rec.frame->syncs++, rec.real.Finish(); }
void RecReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    rec.frame->syncs++;
    rec.real.ReadPixels(x, y, w, h, format, type, pixels);
}
void RecColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    rec.cur.r = r, rec.cur.g = g, rec.cur.b = b, rec.cur.a = a;
    rec.real.Color4f(r, g, b, a);
}
void RecColor3f(GLfloat r, GLfloat g, GLfloat b) {
    rec.cur.r = r, rec.cur.g = g, rec.cur.b = b, rec.cur.a = 1;
    rec.real.Color3f(r, g, b);
}
void RecTexCoord2f(GLfloat s, GLfloat t) { rec.cur.s0 = s, rec.cur.t0 = t, rec.real.TexCoord2f(s, t); }
void RecMultiTexCoord2f(GLenum u, GLfloat s, GLfloat t) {
    if (u == gl_mtex_unit1)
        rec.cur.s1 = s, rec.cur.t1 = t;
    else
        rec.cur.s0 = s, rec.cur.t0 = t;
    rec.real.MultiTexCoord2f(u, s, t);
}
void Point(float x, float y, float z) {
    Vert v = rec.cur;
    const float* m = rec.mvp;
    v.x = m[0] * x + m[4] * y + m[8] * z + m[12];
    v.y = m[1] * x + m[5] * y + m[9] * z + m[13];
    v.z = m[2] * x + m[6] * y + m[10] * z + m[14];
    v.w = m[3] * x + m[7] * y + m[11] * z + m[15];
    rec.prim.push_back(v);
}
void RecVertex3f(GLfloat x, GLfloat y, GLfloat z) { Point(x, y, z), rec.real.Vertex3f(x, y, z); }
void RecVertex2f(GLfloat x, GLfloat y) { Point(x, y, 0), rec.real.Vertex2f(x, y); }
void RecBegin(GLenum mode) {
    rec.mode = mode;
    rec.prim.clear();
    float mv[16], proj[16];
    rec.real.GetFloatv(GL_MODELVIEW_MATRIX, mv);
    rec.real.GetFloatv(kProjectionMatrix, proj);
    Multiply(proj, mv, rec.mvp);
    rec.real.Begin(mode);
}
void RecEnd() {
    rec.real.End();
    Frame& f = *rec.frame;
    const std::vector<Vert>& p = rec.prim;
    const size_t start = f.verts.size();
    auto tri = [&](size_t a, size_t b, size_t c) { f.verts.insert(f.verts.end(), {p[a], p[b], p[c]}); };
    const size_t n = p.size();
    switch (rec.mode) {
    case GL_TRIANGLES:
        for (size_t i = 0; i + 2 < n; i += 3) tri(i, i + 1, i + 2);
        break;
    case GL_TRIANGLE_STRIP:
        for (size_t i = 0; i + 2 < n; i++) i % 2 ? tri(i + 1, i, i + 2) : tri(i, i + 1, i + 2);
        break;
    case GL_TRIANGLE_FAN:
    case GL_POLYGON:
        for (size_t i = 1; i + 1 < n; i++) tri(0, i, i + 1);
        break;
    case GL_QUADS:
        for (size_t i = 0; i + 3 < n; i += 4) tri(i, i + 1, i + 2), tri(i, i + 2, i + 3);
        break;
    default:
        break;  // lines and points are not part of the comparison
    }
    if (f.verts.size() == start) return;
    State s{};
    for (int u = 0; u < 2; u++) {
        s.tex[u] = rec.tex_on[u] ? rec.bound[u] : 0;
        s.env[u] = rec.env[u];
    }
    s.blend = rec.blend, s.depth_test = rec.depth_test, s.depth_mask = rec.depth_mask, s.alpha_test = rec.alpha_test;
    s.src = rec.src, s.dst = rec.dst;
    rec.real.GetIntegerv(kViewportQuery, s.viewport);
    rec.real.GetFloatv(kDepthRangeQuery, s.depth_range);
    if (!f.batches.empty() && f.batches.back().state == s)
        f.batches.back().count += f.verts.size() - start;
    else
        f.batches.push_back({s, start, f.verts.size() - start});
}

GLFuncs RecordingTable(const GLFuncs& real) {
    GLFuncs t = real;
    t.Begin = RecBegin, t.End = RecEnd, t.Vertex2f = RecVertex2f, t.Vertex3f = RecVertex3f;
    t.TexCoord2f = RecTexCoord2f, t.Color3f = RecColor3f, t.Color4f = RecColor4f;
    t.Enable = RecEnable, t.Disable = RecDisable, t.BlendFunc = RecBlendFunc, t.DepthMask = RecDepthMask;
    t.BindTexture = RecBindTexture, t.TexEnvf = RecTexEnvf, t.TexImage2D = RecTexImage2D, t.Finish = RecFinish;
    t.ReadPixels = RecReadPixels;
    if (real.TexSubImage2D) t.TexSubImage2D = RecTexSubImage2D;
    if (real.ActiveTexture) t.ActiveTexture = RecActiveTexture;
    if (real.MultiTexCoord2f) t.MultiTexCoord2f = RecMultiTexCoord2f;
    return t;
}

// ---- the plain loop

struct ArrayFuncs {
    void (*VertexPointer)(GLint, GLenum, GLsizei, const void*);
    void (*TexCoordPointer)(GLint, GLenum, GLsizei, const void*);
    void (*ColorPointer)(GLint, GLenum, GLsizei, const void*);
    void (*EnableClientState)(GLenum);
    void (*DisableClientState)(GLenum);
    void (*ClientActiveTexture)(GLenum);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
    void (*DepthRange)(double, double);
} va;

bool LoadArrayFuncs() {
    auto get = [](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(SDL_GL_GetProcAddress(name));
        return f != nullptr;
    };
    bool ok = get(va.VertexPointer, "glVertexPointer") && get(va.TexCoordPointer, "glTexCoordPointer") &&
              get(va.ColorPointer, "glColorPointer") && get(va.EnableClientState, "glEnableClientState") &&
              get(va.DisableClientState, "glDisableClientState") && get(va.DrawArrays, "glDrawArrays") &&
              get(va.DepthRange, "glDepthRange");
    if (!get(va.ClientActiveTexture, "glClientActiveTexture")) get(va.ClientActiveTexture, "glClientActiveTextureARB");
    return ok;
}

void Cap(GLenum cap, int on) { on ? gl.Enable(cap) : gl.Disable(cap); }

// Draws one captured frame: identity matrices (the positions are in clip space), each batch's
// state where it differs from the one before, one DrawArrays per batch.
void PlainFrame(const Frame& f, bool two_units) {
    gl.Viewport(0, 0, static_cast<GLsizei>(vid_screen_width), static_cast<GLsizei>(vid_screen_height));
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (f.verts.empty()) return;
    const Vert* v = f.verts.data();
    const GLsizei stride = sizeof(Vert);
    va.VertexPointer(4, kFloat, stride, &v->x);
    va.ColorPointer(4, kFloat, stride, &v->r);
    if (two_units) va.ClientActiveTexture(gl_mtex_unit1);
    if (two_units) va.TexCoordPointer(2, kFloat, stride, &v->s1);
    if (two_units) va.ClientActiveTexture(gl_mtex_unit0);
    va.TexCoordPointer(2, kFloat, stride, &v->s0);
    const State* last = nullptr;
    for (const Batch& b : f.batches) {
        const State& s = b.state;
        if (!last || std::memcmp(s.viewport, last->viewport, sizeof s.viewport) != 0)
            gl.Viewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
        if (!last || s.depth_range[0] != last->depth_range[0] || s.depth_range[1] != last->depth_range[1])
            va.DepthRange(s.depth_range[0], s.depth_range[1]);
        if (!last || s.blend != last->blend) Cap(GL_BLEND, s.blend);
        if (!last || s.src != last->src || s.dst != last->dst) gl.BlendFunc(s.src, s.dst);
        if (!last || s.depth_test != last->depth_test) Cap(GL_DEPTH_TEST, s.depth_test);
        if (!last || s.depth_mask != last->depth_mask) gl.DepthMask(static_cast<GLboolean>(s.depth_mask));
        if (!last || s.alpha_test != last->alpha_test) Cap(GL_ALPHA_TEST, s.alpha_test);
        for (int u = two_units ? 1 : 0; u >= 0; u--) {
            if (last && s.tex[u] == last->tex[u] && s.env[u] == last->env[u]) continue;
            if (two_units) gl.ActiveTexture(u ? gl_mtex_unit1 : gl_mtex_unit0);
            Cap(GL_TEXTURE_2D, s.tex[u] != 0);
            if (s.tex[u]) gl.BindTexture(GL_TEXTURE_2D, s.tex[u]);
            gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLfloat>(s.env[u]));
        }
        va.DrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
        last = &b.state;
    }
}

// The plain loop: `count` frames over the captured ones in turn (a few first, untimed, when
// `warm`), with the engine's state put back after; seconds taken.
double PlainLoop(const std::vector<Frame>& frames, int count, bool warm) {
    const bool two_units = gl_mtex_available && gl.ActiveTexture && va.ClientActiveTexture;
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    gl.Disable(GL_CULL_FACE);
    gl.Disable(GL_FOG);
    gl.Color4f(1, 1, 1, 1);
    va.EnableClientState(kVertexArray);
    va.EnableClientState(kColorArray);
    if (two_units) {
        va.ClientActiveTexture(gl_mtex_unit1);
        va.EnableClientState(kTexCoordArray);
        va.ClientActiveTexture(gl_mtex_unit0);
    }
    va.EnableClientState(kTexCoordArray);
    for (size_t i = 0; warm && i < frames.size() && i < 5; i++) PlainFrame(frames[i], two_units), GL_SwapFrame();
    const auto p0 = Clock::now();
    for (int i = 0; i < count; i++) {
        PlainFrame(frames[static_cast<size_t>(i) % frames.size()], two_units);
        GL_SwapFrame();
    }
    gl.Finish();
    const double seconds = std::chrono::duration<double>(Clock::now() - p0).count();
    va.DisableClientState(kTexCoordArray);
    if (two_units) {
        va.ClientActiveTexture(gl_mtex_unit1);
        va.DisableClientState(kTexCoordArray);
        va.ClientActiveTexture(gl_mtex_unit0);
        gl.ActiveTexture(gl_mtex_unit1);
        gl.Disable(GL_TEXTURE_2D);
        gl.ActiveTexture(gl_mtex_unit0);
    }
    va.DisableClientState(kColorArray);
    va.DisableClientState(kVertexArray);
    va.DepthRange(0, 1);
    gl.Enable(GL_TEXTURE_2D);
    gl.Enable(GL_DEPTH_TEST);
    gl.DepthMask(1);
    gl.Disable(GL_BLEND);
    gl.Disable(GL_ALPHA_TEST);
    return seconds;
}

struct Result {
    int frames = 0;
    double timedemo_fps = 0, plain_fps = 0;
    size_t captured = 0, tris = 0, batches = 0, uploads = 0, rewrites = 0, syncs = 0;
};

// Records a walk on `map`, captures every `step`th frame of a playback, then times its timedemo
// and the plain loop over the captured frames (as many frames as the timedemo drew) in turn.
bool Measure(const char* map, int seconds, int step, Result* out) {
    Bench_RecordWalk((std::string("walk_") + map).c_str(), map, seconds);
    const int record_frames = seconds * 50;
    const std::string play = std::string("timedemo walk_") + map + "\n";

    // The capture: a recording table on every step-th frame once the level is drawn.
    static std::vector<Frame> frames;
    frames.clear();
    Bench_RunLines(play.c_str());
    const GLFuncs real = gl;
    rec.real = real;
    const GLFuncs recording = RecordingTable(real);
    for (int n = 0; client_static.playing_demo && n < record_frames * 2 + 2000; n++) {
        const bool take = client_static.signon_stage == 4 && n % step == 0;
        if (take) {
            frames.emplace_back();
            rec.frame = &frames.back();
            QueryState();
            gl = recording;  // not installed: the table stays the context's own
        }
        Host_RunFrame(0.001f);
        gl = real;
    }
    Bench_RunLines("disconnect\n");
    frames.erase(std::remove_if(frames.begin(), frames.end(), [](const Frame& f) { return f.batches.empty(); }),
                 frames.end());
    if (frames.empty()) {
        std::printf("bench_timedemo: nothing was captured on %s\n", map);
        return false;
    }

    // The timedemo and the plain loop in turn, three times each, the best of each kept: the
    // machines are shared, and the best run is the one least disturbed.
    int timed = 0;
    double timedemo_s = 1e30, plain_s = 1e30;
    for (int run = 0; run < kRuns; run++) {
        Bench_RunLines(play.c_str());
        const auto t0 = Clock::now();
        const int n = Bench_Frames(0.001f, record_frames * 2 + 2000, [] { return client_static.playing_demo != 0; });
        timedemo_s = std::min(timedemo_s, std::chrono::duration<double>(Clock::now() - t0).count());
        if (n < 10) {
            std::printf("bench_timedemo: the timedemo of %s ran %d frames\n", map, n);
            return false;
        }
        timed = n;
        Bench_RunLines("disconnect\n");
        plain_s = std::min(plain_s, PlainLoop(frames, timed, run == 0));
    }

    out->frames = timed;
    out->timedemo_fps = timedemo_s > 0 ? timed / timedemo_s : 0;
    out->plain_fps = plain_s > 0 ? timed / plain_s : 0;
    out->captured = frames.size();
    for (const Frame& f : frames) {
        out->tris += f.verts.size() / 3, out->batches += f.batches.size();
        out->uploads += static_cast<size_t>(f.uploads), out->syncs += static_cast<size_t>(f.syncs);
        out->rewrites += static_cast<size_t>(f.rewrites);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "is",
                    "usage: bench_timedemo [SECONDS [PAK]]\n  records SECONDS of game time (default 10) on the sample "
                    "game's \"start\" and \"hall\",\n  times \"timedemo\" of each against a plain GL loop drawing the "
                    "triangles it drew; PAK is the\n  sample game's pak0.pak (default: the build's game/zu1/pak0.pak); "
                    "needs a display (xvfb-run -a)\n");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    std::error_code ec;
    fs::path dir;
    int exit_code = 0;
    if (!Bench_StartSampleGameWindow("bench_timedemo", argc > 2 ? argv[2] : nullptr, &dir, &exit_code)) return exit_code;
    if (!LoadArrayFuncs()) {
        std::printf("bench_timedemo: the GL context has no vertex arrays\n");
        return 1;
    }
    std::printf("bench_timedemo: %d s walks, %ux%u, %s\n", seconds, vid_screen_width, vid_screen_height,
                gl_mtex_available ? "two texture units" : "one texture unit");
    for (const char* map : {"start", "hall"}) {
        Result r;
        if (!Measure(map, seconds, 25, &r)) return 1;
        std::printf("bench_timedemo: %s: timedemo %d frames %.1f frames/s; plain GL loop over %zu captured frames "
                    "(%.0f triangles in %.0f batches a frame) %.1f frames/s; ratio %.2f\n",
                    map, r.frames, r.timedemo_fps, r.captured, static_cast<double>(r.tris) / r.captured,
                    static_cast<double>(r.batches) / r.captured, r.plain_fps,
                    r.plain_fps > 0 ? r.timedemo_fps / r.plain_fps : 0.0);
        std::printf("bench_timedemo: %s: the engine's frames also made %.1f texture uploads (%.1f into a texture "
                    "the frame had drawn from) and %.1f waits (Finish, ReadPixels) each, which the plain loop does "
                    "not\n",
                    map, static_cast<double>(r.uploads) / r.captured, static_cast<double>(r.rewrites) / r.captured,
                    static_cast<double>(r.syncs) / r.captured);
        std::fflush(stdout);
    }
    fs::remove_all(dir, ec);
    _exit(0);
}
