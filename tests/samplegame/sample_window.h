// Shared set-up of the sample game tests that run the engine in a window under a virtual
// display: a fresh base directory holding the game's package, script files written into it,
// and one run under xvfb-run with the console logs gathered.
#pragma once

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace sample_window {

inline const std::string kGameDir = std::string(TEST_BUILD_DIR) + "/../game";

inline std::string Waits(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "wait\n";
    return s;
}

// How many times `what` stands in `text` (overlapping ones too).
inline int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// FreshDir(name) with a "zu1" game directory holding a copy of the sample game's package.
inline std::string FreshGameBase(const std::string& name) {
    std::string base = FreshDir(name);
    std::filesystem::create_directories(base + "/zu1");
    std::filesystem::copy_file(kGameDir + "/zu1/pak0.pak", base + "/zu1/pak0.pak");
    return base;
}

// Writes `text` as base/zu1/<name>, making its folders; false when the file cannot be made.
inline bool WriteGameFile(const std::string& base, const std::string& name, const std::string& text) {
    std::string path = base + "/zu1/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return true;
}

// The engine's words for a `width` x `height` window without sound, run in `base` with its
// console logged, executing `script` from the game directory.
inline std::vector<std::string> WindowArgs(int width, int height, const std::string& base, const std::string& script) {
    return {"-window", "-width", std::to_string(width), "-height", std::to_string(height), "-nosound",
            "-basedir", base, "-condebug", "+exec", script};
}

// A screenshot of a `W` x `H` window as the engine writes it: an 18-byte header, then
// bottom-up BGR rows.
template <int W, int H>
struct ShotOf {
    kit::Bytes tga;
    bool ok() const { return tga.size() == 18u + W * H * 3u; }
    // The mean colour of a box given from the top left, as red, green, blue.
    std::array<int, 3> Mean(int x0, int y0, int x1, int y1) const {
        std::array<long, 3> sum{};
        long n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                size_t i = 18 + (static_cast<size_t>(H - 1 - y) * W + x) * 3;
                sum[0] += tga[i + 2], sum[1] += tga[i + 1], sum[2] += tga[i];
                n++;
            }
        return {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
    }
    std::array<int, 3> At(int x, int y) const { return Mean(x, y, x + 1, y + 1); }
    // Screenshot number `n` ("dravenho_<n>.tga") of a run in `base`.
    static ShotOf Read(const std::string& base, int n) {
        char name[64];
        std::snprintf(name, sizeof name, "/dravenho/shots/dravenho_%03d.tga", n);
        return {kit::read_file(base + name)};
    }
};

// A colour as "r,g,b", for failure messages.
inline std::string Rgb(const std::array<int, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

// The "origin" lines of the "edict 1" prints, in order.
inline std::vector<std::array<float, 3>> Origins(const std::string& log) {
    std::vector<std::array<float, 3>> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::array<float, 3> v{};
        if (std::sscanf(line.c_str(), "origin '%f %f %f'", &v[0], &v[1], &v[2]) == 3) out.push_back(v);
    }
    return out;
}

struct Run {
    ChildResult child;
    std::string log;  // the client's and the server's console logs from each of the folders
};

// Runs the engine with `engine_args` under `xvfb` on a 640 x 480 screen (display numbers from
// 100 + `display_seed` % 800 on) and gathers "dravenho_client.log" and "dravenho_server.log"
// from each of `log_dirs` under `base`; nothing when no display or no GL could be had.
inline std::optional<Run> RunWindowed(const std::string& xvfb, const std::vector<std::string>& engine_args,
                                      const std::string& base, int display_seed,
                                      std::initializer_list<const char*> log_dirs) {
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    int first = 100 + display_seed % 800;
    std::vector<std::string> args = {"-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24", DRAVENHO_EXE};
    // A listening game takes a port of its own on 127.0.0.1: another test may hold the default.
    std::vector<std::string> own = WithOwnPort(engine_args);
    args.insert(args.end(), own.begin(), own.end());
    Run run;
    run.child = RunChild(xvfb, args, base, "", 120.0);
    for (const char* dir : log_dirs)
        for (const char* name : {"dravenho_client.log", "dravenho_server.log"})
            run.log += ReadTextFile(base + dir + name);
    if (run.child.all().find("xvfb-run: error") != std::string::npos ||
        (run.child.all() + run.log).find("Could not initialize GL") != std::string::npos)
        return std::nullopt;
    return run;
}

}  // namespace sample_window
