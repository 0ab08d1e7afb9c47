// Fuzz target of the palette, the colour map and loose ".lmp" pictures read through the file
// system. The input is two 16-bit little-endian lengths, then the palette file, the colour map
// file and the picture (a length of 0xffff leaves that file out, so the built-in table is
// used). The host loads the two tables as at start-up, the palette becomes the upload palette,
// the picture is cached as "gfx/fuzz.lmp" and as the menu's player picture (which is kept for
// translation), and a player's colours are translated through the colour map. A refused file
// is an accepted outcome; a crash or a read outside a file is not.
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "render/draw.h"
#include "render/vid.h"

#include "fuzz_files.h"

namespace {

struct Parts {
    const uint8_t* data[3] = {};
    size_t size[3] = {};
};

Parts Split(const uint8_t* data, size_t size) {
    Parts p;
    if (size < 4) return p;
    size_t at = 4;
    for (int i = 0; i < 2; i++) {
        const size_t want = static_cast<size_t>(data[2 * i] | (data[2 * i + 1] << 8));
        if (want == 0xffff) continue;
        const size_t n = want < size - at ? want : size - at;
        p.data[i] = data + at;
        p.size[i] = n;
        at += n;
    }
    p.data[2] = data + at;
    p.size[2] = size - at;
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int mark = fuzz_files::Start("picture");
    if (size > (1u << 20)) return 0;
    const Parts p = Split(data, size);
    static const uint8_t empty = 0;
    fuzz_files::Write("gfx/palette.lmp", p.data[0], p.size[0]);
    fuzz_files::Write("gfx/colormap.lmp", p.data[1], p.size[1]);
    fuzz_files::Write("gfx/fuzz.lmp", p.data[2] ? p.data[2] : &empty, p.size[2]);
    fuzz_files::Write("gfx/menuplyr.lmp", p.data[2] ? p.data[2] : &empty, p.size[2]);
    GL_ResetTexturesForTests();
    Draw_ClearCacheForTests();
    static ScoreboardEntry scoreboard;
    try {
        Host_LoadPalettes();
        // As the video start-up does: gamma on a copy, then the upload table from it.
        static unsigned char palette[768];
        std::memcpy(palette, host_palette, sizeof palette);
        VID_ApplyGamma(palette, 1.0f);
        for (int i = 0; i < 256; i++) {
            const unsigned char rgba[4] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], 255};
            std::memcpy(&vid_palette_rgba[i], rgba, 4);
        }
        vid_palette_rgba[255] = 0;
        Draw_CachePic("gfx/fuzz.lmp");
        Draw_CachePic("gfx/menuplyr.lmp");
        client_state.maxclients = 1;
        client_state.scoreboard = &scoreboard;
        scoreboard.color_pair = p.size[2] ? p.data[2][0] : 0;
        CL_NewTranslation(0);
    } catch (const HostAbort&) {
    }
    client_state.scoreboard = nullptr;
    client_state.maxclients = 0;
    host_palette = nullptr;
    host_light_table = nullptr;
    Hunk_FreeToLowMark(mark);
    return 0;
}
