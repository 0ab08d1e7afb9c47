// Shared fixture of the game-logic tests: the world fixture (kit-made room,
// compiled program, server buffers) with the client disconnected so that
// errors end at the abort point, and a reader for the messages written.
#pragma once

#include <cstdint>
#include <string>

#include "world/world_env.h"

class GameLogicEnv : public WorldEnv {
protected:
    void SetUp() override;
    // The room map, `program` after the system definitions, a server of `clients` slots.
    bool Setup(const std::string& program, int clients = 1);
    edict* GlobalEdict(const std::string& name);
    edict* Monster(const float org[3], const float mins[3], const float maxs[3], int flags);
};

// Reads back what the writers put into a buffer, item by item.
struct MsgReader {
    const uint8_t* data;
    int size;
    int at = 0;
    bool bad = false;
    MsgReader(const uint8_t* d, int n) : data(d), size(n) {}
    int Byte();
    int Short();
    float Coord() { return float(int16_t(Short())) / 8.0f; }
    std::string String();
    bool End() const { return at >= size; }
};
