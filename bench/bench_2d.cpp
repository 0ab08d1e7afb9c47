// 2D frame benchmark: starts the engine in a 1280 x 720 window on a kit-made base directory,
// fills the console with coloured text, then draws whole frames of 2D only (the console over
// its background) and prints frames per second. The reference, timed in the same run in the same
// window: a plain GL loop through the engine's GL table drawing as many textured quads a frame as
// the engine's frame drew (counted through the table), the background once and the rest as
// characters in rows, one batch a row; prints its rate and the ratio. Needs a display: run it
// under xvfb-run -a for Mesa's software renderer.
// Usage: bench_2d [frames]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/keys.h"
#include "core/common.h"
#include "core/console.h"
#include "host/host.h"
#include "kit/kit.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/draw.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace {

// Counting stand-ins for two GL table entries, swapped in for one frame.
int counted_vertices = 0, counted_batches = 0;
decltype(gl.Vertex2f) real_vertex2f = nullptr;
decltype(gl.Begin) real_begin = nullptr;
void DRAVENHO_GLAPI CountVertex2f(GLfloat x, GLfloat y) {
    counted_vertices++;
    real_vertex2f(x, y);
}
void DRAVENHO_GLAPI CountBegin(GLenum mode) {
    counted_batches++;
    real_begin(mode);
}

void TexturedQuad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    gl.TexCoord2f(s0, t0);
    gl.Vertex2f(x0, y0);
    gl.TexCoord2f(s1, t0);
    gl.Vertex2f(x1, y0);
    gl.TexCoord2f(s1, t1);
    gl.Vertex2f(x1, y1);
    gl.TexCoord2f(s0, t1);
    gl.Vertex2f(x0, y1);
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "i", "usage: bench_2d [FRAMES]\n  draws FRAMES frames of 2D (default 300); needs a display (xvfb-run -a)\n");
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_2d: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    namespace fs = std::filesystem;
    fs::path dir = Bench_ScratchDir("bench_2d");
    fs::remove_all(dir);
    kit::write_basedir(dir);
    kit::Picture back = kit::make_picture(320, 200, 3, "console");
    kit::write_file(dir / "zu1/gfx/conback.lmp", kit::lmp(back));
    int exit_code = 0;
    if (!Bench_StartWindow("bench_2d", dir, 64u << 20, &exit_code)) return exit_code;
    for (int i = 0; i < 200; i++)
        Con_Write("&f%d%d%d0line %d of console text, long enough to reach across most of the screen width\n",
                  i % 10, (i / 10) % 10, 9, i);
    key_dest = key_console;
    for (int i = 0; i < 10; i++) SCR_DrawFrame();  // warm-up: textures resident, pipeline primed

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) SCR_DrawFrame();
    auto t1 = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    std::printf("bench_2d: %d frames of console-only 2D at %ux%u (2D area %ux%u) in %.3f s: %.1f frames/s\n",
                frames, 1280u, 720u, vid_screen_width, vid_screen_height, seconds,
                seconds > 0 ? frames / seconds : 0.0);

    real_vertex2f = gl.Vertex2f;
    real_begin = gl.Begin;
    gl.Vertex2f = CountVertex2f;
    gl.Begin = CountBegin;
    SCR_DrawFrame();
    gl.Vertex2f = real_vertex2f;
    gl.Begin = real_begin;
    const int quads = counted_vertices / 4;
    const int chars = quads > 1 ? quads - 1 : 0;
    const int cols = vid_screen_width >= 8 ? int(vid_screen_width / 8) : 1;
    const float w = float(vid_screen_width), h = float(vid_screen_height);
    auto reference_frame = [&] {
        gl.Clear(GL_COLOR_BUFFER_BIT);
        GL_Setup2D();
        gl.Enable(GL_TEXTURE_2D);
        GL_BindTexture(conback_pic.pic.texnum);
        gl.Begin(GL_QUADS);
        TexturedQuad(0, 0, w, h, 0, 0, 1, 1);
        gl.End();
        GL_BindTexture(charset_texture);
        for (int first = 0; first < chars; first += cols) {
            const float y = float((first / cols) * 8);
            gl.Begin(GL_QUADS);
            for (int n = first; n < chars && n < first + cols; n++) {
                const int c = 'A' + n % 26;
                const float s = float(c & 15) * 0.0625f, t = float(c >> 4) * 0.0625f;
                const float x = float((n - first) * 8);
                TexturedQuad(x, y, x + 8, y + 8, s, t, s + 0.0625f, t + 0.0625f);
            }
            gl.End();
        }
        GL_SwapFrame();
    };
    for (int i = 0; i < 10; i++) reference_frame();
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) reference_frame();
    t1 = std::chrono::steady_clock::now();
    double ref_seconds = std::chrono::duration<double>(t1 - t0).count();
    const double fps = seconds > 0 ? frames / seconds : 0.0, ref_fps = ref_seconds > 0 ? frames / ref_seconds : 0.0;
    std::printf("bench_2d: reference GL loop, %d textured quads a frame (the engine's frame: %d quads in %d batches): "
                "%.1f frames/s\n",
                1 + chars, quads, counted_batches, ref_fps);
    std::printf("bench_2d: ratio engine / reference %.2f\n", ref_fps > 0 ? fps / ref_fps : 0.0);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(dir, ec);
    _exit(0);
}
