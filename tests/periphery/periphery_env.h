// Shared set-up of the periphery tests: a fresh pool with the command buffer,
// commands, console and the script commands started as the host does, the two
// host variables the script commands use, and readers of the console text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/cvar_script.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace periphery_test {

using test_env::Record_f;  // records "arg0|arg1|..." of every call
using test_env::Recorded;

inline void FreshScripts() {
    static uint8_t* pool = new uint8_t[16 << 20];
    sys_dedicated = 0;
    host_initialized = 0;
    client_static.state = ca_disconnected;  // game errors throw instead of ending the program
    sv.active = 0;
    vid_screen_width = 0;
    static const char* args[] = {""};
    test_env::FreshPool(pool, 16 << 20, 1, args);
    test_env::StartConsole();
    Cvar_RegisterVariable(&developer);
    Cvar_RegisterVariable(&temp2);
    Cvar_ScriptStartup();
    Recorded().clear();
}

inline std::string RingLine(int line) {
    int row = line % con.line_count;
    std::string s(con.text + static_cast<size_t>(row) * con.line_width, static_cast<size_t>(con.line_width));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Runs text through the buffer as the frame does; returns what it printed,
// exactly (the dedicated console's output, captured for the call).
inline std::string RunText(const std::string& text) {
    int saved = sys_dedicated;
    sys_dedicated = 1;
    testing::internal::CaptureStdout();
    Cbuf_AddText(text.c_str());
    try {
        Cbuf_RunLines();
    } catch (...) {
        std::string out = testing::internal::GetCapturedStdout();
        sys_dedicated = saved;
        ADD_FAILURE() << "aborted: " << out;
        return out;
    }
    std::string out = testing::internal::GetCapturedStdout();
    sys_dedicated = saved;
    return out;
}

}  // namespace periphery_test
