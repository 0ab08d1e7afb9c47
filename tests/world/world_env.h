// Test environment of the collision world, the builtins and map spawning: a
// fresh pool with the model cache, a kit-made map loaded as the server's
// world, a compiled game program, the edict array and the server's buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mathlib.h"
#include "mapc/mapc.h"
#include "models/models_env.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/world.h"

class WorldEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles the map description (version 29 unless told) and makes it the server's world.
    bool LoadMap(const std::string& description, int version = 29);
    // Compiles `source` after the system definitions and loads it as "progs.dat".
    bool LoadProgram(const std::string& source);
    // Loads another program as "clogic.dat" (the game set stays current).
    bool LoadLogicProgram(const std::string& source);
    // The edict array, client slots, precache lists and world edict; resets the world.
    void MakeServer(int maxclients = 1);

    edict* NewEdict(const float org[3], const float mins[3], const float maxs[3], int solid);
    // Runs a function by name; returns false when it ended in an error (text in `output`).
    bool Run(const std::string& function, std::string* output = nullptr);
    int FunctionNumber(const std::string& name);
    float GlobalFloat(const std::string& name);
    const float* GlobalVector(const std::string& name);
    std::string GlobalString(const std::string& name);
    int FieldOffset(const std::string& name);
    // Console text printed since the last call of Output (or SetUp), blanks collapsed.
    std::string Output();

    Model* world_ = nullptr;
    int console_mark_ = 0;
};

// A room from -256 to 256 on x and y and 0 to 256 on z, inside 16-thick walls,
// a pillar (64..128, 64..128, 0..128), a water pool (-192..-64, -192..-64,
// 0..64) and a door (submodel *1) at (-32..32, 200..216, 0..128).
std::string WorldRoom();
