// The GL state combinations the engine draws at start-up cover what the sample game's levels
// draw: the renderer's state shadow, noting every batch the driver draws from the moment the
// video starts, sees each start-up record drawn as recorded, and then no combination in the
// loads and first frames of "start", "hall" and "field" that start-up did not draw (a load
// draws any it finds new, so one would show here). A failure lists the missing combinations as
// records of the start-up list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "host/host.h"
#include "platform/glfuncs.h"
#include "render/r_glstate.h"
#include "render/r_startwarm.h"
#include "render/vid.h"
#include "support/display_child.h"
#include "support/subprocess.h"

namespace {

const char* const kChildFlag = "DRAVENHO_STARTUP_STATES_CHILD";

std::set<WarmDrawState> seen;

// Every batch the driver draws is noted, from the moment the video starts.
void NoteFromTheStart(GLFuncs&) { GLState_BeginNoting(&seen, true); }

// Brings the batch the driver still holds into `seen`.
void FlushNoted() { GLState_EndNoting(GLState_BeginNoting(&seen, true)); }

// A record as it stands in the start-up list.
std::string RecordText(const WarmDrawState& d) {
    auto unit = [](const WarmUnitState& u) {
        if (u == WarmUnitState{}) return std::string("{}");
        char b[160];
        std::snprintf(b, sizeof b, "{0x%04x, 0x%04x, %d, %d, %d, 0x%04x, 0x%04x, 0x%04x, 0x%04x}", u.envMode, u.format,
                      u.powerWidth, u.powerHeight, u.mipmapped, u.minFilter, u.magFilter, u.wrapS, u.wrapT);
        return std::string(b);
    };
    char b[320];
    std::snprintf(b, sizeof b,
                  "    {0x%04x, 0x%02x, 0x%04x, 0x%04x, 0x%04x, 0x%04x, %d, 0x%04x, 0x%04x, 0x%04x, 0x%04x,\n"
                  "     0x%04x, 0x%04x, 0x%04x, %d, %d, %d, %d,\n",
                  d.primitive, d.caps, d.blendSrc, d.blendDst, d.alphaFunc, d.depthFunc, d.depthMask, d.stencilFunc,
                  d.stencilFail, d.stencilDepthFail, d.stencilPass, d.shadeModel, d.cullFace, d.fogMode, d.vertexSize,
                  d.colorSize, d.texCoordSize0, d.texCoordSize1);
    const std::string second = unit(d.unit[1]);
    return std::string(b) + "     {" + unit(d.unit[0]) + (second == "{}" ? ", " : ",\n      ") + second + "}},\n";
}

// ---------------------------------------------------------------- the engine

// Runs host frames until the client has signed on to the level (bounded), then `more`.
bool RunUntilSignedOn(int more) {
    int n = 0;
    for (; n < 3000 && client_static.signon != 4; n++) Host_RunFrame(0.02f);
    for (int i = 0; i < more; i++) Host_RunFrame(0.02f);
    return client_static.signon == 4;
}

TEST(StartupStates, TheSampleLevelsDrawNoCombinationTheStartUpDidNot) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs in the child under a virtual display";
    const std::string pak = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    if (!std::filesystem::exists(pak)) GTEST_SKIP() << "no sample game built";
    static std::string base = FreshDir("render3d_startup_states");
    std::filesystem::create_directories(base + "/zu1");
    std::filesystem::copy_file(pak, base + "/zu1/pak0.pak");
    ASSERT_EQ(chdir(base.c_str()), 0);
    static std::vector<const char*> args = {"", "-window", "-width", "640", "-height", "480", "-nosound"};
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    static std::vector<uint8_t> pool(128u << 20);
    HostParms parms = HostParms_Over(base.c_str(), pool.data(), pool.size());
    gl_context_table_hook = NoteFromTheStart;
    Host_Init(&parms);
    if (!vid_gl_ready) GTEST_SKIP() << "no GL window";
    for (int i = 0; i < 3; i++) Host_RunFrame(0.02f);

    FlushNoted();
    const std::set<WarmDrawState> startup = seen;
    for (int i = 0; i < r_startup_state_count; i++)
        EXPECT_TRUE(startup.count(r_startup_states[i])) << "start-up record " << i << " drew as something else";

    seen.clear();
    for (const char* map : {"start", "hall", "field"}) {
        Cbuf_AddText((std::string("map ") + map + "\n").c_str());
        EXPECT_TRUE(RunUntilSignedOn(20)) << map;
    }
    FlushNoted();
    std::string missing;
    for (const WarmDrawState& d : seen)
        if (!startup.count(d)) missing += RecordText(d);
    EXPECT_TRUE(missing.empty()) << "combinations the start-up did not draw:\n" << missing;
    std::fflush(stdout);
}

TEST(StartupStatesUnderDisplay, ChildPasses) {
    ExpectChildPassesUnderDisplay(kChildFlag, "StartupStates.*", static_cast<int>(getpid() * 13),
                                  "[  PASSED  ] 1 test");
}

}  // namespace
