// Demo benchmark: starts the engine in a 1280 x 720 window on the sample game, records SECONDS
// of game time on "start" (the player walks for part of it), then runs "timedemo" on the
// recording: every frame reads one block, parses it and draws. The reference is the same
// frames without the reader: the demo held by "demopause" after its signon, so that each host
// frame relinks, draws and mixes the level but reads nothing. The reader is also timed alone
// (every block after the signon read and parsed once, nothing drawn) and set against a frame. Prints the figures and the ratio. Needs a display: run it under
// xvfb-run -a for Mesa's software renderer, after building the sample_game target.
// Usage: bench_demo [SECONDS [PAK]]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "host/host.h"
#include "render/screen.h"
#include "render/vid.h"
#include "bench_common.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "is",
                    "usage: bench_demo [SECONDS [PAK]]\n  records SECONDS of game time on the sample game's \"start\" "
                    "(default 60)\n  and times \"timedemo\" of it; PAK is the sample game's pak0.pak (default: "
                    "the build's game/zu1/pak0.pak);\n  needs a display (xvfb-run -a)\n");
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    std::error_code ec;
    fs::path dir;
    int exit_code = 0;
    if (!Bench_StartSampleGameWindow("bench_demo", argc > 2 ? argv[2] : nullptr, &dir, &exit_code)) return exit_code;

    // Recording: a fiftieth of a second a frame, walking for a third of the time.
    Bench_RecordWalk("bench", "start", seconds);
    const int record_frames = seconds * 50;
    if (!fs::exists(dir / "dravenho" / "bench.dem") && !fs::exists(dir / "zu1" / "bench.dem")) {
        std::printf("bench_demo: the recording was not written\n");
        return 1;
    }

    // The timedemo: one block a frame once the signon is read. Where the player stood and
    // looked each frame is kept for the reference.
    struct View {
        float origin[3], angles[3];
    };
    std::vector<View> views;
    views.reserve(static_cast<size_t>(record_frames) * 2 + 2000);
    Bench_RunLines("timedemo bench\n");
    auto t0 = Clock::now();
    int timed = Bench_Frames(0.001f, record_frames * 2 + 2000, [&] {
        if (client_static.signon_stage == 4) {
            const ClientEntity& e = net_entities[client_state.view_entity_number];
            views.push_back({{e.origin[0], e.origin[1], e.origin[2]},
                             {client_state.view_angles[0], client_state.view_angles[1], client_state.view_angles[2]}});
        }
        return client_static.playing_demo != 0;
    });
    auto t1 = Clock::now();
    const double timedemo_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();

    // The reference: the same host frames without the reader. The same demo is played to the
    // end of its signon, then held by "demopause": every frame relinks, draws and mixes the
    // level as before, but reads and parses nothing; the player is put where the timedemo had
    // it in that frame, so the same views are drawn.
    Bench_RunLines("timedemo bench\n");
    Bench_Frames(0.001f, 2000, [] { return client_static.playing_demo && client_static.signon_stage != 4; });
    Bench_RunLines("demopause 1\n");
    size_t shown = 0;
    auto d0 = Clock::now();
    Bench_Frames(0.001f, timed, [&] {
        if (!views.empty()) {
            const View& v = views[std::min(shown++, views.size() - 1)];
            ClientEntity& e = net_entities[client_state.view_entity_number];
            for (int k = 0; k < 3; k++) {
                e.net_origins[0][k] = e.net_origins[1][k] = v.origin[k];
                client_state.demo_view_angles[0][k] = client_state.demo_view_angles[1][k] = v.angles[k];
            }
        }
        return client_static.playing_demo != 0;
    });
    auto d1 = Clock::now();
    Bench_RunLines("demopause 0\ndisconnect\n");
    const double drawn_ms = std::chrono::duration<double, std::milli>(d1 - d0).count();

    // The reader alone: every block after the signon read and parsed once, nothing drawn (a
    // timedemo reads one block per host frame, so the frame counter steps here).
    Bench_RunLines("timedemo bench\n");
    int blocks = 0;
    Clock::duration reading{};
    for (int step = 0; client_static.playing_demo && step < record_frames * 4 + 4000; step++) {
        host_frames_run++;
        const bool counted = client_static.signon_stage == 4;
        auto r0 = Clock::now();
        try {
            if (CL_GetMessage() == 1) {
                CL_ParseServerMessage();
                if (counted) blocks++;
            }
        } catch (const HostAbort&) {
            if (client_static.playing_demo) CL_DropConnection();  // the closing disconnect record
        }
        if (counted) reading += Clock::now() - r0;
    }
    CL_DropConnection();
    const double reader_ms = std::chrono::duration<double, std::milli>(reading).count();

    const double per_frame = timed ? timedemo_ms / timed : 0;
    const double reference = timed ? drawn_ms / timed : 0;
    const double per_block = blocks ? reader_ms / blocks : 0;
    std::printf("bench_demo: %d s recorded on start, %d blocks after the signon, at %ux%u\n", seconds, blocks,
                vid_screen_width, vid_screen_height);
    std::printf("bench_demo: timedemo %d frames, %.3f ms/frame; reference %.3f ms/frame held by demopause; "
                "ratio %.3f\n",
                timed, per_frame, reference, reference > 0 ? per_frame / reference : 0.0);
    std::printf("bench_demo: reading and parsing alone %.4f ms/block, %.2f%% of a timedemo frame\n", per_block,
                per_frame > 0 ? 100.0 * per_block / per_frame : 0.0);
    std::fflush(stdout);
    fs::remove_all(dir, ec);
    _exit(0);
}
