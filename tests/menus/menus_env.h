// Shared set-up of the classic-menu tests: the key fixture with the menu commands, the menus'
// state reset, a recorder for the menu sounds and a reader of the queued command text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "client/menu.h"
#include "keys/keys_env.h"
#include "net/net.h"

namespace menus_test {

using namespace keys_test;

inline std::vector<std::string>& Sounds() {
    static std::vector<std::string> s;
    return s;
}

inline std::string& QueueRecord() {
    static std::string s;
    return s;
}

// The text the menus queued since the last call. What others put in the command buffer
// (a binding's "bind" line) is run.
inline std::string Queued() {
    Cbuf_RunLines();
    std::string text = QueueRecord();
    QueueRecord().clear();
    return text;
}

// Sets a variable; "nan" leaves a NaN value, as a script's arithmetic can.
inline void SetVar(const char* name, const char* text) {
    cvar* v = Cvar_SetOrCreate(name, text);
    if (v && !std::strcmp(text, "nan")) v->value = NAN;
}

inline void Keys(std::initializer_list<int> keys) {
    for (int k : keys) Tap(k);
}

inline void ResetMenus() {
    MenuState = m_none;
    m_entersound = 0;
    m_recursiveDraw = 0;
    m_load_cursor = 0;
    m_help_page = 0;
    m_class_index = 0;
    m_netmenu = MenuNetState{};
    m_netmenu.setup_cursor = 4;
    m_netmenu.lan_cursor = -1;
    m_opts = MenuOptionsState{};
    m_connect_return = MenuConnectReturn{};
    M_ExtraMapList.count = 0;
    net_tcpipAvailable = net_ipxAvailable = 0;
    net_hostport = net_defaultport = NET_DEFAULTPORT;
    hostcache_count = 0;
    net_searchRunning = 0;
}

class MenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreshKeys();
        M_InitMenus();
        ResetMenus();
        Sounds().clear();
        QueueRecord().clear();
        saved_sound_ = M_PlaySound;
        saved_queue_ = M_Queue;
        M_PlaySound = [](const char* name) { Sounds().push_back(name); };
        M_Queue = [](const char* text) { QueueRecord() += text; };
    }
    void TearDown() override {
        M_PlaySound = saved_sound_;
        M_Queue = saved_queue_;
        ResetMenus();
        key_dest = key_game;
    }
    // Runs a command line as typed and returns what it queued.
    std::string Command(const char* line) {
        Cmd_RunLine(line, kCmdSourceLocal);
        return Queued();
    }

private:
    void (*saved_sound_)(const char*) = nullptr;
    void (*saved_queue_)(const char*) = nullptr;
};

}  // namespace menus_test
