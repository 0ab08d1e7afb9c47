// 3D render benchmark: starts the engine in a 1280 x 720 window, loads a generated crate-lattice
// map (more than 20,000 faces) as the client's world with 100 alias-model entities, and renders
// frames along a fixed camera path twice: a first lap, where each area is seen for the first
// time, and a warm lap. Then, from the same cameras, an exact reference draws the world
// triangles the engine drew in each frame, grouped by texture and lightmap, and the simplest
// immediate-mode loop draws every triangle unculled with one texture; prints each rate and the
// ratios. Then the flare pass with a full table of line-of-sight flares against the traces alone,
// and a heightmap terrain drawn from its display list and immediately at two grid steps.
// Needs a display: run it under xvfb-run -a for Mesa.
// Usage: bench_render [frames]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/chase.h"
#include "client/client.h"
#include "core/common.h"
#include "core/cvar.h"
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
#include "render/terrain.h"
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

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_render [FRAMES]\n  FRAMES frames along the camera path (default 120); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 120;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_render: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_WriteMapBase("bench_render", mapc::large_map_description(), "bench.bsp");
    if (dir.empty()) return 1;
    kit::write_file(dir / "zu1/progs/tri.mdl", kit::y1_model(kit::y1_triangle_model()));
    int exit_code = 0;
    if (!Bench_StartWindow("bench_render", dir, 256u << 20, &exit_code)) return exit_code;
    if (!gl.PushMatrix) {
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

    // Per frame, the world surfaces the engine drew, grouped by texture and lightmap block, as
    // triangles (x, y, z, s, t, ls, lt): the exact reference draws these and nothing else.
    struct Group {
        int texture, lightmap;
        std::vector<float> verts;
    };
    std::vector<std::vector<Group>> drawn(static_cast<size_t>(frames));
    auto record = [&](int i) {
        std::vector<Group>& groups = drawn[static_cast<size_t>(i)];
        groups.clear();
        for (int si = 0; si < world->numsurfaces; si++) {
            BrushSurface* s = &world->mapsurfaces[world->firstsurface + si];
            if (s->visframe != r_scene.sceneCount || !s->polys || (s->flags & (kSurfDrawSky | kSurfDrawTurb)))
                continue;
            const BrushPlane* p = s->plane;
            const float* e = r_refdef.eyeOrigin;
            float d = e[0] * p->normal[0] + e[1] * p->normal[1] + e[2] * p->normal[2] - p->dist;
            if ((d < 0) != ((s->flags & kSurfPlaneBack) != 0)) continue;
            BrushTexture* t = R_TextureAnimation(s->texinfo->texture);
            if (!t) continue;
            int lm = R_LightmapTexture(s->lightmaptexturenum);
            Group* g = nullptr;
            for (Group& c : groups)
                if (c.texture == t->texture && c.lightmap == lm) g = &c;
            if (!g) {
                groups.push_back({t->texture, lm, {}});
                g = &groups.back();
            }
            const BrushPoly* poly = s->polys;
            for (int v = 1; v + 1 < poly->numverts; v++)
                for (int k : {0, v, v + 1})
                    for (int c = 0; c < 7; c++) g->verts.push_back(poly->verts[k][c]);
        }
    };
    auto engine_frame = [&](int i, bool keep) {
        Camera(i, frames, centre, r_refdef.eyeOrigin, r_refdef.eyeAngles);
        visible_count = 0;
        for (ClientEntity& e : ents) visible_list[visible_count++] = &e;
        R_ClearBuffers();
        R_RenderView();
        if (keep) record(i);
        Bench_Present();
    };
    // The first lap is the first time each area is seen; the warm lap walks the same path again.
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) engine_frame(i, false);
    double first_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    long wpolys = 0;
    for (int i = 0; i < frames; i++) {
        engine_frame(i, false);
        wpolys += r_scene.wpolyCount;
    }
    double engine_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < frames; i++) engine_frame(i, true);
    long exact_tris = 0, exact_groups = 0;
    for (const std::vector<Group>& f : drawn)
        for (const Group& g : f) {
            exact_tris += static_cast<long>(g.verts.size() / 21);
            exact_groups++;
        }

    // The plain reference: every world polygon as a fan and every model triangle, one texture, no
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
    std::vector<float> model_verts;
    for (const ClientEntity& e : ents)
        for (int t = 0; t < model_tris; t++)
            for (int k = 0; k < 3; k++)
                model_verts.insert(model_verts.end(), {e.origin[0] + 8.0f * k, e.origin[1], e.origin[2] + 8.0f * (k == 2)});
    auto setup_camera = [&](int i) {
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
    };
    auto reference_frame = [&](int i) {
        setup_camera(i);
        gl.Begin(GL_TRIANGLES);
        for (size_t v = 0; v + 5 <= tris.size(); v += 5) {
            gl.TexCoord2f(tris[v + 3], tris[v + 4]);
            gl.Vertex3f(tris[v], tris[v + 1], tris[v + 2]);
        }
        gl.End();
        Bench_Present();
    };
    // The exact reference: the frame's drawn world triangles, one texture and lightmap bind per
    // group, both layers in one pass when the driver has two units, then the model triangles.
    bool mtex = gl_mtex_available && gl.ActiveTexture && gl.MultiTexCoord2f;
    auto exact_frame = [&](int i) {
        setup_camera(i);
        gl.Enable(GL_TEXTURE_2D);
        for (const Group& g : drawn[static_cast<size_t>(i)]) {
            const std::vector<float>& vs = g.verts;
            if (mtex) {
                GL_BindTexture(g.texture);
                gl.ActiveTexture(gl_mtex_unit1);
                gl.Enable(GL_TEXTURE_2D);
                gl.TexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
                GL_BindTexture(g.lightmap);
                gl.Begin(GL_TRIANGLES);
                for (size_t v = 0; v + 7 <= vs.size(); v += 7) {
                    gl.MultiTexCoord2f(gl_mtex_unit0, vs[v + 3], vs[v + 4]);
                    gl.MultiTexCoord2f(gl_mtex_unit1, vs[v + 5], vs[v + 6]);
                    gl.Vertex3f(vs[v], vs[v + 1], vs[v + 2]);
                }
                gl.End();
                gl.Disable(GL_TEXTURE_2D);
                gl.ActiveTexture(gl_mtex_unit0);
            } else {
                GL_BindTexture(g.texture);
                gl.Begin(GL_TRIANGLES);
                for (size_t v = 0; v + 7 <= vs.size(); v += 7) {
                    gl.TexCoord2f(vs[v + 3], vs[v + 4]);
                    gl.Vertex3f(vs[v], vs[v + 1], vs[v + 2]);
                }
                gl.End();
            }
        }
        gl.Begin(GL_TRIANGLES);
        for (size_t v = 0; v + 3 <= model_verts.size(); v += 3)
            gl.Vertex3f(model_verts[v], model_verts[v + 1], model_verts[v + 2]);
        gl.End();
        Bench_Present();
    };
    for (int i = 0; i < 5 && i < frames; i++) reference_frame(i);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) reference_frame(i);
    double reference_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < 5 && i < frames; i++) exact_frame(i);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) exact_frame(i);
    double exact_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    auto fps = [&](double s) { return s > 0 ? frames / s : 0.0; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    double first_fps = fps(first_s), engine_fps = fps(engine_s), reference_fps = fps(reference_s), exact_fps = fps(exact_s);
    std::printf("bench_render: map of %d faces, %d alias entities, %dx%d, %d frames a lap\n", world->numsurfaces, kModels,
                kW, kH, frames);
    std::printf("bench_render: first lap %.1f frames/s, warm lap %.1f frames/s (%.0f surfaces drawn per frame)\n",
                first_fps, engine_fps, frames > 0 ? static_cast<double>(wpolys) / frames : 0.0);
    std::printf("bench_render: ratio first lap / warm lap %.2f\n", ratio(first_fps, engine_fps));
    std::printf("bench_render: exact reference (%.0f world triangles in %.0f texture groups a frame, %d model triangles) %.1f frames/s\n",
                frames > 0 ? static_cast<double>(exact_tris) / frames : 0.0,
                frames > 0 ? static_cast<double>(exact_groups) / frames : 0.0, kModels * model_tris, exact_fps);
    std::printf("bench_render: ratio warm lap / exact reference %.2f\n", ratio(engine_fps, exact_fps));
    std::printf("bench_render: simplest GL loop over all %zu triangles, one texture, unculled %.1f frames/s\n",
                tris.size() / 15, reference_fps);
    std::printf("bench_render: ratio warm lap / simplest loop %.2f\n", ratio(engine_fps, reference_fps));

    // Flares: a full table of 127 line-of-sight flares spread over the hall, one pass after
    // another from the first camera; the reference is the 127 line traces alone.
    Camera(0, frames, centre, r_refdef.eyeOrigin, r_refdef.eyeAngles);
    R_ClearBuffers();
    R_RenderView();
    auto add_flares = [&] {
        for (int i = 1; i < kMaxFlares; i++) {
            float p[3] = {world->mins[0] + (world->maxs[0] - world->mins[0]) * ((i * 37) % 127) / 127.0f,
                          world->mins[1] + (world->maxs[1] - world->mins[1]) * ((i * 61) % 127) / 127.0f, centre};
            R_AddWhiteFlare(p, 40, 0, 100);
        }
    };
    const int passes = 200;
    double flare_s = 0, raster_s = 0, trace_s = 0;
    for (int n = 0; n < passes; n++) {
        add_flares();
        gl.Finish();
        auto f0 = std::chrono::steady_clock::now();
        R_DrawFlares();
        auto f1 = std::chrono::steady_clock::now();
        gl.Finish();
        flare_s += std::chrono::duration<double>(f1 - f0).count();
        raster_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - f1).count();
        add_flares();
        f0 = std::chrono::steady_clock::now();
        for (int i = 1; i < kMaxFlares; i++) {
            float impact[3], normal[3];
            Chase_TraceLine(r_refdef.eyeOrigin, r_flares[i].origin, impact, normal);
        }
        trace_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
        R_ClearFlares();
    }
    Bench_Present();
    std::printf("bench_render: flare pass of 127 line-of-sight flares %.3f ms (at most 1 ms asked), "
                "then %.3f ms until the driver has filled their quads\n",
                flare_s * 1000 / passes, raster_s * 1000 / passes);
    std::printf("bench_render: their 127 line traces alone %.3f ms; ratio pass / traces %.2f\n",
                trace_s * 1000 / passes, ratio(flare_s, trace_s));

    // Terrain: a 514 x 514 heightmap over the hall, drawn from the display list and immediately,
    // at every 8th and at every row and column.
    {
        std::vector<uint8_t> heights(kEnvFileSize);
        for (int x = 0; x < kEnvCells; x++)
            for (int y = 0; y < kEnvCells; y++)
                heights[static_cast<size_t>(x) * kEnvCells + y] =
                    static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05f) * std::cos(y * 0.04f));
        world->terrain = nullptr;
        Cvar_Set("env_engine", "1");
        Env_Attach(world, heights.data(), kEnvFileSize);
        float cell = (world->maxs[0] - world->mins[0]) / kEnvCells;
        Cvar_SetNumber("env_x", world->mins[0]);
        Cvar_SetNumber("env_y", world->mins[1]);
        Cvar_SetNumber("env_z", world->mins[2]);
        Cvar_SetNumber("env_sx", cell);
        Cvar_SetNumber("env_sy", cell);
        Cvar_SetNumber("env_sz", 1);
        auto terrain_fps = [&](const char* dist, const char* compiled) {
            Cvar_Set("env_dist", dist);
            Cvar_Set("env_compiled", compiled);
            auto draw = [&](int i) {
                setup_camera(i);
                gl.Enable(GL_TEXTURE_2D);
                Env_DrawTerrain();
                Bench_Present();
            };
            for (int i = 0; i < 3; i++) draw(i);
            auto f0 = std::chrono::steady_clock::now();
            for (int i = 0; i < frames; i++) draw(i);
            return fps(std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count());
        };
        for (const char* dist : {"8", "1"}) {
            double listed = terrain_fps(dist, "1"), direct = terrain_fps(dist, "0");
            std::printf("bench_render: terrain at env_dist %s: display list %.1f frames/s, immediate %.1f frames/s, "
                        "ratio list / immediate %.2f\n",
                        dist, listed, direct, ratio(listed, direct));
        }
        Cvar_Set("env_engine", "0");
    }
    std::fflush(stdout);
    _exit(0);
}
