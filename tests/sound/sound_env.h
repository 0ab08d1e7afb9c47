// Shared set-up of the sound tests: a fresh pool with the start-ups the host runs before sound,
// a game directory of its own in the build tree for kit-made wave files, the output device
// replaced by a sink that receives every queued byte (or the simulated output), and readers of
// the console's text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "kit/kit.h"
#include "platform/snd_output.h"
#include "server/server.h"
#include "sound/snd_device.h"
#include "sound/sound.h"
#include "support/test_env.h"

namespace sound_test {

namespace fs = std::filesystem;

constexpr int kPoolSize = 32 << 20;

// The listener's axes (its right is +x) and the origin.
constexpr float kRight[3] = {1, 0, 0};
constexpr float kForward[3] = {0, 1, 0};
constexpr float kUp[3] = {0, 0, 1};
constexpr float kZero[3] = {0, 0, 0};

inline std::vector<uint8_t>& Pool() {
    static std::vector<uint8_t> pool(kPoolSize);
    return pool;
}

inline std::vector<uint8_t>& Sink() {
    static std::vector<uint8_t> sink;
    return sink;
}

// The console line at which the last sound start-up began printing.
inline int& StartMark() {
    static int mark = 0;
    return mark;
}

inline fs::path GameDir() { return test_env::GameDir("sound"); }

inline void WriteSound(const std::string& rel, const kit::Bytes& data) {
    kit::write_file(GameDir() / "sound" / rel, data);
}

// Everything the host starts before sound, then the sound start-up itself with the given
// command line. With `use_sink` the device queue goes to Sink() instead of SDL.
inline void FreshSound(std::vector<const char*> args = {""}, bool use_sink = true) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    S_Close();
    SndOut_InstallSink(nullptr);
    SNDDMA_ResetForTests();
    sys_dedicated = 0;
    host_initialized = 0;
    client_static.state = ca_disconnected;  // game errors throw instead of ending the program
    client_state = ClientState{};
    sv.active = 0;
    test_env::FreshPool(Pool().data(), kPoolSize, args);
    host_start_block.memsize = kPoolSize;
    test_env::StartConsole();
    Cvar_SetOrCreate("developer", "1");
    test_env::UseFreshGameDir(GameDir(), "sound");
    Sink().clear();
    if (use_sink) SndOut_InstallSink(&Sink());
    StartMark() = con.current_line;
    S_Startup();
}

// Starts sound again over the same pool and game directory, as a second program run would
// (files written since the first start are seen by the start-up).
inline void RestartSound(std::vector<const char*> args = {""}) {
    S_Close();
    SndOut_InstallSink(nullptr);
    SNDDMA_ResetForTests();
    cmd_commands = nullptr;
    Cvar_ForgetAll();
    Cvar_SetOrCreate("developer", "1");
    COM_SetArgs(static_cast<int>(args.size()), args.data());
    Sink().clear();
    SndOut_InstallSink(&Sink());
    StartMark() = con.current_line;
    S_Startup();
}

inline void CloseSound() {
    S_Close();
    SndOut_InstallSink(nullptr);
    SNDDMA_ResetForTests();
}

using test_env::Mark;

// Console text since a mark with line breaks and runs of blanks collapsed, so a message can be
// found whatever the console's line width did to it.
inline std::string Since(int mark) { return test_env::CollapsedFrom(mark); }

inline bool Printed(int mark, const std::string& text) {
    return Since(mark).find(test_env::Collapse(text)) != std::string::npos;
}

inline std::string RunText(const char* text) {
    int m = Mark();
    Cbuf_AddText(text);
    Cbuf_RunLines();
    return Since(m);
}

// The sink's 16-bit stereo frames: left and right of frame i.
inline int16_t SinkSample(size_t frame, int side) {
    size_t at = frame * 4 + static_cast<size_t>(side) * 2;
    return static_cast<int16_t>(Sink()[at] | (Sink()[at + 1] << 8));
}

// Root mean square of one side of frames [from, to) of the sink.
inline double SinkRms(size_t from, size_t to, int side) {
    double sum = 0;
    for (size_t i = from; i < to; i++) {
        double s = SinkSample(i, side);
        sum += s * s;
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

class SoundTest : public ::testing::Test {
protected:
    void TearDown() override { CloseSound(); }
};

}  // namespace sound_test
