// Fuzz target for demo playback: the input is a demo file, played as "playdemo" plays one. The
// client's demo reader hands its blocks to CL_ParseServerMessage a frame at a time, as the network
// would, followed by the relink and the temporary entities, on a client set up as for playback
// without a window. The game directory holds a small room and a player model, so that a server
// information naming them loads a level and the messages after it reach a running client. The
// view rectangle follows each frame's "fov" and "viewsize", as the screen frame has it.
// Game errors are an expected way out; a crash, a sanitizer report or an exit is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "client/cl_demo.h"
#include "client/client.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "core/zone.h"
#include "host/host.h"
#include "kit/kit.h"
#include "mapc/mapc.h"
#include "render/screen.h"
#include "server/progs.h"
#include "server/server.h"

#include "fuzz_files.h"

namespace {

// A frame of the host: the clock moves on, so that demo blocks of a running level are due.
constexpr double kFrameSeconds = 0.05;
// Frames per input: a demo whose clock runs far ahead waits, and is cut off here.
constexpr int kMaxFrames = 400;
// A demo is read block by block; beyond this the mutations only cost time.
constexpr size_t kMaxInput = 1 << 18;

int StartOnce() {
    int mark = fuzz_files::Start("demo_playback");
    mapc::Result room = mapc::compile(mapc::box_room_description());
    if (room.ok) fuzz_files::Write("maps/room.bsp", room.bsp);
    fuzz_files::Write("progs/player.mdl", kit::y1_model(kit::y1_triangle_model()));
    memset(&sv, 0, sizeof sv);
    CL_Startup();
    // The view rectangle is computed as the screen frame does, on a screen of no window.
    for (cvar* v : {&scr_fov, &scr_viewsize})
        if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
    vid_screen_width = 320;
    vid_screen_height = 200;
    return Hunk_CurrentLowMark() > mark ? Hunk_CurrentLowMark() : mark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int mark = StartOnce();
    if (size > kMaxInput) return 0;
    GL_RecordedCalls().clear();  // the recording GL table keeps every upload of the last level
    host_level_mark = mark;
    memset(&sv, 0, sizeof sv);
    client_static.connection = nullptr;
    client_static.next_demo_index = -1;
    client_static.timing_demo = 0;
    client_static.recording_demo = 0;
    client_static.signon_stage = 0;
    CL_ResetClientState();

    std::vector<uint8_t> copy(data, data + size);
    FILE* f = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
    if (!f) return 0;
    CL_SetDemoStream(f, static_cast<int64_t>(size));
    CL_BeginDemoPlayback();
    host_tick_seconds = kFrameSeconds;
    for (int frame = 0; frame < kMaxFrames && client_static.playing_demo; frame++) {
        try {
            CL_ReadFromServer();
        } catch (const HostAbort&) {
            // The error ended playback and closed the stream, as it does in the host.
        }
        PR_ResetStacks();
        if (scr.rect_dirty || scr_fov.value != scr.fov_seen || scr_viewsize.value != scr.viewsize_seen)
            SCR_ComputeViewRect();
    }
    CL_EndDemoPlayback();
    client_static.connection_state = ca_disconnected;
    return 0;
}
