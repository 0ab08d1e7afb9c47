// Shared set-up of the key and input tests: a fresh pool with the command buffer, commands,
// console, keys and the button commands started as the host does, and a recorder command.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/input.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace keys_test {

using test_env::Record_f;  // records "arg0|arg1|..." of every call
using test_env::Recorded;

using test_env::Mark;
using test_env::RingLine;

inline std::string Since(int mark) { return test_env::LinesFrom(mark + 1); }

inline std::string RunText(const char* text) {
    int m = Mark();
    Cbuf_AddText(text);
    Cbuf_RunLines();
    return Since(m);
}

// Runs what the keys queued and returns what it printed.
inline std::string RunQueued() { return RunText(""); }

inline void Press(int key) { Keys_HandleKey(key, 1); }
inline void Release(int key) { Keys_HandleKey(key, 0); }
inline void Tap(int key) {
    Press(key);
    Release(key);
}
inline void Type(const char* text) {
    for (const char* p = text; *p; p++) Tap(static_cast<unsigned char>(*p));
}

inline std::string EditText() { return con_edit.lines[con_edit.edit_line] + 1; }

// `pitch_limits`: registers the pitch limits that the input start-up otherwise registers.
inline void FreshKeys(bool pitch_limits = true) {
    static uint8_t* pool = new uint8_t[16 << 20];
    sys_dedicated = 0;
    host_initialized = 0;
    client_static = ClientStatic{};
    client_static.state = ca_disconnected;  // not a dedicated server: game errors throw
    SZ_Init(&client_static.reliable_out, client_static.reliable_out_data, sizeof(client_static.reliable_out_data));
    client_state = ClientState{};
    sv.active = 0;
    vid_screen_width = 0;
    host_wall_seconds = 0;
    host_tick_seconds = 0.1;
    scr_console_forced = 0;
    const char* args[] = {""};
    test_env::FreshPool(pool, 16 << 20, 1, args);
    Cbuf_Startup();
    Cmd_Startup();
    Keys_Startup();
    Con_Startup();
    CL_RegisterInputCommands();
    if (pitch_limits) {
        Cvar_RegisterVariable(&cl_viewangles_down);
        Cvar_RegisterVariable(&cl_viewangles_up);
    }
    key_dest = key_game;
    keys_clipboard_text = nullptr;
    for (KeyButton* b : {&in_klook, &in_up, &in_down, &in_left, &in_right, &in_forward, &in_back, &in_lookup,
                         &in_lookdown, &in_moveleft, &in_moveright, &in_speed, &in_strafe, &in_attack, &in_use,
                         &in_jump})
        *b = KeyButton{};
    for (KeyButton& b : in_buttons) b = KeyButton{};
    cl_move = ClientMoveState{};
    cl_move.protocol_version = 15;
    cl_move.maxclients = 1;
    Cmd_AddCommand("rec", Record_f);
    Cmd_AddCommand("+rec", Record_f);
    Cmd_AddCommand("-rec", Record_f);
    Cmd_AddCommand("say", Record_f);
    Cmd_AddCommand("say_team", Record_f);
    Recorded().clear();
}

class KeysTest : public ::testing::Test {
protected:
    void SetUp() override { FreshKeys(); }
};

}  // namespace keys_test
