// Interpreter speed: statements per second of compiled programs for a float
// arithmetic loop, a vector loop, a field-access loop over many edicts and a
// call-heavy loop, with every run-time check on. The float loop is also timed as
// native code compiled into this benchmark and, when lua5.4 is installed
// (bash scripts/deps.sh bench), as the same loop in Lua 5.4 with locals; each pair's
// ratio is printed. Those three are timed in processor time, taking turns, best of five.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "yc/yc.h"
#include "bench_common.h"

namespace {

const char* kSource = R"(
    float n; float x; float i; vector v; vector w; entity first; float count;
    .float weight;
    void floats() {
        i = 0; x = 1;
        while (i < n) { x = x * 0.5 + i - 3; i = i + 1; }
    }
    void vectors() {
        i = 0; v = '1 2 3'; w = '0.5 0.25 2';
        while (i < n) { v = v * 0.5 + w; x = v * w; i = i + 1; }
    }
    void fields() {
        entity e;
        i = 0;
        while (i < n) {
            e = first;
            while (e) {
                e.weight = e.weight + 1;
                e.origin = e.origin + e.speed_vector;
                e = e.chain_edict;
            }
            i = i + 1;
        }
    }
    float add(float a, float b) { return a + b; }
    void calls() {
        i = 0; x = 0;
        while (i < n) { x = add(x, i); i = i + 1; }
    }
)";

long long TotalProfile() {
    long long t = 0;
    for (int f = 0; f < pr_numfunctions; f++) t += pr_functions[f].profile;
    return t;
}

void Measure(const char* label, const char* function, float n, int runs) {
    const ProgsFunction* fn = ED_FunctionByName(function);
    if (!fn) {
        printf("%s: no function\n", label);
        return;
    }
    int number = int(fn - pr_functions);
    G_FLOAT(ED_GlobalDefByName("n")->ofs) = n;
    PR_ExecuteProgram(number);  // warm up
    long long before = TotalProfile();
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < runs; r++) PR_ExecuteProgram(number);
    auto t1 = std::chrono::steady_clock::now();
    long long statements = TotalProfile() - before;
    double seconds = std::chrono::duration<double>(t1 - t0).count();
    printf("%-28s %12lld statements %8.3f s %8.1f M statements/s\n", label, statements, seconds,
           statements / seconds / 1e6);
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

constexpr int kFloatIterations = 1000000;
constexpr int kFloatRuns = 20;
constexpr int kBestOf = 5;

volatile float native_n = float(kFloatIterations);
volatile float native_sink;

// The interpreter's float loop in C++: the same single-precision operations in the same order.
void NativeFloats() {
    const float n = native_n;
    float i = 0, x = 1;
    while (i < n) {
        x = x * 0.5f + i - 3;
        i = i + 1;
    }
    native_sink = x;
}

template <class F>
double CpuTime(F run) {
    double t0 = CpuSeconds();
    for (int r = 0; r < kFloatRuns; r++) run();
    return CpuSeconds() - t0;
}

// Seconds of processor time Lua 5.4 takes for the float loop; negative when lua5.4 cannot be run.
double LuaFloats() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path script = fs::temp_directory_path(ec) / ("dravenho_bench_interp_" + std::to_string(getpid()) + ".lua");
    if (ec) return -1;
    {
        std::ofstream f(script);
        f << "local n, runs = " << kFloatIterations << ", " << kFloatRuns << "\n"
          << "local t0 = os.clock()\n"
          << "for r = 1, runs do\n"
          << "  local i, x = 0, 1\n"
          << "  while i < n do x = x * 0.5 + i - 3; i = i + 1 end\n"
          << "end\n"
          << "print(string.format('%.6f', os.clock() - t0))\n";
        if (!f) return -1;
    }
    std::string command = "lua5.4 '" + script.string() + "' 2>/dev/null";
    double seconds = -1;
    if (FILE* p = popen(command.c_str(), "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, p)) {
            char* end = nullptr;
            double v = strtod(line, &end);
            if (end != line && v > 0) seconds = v;
        }
        if (pclose(p) != 0) seconds = -1;
    }
    fs::remove(script, ec);
    return seconds;
}

// The float loop against its native and Lua forms.
void CompareFloats() {
    const ProgsFunction* fn = ED_FunctionByName("floats");
    if (!fn) return;
    int number = int(fn - pr_functions);
    G_FLOAT(ED_GlobalDefByName("n")->ofs) = float(kFloatIterations);
    // Taking turns, so that a change in the machine's load touches all three alike.
    double interp = 1e30, native = 1e30, lua = 1e30;
    bool have_lua = true;
    for (int k = 0; k < kBestOf; k++) {
        interp = std::min(interp, CpuTime([&] { PR_ExecuteProgram(number); }));
        native = std::min(native, CpuTime(NativeFloats));
        if (have_lua) {
            double t = LuaFloats();
            if (t > 0) lua = std::min(lua, t);
            else have_lua = false;
        }
    }
    printf("float loop, %d x %d iterations, processor time, best of %d:\n", kFloatRuns, kFloatIterations, kBestOf);
    printf("  interpreter %8.3f s\n  native      %8.3f s   native / interpreter speed: %.2f\n", interp, native,
           interp / native);
    if (have_lua)
        printf("  Lua 5.4     %8.3f s   interpreter / Lua 5.4 speed: %.2f\n", lua, lua / interp);
    else
        printf("  Lua 5.4: lua5.4 not found (bash scripts/deps.sh bench installs it); no ratio\n");
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "", "usage: bench_interp\n  takes no arguments\n");
    static std::vector<uint8_t> pool(64 << 20);
    Memory_Init(pool.data(), int(pool.size()));
    // Console text on standard output; a game error returns here instead of ending the run.
    sys_dedicated = 1;
    client_static.state = ca_disconnected;
    yc::CompileResult r = yc::compile_with_defs(kSource, "bench.yc");
    if (!r.ok) {
        fprintf(stderr, "%s", r.errors.c_str());
        return 1;
    }
    try {
        int size = PR_LoadProgsetFromMemory("bench.dat", r.bytes.data(), int(r.bytes.size()), &pr_game_set,
                                            PROGHEADER_CRC);
        pr_edict_size = size;
        pr_edict_fields = (size - int(sizeof(edict))) / 4;
        svs.maxclients = 1;
        sv.max_edicts = MAX_EDICTS;
        sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * pr_edict_size, "edicts"));
        sv.num_edicts = 2;

        // A chain of 1000 edicts for the field loop.
        edict* prev = nullptr;
        for (int k = 0; k < 1000; k++) {
            edict* e = ED_Alloc();
            E_VECTOR(e, FLD_speed_vector)[0] = 1;
            if (prev) E_INT(prev, FLD_chain_edict) = EDICT_TO_PROG(e);
            else G_INT(ED_GlobalDefByName("first")->ofs) = EDICT_TO_PROG(e);
            prev = e;
        }

        Measure("float arithmetic loop", "floats", 1000000, 20);
        Measure("vector loop", "vectors", 800000, 20);
        Measure("field access, 1000 edicts", "fields", 500, 20);
        Measure("call-heavy loop", "calls", 700000, 20);
        CompareFloats();
    } catch (const HostAbort&) {
        fprintf(stderr, "aborted\n");
        return 1;
    }
    return 0;
}
