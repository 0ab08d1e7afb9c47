// The sample game's models and sprites: every one is built here from corners, triangles and
// skins drawn by code, in the generation its use shows off.
#include "sample_models.h"

#include <array>
#include <string>
#include <vector>

namespace {

// A one-frame Y1 model of the given corners and triangles, in one flat colour.
kit::Bytes SolidModel(const std::vector<std::array<float, 3>>& corners,
                      const std::vector<std::array<int, 3>>& triangles, int colour, int flags) {
    kit::Y1Model m = kit::y1_solid_model(corners, triangles, colour);
    m.flags = flags;
    return kit::y1_model(m);
}

// A box from lo to hi: eight corners, twelve triangles.
kit::Bytes BoxModel(std::array<float, 3> lo, std::array<float, 3> hi, int colour, int flags) {
    kit::Y1Model m = kit::y1_box_model(lo, hi, colour);
    m.flags = flags;
    return kit::y1_model(m);
}

// A gem: an octahedron standing on its tip.
kit::Bytes GemModel(int colour) {
    std::vector<std::array<float, 3>> c = {{0, 0, 2}, {0, 0, 30}, {-10, 0, 16}, {10, 0, 16}, {0, -10, 16}, {0, 10, 16}};
    std::vector<std::array<int, 3>> t = {{1, 2, 4}, {1, 4, 3}, {1, 3, 5}, {1, 5, 2},
                                         {0, 4, 2}, {0, 3, 4}, {0, 5, 3}, {0, 2, 5}};
    return SolidModel(c, t, colour, 8);  // model flag 8: the client spins it
}

// A beam piece: a 30-unit strip along +x, two crossed faces seen from both sides.
kit::Bytes BoltModel(int colour) {
    std::vector<std::array<float, 3>> c = {{0, -2, 0}, {30, -2, 0}, {30, 2, 0}, {0, 2, 0},
                                           {0, 0, -2}, {30, 0, -2}, {30, 0, 2}, {0, 0, 2}};
    std::vector<std::array<int, 3>> t = {{0, 1, 2}, {0, 2, 3}, {0, 2, 1}, {0, 3, 2},
                                         {4, 5, 6}, {4, 6, 7}, {4, 6, 5}, {4, 7, 6}};
    return SolidModel(c, t, colour, 0);
}

}  // namespace

std::vector<kit::PackEntry> SampleModels() {
    return {
        {"progs/player.mdl", BoxModel({-16, -16, -24}, {16, 16, 32}, 0x58, 0)},
        {"progs/gem.mdl", GemModel(0xC8)},
        {"progs/medkit.mdl", BoxModel({-12, -8, 0}, {12, 8, 14}, 0xFB, 8)},
        // The lightning beams' pieces, each the brightest colour of its ramp (the ramps start
        // near black); beam.mdl and star2.mdl stay absent on purpose.
        {"progs/bolt.mdl", BoltModel(0xDF)},
        {"progs/bolt2.mdl", BoltModel(0xFE)},
        {"progs/bolt3.mdl", BoltModel(0x9F)},
        // The torch's stick; its name gives it the fire effect.
        {"progs/flame.mdl", BoxModel({-2, -2, -14}, {2, 2, 2}, 0x48, 0)},
    };
}
