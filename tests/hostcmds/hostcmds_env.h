// Test environment of the host commands: a fresh pool with the host's
// variables and commands, a level spawned from a kit-made map and a compiled
// game program, client slots made active as a connection would, and helpers
// that run a line for a client or locally and decode a slot's messages.
#pragma once

#include <gtest/gtest.h>

#include <cstring>  // before models_env.h, which uses it
#include <string>
#include <vector>

#include "models/models_env.h"
#include "server/sv_msg.h"

struct edict;
struct ClientSlot;

class HostCmdEnv : public ::testing::Test {
protected:
    void TearDown() override;

    // Starts the host with `maxclients` slots and spawns the box room as "maps/<map>.bsp";
    // the first `connected` slots are then taken as by new connections.
    void Start(int maxclients, int connected, const std::string& map = "test");
    // Runs a line as the string command of slot `n`; false when it ended in a game error.
    bool Client(int n, const std::string& line);
    bool Local(const std::string& line);
    ClientSlot* Slot(int n);
    edict* Player(int n);
    float Field(int n, int word);
    float Global(const char* name);
    std::string Output() { return models_test::Since(mark_); }
    bool Printed(const std::string& text) { return models_test::Printed(mark_, text); }
    void ClearOutput() { mark_ = models_test::Mark(); }

    int mark_ = 0;
};

// Every item of a slot's reliable message, decoded.
std::vector<MsgItem> Decode(const sizebuf& buf, int* status = nullptr);
// The items of one opcode.
std::vector<MsgItem> OfOpcode(const std::vector<MsgItem>& items, int opcode);
