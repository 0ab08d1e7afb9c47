// A brush world of `N` leaves in a row along x, for tests that ask which contents a point lies
// in: planes at x = 100 * (N - 2), ..., 100, 0; leaf 0 lies beyond the first plane, leaf N - 1
// below 0.
#pragma once

#include "models/model.h"

namespace test_env {

template <int N>
struct StripWorld {
    Model model{};
    BrushPlane planes[N - 1]{};
    BrushNode nodes[N - 1]{};
    BrushLeaf leaves[N]{};
    explicit StripWorld(const int (&contents)[N]) {
        for (int i = 0; i < N; i++) leaves[i].contents = contents[i];
        for (int i = 0; i < N - 1; i++) {
            planes[i].normal[0] = 1;
            planes[i].dist = 100.0f * static_cast<float>(N - 2 - i);
            nodes[i].plane = &planes[i];
            nodes[i].children[0] = &leaves[i];
            nodes[i].children[1] = i < N - 2 ? static_cast<BrushNodeBase*>(&nodes[i + 1]) : &leaves[N - 1];
        }
        model.nodes = nodes;
        model.numnodes = N - 1;
    }
};

}  // namespace test_env
