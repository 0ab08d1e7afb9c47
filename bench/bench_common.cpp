// Set-up the map benchmarks share (see bench_common.h).
#include "bench_common.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/filesys.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "kit/kit.h"
#include "models/model.h"
#include "particles/p_local.h"
#include "particles/particles.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/r_mapsupport.h"
#include "render/screen.h"
#include "render/terrain.h"
#include "render/vid.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "yc/yc.h"

// Prepares folders and an engine for the benchmarks, then drives it. A benchmark starts by one of
// three routes: Bench_StartLevel compiles a map and a program and loads them into an engine
// without a window, Bench_StartWindow runs the whole host on a prepared base directory, and
// Bench_StartConsole goes no further than the console. The later helpers work on the engine's
// globals, so order matters: Bench_EnterHall sets the field of view that Bench_HallCamera reads,
// and the camera fills the scene axes that Bench_BeginPlainQuads scales for each Bench_PlainQuad.
void Bench_CheckArgs(int argc, char** argv, const char* kinds, const char* usage) {
    const std::string k = kinds;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        // Argument i is checked against letter i - 1. The size test stands first so that the later
        // index into k stays in range. Arguments left out are never visited, so every one is
        // optional.
        bool ok = static_cast<size_t>(i) <= k.size() && !a.empty() && a[0] != '-';
        if (ok && k[static_cast<size_t>(i) - 1] != 's') {
            char* end = nullptr;
            const double v = std::strtod(a.c_str(), &end);
            // The end test refuses trailing text such as "60x", and the upper limit keeps the cast
            // to long in range. For 'i', "60.5" casts to 60, differs from 60.5 and is refused; for
            // 'f' it passes.
            ok = end && *end == 0 && v > 0 && v < 1e9 &&
                 (k[static_cast<size_t>(i) - 1] == 'f' || v == static_cast<double>(static_cast<long>(v)));
        }
        if (!ok) {
            std::fprintf(stderr, "%s: %s \"%s\"\n%s", argv[0],
                         static_cast<size_t>(i) > k.size() ? "unexpected argument" : "bad argument", argv[i], usage);
            std::exit(2);
        }
    }
}

// Both ends can be reached: a draw of 0 gives lo and a draw of 32767 gives hi.
float Bench_Rand(float lo, float hi) { return lo + (hi - lo) * float(Random_Int()) / 32767.0f; }

std::filesystem::path Bench_WriteMapDir(const char* bench, const char* map_file, const std::vector<uint8_t>& bsp) {
    namespace fs = std::filesystem;
    // An existing folder is kept and a map of the same name overwritten. Only a failed open gives
    // the empty path; a folder that cannot be made throws.
    fs::path dir = Bench_ScratchDir(bench);
    fs::create_directories(dir / "maps");
    FILE* f = std::fopen((dir / "maps" / map_file).string().c_str(), "wb");
    if (!f) return {};
    std::fwrite(bsp.data(), 1, bsp.size(), f);
    std::fclose(f);
    return dir;
}

// The engine works in the vector's own storage, so the caller must neither resize nor free `pool`
// while the engine is in use.
void Bench_StartEngine(std::vector<uint8_t>& pool, const std::filesystem::path& dir, bool server) {
    const char* args[] = {""};
    COM_SetArgs(1, args);
    client_static.state = ca_disconnected;
    sys_dedicated = 1;
    Memory_Init(pool.data(), static_cast<int>(pool.size()));
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    // Drops whatever list is there, so that files are looked up in `dir` alone.
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
    if (server) {
        SV_Startup();
        Env_Init();
    }
    Mod_InitCache();
    R_CreateNoTexture();
}

bool Bench_LoadGameProgram(const std::vector<uint8_t>& bytes) {
    if (!PR_LoadProgsetFromMemory("progs.dat", bytes.data(), int(bytes.size()), &pr_game_set, PROGHEADER_CRC))
        return false;
    // The edict size depends on the field count in the program's header, so it can only be worked
    // out after the load. Bench_MakeServer allocates with it and has to come later.
    pr_edict_size = PR_EdictSizeFor(pr_game_set.header.entityfields);
    // Counts the four-byte fields behind the fixed edict head: 80 bytes beyond it make 20 fields.
    pr_edict_fields = (pr_edict_size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    ED_ResolveOptionalFields();
    return true;
}

void Bench_MakeServer(Model* world) {
    // Wipes the pointers and buffers in one go, so each assignment to sv has to follow it.
    memset(&sv, 0, sizeof sv);
    svs.maxclients = 0;
    sv.max_edicts = MAX_EDICTS;
    // Edicts lie pr_edict_size bytes apart, not sizeof(edict), because the program's fields follow
    // each head.
    sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
    SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.reliable_datagram, sv.reliable_datagram_buf, MAX_DATAGRAM);
    SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
    sv.worldmodel = world;
    sv.models[1] = world;
    sv.model_precache[0] = sv.sound_precache[0] = "";
}

Model* Bench_StartLevel(const char* bench, const char* map_file, const std::string& description,
                        const char* program, std::vector<uint8_t>& pool, mapc::Result* map,
                        std::filesystem::path* dir) {
    // Both compilers run before the disk or the engine is touched, so a mistake in either source
    // leaves no folder behind and no engine half started.
    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result& r = *map;
    r = mapc::compile(description, opts);
    if (!r.ok) {
        std::fprintf(stderr, "%s: %s\n", bench, r.error.c_str());
        return nullptr;
    }
    yc::CompileResult prog = yc::compile_with_defs(program);
    if (!prog.ok) {
        std::fprintf(stderr, "%s: %s\n", bench, prog.errors.c_str());
        return nullptr;
    }
    *dir = Bench_WriteMapDir(bench, map_file, r.bsp);
    if (dir->empty()) return nullptr;
    Bench_StartEngine(pool, *dir, true);
    char name[256];
    std::snprintf(name, sizeof name, "maps/%s", map_file);
    // The name is relative to the game directory, which is why the map is written and the
    // directory registered first.
    Model* world = Mod_FindAndLoad(name, 0);
    if (!world || !Bench_LoadGameProgram(prog.bytes)) return nullptr;
    return world;
}

void Bench_AddBox(std::string& d, int x1, int y1, int z1, int x2, int y2, int z2, const char* tex) {
    d += "box " + std::to_string(x1) + " " + std::to_string(y1) + " " + std::to_string(z1) + " " +
         std::to_string(x2) + " " + std::to_string(y2) + " " + std::to_string(z2) + " " + tex + "\n";
}

// The brushes are 16 thick and lie outside the measured space. With half 512 and height 256 the
// floor spans -528 to 528 and z -16 to 0, and the ceiling z 256 to 272. The x walls take the
// corners and the y walls fit between them, so no two walls overlap.
std::string Bench_HallStart(int half, int height) {
    std::string d = "{\n\"classname\" \"worldspawn\"\n";
    const int h = half, w = 16;
    Bench_AddBox(d, -h - w, -h - w, -w, h + w, h + w, 0, "floor1");
    Bench_AddBox(d, -h - w, -h - w, height, h + w, h + w, height + w, "ceil1");
    Bench_AddBox(d, -h - w, -h - w, 0, -h, h + w, height, "wall1");
    Bench_AddBox(d, h, -h - w, 0, h + w, h + w, height, "wall1");
    Bench_AddBox(d, -h, -h - w, 0, h, -h, height, "wall1");
    Bench_AddBox(d, -h, h, 0, h, h + w, height, "wall1");
    return d;
}

bool Bench_StartWindow(const char* bench, const std::filesystem::path& dir, size_t pool_bytes, int* exit_code) {
    *exit_code = 1;
    if (chdir(dir.c_str()) != 0) return false;
    setenv("DRAVENHO_NO_DIALOGS", "1", 1);
    // The last argument 0 keeps a driver already chosen in the environment, while the 1 above
    // overrides.
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    // The arguments, pool and base path are static because the engine goes on using them after
    // this function returns.
    static std::vector<const char*> args = {"", "-window", "-width", "1280", "-height", "720", "-nosound"};
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    static std::vector<uint8_t> pool;
    pool.assign(pool_bytes, 0);
    static std::string base;
    base = dir.string();
    HostParms parms = HostParms_Over(base.c_str(), pool.data(), pool.size());
    Host_Init(&parms);
    // A machine without GL counts as a skipped benchmark, not a failed one, so the exit code drops
    // from 1 to 0.
    if (!vid_gl_ready) {
        std::printf("%s: no GL context\n", bench);
        *exit_code = 0;
        return false;
    }
    return true;
}

std::filesystem::path Bench_WriteMapBase(const char* bench, const std::string& description, const char* map_file) {
    namespace fs = std::filesystem;
    fs::path dir = Bench_ScratchDir(bench);
    // Process numbers come round again, so a folder left by an earlier run may bear this name.
    fs::remove_all(dir);
    kit::write_basedir(dir);
    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result map = mapc::compile(description, opts);
    if (!map.ok) {
        std::printf("%s: map: %s\n", bench, map.error.c_str());
        return {};
    }
    kit::write_file(dir / "zu1/maps" / map_file, map.bsp);
    return dir;
}

void Bench_RunLines(const char* text) {
    Cbuf_AddText(text);
    Cbuf_RunLines();
}

// The path is the same throughout a process, so separate calls agree on it: "bench_2d" in process
// 4242 gives dravenho_bench_2d_4242.
std::filesystem::path Bench_ScratchDir(const char* bench) {
    return std::filesystem::temp_directory_path() / (std::string("dravenho_") + bench + "_" + std::to_string(getpid()));
}

std::filesystem::path Bench_SampleGameBase(const char* bench, const char* pak_arg) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Resolves the running program and goes two levels up: build/bench/bench_demo leads to
    // build/game/zu1/pak0.pak. If the link cannot be resolved, the path is relative to the working
    // directory.
    fs::path pak = pak_arg ? fs::path(pak_arg)
                           : fs::canonical("/proc/self/exe", ec).parent_path().parent_path() / "game" / "zu1" / "pak0.pak";
    if (!fs::exists(pak)) {
        std::printf("%s: no sample game at %s (build the sample_game target)\n", bench, pak.c_str());
        return {};
    }
    fs::path dir = Bench_ScratchDir(bench);
    // Errors here and in the next step are not tested, since they show up in the copy. The copy
    // also refuses an existing target, so the old folder has to go first.
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "zu1", ec);
    if (!fs::copy_file(pak, dir / "zu1" / "pak0.pak", ec)) {
        std::printf("%s: could not copy %s\n", bench, pak.c_str());
        return {};
    }
    return dir;
}

void Bench_RecordWalk(const char* demo, const char* map, int seconds) {
    // Fifty frames a second match the 0.02 step: 60 seconds make 3000 frames, 1000 for each part
    // of the walk.
    const int record_frames = seconds * 50;
    const std::string line = std::string("host_framerate 0.02\nrecord ") + demo + " " + map + "\n";
    Bench_RunLines(line.c_str());
    // Waits for the signon to finish, at most 2000 frames, so that the walk is not spent on
    // loading.
    Bench_Frames(0.02f, 2000, [] { return client_static.signon_stage != 4; });
    key_dest = key_game;
    for (int part = 0; part < 3; part++) {
        Bench_RunLines(part == 1 ? "+forward\n" : "-forward\n");
        Bench_Frames(0.02f, record_frames / 3, [] { return true; });
    }
    // Resets the fixed frame step as well, so that it does not carry over into the frames measured
    // later.
    Bench_RunLines("stop\ndisconnect\nhost_framerate 0\n");
}

bool Bench_StartSampleGameWindow(const char* bench, const char* pak, std::filesystem::path* dir, int* exit_code) {
    *exit_code = 0;
    // The exit code follows the stage reached: 0 without a display, 1 when the pack cannot be set
    // up, and after that whatever Bench_StartWindow sets.
    if (!Plat_HaveDisplay()) {
        std::printf("%s: no display (run it under xvfb-run -a)\n", bench);
        return false;
    }
    *exit_code = 1;
    *dir = Bench_SampleGameBase(bench, pak);
    if (dir->empty()) return false;
    return Bench_StartWindow(bench, *dir, 256u << 20, exit_code);
}

std::filesystem::path Bench_WriteHallBase(const char* bench, int half, int height) {
    return Bench_WriteMapBase(bench, Bench_HallStart(half, height) + "}\n", "hall.bsp");
}

void Bench_EnterHall(Model* world, int w, int h) {
    client_state.model_precache[1] = world;
    client_state.world_model = world;
    // Equal times make the first step between them zero.
    client_state.client_time = 1;
    client_state.previous_time = 1;
    R_ResetForMap();
    key_dest = key_game;
    // Depends on the shape of the window, so a change of `w` or `h` needs a new call before
    // Bench_HallCamera.
    r_refdef.vFov = SCR_ComputeFov(90, w, h);
}

void Bench_HallCamera(int i, int n, int half, int height, int w, int h) {
    // Camera 0 stands at x = 0.9 * half, y = 0 with a yaw of 180, facing the middle; i = n would
    // be back at the same place. `n` must not be 0.
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    const float origin[3] = {std::cos(a) * half * 0.9f, std::sin(a) * half * 0.9f, height / 2.0f};
    const float angles[3] = {5, a * 57.29578f + 180, 0};
    gl.Viewport(0, 0, w, h);
    gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.MatrixMode(GL_PROJECTION);
    gl.LoadIdentity();
    // Dividing by 360 takes half the angle, and 4 is the near plane's distance. A vertical view of
    // 58.7 degrees gives top 2.25, and at 1280 x 720 a half width of 4, which is 90 degrees
    // across.
    const float top = 4 * std::tan(r_refdef.vFov * 3.14159265f / 360);
    const float aspect = static_cast<float>(w) / h;
    gl.Frustum(-top * aspect, top * aspect, -top, top, 4, 4096);
    gl.MatrixMode(GL_MODELVIEW);
    gl.LoadIdentity();
    // These two turns map the engine's axes, x ahead and z up, onto GL's view along -z with y up.
    // GL applies the calls to a vertex in reverse, so the translation acts first, then yaw, pitch
    // and roll are undone.
    gl.Rotatef(-90, 1, 0, 0);
    gl.Rotatef(90, 0, 0, 1);
    gl.Rotatef(-angles[2], 1, 0, 0);
    gl.Rotatef(-angles[0], 0, 1, 0);
    gl.Rotatef(-angles[1], 0, 0, 1);
    gl.Translatef(-origin[0], -origin[1], -origin[2]);
    Vec_AnglesToAxes(angles, r_scene.forward, r_scene.right, r_scene.up);
    for (int k = 0; k < 3; k++) r_scene.sceneOrigin[k] = origin[k];
    gl.Enable(GL_TEXTURE_2D);
    gl.Enable(GL_BLEND);
    gl.Enable(GL_DEPTH_TEST);
}

void Bench_Present() {
    // Waits until the drawing is really done, so that a clock read afterwards covers it and not
    // just the queuing of commands.
    gl.Finish();
    GL_SwapFrame();
}

namespace {
float plain_right[3], plain_up[3];  // the camera's axes at 0.75, for Bench_PlainQuad
}  // namespace

void Bench_BeginPlainQuads() {
    // Scaled once here rather than for each quad. Corners lie 0.75 * size from the centre along
    // each axis, so size 4 gives a side of 6.
    for (int k = 0; k < 3; k++) plain_right[k] = 0.75f * r_scene.right[k], plain_up[k] = 0.75f * r_scene.up[k];
    GL_BindTexture(particle_textures[PTEX_PARTICLE]);
    // Depth is still tested, so walls hide the quads, but it is not written, so the quads do not
    // hide one another. GL allows none of these state changes after Begin.
    gl.DepthMask(0);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl.Begin(GL_QUADS);
}

// Sets no colour: the current GL colour tints the texture. Valid only between
// Bench_BeginPlainQuads and Bench_EndPlainQuads.
void Bench_PlainQuad(const float o[3], float s) {
    const float* r = plain_right;
    const float* u = plain_up;
    gl.TexCoord2f(0, 1);
    gl.Vertex3f(o[0] + s * (u[0] + r[0]), o[1] + s * (u[1] + r[1]), o[2] + s * (u[2] + r[2]));
    gl.TexCoord2f(0, 0);
    gl.Vertex3f(o[0] + s * (r[0] - u[0]), o[1] + s * (r[1] - u[1]), o[2] + s * (r[2] - u[2]));
    gl.TexCoord2f(1, 0);
    gl.Vertex3f(o[0] - s * (u[0] + r[0]), o[1] - s * (u[1] + r[1]), o[2] - s * (u[2] + r[2]));
    gl.TexCoord2f(1, 1);
    gl.Vertex3f(o[0] + s * (u[0] - r[0]), o[1] + s * (u[1] - r[1]), o[2] + s * (u[2] - r[2]));
}

void Bench_EndPlainQuads() {
    gl.End();
    // Needed before the next frame as well, because GL's clear leaves the depth buffer alone while
    // depth writes are off.
    gl.DepthMask(1);
    gl.BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Unlike Bench_StartEngine, adds `dir` to the search paths without emptying them and leaves the
// client state as it is.
void Bench_StartConsole(std::vector<uint8_t>& pool, std::initializer_list<const char*> words,
                        const std::filesystem::path& dir) {
    COM_SetArgs(static_cast<int>(words.size()), words.begin());
    Memory_Init(pool.data(), static_cast<int>(pool.size()));
    host_start_block.memsize = static_cast<int>(pool.size());
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    COM_AddGameDir(dir.string().c_str());
}

double Bench_CalibrationMicros() {
    constexpr int kBoxes = 2048;
    static float box[kBoxes][6];
    // A fixed seed gives the same boxes on each call, so only the speed of the machine varies.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly and are spread from -2048 to just under 2048; a
        // shifted value of 8388608 gives 0.
        return float(seed >> 8) * (4096.0f / 16777216.0f) - 2048.0f;
    };
    for (auto& b : box) {
        for (int k = 0; k < 3; k++) {
            b[k] = next();
            b[3 + k] = b[k] + 32;
        }
    }
    std::vector<double> runs;
    // Writing each result to a volatile keeps the compiler from dropping the loops.
    volatile int sink = 0;
    for (int run = 0; run < 9; run++) {
        auto t0 = std::chrono::steady_clock::now();
        int hits = 0;
        for (int i = 0; i < 128; i++)
            for (int j = 0; j < kBoxes; j++) {
                const float* a = box[i];
                const float* b = box[j];
                // Boxes overlap unless some axis separates them. The comparisons are strict, so
                // touching counts: 0 to 32 and 32 to 64 is a hit on that axis.
                hits += !(a[0] > b[3] || a[1] > b[4] || a[2] > b[5] || a[3] < b[0] || a[4] < b[1] || a[5] < b[2]);
            }
        sink = sink + hits;
        auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(runs.begin(), runs.end());
    // Index 4 of the nine sorted times, so a run or two slowed by other processes does not shift
    // the figure much.
    return runs[runs.size() / 2];
}
