// The `mapc` command: compiles a level description file into a map file.
//   mapc [-v29|-v30] [-novis] [-wad FILE] in.map out.bsp
// Version 29 also writes the ".lit" file next to the map when the level has
// lights; -wad writes the WAD3 texture wad (version 30).
#include "mapc/mapc.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// A failed open leaves the stream in a failed state and the write then does nothing, so the one
// test at the end covers both opening and writing.
bool write_file(const std::string& path, const mapc::Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(out);
}

// Exit status 2 stands for a bad command line; failures to read, compile or write end with 1.
int usage() {
    std::fprintf(stderr, "usage: mapc [-v29|-v30] [-novis] [-wad FILE] in.map out.bsp\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    mapc::Options opts;
    std::string in, out, wad;
    // Options and names may come in any order. The first bare word is the input, the second the
    // output, and a third is an error; a repeated version switch takes the last one.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-v29") opts.version = 29;
        else if (a == "-v30") opts.version = 30;
        else if (a == "-novis") opts.all_visible = true;
        else if (a == "-wad" && i + 1 < argc) wad = argv[++i];
        else if (!a.empty() && a[0] == '-') return usage();
        else if (in.empty()) in = a;
        else if (out.empty()) out = a;
        else return usage();
    }
    if (in.empty() || out.empty()) return usage();
    // Tested after the loop, because -wad may stand before -v30 on the command line.
    if (!wad.empty() && opts.version != 30) {
        std::fprintf(stderr, "mapc: -wad needs -v30\n");
        return 2;
    }
    opts.make_wad3 = !wad.empty();

    std::ifstream f(in, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "mapc: can't read %s\n", in.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    mapc::Result r = mapc::compile(text, opts);
    // Printed before the result is tested, so warnings show even when the compile fails.
    for (auto& w : r.warnings) std::fprintf(stderr, "mapc: warning: %s\n", w.c_str());
    if (!r.ok) {
        std::fprintf(stderr, "mapc: %s: %s\n", in.c_str(), r.error.c_str());
        return 1;
    }
    if (!write_file(out, r.bsp)) {
        std::fprintf(stderr, "mapc: can't write %s\n", out.c_str());
        return 1;
    }
    if (!r.lit.empty()) {
        std::string lit = out;
        // The extension is replaced only when the last dot lies after the last slash: maps/a.bsp
        // gives maps/a.lit, but out.d/level gives out.d/level.lit.
        size_t slash = lit.find_last_of('/');
        size_t dot = lit.find_last_of('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) lit.erase(dot);
        lit += ".lit";
        if (!write_file(lit, r.lit)) {
            std::fprintf(stderr, "mapc: can't write %s\n", lit.c_str());
            return 1;
        }
    }
    if (!wad.empty() && !write_file(wad, r.wad3)) {
        std::fprintf(stderr, "mapc: can't write %s\n", wad.c_str());
        return 1;
    }
    const mapc::Stats& s = r.stats;
    std::printf("%s: version %d, %d planes, %d nodes, %d leaves (%d visible), %d faces, %d clip nodes, %d models\n",
                out.c_str(), opts.version, s.planes, s.nodes, s.leaves, s.visleafs, s.faces, s.clipnodes, s.models);
    return 0;
}
