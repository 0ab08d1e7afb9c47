// Shared set-up of the client tests: a fresh pool with the model cache and a
// game directory of its own, the client started and connected (to no socket:
// the server is remote as far as the client can tell), a message builder and a
// parse helper that reports game errors by their console text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "models/models_env.h"
#include "client/client.h"
#include "core/sizebuf.h"
#include "host/host.h"
#include "net/net.h"
#include "server/protocol.h"
#include "server/sv_msg.h"

// A message under construction, in storage of its own.
struct TestMsg {
    uint8_t data[kNetMessageSize];
    sizebuf buf;
    TestMsg() { SZ_Init(&buf, data, sizeof data); }
    sizebuf* operator&() { return &buf; }
};

class ClientEnv : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&sv, 0, sizeof sv);
        host_level_mark = 0;
        models_test::Fresh(0);
        CL_Startup();
        CL_ResetClientState();
        memset(static_entities, 0, sizeof static_entities);
        client_static.connection_state = ca_connected;
        client_static.connection = nullptr;
        client_static.signon_stage = 0;
        client_static.playing_demo = 0;
        mark_ = models_test::Mark();
    }
    void TearDown() override {
        client_static.connection = nullptr;
        client_static.connection_state = ca_disconnected;
        client_static.signon_stage = 0;
    }

    // The network started on the loopback address alone (no UDP), with the client disconnected.
    void StartLoopbackNet() {
        static const char* words[] = {"", "-noudp", "-ip", "127.0.0.1"};
        COM_SetArgs(4, words);
        Host_InitVariables();
        NET_Init();
        client_static.connection_state = ca_disconnected;
    }

    // The state a server information message leaves, without loading anything.
    void FakeServerInfo(int maxclients) {
        client_state.maxclients = maxclients;
        client_state.scoreboard = scores_;
        memset(scores_, 0, sizeof scores_);
        client_state.protocol_version = PROTOCOL_VERSION;
        for (int i = 1; i < 4; i++) {
            memset(&models_[i], 0, sizeof models_[i]);
            snprintf(models_[i].name, sizeof models_[i].name, "progs/m%d.mdl", i);
            client_state.model_table[i] = &models_[i];
        }
    }

    static void Parse(TestMsg& m) {
        memcpy(NetMessage.data, m.data, static_cast<size_t>(m.buf.cursize));
        NetMessage.cursize = m.buf.cursize;
        CL_ParseServerMessage();
    }

    // True when parsing ends the connection with a game error whose text holds `text`.
    bool FailsWith(TestMsg& m, const std::string& text) {
        int mark = models_test::Mark();
        try {
            Parse(m);
        } catch (const HostAbort&) {
            client_static.connection_state = ca_connected;
            return models_test::Printed(mark, text);
        }
        return false;
    }

    bool PrintedSince(const std::string& text) { return models_test::Printed(mark_, text); }

    int mark_ = 0;
    ScoreboardEntry scores_[16];
    Model models_[4];
};
