// Test environment of the sending and player-input tests: a fresh pool, a
// kit-made room as the server's world (all leaves visible), a compiled game
// program, the server's edicts, slots and buffers, an optional loopback pair,
// and a reader that decodes a buffer with the message catalogue.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "models/models_env.h"
#include "server/edict.h"
#include "server/sv_msg.h"

class SendEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The host variables and the network, the room, the program (`extra` is appended to the
    // base source) and `maxclients` slots.
    void MakeLevel(const std::string& extra = "", int maxclients = 2);
    // A visible entity with a model at the point.
    edict* Thing(float x, float y, float z, const char* model = "progs/thing.mdl");
    // Connects slot `index` through the loopback driver; returns the
    // client's end.
    ysocket* Connect(int index);
    // Decodes server-to-client bytes; every item must decode.
    std::vector<MsgItem> Decode(const uint8_t* data, int size);
    std::vector<MsgItem> Decode(const sizebuf& b) { return Decode(b.data, b.cursize); }
    // The fast update of entity n among the items, or null.
    const MsgItem* UpdateOf(const std::vector<MsgItem>& items, int n);
    int Function(const std::string& name);

    Model* world_ = nullptr;
    bool net_ = false;
    int mark_ = 0;
    std::vector<MsgItem> store_;
};
