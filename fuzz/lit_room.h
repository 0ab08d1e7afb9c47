// The level the ".lit" fuzz target lights and whose ".lit" file seeds its corpus: a small
// sealed room with a pillar and two lights (one coloured), in plain textures, so that the
// faces and their light samples are what a ".lit" file must cover, with no sky or water.
#pragma once

#include <cstdint>
#include <vector>

#include "mapc/mapc.h"

namespace fuzz_lit_room {

inline constexpr char kDescription[] = R"({
"classname" "worldspawn"
box -144 -144 -16  144 144 0    floor1
box -144 -144 128  144 144 144  wall1
box -144 -144 0   -128 144 128  wall1
box  128 -144 0    144 144 128  wall1
box -128 -144 0    128 -128 128 wall1
box -128  128 0    128 144 128  wall1
box   32   32 0     64  64  64  floor1
}
{
"classname" "light"
"origin" "0 0 100"
"light" "300"
"_color" "1 0.5 0.25"
}
{
"classname" "light"
"origin" "-64 -64 40"
"light" "200"
}
)";

// Its two textures at the smallest size, so that loading them costs little next to the light.
inline mapc::Options Options() {
    mapc::Options o;
    for (const char* name : {"floor1", "wall1"}) {
        mapc::TextureSource t;
        t.name = name;
        t.width = t.height = 16;
        t.pixels.assign(16 * 16, static_cast<uint8_t>(name[0]));
        o.textures.push_back(t);
    }
    return o;
}

}  // namespace fuzz_lit_room
