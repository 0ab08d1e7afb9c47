// Shared set-up of the renderer tests: a fresh pool with commands, variables and the console
// started as the host does, a chosen command line, and a text reader of the console ring.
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
#include "host/host.h"
#include "host/sys.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace render_test {

// Keeps the words alive for the argument vector.
inline void SetArgs(const std::vector<std::string>& words) {
    static std::vector<std::string> store;
    static std::vector<const char*> ptrs;
    store.clear();
    store.push_back("");
    for (const auto& w : words) store.push_back(w);
    ptrs.clear();
    for (const auto& s : store) ptrs.push_back(s.c_str());
    COM_SetArgs(static_cast<int>(ptrs.size()), ptrs.data());
}

inline void FreshCore(const std::vector<std::string>& args = {}) {
    static uint8_t* pool = new uint8_t[16 << 20];
    sys_dedicated = 0;
    host_initialized = 0;
    client_static.state = ca_disconnected;
    sv.active = 0;
    vid_screen_width = 640;
    vid_screen_height = 480;
    test_env::ForgetPoolRecords();
    SetArgs(args);
    Memory_Init(pool, 16 << 20);
    test_env::StartConsole();
}

// The console text printed since the ring line `mark`, high bits cleared, trailing blanks cut.
inline std::string Since(int mark) { return test_env::LinesFrom(mark + 1); }

}  // namespace render_test
