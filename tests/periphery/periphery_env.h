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

namespace periphery_test {

inline std::vector<std::string>& Recorded() {
    static std::vector<std::string> lines;
    return lines;
}

// Records "arg0|arg1|..." of every call.
inline void Record_f() {
    std::string line;
    for (int i = 0; i < Cmd_ArgCount(); i++) {
        if (i) line += '|';
        line += Cmd_Arg(i);
    }
    Recorded().push_back(line);
}

inline void FreshScripts() {
    static uint8_t* pool = new uint8_t[16 << 20];
    sys_dedicated = 0;
    host_initialized = 0;
    client_static.state = ca_disconnected;  // game errors throw instead of ending the program
    sv.active = 0;
    vid_screen_width = 0;
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    static const char* args[] = {""};
    COM_SetArgs(1, args);
    Memory_Init(pool, 16 << 20);
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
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
