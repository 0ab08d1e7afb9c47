// dkit: the content kit on the command line. Writes a base directory, pack
// files, WAD2 files, test images, wave files and the theme module into the paths it is given.
#include "kit.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    "      the sample game's four-channel theme tune\n";

struct Args {
    std::vector<std::string> words;
    std::size_t at = 0;
    bool more() const { return at < words.size(); }
    std::string next(const char* what) {
        if (!more()) throw std::invalid_argument(std::string("missing ") + what);
        return words[at++];
    }
};

int to_int(const std::string& s) {
    std::size_t used = 0;
    const int v = std::stoi(s, &used);
    if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    return v;
}
double to_double(const std::string& s) {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    if (used != s.size()) throw std::invalid_argument("not a number: " + s);
    return v;
}

// FILE=NAME, split at the last '=' so that file paths may hold one.
std::pair<std::string, std::string> file_and_name(const std::string& word) {
    const auto eq = word.rfind('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == word.size())
        throw std::invalid_argument("expected FILE=NAME, got " + word);
    return {word.substr(0, eq), word.substr(eq + 1)};
}

std::string extension(const std::string& path) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot + 1);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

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
    if (!a.more()) {
        kit::write_file(out, kit::gfx_wad());
        return 0;
    }
    std::vector<kit::WadLump> lumps;
    while (a.more()) {
        const auto [file, name] = file_and_name(a.next("FILE=NAME"));
        const std::uint8_t type = extension(file) == "lmp" ? kit::kLumpPicture : kit::kLumpRaw;
        lumps.push_back({name, type, kit::read_file(file), 0});
    }
    kit::write_file(out, kit::wad2(lumps));
    return 0;
}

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
    if (ext == "png" && (png.kind == kit::PngKind::palette || png.kind == kit::PngKind::palette_trns)) {
        // A palette holds at most 2^depth colours: use a flat picture with a
        // few coloured stripes instead of the gradient.
        img = kit::flat_image(width, height, 10, 20, 30, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                const int band = (x * 2 / std::max(1, width)) % 2;
                p[0] = static_cast<std::uint8_t>(band ? 250 : 10);
                p[3] = static_cast<std::uint8_t>(band ? 128 : 255);
            }
    }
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
    const auto samples = noise ? kit::noise_burst(seconds, opts.rate) : kit::sine_tone(tone, seconds, opts.rate);
    kit::write_file(out, kit::wave(samples, opts));
    return 0;
}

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    Args a;
    for (int i = 2; i < argc; ++i) a.words.emplace_back(argv[i]);
    const std::string cmd = argv[1];
    try {
        if (cmd == "basedir") return cmd_basedir(a);
        if (cmd == "pack") return cmd_pack(a);
        if (cmd == "wad2") return cmd_wad2(a);
        if (cmd == "image") return cmd_image(a);
        if (cmd == "wave") return cmd_wave(a);
        if (cmd == "module") return cmd_module(a);
        std::fprintf(stderr, "dkit: unknown command \"%s\"\n%s", cmd.c_str(), kHelp);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dkit %s: %s\n", cmd.c_str(), e.what());
        return 1;
    }
}
