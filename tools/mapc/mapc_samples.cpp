// Ready-made level descriptions: the small test room and the large grid of
// rooms that the load benchmark compiles.
#include "mapc/mapc_internal.h"

#include <algorithm>
#include <sstream>

namespace mapc {

std::string box_room_description() {
    return R"(# A sealed room under a sky ceiling, with a pillar, a pool, a light and a door.
{
"classname" "worldspawn"
"wad" "textures.wad"
"message" "box room"
box -272 -272 -16  272 272 0    floor1
box -272 -272 256  272 272 272  sky1
box -272 -272 0   -256 272 256  wall1
box  256 -272 0    272 272 256  wall1
box -256 -272 0    256 -256 256 wall1
box -256  256 0    256 272 256  wall1
box   64   64 0    128 128 128 { all pillar1  +z pillartop }
box -192 -192 0    -64 -64 64   *water1
}
{
"classname" "info_player_start"
"origin" "0 -128 24"
}
{
"classname" "light"
"origin" "0 0 200"
"light" "400"
}
{
"classname" "func_door"
"angle" "90"
box -32 200 0  32 216 128  door1
}
)";
}

std::string large_map_description(int cubes) {
    // A hall holding a lattice of floating crates: the gaps between crates
    // make many small leaves, the stretched texture scale splits each crate
    // side into two faces, and in the clip hulls the expanded crates close
    // the gaps so that the hulls stay small.
    // 17 is the largest lattice whose faces fit the format's 16-bit face numbers.
    cubes = std::clamp(cubes, 1, 17);
    const int size = 64, gap = 16, pitch = size + gap, margin = 128, wall = 16;
    const int lo = -margin, hi = cubes * pitch - gap + margin;
    std::ostringstream s;
    s << "{\n\"classname\" \"worldspawn\"\n\"message\" \"crate lattice\"\n";
    auto box = [&](int x0, int y0, int z0, int x1, int y1, int z1, const char* tex) {
        s << "box " << x0 << " " << y0 << " " << z0 << " " << x1 << " " << y1 << " " << z1 << " " << tex << "\n";
    };
    box(lo - wall, lo - wall, lo - wall, hi + wall, hi + wall, lo, "floor1");
    box(lo - wall, lo - wall, hi, hi + wall, hi + wall, hi + wall, "ceil1");
    box(lo - wall, lo - wall, lo, lo, hi + wall, hi, "wall1");
    box(hi, lo - wall, lo, hi + wall, hi + wall, hi, "wall1");
    box(lo, lo - wall, lo, hi, lo, hi, "wall1");
    box(lo, hi, lo, hi, hi + wall, hi, "wall1");
    for (int i = 0; i < cubes; i++)
        for (int j = 0; j < cubes; j++)
            for (int k = 0; k < cubes; k++) {
                int x = i * pitch, y = j * pitch, z = k * pitch;
                s << "box " << x << " " << y << " " << z << " " << x + size << " " << y + size << " " << z + size
                  << " crate1\n";
            }
    s << "}\n";
    s << "{\n\"classname\" \"info_player_start\"\n\"origin\" \"" << lo + 64 << " " << lo + 64 << " " << lo + 24
      << "\"\n}\n";
    s << "{\n\"classname\" \"light\"\n\"origin\" \"" << lo + 64 << " " << lo + 64 << " " << lo + 96
      << "\"\n\"light\" \"300\"\n}\n";
    return s.str();
}

} // namespace mapc
