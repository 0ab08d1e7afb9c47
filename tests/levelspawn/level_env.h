// Test environment of the level spawn: a fresh pool with the host's variables,
// commands and client slots, the server's variables, a game directory of its
// own holding a kit-made map and a compiled game program, and helpers that
// parse a message buffer with the catalogue's reader.
#pragma once

#include <gtest/gtest.h>

#include <cstring>  // before models_env.h, which uses it
#include <string>
#include <vector>

#include "core/sizebuf.h"
#include "models/models_env.h"
#include "server/sv_msg.h"

class LevelEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles the box room (or `description`) into maps/<path>.
    void WriteMap(const std::string& path, const std::string& description = "");
    // Compiles `source` after the system definitions into <name>.
    void WriteProgram(const std::string& source, const std::string& name = "progs.dat");
    // A small alias model at progs/player.mdl, which every level's player baselines name.
    void WritePlayerModel();
    // Runs SpawnServer; false when it ended in a game error.
    bool Spawn(const std::string& map);
    float GlobalFloat(const char* name);
    std::string Output() { return models_test::Since(mark_); }

    int mark_ = 0;
};

// Every item of a buffer, decoded; the reader's last result in `status`.
struct Decoded {
    std::vector<MsgItem> items;
    int status = 0;
};
Decoded DecodeAll(const sizebuf& buf);

// The standard test program: a worldspawn that precaches the player model, a
// door that takes its inline model, and a frame counter in entry_frame_start.
extern const char* const kLevelProgram;
