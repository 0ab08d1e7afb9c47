// Terrain height files: a raw grid of 514 x 514 height bytes, row x after row x.
#include <algorithm>

#include "kit.h"

namespace kit {

Bytes terrain_raw(const std::function<int(int x, int y)>& height) {
    Bytes out(static_cast<std::size_t>(kTerrainCells) * kTerrainCells);
    for (int x = 0; x < kTerrainCells; x++)
        for (int y = 0; y < kTerrainCells; y++)
            out[static_cast<std::size_t>(x) * kTerrainCells + y] =
                static_cast<std::uint8_t>(std::clamp(height(x, y), 0, 255));
    return out;
}

} // namespace kit
