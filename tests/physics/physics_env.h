// Test environment of the physics: a fresh pool, a kit-made room with steps, a
// wall and a lift, a compiled game program that counts touches, thinks and
// blocks, the server's edicts and buffers, and a tick runner.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mathlib.h"
#include "models/models_env.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_phys.h"
#include "server/world.h"

// A room from -512 to 512 on x and y, 0 to 512 on z, with:
// - steps along +x from x = 0 to 400, of height 16 (y -400..-300), 18 (y -250..-150)
//   and 24 (y -100..0);
// - a wall at x 300..316, y 100..400, z 0..200;
// - an overhang at x -450..-250, y 50..250, z 160..176;
// - a water pool at x 100..290, y 300..480, z 0..64;
// - a lift (submodel *1) at x -400..-300, y 100..200, z 0..8.
std::string PhysicsRoom();

class PhysicsEnv : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Compiles the map and the program and builds the server (one client slot, inactive).
    void MakeLevel(const std::string& map = PhysicsRoom(), const std::string& extra_source = "");

    edict* NewEdict(const float org[3], const float mins[3], const float maxs[3], int solid, int movetype);
    // The edict of submodel *n as a pusher.
    edict* NewPusher(int submodel, int solid = SOLID_BSP);
    // Runs `count` physics ticks; false when one ended in a game error (text in `error`).
    bool Tick(int count = 1, std::string* error = nullptr);

    int Function(const std::string& name);
    float Global(const std::string& name);
    int GlobalEntity(const std::string& name);
    std::string Output();

    Model* world_ = nullptr;
    int console_mark_ = 0;
};
