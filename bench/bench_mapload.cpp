// Map-load benchmark: compiles a generated large map (a hall holding a lattice of floating
// crates, N x N x N; the default 15 gives more than 20,000 faces and 10,000 leaves), then loads
// it through the model cache again and again, freeing the level's memory between loads, and
// prints milliseconds per load and megabytes per second. The reference, timed in the same run
// as often: reading the same file's bytes and copying every lump into freshly allocated memory
// and summing it; the ratio says what parsing and building cost over touching the bytes.
// Usage: bench_mapload [crates] [loads]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/sys.h"
#include "mapc/mapc.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "render/r_mapsupport.h"

namespace {

// The reference pass: the file's bytes read whole, then each lump the header names (checked
// against the file's size) copied into its own new block and summed. 0 when the file is unusable.
uint64_t ReadAndTouch(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return 0;
    if (bytes.size() < size_t(mapc::kHeaderSize)) return 0;
    uint64_t sum = 1;
    for (int l = 0; l < mapc::LUMP_COUNT; l++) {
        int32_t ofs, len;
        std::memcpy(&ofs, &bytes[4 + size_t(l) * 8], 4);
        std::memcpy(&len, &bytes[8 + size_t(l) * 8], 4);
        if (ofs < 0 || len < 0 || size_t(ofs) > bytes.size() || size_t(len) > bytes.size() - size_t(ofs)) return 0;
        std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(len) + 1]);
        std::memcpy(copy.get(), &bytes[size_t(ofs)], size_t(len));
        for (int32_t i = 0; i < len; i++) sum += copy[size_t(i)];
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "ii",
                    "usage: bench_mapload [CRATES [LOADS]]\n  a hall holding a lattice of CRATES x CRATES x CRATES "
                    "crates (default 15, at most 17), loaded LOADS times (default 20)\n");
    // The generator holds at most 17 crates a side (the format's 16-bit face numbers).
    const int crates = std::min(argc > 1 ? std::atoi(argv[1]) : 15, 17);
    const int loads = argc > 2 ? std::atoi(argv[2]) : 20;
    mapc::Options opts;
    opts.all_visible = true;
    // Should the compiler refuse a lattice (its node numbers are 16-bit too), step down to
    // the largest one it accepts.
    mapc::Result r;
    int used = crates;
    for (; used >= 1; used--) {
        r = mapc::compile(mapc::large_map_description(used), opts);
        if (r.ok) break;
        std::fprintf(stderr, "bench_mapload: %d x %d x %d crates: %s\n", used, used, used, r.error.c_str());
    }
    if (!r.ok) return 1;
    namespace fs = std::filesystem;
    const fs::path dir = Bench_WriteMapDir("bench_mapload", "large.bsp", r.bsp);
    if (dir.empty()) return 1;

    static std::vector<uint8_t> pool(512u << 20);
    // A dedicated console: textures numbered, not uploaded, so the figure is the loader's own.
    Bench_StartEngine(pool, dir, false);
    const int mark = Hunk_CurrentLowMark();

    std::printf("map: a hall with %d x %d x %d crates, %d faces, %d leaves, %d nodes, %zu bytes\n", used, used, used,
                r.stats.faces, r.stats.leaves, r.stats.nodes, r.bsp.size());
    double total_ms = 0, best_ms = 1e30;
    for (int i = 0; i < loads; i++) {
        auto t0 = std::chrono::steady_clock::now();
        Model* m = Mod_FindAndLoad("maps/large.bsp", 0);
        auto t1 = std::chrono::steady_clock::now();
        if (!m || m->nummapsurfaces != r.stats.faces) {
            std::fprintf(stderr, "bench_mapload: load %d failed\n", i);
            return 1;
        }
        double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        total_ms += ms;
        if (ms < best_ms) best_ms = ms;
        Mod_ClearKnown();
        Hunk_FreeToLowMark(mark);
    }
    const double mean = total_ms / loads;
    const double mb = static_cast<double>(r.bsp.size()) / (1024.0 * 1024.0);
    std::printf("loads: %d  mean %.2f ms/load  best %.2f ms/load  %.1f MB/s (mean)  %.1f MB/s (best)\n", loads, mean,
                best_ms, mb / (mean / 1000.0), mb / (best_ms / 1000.0));

    double ref_total = 0, ref_best = 1e30;
    volatile uint64_t sink = 0;
    for (int i = 0; i < loads; i++) {
        auto t0 = std::chrono::steady_clock::now();
        const uint64_t sum = ReadAndTouch(dir / "maps" / "large.bsp");
        auto t1 = std::chrono::steady_clock::now();
        if (sum == 0) {
            std::fprintf(stderr, "bench_mapload: the reference cannot read the map file\n");
            return 1;
        }
        sink = sink + sum;
        double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        ref_total += ms;
        if (ms < ref_best) ref_best = ms;
    }
    const double ref_mean = ref_total / loads;
    std::printf("reference (read the file, copy and sum every lump): mean %.2f ms  best %.2f ms\n", ref_mean, ref_best);
    std::printf("ratio load / reference: %.2f (mean)  %.2f (best)\n", ref_mean > 0 ? mean / ref_mean : 0.0,
                ref_best > 0 ? best_ms / ref_best : 0.0);
    fs::remove_all(dir);
    return 0;
}
