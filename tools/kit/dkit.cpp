// dkit: the content kit on the command line. Writes a base directory, pack
// files, WAD2 files, test images, wave files and the theme module into the paths it is given;
// turns a user's OBJ meshes and PNG pictures into models, sprites and pictures; and starts a
// new game directory that runs at once.
#include "kit.h"
#include "mapc/mapc.h"
#include "yc/yc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace newgame {
// Without extern, a const object at namespace scope would be private to this source file.
// cmd_newgame both compiles this text and writes it out as src/game.yc.
extern const std::string_view program;  // tools/kit/newgame/game.yc
// Compiled to maps/start.bsp and also written unchanged as src/start.map.
extern const std::string_view level;    // tools/kit/newgame/start.map
// Becomes default.cfg, which the new game's start-up script executes.
extern const std::string_view bindings; // tools/kit/newgame/default.cfg
}  // namespace newgame

namespace {

// Printed by main for a help request, a missing command and an unknown one. Nothing ties it to the
// option loops below, so a changed option or default has to be changed here as well.
const char kHelp[] =
    "usage: dkit COMMAND ARGS...\n"
    "  basedir DIR [--pack] [--rc FILE]\n"
    "      write DIR/zu1 with gfx.wad, gfx/palette.lmp, gfx/colormap.lmp and yarvo.rc\n"
    "      (--pack: inside zu1/pak0.pak; --rc: the start-up script from FILE)\n"
    "  pack OUT.pak FILE=NAME...\n"
    "      a pack holding each FILE under the entry NAME\n"
    "  wad2 OUT.wad [FILE=NAME...]\n"
    "      the standard picture wad, or one of the given lumps (.lmp files become\n"
    "      pictures, other files raw lumps)\n"
    "  image OUT.tga|OUT.pcx|OUT.png|OUT.jpg [--size WxH] [--opaque] [--rle] [--top]\n"
    "        [--bits 24|32] [--kind rgb|rgba|grey|grey_alpha|palette|palette_trns]\n"
    "        [--depth N] [--quality Q] [--grey]\n"
    "      a generated test picture in the format of OUT's extension\n"
    "  wave OUT.wav [--tone HZ | --noise] [--seconds S] [--rate R] [--bits 8|16]\n"
    "        [--loop START [--loop-length N]]\n"
    "      a mono sine tone (440 Hz by default) or noise burst\n"
    "  module OUT.mod [--title TEXT]\n"
    "      the sample game's four-channel theme tune\n"
    "  model IN.obj SKIN.png OUT.mdl [--z-up] [--scale F]\n"
    "      a Y1 model of a Wavefront OBJ mesh with the picture as its skin\n"
    "      (the mesh's +y is up unless --z-up; --scale multiplies every coordinate)\n"
    "  box OUT.mdl [--mins X Y Z] [--maxs X Y Z] [--colour INDEX]\n"
    "      a one-colour box model, a placeholder (default the player's box)\n"
    "  sprite OUT.spr IN.png... [--type 0-4] [--group SECONDS]\n"
    "      a sprite with one frame per picture (--group: one animated frame)\n"
    "  picture IN.png OUT.lmp\n"
    "      a picture in the palette's colours; pixels of alpha below 128 are transparent\n"
    "  palette OUT.lmp\n"
    "      the kit's palette (gfx/palette.lmp)\n"
    "  colormap OUT.lmp [PALETTE.lmp]\n"
    "      the colour map of the kit's palette or of the given one (gfx/colormap.lmp)\n"
    "  newgame DIR\n"
    "      a base directory that runs at once: DIR/zu1 with the pictures, a placeholder\n"
    "      player model, progs.dat and maps/start.bsp, and their sources in DIR/src\n";

// The words after the command name, with a cursor that only moves forward. A command takes its
// fixed words first and then loops while more() holds; an option's value is simply the next word,
// so it may start with a dash, as negative numbers do.
struct Args {
    std::vector<std::string> words;
    std::size_t at = 0;
    bool more() const { return at < words.size(); }
    // The parameter names the expected word for the error message: "--size" as the last word of an
    // image command ends in "dkit image: missing WxH".
    std::string next(const char* what) {
        if (!more()) throw std::invalid_argument(std::string("missing ") + what);
        return words[at++];
    }
};

// std::stoi stops at the first character it cannot use, so the count of used characters is
// compared with the length: "32px" uses 2 of 4 and is refused. Text without digits and values out
// of range make stoi itself throw, and main reports those too.
int to_int(const std::string& s) {
    std::size_t used = 0;
    const int v = std::stoi(s, &used);
    if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    return v;
}
// The same whole-word check as to_int. std::stod also accepts "inf" and "nan", which to_float
// filters out.
double to_double(const std::string& s) {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    return v;
}

// FILE=NAME, split at the last '=' so that file paths may hold one.
std::pair<std::string, std::string> file_and_name(const std::string& word) {
    // "a=b.lmp=logo" gives the file "a=b.lmp" and the name "logo"; the price is that a name cannot
    // hold an '='.
    const auto eq = word.rfind('=');
    // Besides a missing '=', an empty file or an empty name is refused.
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        throw std::invalid_argument("expected FILE=NAME, got " + word);
    return {word.substr(0, eq), word.substr(eq + 1)};
}

// Gives the lower-case text after the last dot, or nothing. The slash test keeps a dot in a
// directory name from counting: in "out.d/image" the dot at 3 comes before the slash at 5, so
// there is no extension.
std::string extension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // may be, hence the cast through unsigned char.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// The options are read to the end before the write, so an unknown option or an unreadable script
// stops the command with nothing written.
int cmd_basedir(Args& a) {
    const std::string dir = a.next("DIR");
    kit::BaseDirOptions opts;
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--pack") {
            opts.pack = true;
        } else if (w == "--rc") {
            const kit::Bytes rc = kit::read_file(a.next("FILE"));
            opts.startup_script.assign(rc.begin(), rc.end());
        } else {
            throw std::invalid_argument("unknown option " + w);
        }
    }
    kit::write_basedir(dir, opts);
    return 0;
}

// Entries keep the order of the command line, and all files are read before the pack is written.
// With no FILE=NAME words the result is a pack without entries.
int cmd_pack(Args& a) {
    const std::string out = a.next("OUT.pak");
    std::vector<kit::PackEntry> entries;
    while (a.more()) {
        const auto [file, name] = file_and_name(a.next("FILE=NAME"));
        entries.push_back({name, kit::read_file(file)});
    }
    kit::write_file(out, kit::pack_file(entries));
    return 0;
}

int cmd_wad2(Args& a) {
    const std::string out = a.next("OUT.wad");
    // OUT alone selects the standard wad; a single FILE=NAME replaces that wad entirely and adds
    // nothing to it.
    if (!a.more()) {
        kit::write_file(out, kit::gfx_wad());
        return 0;
    }
    std::vector<kit::WadLump> lumps;
    while (a.more()) {
        const auto [file, name] = file_and_name(a.next("FILE=NAME"));
        // The type follows the extension of the file on disk, not of the lump's name. Case does
        // not matter, since extension() lowers it.
        const std::uint8_t type = extension(file) == "lmp" ? kit::kLumpPicture : kit::kLumpRaw;
        lumps.push_back({name, type, kit::read_file(file), 0});
    }
    kit::write_file(out, kit::wad2(lumps));
    return 0;
}

// Options of all formats are accepted whatever OUT's extension is, and only the group for that
// format reaches an encoder: --rle has no effect on a PNG. The extension is judged at the end,
// after the picture has been made.
int cmd_image(Args& a) {
    const std::string out = a.next("OUT");
    int width = 32, height = 16;
    bool opaque = false;
    kit::TgaOptions tga;
    kit::PngOptions png;
    kit::JpegOptions jpg;
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--size") {
            const std::string s = a.next("WxH");
            // "32x16" splits at index 2 into "32" and "16". Only a lower-case x separates, and an
            // empty side fails in to_int.
            const auto x = s.find('x');
            if (x == std::string::npos) throw std::invalid_argument("expected WxH, got " + s);
            width = to_int(s.substr(0, x));
            height = to_int(s.substr(x + 1));
        } else if (w == "--opaque") {
            opaque = true;
        } else if (w == "--rle") {
            tga.rle = true;
        } else if (w == "--top") {
            tga.top_origin = true;
        } else if (w == "--bits") {
            tga.bits = to_int(a.next("bits"));
        } else if (w == "--kind") {
            const std::string k = a.next("kind");
            static const std::pair<const char*, kit::PngKind> kinds[] = {
                {"rgb", kit::PngKind::rgb},     {"rgba", kit::PngKind::rgba},
                {"grey", kit::PngKind::grey},   {"grey_alpha", kit::PngKind::grey_alpha},
                {"palette", kit::PngKind::palette}, {"palette_trns", kit::PngKind::palette_trns}};
            // The flag tells an unknown word from a match, because png.kind holds a valid default
            // either way.
            bool found = false;
            for (const auto& [n, kind] : kinds)
                if (k == n) png.kind = kind, found = true;
            if (!found) throw std::invalid_argument("unknown PNG kind " + k);
        } else if (w == "--depth") {
            png.bit_depth = to_int(a.next("depth"));
        } else if (w == "--quality") {
            jpg.quality = to_int(a.next("quality"));
        } else if (w == "--grey") {
            jpg.grey = true;
        } else {
            throw std::invalid_argument("unknown option " + w);
        }
    }
    kit::Image img = kit::test_image(width, height, opaque);
    const std::string ext = extension(out);
    // For these two kinds the generated picture is thrown away, so --opaque has no effect on them.
    if (ext == "png" && (png.kind == kit::PngKind::palette || png.kind == kit::PngKind::palette_trns)) {
        // A palette holds at most 2^depth colours: use a flat picture with a
        // few coloured stripes instead of the gradient.
        img = kit::flat_image(width, height, 10, 20, 30, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Pixels are four bytes each, row by row: at width 32, the pixel x = 2, y = 1
                // starts at (32 + 2) * 4 = 136. The cast makes the whole index a size_t
                // calculation.
                std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                // Splits the picture into a left half, 0, and a right half, 1: at width 32, x = 15
                // gives 30 / 32 = 0 and x = 16 gives 32 / 32 = 1.
                const int band = (x * 2 / std::max(1, width)) % 2;
                // Only the first and fourth bytes differ between the halves, so the picture has
                // two colours, few enough for a palette of depth 1. The right half's alpha of 128
                // gives palette_trns something to store.
                p[0] = static_cast<std::uint8_t>(band ? 250 : 10);
                p[3] = static_cast<std::uint8_t>(band ? 128 : 255);
            }
    }
    // Encoding goes to memory first, so an unknown extension throws before OUT is touched.
    kit::Bytes bytes;
    if (ext == "tga")
        bytes = kit::tga(img, tga);
    else if (ext == "pcx")
        bytes = kit::pcx(img);
    else if (ext == "png")
        bytes = kit::png(img, png);
    else if (ext == "jpg" || ext == "jpeg")
        bytes = kit::jpeg(img, jpg);
    else
        throw std::invalid_argument("unknown image extension of " + out);
    kit::write_file(out, bytes);
    return 0;
}

// --noise wins over --tone in whichever order they are given, because the choice is made after the
// loop.
int cmd_wave(Args& a) {
    const std::string out = a.next("OUT.wav");
    double tone = 440, seconds = 0.5;
    bool noise = false;
    kit::WaveOptions opts;
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--tone")
            tone = to_double(a.next("HZ"));
        else if (w == "--noise")
            noise = true;
        else if (w == "--seconds")
            seconds = to_double(a.next("S"));
        else if (w == "--rate")
            opts.rate = to_int(a.next("R"));
        else if (w == "--bits")
            opts.bits = to_int(a.next("bits"));
        else if (w == "--loop")
            opts.loop_start = to_int(a.next("START"));
        else if (w == "--loop-length")
            opts.loop_length = to_int(a.next("N"));
        else
            throw std::invalid_argument("unknown option " + w);
    }
    if (opts.rate <= 0) throw std::invalid_argument("the rate must be positive");
    // The generator and the wave writer get the same rate; if they differed, the sound would play
    // at the wrong pitch and length.
    const auto samples = noise ? kit::noise_burst(seconds, opts.rate) : kit::sine_tone(tone, seconds, opts.rate);
    kit::write_file(out, kit::wave(samples, opts));
    return 0;
}

// The tune is built first and --title then replaces only its title, the last one given counting.
int cmd_module(Args& a) {
    const std::string out = a.next("OUT.mod");
    kit::Module m = kit::theme_module();
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--title")
            m.title = a.next("TEXT");
        else
            throw std::invalid_argument("unknown option " + w);
    }
    kit::write_file(out, kit::mod_file(m));
    return 0;
}

// For values that end up in model and sprite files. The finite test is needed besides the limit,
// since a comparison with NaN is false and would let it through; the limit also keeps the cast
// well inside the range of float.
float to_float(const std::string& s) {
    const double v = to_double(s);
    if (!std::isfinite(v) || std::fabs(v) > 1e6) throw std::invalid_argument("not a number of at most 1000000: " + s);
    return static_cast<float>(v);
}

// Turns any failure to read into one message that names the path.
std::string read_text(const std::string& path) {
    kit::Bytes b;
    try {
        b = kit::read_file(path);
    } catch (const std::exception&) {
        throw std::invalid_argument("cannot read " + path);
    }
    return std::string(b.begin(), b.end());
}

int cmd_model(Args& a) {
    const std::string obj = a.next("IN.obj"), skin = a.next("SKIN.png"), out = a.next("OUT.mdl");
    kit::ObjModelOptions opts;
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--z-up")
            opts.z_up = true;
        else if (w == "--scale")
            opts.scale = to_float(a.next("F"));
        else
            throw std::invalid_argument("unknown option " + w);
    }
    kit::ObjMesh mesh;
    // The parser is given only text and cannot know the path, so its message is thrown again with
    // the path in front. Exceptions of other types go to main unchanged.
    try {
        mesh = kit::parse_obj(read_text(obj));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(obj + ": " + e.what());
    }
    // The second argument is false here but true in cmd_sprite and cmd_picture, so the calls are
    // not interchangeable.
    const kit::Picture pic = kit::to_picture(kit::read_image(skin), false);
    kit::Y1Model m;
    try {
        m = kit::y1_from_obj(mesh, pic, opts);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(obj + ": " + e.what());
    }
    kit::write_file(out, kit::y1_model(m));
    // The counts come from the finished model, not from the OBJ mesh, and are printed only after
    // the file has been written.
    std::printf("%s: %zu vertices, %zu triangles, skin %d x %d\n", out.c_str(), m.texcoords.size(),
                m.triangles.size(), m.skinwidth, m.skinheight);
    return 0;
}

int cmd_box(Args& a) {
    const std::string out = a.next("OUT.mdl");
    // The default box is 32 x 32 x 56 units, from -24 to 32 in height. cmd_newgame passes the same
    // numbers for its placeholder player, so change both together.
    std::array<float, 3> lo{-16, -16, -24}, hi{16, 16, 32};
    int colour = 100;
    while (a.more()) {
        const std::string w = a.next("option");
        if (w == "--mins" || w == "--maxs") {
            // A reference, so that the loop fills the chosen corner in place; one option takes
            // three words, as in "--mins -8 -8 0".
            std::array<float, 3>& v = w == "--mins" ? lo : hi;
            for (float& f : v) f = to_float(a.next("X Y Z"));
        } else if (w == "--colour") {
            colour = to_int(a.next("INDEX"));
        } else {
            throw std::invalid_argument("unknown option " + w);
        }
    }
    kit::write_file(out, kit::y1_model(kit::y1_box_model(lo, hi, colour)));
    return 0;
}

// Pictures and options may be mixed, and the frames keep the order in which the pictures appear.
int cmd_sprite(Args& a) {
    const std::string out = a.next("OUT.spr");
    std::vector<kit::Picture> frames;
    int type = 0;
    float group = 0;
    while (a.more()) {
        const std::string w = a.next("IN.png or option");
        if (w == "--type") {
            type = to_int(a.next("type"));
        } else if (w == "--group") {
            group = to_float(a.next("SECONDS"));
            // 0 stands for "no --group" in the call below, so it cannot also be a duration. The
            // test follows the conversion to float and so also catches a value too small for a
            // float, which has become 0.
            if (!(group > 0)) throw std::invalid_argument("--group needs seconds above 0");
        } else if (w.rfind("--", 0) == 0) {
            // Comes after the known options, so a mistyped option is reported as such and not
            // opened as a picture.
            throw std::invalid_argument("unknown option " + w);
        } else {
            frames.push_back(kit::to_picture(kit::read_image(w), true));
        }
    }
    if (frames.empty()) throw std::invalid_argument("missing IN.png");
    kit::write_file(out, kit::sprite(kit::sprite_from_pictures(frames, type, group)));
    return 0;
}

int cmd_picture(Args& a) {
    const std::string in = a.next("IN.png"), out = a.next("OUT.lmp");
    // more() has just been true, so next() returns the surplus word for the message and its empty
    // label is not used.
    if (a.more()) throw std::invalid_argument("unexpected " + a.next(""));
    kit::write_file(out, kit::lmp(kit::to_picture(kit::read_image(in), true)));
    return 0;
}

int cmd_palette(Args& a) {
    const std::string out = a.next("OUT.lmp");
    if (a.more()) throw std::invalid_argument("unexpected " + a.next(""));
    kit::write_file(out, kit::palette_lmp());
    return 0;
}

// The kit's palette stands unless a second word names another. Failures to read the file and to
// interpret it are both caught here and get its path in front.
int cmd_colormap(Args& a) {
    const std::string out = a.next("OUT.lmp");
    kit::Palette pal = kit::default_palette();
    if (a.more()) {
        const std::string in = a.next("PALETTE.lmp");
        try {
            pal = kit::read_palette(kit::read_file(in));
        } catch (const std::exception& e) {
            throw std::invalid_argument(in + ": " + e.what());
        }
    }
    if (a.more()) throw std::invalid_argument("unexpected " + a.next(""));
    kit::write_file(out, kit::colormap_lmp(pal));
    return 0;
}

// Works in three steps: refuse an occupied directory, compile program and level in memory, then
// write. A failure in the first two leaves the directory as it was.
int cmd_newgame(Args& a) {
    const std::filesystem::path dir = a.next("DIR");
    if (a.more()) throw std::invalid_argument("unexpected " + a.next(""));
    // Only these two names block the command; a directory that holds other things is accepted.
    if (std::filesystem::exists(dir / "zu1") || std::filesystem::exists(dir / "src"))
        throw std::invalid_argument(dir.string() + " already holds a game (zu1 or src); choose a new directory");
    // The definitions come first, since the game source uses names that they declare.
    const yc::CompileResult prog = yc::compile({{"defs.yc", std::string(yc::defs_text())},
                                                {"game.yc", std::string(newgame::program)}});
    if (!prog.ok) throw std::runtime_error("the starting program does not compile:\n" + prog.errors);
    const mapc::Result level = mapc::compile(newgame::level);
    if (!level.ok) throw std::runtime_error("the starting level does not compile: " + level.error);

    kit::BaseDirOptions opts;
    // The lines run in order, so what config.cfg sets replaces the same setting from default.cfg.
    opts.startup_script = "// start-up script of a new game\nexec default.cfg\nexec config.cfg\nstuffcmds\n";
    opts.extra.push_back({"default.cfg", kit::Bytes(newgame::bindings.begin(), newgame::bindings.end())});
    opts.extra.push_back({"progs.dat", prog.bytes});
    opts.extra.push_back({"maps/start.bsp", level.bsp});
    // The light file is optional and is added only when the level compiler returned one.
    if (!level.lit.empty()) opts.extra.push_back({"maps/start.lit", level.lit});
    opts.extra.push_back({"progs/player.mdl", kit::y1_model(kit::y1_box_model({-16, -16, -24}, {16, 16, 32}, 100))});
    kit::write_basedir(dir, opts);
    // The sources are the same texts that were compiled above, so they match progs.dat and
    // start.bsp from the start.
    kit::write_text_file(dir / "src" / "defs.yc", yc::defs_text());
    kit::write_text_file(dir / "src" / "game.yc", newgame::program);
    kit::write_text_file(dir / "src" / "start.map", newgame::level);
    std::printf("%s/zu1: gfx.wad gfx/palette.lmp gfx/colormap.lmp yarvo.rc default.cfg progs.dat maps/start.bsp "
                "progs/player.mdl\n%s/src: defs.yc game.yc start.map\n",
                dir.string().c_str(), dir.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Running without a command is an error, with the text on stderr and exit code 2; asking for
    // help is not, with the text on stdout and 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    Args a;
    // Starts at 2 to leave out the program and the command, so a.words[0] is the command's first
    // argument.
    for (int i = 2; i < argc; ++i) a.words.emplace_back(argv[i]);
    const std::string cmd = argv[1];
    try {
        // Each branch returns the command's own code, so the lines after the list are reached only
        // by an unknown name, which exits with 2 like other wrong usage.
        if (cmd == "basedir") return cmd_basedir(a);
        if (cmd == "pack") return cmd_pack(a);
        if (cmd == "wad2") return cmd_wad2(a);
        if (cmd == "image") return cmd_image(a);
        if (cmd == "wave") return cmd_wave(a);
        if (cmd == "module") return cmd_module(a);
        if (cmd == "model") return cmd_model(a);
        if (cmd == "box") return cmd_box(a);
        if (cmd == "sprite") return cmd_sprite(a);
        if (cmd == "picture") return cmd_picture(a);
        if (cmd == "palette") return cmd_palette(a);
        if (cmd == "colormap") return cmd_colormap(a);
        if (cmd == "newgame") return cmd_newgame(a);
        std::fprintf(stderr, "dkit: unknown command \"%s\"\n%s", cmd.c_str(), kHelp);
        return 2;
    } catch (const std::exception& e) {
        // The commands report failure by throwing, and all those exceptions end here with the
        // command's name in front and exit code 1.
        std::fprintf(stderr, "dkit %s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
}
