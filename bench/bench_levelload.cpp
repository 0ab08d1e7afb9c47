// Level-load benchmark: how long "map NAME" takes, typed at the console of a freshly started
// engine in a 1280 x 720 window, until the first frame showing the level is drawn and finished,
// for the sample game's "start" and "hall". Each load runs in a fresh engine process (a child of
// this one, started on a copy of the sample game), so every run pays what a player's first load
// pays: the level's files, the client's precaches, the renderer's per-map work and whatever the
// driver does the first time it draws a level. The child also says how much of that was the
// host frame that drew the first level frame. The reference, timed here in the same run as
// often: reading the same pak file, copying it into new memory and summing its bytes. Prints each figure, the
// reference and their ratio. Needs a display: run it under xvfb-run -a, after building the
// sample_game target.
// Usage: bench_levelload [RUNS [PAK]]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "host/host.h"
#include "platform/glfuncs.h"
#include "platform/system.h"
#include "render/render.h"
#include "render/vid.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The child: the engine started on `dir` in a window with sound on SDL's silent driver, a few
// console frames drawn, then "map NAME" until the first frame that drew the level. Prints
// "load MS FIRST_FRAME_MS STARTUP_MS" and returns 0, or prints why and returns 1.
int Child(const char* map, const fs::path& dir) {
    if (chdir(dir.c_str()) != 0) return 1;
    setenv("DRAVENHO_NO_DIALOGS", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    static std::vector<const char*> args = {"", "-window", "-width", "1280", "-height", "720"};
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    static std::vector<uint8_t> pool(256u << 20);
    static std::string base = dir.string();
    HostParms parms = HostParms_Over(base.c_str(), pool.data(), pool.size());
    const auto s0 = Clock::now();
    Host_Init(&parms);
    if (!vid_gl_ready) {
        std::printf("no GL context\n");
        return 1;
    }
    // The console as a player sees it before typing.
    for (int i = 0; i < 3; i++) Host_RunFrame(0.02f);
    gl.Finish();
    const double startup_ms = Ms(Clock::now() - s0);

    std::string line = std::string("map ") + map + "\n";
    const auto t0 = Clock::now();
    Cbuf_AddText(line.c_str());
    Clock::duration last{};
    bool drawn = false;
    for (int n = 0; n < 3000 && !drawn; n++) {
        const auto f0 = Clock::now();
        const int scenes = r_scene.sceneCount;
        Host_RunFrame(0.02f);
        // A frame that drew the level's view (the load may draw scenes of its own before).
        drawn = client_static.signon == 4 && r_scene.sceneCount != scenes;
        if (drawn) gl.Finish();
        last = Clock::now() - f0;
    }
    const auto t1 = Clock::now();
    if (!drawn) {
        std::printf("the level was never drawn\n");
        return 1;
    }
    std::printf("load %.3f %.3f %.3f\n", Ms(t1 - t0), Ms(last), startup_ms);
    std::fflush(stdout);
    return 0;
}

// Runs this program as a child loading `map` from `dir`; false (after printing why) unless it
// printed its three figures.
bool RunChild(const char* self, const char* map, const fs::path& dir, double* load_ms, double* frame_ms,
              double* startup_ms) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const std::string d = dir.string();
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "--child", map, d.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t at = out.rfind("load ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
        std::sscanf(out.c_str() + at, "load %lf %lf %lf", load_ms, frame_ms, startup_ms) != 3) {
        std::printf("bench_levelload: the load of %s failed: %s\n", map, out.c_str());
        return false;
    }
    return true;
}

// The reference: `pak` read whole, copied into a new block and its bytes summed; 0 when it cannot.
uint64_t CopyAndSum(const fs::path& pak) {
    std::ifstream in(pak, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0) return 0;
    std::vector<char> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return 0;
    std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<size_t>(size)]);
    std::memcpy(copy.get(), bytes.data(), static_cast<size_t>(size));
    uint64_t sum = 1;
    for (std::streamoff i = 0; i < size; i++) sum += copy[static_cast<size_t>(i)];
    return sum;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const int code = Child(argv[2], argv[3]);
        std::fflush(stdout);
        _exit(code);
    }
    Bench_CheckArgs(argc, argv, "is",
                    "usage: bench_levelload [RUNS [PAK]]\n  RUNS fresh engine loads of \"start\" and of \"hall\" each "
                    "(default 5); PAK is the sample game's pak0.pak\n  (default: the build's game/zu1/pak0.pak); "
                    "needs a display (xvfb-run -a)\n");
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (!Plat_HaveDisplay()) {
        std::printf("bench_levelload: no display (run it under xvfb-run -a)\n");
        return 0;
    }
    std::error_code ec;
    const fs::path self = fs::canonical("/proc/self/exe", ec);
    const fs::path pak = argc > 2 ? fs::path(argv[2]) : self.parent_path().parent_path() / "game" / "zu1" / "pak0.pak";
    if (!fs::exists(pak)) {
        std::printf("bench_levelload: no sample game at %s (build the sample_game target)\n", pak.c_str());
        return 1;
    }
    const fs::path dir = Bench_ScratchDir("bench_levelload");
    fs::remove_all(dir, ec);
    fs::create_directories(dir / "zu1");
    fs::copy_file(pak, dir / "zu1" / "pak0.pak", ec);

    const char* const maps[] = {"start", "hall"};
    struct Figures {
        std::vector<double> load, frame, startup, reference;
    } figures[2];
    for (int r = 0; r < runs; r++)
        for (int m = 0; m < 2; m++) {
            double load = 0, frame = 0, startup = 0;
            if (!RunChild(self.c_str(), maps[m], dir, &load, &frame, &startup)) return 1;
            // The reference right after each load, so both see the machine alike.
            for (int k = 0; k < 3; k++) {
                const auto t0 = Clock::now();
                if (CopyAndSum(dir / "zu1" / "pak0.pak") == 0) {
                    std::printf("bench_levelload: the reference cannot read the pak\n");
                    return 1;
                }
                figures[m].reference.push_back(Ms(Clock::now() - t0));
            }
            figures[m].load.push_back(load);
            figures[m].frame.push_back(frame);
            figures[m].startup.push_back(startup);
        }
    std::printf("bench_levelload: %d fresh loads a map, pak of %ju bytes, 1280x720\n", runs,
                static_cast<uintmax_t>(fs::file_size(pak, ec)));
    for (int m = 0; m < 2; m++) {
        const Figures& f = figures[m];
        const double load = Median(f.load), ref = Median(f.reference);
        std::printf("bench_levelload: map %s to its first frame %.2f ms (median; best %.2f), of which the drawing "
                    "frame %.2f ms; reference (read, copy and sum the pak) %.3f ms; ratio %.2f\n",
                    maps[m], load, *std::min_element(f.load.begin(), f.load.end()), Median(f.frame), ref,
                    ref > 0 ? load / ref : 0.0);
        std::printf("bench_levelload: (the engine's start-up before it, to its console: %.1f ms)\n", Median(f.startup));
    }
    fs::remove_all(dir, ec);
    return 0;
}
