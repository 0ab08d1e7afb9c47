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

namespace keys_test {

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

inline int Mark() { return con.current_line; }

inline std::string RingLine(int line) {
    int row = line % con.line_count;
    std::string s(con.text + static_cast<size_t>(row) * con.line_width, static_cast<size_t>(con.line_width));
    for (char& c : s) c = static_cast<char>(c & 0x7f);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

inline std::string Since(int mark) {
    std::string out;
    for (int i = mark + 1; i <= con.current_line; i++) out += RingLine(i) + "\n";
    return out;
}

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
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    const char* args[] = {""};
    COM_SetArgs(1, args);
    Memory_Init(pool, 16 << 20);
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
