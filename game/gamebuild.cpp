// gamebuild: makes the sample game's base directory. Compiles the game program
// (defs.yc first, then the files listed in progs/files.txt), compiles the
// levels with the textures of sample_textures.cpp, adds the pictures of
// sample_pictures.cpp, the models of sample_models.cpp and the sounds and CD
// tracks of sample_sounds.cpp, and packs everything into DIR/zu1/pak0.pak; the
// theme module goes loose into DIR/dravenho/soundtrack/theme.mod.
//
//     gamebuild DEFS.yc GAME_SOURCE_DIR OUTPUT_DIR
//
// Needs the content kit (kit), the game-logic compiler (yc_lib) and the map
// compiler (mapc_lib); never the engine. Every picture and sound is made here.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "sample_art.h"
#include "sample_models.h"
#include "mapc/mapc.h"
#include "yc/yc.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------- program

kit::Bytes CompileProgram(const fs::path& defs, const fs::path& src) {
    std::vector<yc::Source> sources = {{"defs.yc", ReadText(defs)}};
    std::istringstream list(ReadText(src / "progs" / "files.txt"));
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#') continue;
        sources.push_back({line, ReadText(src / "progs" / line)});
    }
    yc::CompileResult r = yc::compile(sources);
    if (!r.ok) throw std::runtime_error("game program:\n" + r.errors);
    return r.bytes;
}

// ---------------------------------------------------------------- levels

mapc::Result CompileLevel(const fs::path& map, int version) {
    mapc::Options o;
    o.version = version;
    o.make_wad3 = version == 30;
    // Version 30 textures carry a palette of the hall's own; version 29 ones use the game's,
    // whose unlit colours make the glowing parts.
    const kit::Palette pal = version == 30 ? HallPalette() : kit::default_palette();
    o.textures = SampleTextures(pal, version == 29);
    o.palette.assign(pal.begin(), pal.end());
    mapc::Result r = mapc::compile(ReadText(map), o);
    if (!r.ok) throw std::runtime_error(map.string() + ": " + r.error);
    return r;
}

// 514 cells of 4 units from -1028 on x and y cover the room; half a unit a height step from 16.
constexpr std::string_view kFieldConfig =
    "// the terrain of \"field\"\n"
    "env_x -1028\nenv_y -1028\nenv_z 16\nenv_sx 4\nenv_sy 4\nenv_sz 0.5\nenv_stex 8\nenv_sdetail 64\n";

// ---------------------------------------------------------------- the terrain of "field"

// Gentle hills: 80 height steps at the grid's centre, 40 up and down around it.
int FieldHeight(int x, int y) {
    return 80 + static_cast<int>(std::lround(40 * std::sin(x * 2 * M_PI / 257) * std::cos(y * 2 * M_PI / 300)));
}

// A picture of one colour with a little noise in it, as a TGA file.
kit::Bytes NoisyTga(int size, int r, int g, int b, int spread, unsigned seed) {
    kit::Image img;
    img.width = img.height = size;
    img.rgba.resize(static_cast<size_t>(size) * size * 4);
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        seed = seed * 1103515245u + 12345u;
        int d = static_cast<int>((seed >> 16) % (2 * spread + 1)) - spread;
        img.rgba[i] = static_cast<std::uint8_t>(std::clamp(r + d, 0, 255));
        img.rgba[i + 1] = static_cast<std::uint8_t>(std::clamp(g + d, 0, 255));
        img.rgba[i + 2] = static_cast<std::uint8_t>(std::clamp(b + d, 0, 255));
        img.rgba[i + 3] = 255;
    }
    return kit::tga(img);
}

// The level, its height file, the terrain's grass and detail pictures and the script that
// places the terrain (run by the client when it enters the level).
std::vector<kit::PackEntry> FieldFiles(const fs::path& src) {
    mapc::Result field = CompileLevel(src / "maps" / "field.map", 29);
    return {
        {"maps/field.bsp", field.bsp},
        {"maps/field.lit", field.lit},
        {"maps/field.raw", kit::terrain_raw(FieldHeight)},
        {"terra/terra_field.tga", NoisyTga(64, 60, 150, 50, 20, 1)},
        {"terra/detail_field.tga", NoisyTga(64, 128, 128, 128, 24, 2)},
        {"maps/cfgs/field.cfg", kit::Bytes(kFieldConfig.begin(), kFieldConfig.end())},
    };
}

// ---------------------------------------------------------------- the base directory

// ---------------------------------------------------------------- the classic menus

// Pictures stacked top to bottom (all of one width).
kit::Picture Stacked(std::initializer_list<kit::Picture> parts) {
    kit::Picture out;
    out.width = parts.begin()->width;
    for (const kit::Picture& p : parts) {
        out.height += p.height;
        out.pixels.insert(out.pixels.end(), p.pixels.begin(), p.pixels.end());
    }
    return out;
}

// The player picture of the setup menu: shirt rows in palette entries 16-31 over pants rows
// in 96-111, which the menu's translation recolours; 255 is transparent.
kit::Picture MenuPlayer() {
    kit::Picture pic{48, 56, std::vector<std::uint8_t>(48 * 56, 255)};
    for (int y = 0; y < 56; y++)
        for (int x = 12; x < 36; x++) pic.pixels[static_cast<size_t>(y) * 48 + x] = (y < 28 ? 16 : 96) + 8 + (x % 4);
    return pic;
}

std::vector<kit::PackEntry> MenuFiles() {
    auto lmp = [](int w, int h, int ramp, std::string_view label) { return kit::lmp(kit::make_picture(w, h, ramp, label)); };
    std::vector<kit::PackEntry> files = {
        {"gfx/yplaque.lmp", lmp(32, 144, 6, "")},
        {"gfx/p_load.lmp", lmp(144, 24, 4, "LOAD")},
        {"gfx/p_save.lmp", lmp(144, 24, 4, "SAVE")},
        {"gfx/p_multi.lmp", lmp(176, 24, 4, "MULTIPLAYER")},
        {"gfx/p_option.lmp", lmp(144, 24, 4, "OPTIONS")},
        {"gfx/ttl_cstm.lmp", lmp(160, 24, 4, "CUSTOMIZE")},
        {"gfx/mp_menu.lmp", kit::lmp(Stacked({kit::make_picture(216, 20, 9, "JOIN A GAME"),
                                              kit::make_picture(216, 20, 9, "NEW GAME"),
                                              kit::make_picture(216, 20, 9, "SETUP")}))},
        {"gfx/bigbox.lmp", lmp(72, 72, 1, "")},
        {"gfx/menuplyr.lmp", kit::lmp(MenuPlayer())},
        {"gfx/netmen1.lmp", lmp(216, 18, 9, "MODEM")},
        {"gfx/netmen2.lmp", lmp(216, 18, 9, "DIRECT CONNECT")},
        {"gfx/netmen3.lmp", lmp(216, 18, 9, "IPX")},
        {"gfx/netmen4.lmp", lmp(216, 18, 9, "TCP/IP")},
        {"gfx/dim_ipx.lmp", lmp(216, 18, 0, "IPX")},
        {"gfx/dim_tcp.lmp", lmp(216, 18, 0, "TCP/IP")},
    };
    for (int i = 2; i <= 6; i++) files.push_back({"gfx/menudot" + std::to_string(i) + ".lmp", lmp(16, 16, 4 + i, "")});
    for (const char* part : {"tl", "ml", "bl", "tr", "mr", "br"})
        files.push_back({std::string("gfx/box_") + part + ".lmp", lmp(8, 8, 2, "")});
    for (const char* part : {"tm", "mm", "mm2", "bm"})
        files.push_back({std::string("gfx/box_") + part + ".lmp", lmp(16, 8, 2, "")});
    for (int i = 0; i < 6; i++)
        files.push_back({"gfx/help" + std::to_string(i) + ".lmp", lmp(320, 200, 3, "HELP PAGE " + std::to_string(i + 1))});
    const char* const classes[] = {"mech3", "spider3", "fallen3", "harv3", "zepe3", "herc3", "mamu3", "heav3"};
    for (int i = 0; i < 8; i++)
        files.push_back({std::string("gfx/mech/") + classes[i] + ".lmp", lmp(96, 96, 5 + i % 8, classes[i])});
    return files;
}

// 64 x 64 crossing sine ripples, light on grey, that tile without a seam.
kit::Image ShinyImage() {
    constexpr int kSize = 64;
    constexpr double kTurn = 6.283185307179586 / kSize;
    kit::Image img{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            double v = 0.5 + 0.25 * std::sin(3 * x * kTurn + std::sin(2 * y * kTurn)) +
                       0.25 * std::sin(2 * y * kTurn + std::sin(3 * x * kTurn));
            auto c = static_cast<std::uint8_t>(90 + 165 * v);
            std::uint8_t* p = &img.rgba[(y * kSize + x) * 4];
            p[0] = c, p[1] = c, p[2] = static_cast<std::uint8_t>(std::min(255, c + 20)), p[3] = 255;
        }
    return img;
}

std::vector<kit::PackEntry> GameFiles(const fs::path& defs, const fs::path& src) {
    kit::BaseDirOptions base;
    // The sky's layers drift at 4 and 8 units a second (the variables count tenths).
    base.startup_script = "// start-up script of the sample game\nsv_skyvalue 40\nsv_skyspeedscale 80\n"
                          "exec default.cfg\nexec config.cfg\nstuffcmds\n"
                          // A start without "+map" plays the walks the build recorded behind the menu.
                          "startdemos demo1 demo2 demo3\n";
    std::vector<kit::PackEntry> files = kit::basedir_files(base);
    for (kit::PackEntry& f : files)
        if (f.name == "gfx.wad") f.data = kit::wad2(SampleGfxLumps());
    files.push_back({"default.cfg", kit::read_file(src / "default.cfg")});

    files.push_back({"progs.dat", CompileProgram(defs, src)});

    mapc::Result start = CompileLevel(src / "maps" / "start.map", 29);
    files.push_back({"maps/start.bsp", start.bsp});
    files.push_back({"maps/start.lit", start.lit});
    mapc::Result hall = CompileLevel(src / "maps" / "hall.map", 30);
    files.push_back({"maps/hall.bsp", hall.bsp});
    files.push_back({"textures/hall.wad", hall.wad3});
    // Named places for the chat tools' "%l", in eighths of a unit.
    const std::string start_locs = "// start\n0 -1280 192 entrance\n-1280 1280 0 medkit corner\n"
                                   "-1280 -1280 0 gem corner\n1536 5760 64 lift\n-1664 5760 1600 balcony\n";
    const std::string hall_locs = "// hall\n0 -1280 192 hall entrance\n-1280 3200 0 gem alcove\n0 3200 1200 far end\n";
    files.push_back({"locs/start.loc", kit::Bytes(start_locs.begin(), start_locs.end())});
    files.push_back({"locs/hall.loc", kit::Bytes(hall_locs.begin(), hall_locs.end())});

    for (kit::PackEntry& f : FieldFiles(src)) files.push_back(std::move(f));

    for (kit::PackEntry& m : SampleModels()) files.push_back(std::move(m));

    for (kit::PackEntry& s : SampleSounds()) files.push_back(std::move(s));
    for (kit::PackEntry& t : SampleTracks()) files.push_back(std::move(t));

    files.push_back({"gfx/conchars.lmp", kit::lmp(SampleCharset())});
    // The pause, ranking, intermission and finale screens.
    for (kit::PackEntry& p : SampleScreenPictures()) files.push_back(std::move(p));
    files.push_back({"gfx/menudot1.lmp", kit::lmp(kit::make_picture(16, 16, 4, ""))});
    // Pictures for trying "loadhud" and the loadhud builtin.
    files.push_back({"gfx/hudtest.lmp", kit::lmp(kit::make_picture(64, 32, 13, "HUD"))});
    files.push_back({"pics/hudtest.tga", kit::tga(kit::flat_image(64, 32, 40, 200, 90))});
    for (kit::PackEntry& f : MenuFiles()) files.push_back(std::move(f));
    // The menus' titles and cursor in the game's own letters, over the labelled tiles.
    for (kit::PackEntry& title : SampleMenuTitles())
        for (kit::PackEntry& f : files)
            if (f.name == title.name) f.data = std::move(title.data);
    // The hall's sky box "dusk" and the built-in sky its missing faces fall back to.
    const char* const faces[] = {"rt", "bk", "lf", "ft", "up", "dn"};
    const std::uint8_t dusk_top[3] = {40, 30, 90}, dusk_low[3] = {230, 120, 60};
    const std::uint8_t plain_top[3] = {70, 110, 200}, plain_low[3] = {180, 200, 230};
    for (const char* f : faces) {
        files.push_back({std::string("gfx/env/dusk") + f + ".tga", kit::tga(kit::sky_face(64, dusk_top, dusk_low))});
        files.push_back(
            {std::string("gfx/env/brellsky") + f + ".tga", kit::tga(kit::sky_face(64, plain_top, plain_low))});
    }
    // The reflection and caustic light of "gl_envmap" and "gl_caustics": bright crossing ripples.
    files.push_back({"textures/shiny.tga", kit::tga(ShinyImage())});
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gamebuild DEFS.yc GAME_SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    try {
        std::vector<kit::PackEntry> files = GameFiles(argv[1], argv[2]);
        fs::path pak = fs::path(argv[3]) / "zu1" / "pak0.pak";
        kit::write_file(pak, kit::pack_file(files));
        // Module music is loaded by path from the game directory, never from a pack.
        kit::write_file(fs::path(argv[3]) / "dravenho" / "soundtrack" / "theme.mod", kit::mod_file(kit::theme_module()));
        std::printf("gamebuild: %s, %zu files\n", pak.string().c_str(), files.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gamebuild: %s\n", e.what());
        return 1;
    }
    return 0;
}
