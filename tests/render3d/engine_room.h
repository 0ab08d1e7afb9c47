// Shared set-up of the tests that run the whole engine in a window under a virtual display:
// a game program whose player stands at the room's start with the player model, the room
// written into a base directory, and one run of the engine at 320 x 240.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/kit.h"
#include "mapc/mapc.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace engine_room {

// Spawns the player at '0 0 100' with "progs/player.mdl" and an eye 22 units up.
extern const char* const kPlayerProgram;

// A 64 x 64 texture of one palette colour.
mapc::TextureSource Flat(const char* name, uint8_t index);

// Writes the compiled room as "maps/room.bsp" (and its ".lit"), the program as "progs.dat" and
// the player model into the "zu1" game directory of `base`.
void Install(const std::string& base, const mapc::Result& map, const yc::CompileResult& prog,
             const kit::Bytes& player_model);

struct Run {
    ChildResult child;
    std::string log;  // the client's console log
};

// Runs the engine in a 320 x 240 window under `xvfb` (display numbers from 100 + `display_seed`
// % 800 on); nothing when no display or no GL could be had.
std::optional<Run> RunWindowed(const std::string& xvfb, const std::string& base, int display_seed);

}  // namespace engine_room
