// 3D render benchmark: starts the engine in a 1280 x 720 window, loads a generated crate-lattice
// map (more than 20,000 faces) as the client's world with 100 alias-model entities, and renders
// frames along a fixed camera path; then draws the same triangles (world polygons as fans,
// model triangles) with the simplest immediate-mode GL loop from the same cameras, and prints
// both rates and their ratio. Needs a display: run it under xvfb-run -a for Mesa.
// Usage: bench_render [frames]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/common.h"
#include "host/host.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "models/alias.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/draw.h"
#include "render/render.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace {

constexpr int kModels = 100;
constexpr int kW = 1280, kH = 720;

// The camera of frame i: a slow circle through the hall, looking along its path.
void Camera(int i, int frames, float centre, float* origin, float* angles) {
    float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(frames);
    origin[0] = centre + std::cos(a) * centre * 0.8f;
    origin[1] = centre + std::sin(a) * centre * 0.8f;
    origin[2] = centre;
    angles[0] = 10;
    angles[1] = a * 57.29578f + 90;
    angles[2] = 0;
}

void Present() {
    gl.Finish();
    GL_SwapFrame();
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_render [FRAMES]\n  FRAMES frames along the camera path (default 120); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_render: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "dravenho_bench_render";
    fs::remove_all(dir);
    kit::write_basedir(dir);
    mapc::Options opts;
    opts.all_visible = true;
    mapc::Result map = mapc::compile(mapc::large_map_description(), opts);
    if (!map.ok) {
        std::printf("bench_render: map: %s\n", map.error.c_str());
        return 1;
    }
    kit::write_file(dir / "zu1/maps/bench.bsp", map.bsp);
    kit::write_file(dir / "zu1/progs/tri.mdl", kit::y1_model(kit::y1_triangle_model()));
    if (chdir(dir.c_str()) != 0) return 1;
    setenv("DRAVENHO_NO_DIALOGS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    static std::vector<const char*> args = {"", "-window", "-width", "1280", "-height", "720", "-nosound"};
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    static std::vector<uint8_t> pool(256u << 20);
    static std::string base = dir.string();
    HostParms parms{};
    parms.basedir = base.c_str();
    parms.argc = com_argc;
    parms.argv = com_argv;
    parms.membase = pool.data();
    parms.memsize = static_cast<int>(pool.size());
    Host_Init(&parms);
    if (!vid_gl_ready || !gl.PushMatrix) {
        std::printf("bench_render: no GL context\n");
        return 0;
    }

    Model* world = Mod_FindAndLoad("maps/bench.bsp", 0);
    Model* tri = Mod_FindAndLoad("progs/tri.mdl", 0);
    if (!world || !tri) {
        std::printf("bench_render: loading failed\n");
        return 1;
    }
    client_state.model_precache[1] = world;
    client_state.model_precache[2] = tri;
    client_state.world_model = world;
    client_state.time = 1;
    R_ResetForMap();

    float centre = (world->maxs[0] + world->mins[0]) / 2;
    static ClientEntity ents[kModels];
    for (int i = 0; i < kModels; i++) {
        ents[i] = {};
        ents[i].model = tri;
        ents[i].origin[0] = world->mins[0] + 100 + (i % 10) * (world->maxs[0] - world->mins[0] - 200) / 10;
        ents[i].origin[1] = world->mins[1] + 100 + (i / 10) * (world->maxs[1] - world->mins[1] - 200) / 10;
        ents[i].origin[2] = centre;
        ents[i].alpha = ents[i].scale = 1;
    }
    r_refdef.x = r_refdef.y = 0;
    r_refdef.width = static_cast<int>(vid_screen_width);
    r_refdef.height = static_cast<int>(vid_screen_height);
    r_refdef.hFov = 90;
    r_refdef.vFov = SCR_ComputeFov(90, r_refdef.width, r_refdef.height);

    auto engine_frame = [&](int i) {
        Camera(i, frames, centre, r_refdef.eyeOrigin, r_refdef.eyeAngles);
        visible_count = 0;
        for (ClientEntity& e : ents) visible_list[visible_count++] = &e;
        R_ClearBuffers();
        R_RenderView();
        Present();
    };
    for (int i = 0; i < 5; i++) engine_frame(i);
    auto t0 = std::chrono::steady_clock::now();
    long wpolys = 0;
    for (int i = 0; i < frames; i++) {
        engine_frame(i);
        wpolys += r_scene.wpolyCount;
    }
    double engine_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // The reference: every world polygon as a fan and every model triangle, one texture, no
    // culling, lighting or state changes, from the same cameras.
    std::vector<float> tris;
    for (int i = 0; i < world->numsurfaces; i++) {
        const BrushSurface& s = world->mapsurfaces[world->firstsurface + i];
        for (const BrushPoly* p = s.polys; p; p = p->next)
            for (int v = 1; v + 1 < p->numverts; v++)
                for (int k : {0, v, v + 1}) tris.insert(tris.end(), {p->verts[k][0], p->verts[k][1], p->verts[k][2], p->verts[k][3], p->verts[k][4]});
    }
    AliasMesh* mesh = static_cast<AliasMesh*>(Mod_Extradata(tri));
    int model_tris = mesh ? mesh->numtris : 0;
    for (const ClientEntity& e : ents)
        for (int t = 0; t < model_tris; t++)
            for (int k = 0; k < 3; k++)
                tris.insert(tris.end(), {e.origin[0] + 8.0f * k, e.origin[1], e.origin[2] + 8.0f * (k == 2), 0, 0});
    auto reference_frame = [&](int i) {
        float origin[3], angles[3];
        Camera(i, frames, centre, origin, angles);
        gl.Viewport(0, 0, kW, kH);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.MatrixMode(GL_PROJECTION);
        gl.LoadIdentity();
        float top = 4 * std::tan(r_refdef.vFov * 3.14159265f / 360);
        float aspect = static_cast<float>(r_refdef.width) / r_refdef.height;
        gl.Frustum(-top * aspect, top * aspect, -top, top, 4, 4096);
        gl.MatrixMode(GL_MODELVIEW);
        gl.LoadIdentity();
        gl.Rotatef(-90, 1, 0, 0);
        gl.Rotatef(90, 0, 0, 1);
        gl.Rotatef(-angles[0], 0, 1, 0);
        gl.Rotatef(-angles[1], 0, 0, 1);
        gl.Translatef(-origin[0], -origin[1], -origin[2]);
        gl.Enable(GL_DEPTH_TEST);
        gl.Begin(GL_TRIANGLES);
        for (size_t v = 0; v + 5 <= tris.size(); v += 5) {
            gl.TexCoord2f(tris[v + 3], tris[v + 4]);
            gl.Vertex3f(tris[v], tris[v + 1], tris[v + 2]);
        }
        gl.End();
        Present();
    };
    for (int i = 0; i < 5; i++) reference_frame(i);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) reference_frame(i);
    double reference_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    double engine_fps = engine_s > 0 ? frames / engine_s : 0;
    double reference_fps = reference_s > 0 ? frames / reference_s : 0;
    std::printf("bench_render: map of %d faces, %d alias entities, %dx%d, %d frames\n", world->numsurfaces, kModels,
                kW, kH, frames);
    std::printf("bench_render: renderer %.1f frames/s (%.0f surfaces drawn per frame)\n", engine_fps,
                frames > 0 ? static_cast<double>(wpolys) / frames : 0.0);
    std::printf("bench_render: simplest GL loop over all %zu triangles %.1f frames/s\n", tris.size() / 15,
                reference_fps);
    std::printf("bench_render: ratio renderer / simplest loop %.2f\n",
                reference_fps > 0 ? engine_fps / reference_fps : 0.0);
    std::fflush(stdout);
    _exit(0);
}
