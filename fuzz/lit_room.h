// The level the ".lit" fuzz target lights and whose ".lit" file seeds its corpus: a small
// sealed room with a pillar and two lights (one coloured), in plain textures, so that the
// faces and their light samples are what a ".lit" file must cover, with no sky or water.
#pragma once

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

}  // namespace fuzz_lit_room
