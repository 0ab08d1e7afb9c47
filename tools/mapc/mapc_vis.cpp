// Visibility rows by sampled line of sight: from each leaf, a flood through
// the portals of which some point can be seen from a point inside the leaf
// (its centre and points just inside its open portals), tested against the
// partition tree. Neighbouring leaves always see each other; rows are made
// symmetric. Rows are run-length compressed the way the loader expands them.
#include "mapc/mapc_internal.h"

#include <algorithm>

namespace mapc {

namespace {

// Above this many leaves the pairwise test gets slow; such maps are written
// all-visible with a warning.
constexpr size_t kMaxComputedLeaves = 3000;
constexpr size_t kMaxSamples = 24;

bool opaque(int c) { return c == CONTENTS_SOLID || c == CONTENTS_SKY; }

} // namespace

std::vector<std::uint8_t> compress_row(const std::vector<std::uint8_t>& row) {
    std::vector<std::uint8_t> out;
    for (size_t i = 0; i < row.size(); i++) {
        if (row[i]) {
            out.push_back(row[i]);
            continue;
        }
        size_t run = 1;
        while (i + run < row.size() && row[i + run] == 0 && run < 255) run++;
        out.push_back(0);
        out.push_back(std::uint8_t(run));
        i += run - 1;
    }
    return out;
}

std::vector<std::vector<std::uint8_t>> compute_vis(const Tree& t, const PlaneSet& planes, const std::vector<int>& order,
                                                   bool all_visible, std::vector<std::string>& warnings) {
    size_t n = order.size();
    size_t bytes = (n + 7) / 8;
    std::vector<std::vector<std::uint8_t>> rows(n, std::vector<std::uint8_t>(bytes, 0));
    auto set = [&](size_t a, size_t b) { rows[a][b >> 3] |= std::uint8_t(1u << (b & 7)); };
    if (!all_visible && n > kMaxComputedLeaves) {
        warnings.push_back("visibility: " + std::to_string(n) + " leaves, written all-visible");
        all_visible = true;
    }
    if (all_visible) {
        std::vector<std::uint8_t> full(bytes, 0xFF);
        if (n % 8) full.back() = std::uint8_t((1u << (n % 8)) - 1);
        for (auto& r : rows) r = full;
        return rows;
    }

    std::vector<int> number(t.nodes.size(), -1);
    for (size_t i = 0; i < n; i++) number[order[i]] = int(i);

    std::vector<std::vector<Vec3>> samples(n);
    for (size_t i = 0; i < n; i++) {
        const TreeNode& leaf = t.nodes[order[i]];
        Vec3 centre{0, 0, 0};
        int count = 0;
        for (int pid : leaf.portals) {
            const Portal& p = t.portals[pid];
            if (!p.alive) continue;
            for (auto& v : p.w) centre = centre + v, count++;
        }
        if (count) centre = centre * (1.0 / count);
        auto& s = samples[i];
        s.push_back(centre);
        for (int pid : leaf.portals) {
            const Portal& p = t.portals[pid];
            if (!p.alive) continue;
            int other = p.nodes[0] == order[i] ? p.nodes[1] : p.nodes[0];
            if (opaque(t.nodes[other].contents)) continue;
            Vec3 pc = winding_center(p.w);
            if (s.size() < kMaxSamples) s.push_back(pc + (centre - pc) * 0.05);
            for (auto& v : p.w) {
                if (s.size() >= kMaxSamples) break;
                Vec3 q = v + (pc - v) * 0.1;
                s.push_back(q + (centre - q) * 0.05);
            }
            if (number[other] >= 0) {
                set(i, size_t(number[other]));
                set(size_t(number[other]), i);
            }
        }
    }
    // Portal samples: the centre and the corners, pulled a little inwards.
    std::vector<std::vector<Vec3>> psamples(t.portals.size());
    for (size_t pid = 0; pid < t.portals.size(); pid++) {
        const Portal& p = t.portals[pid];
        if (!p.alive) continue;
        Vec3 pc = winding_center(p.w);
        psamples[pid].push_back(pc);
        for (auto& v : p.w)
            if (psamples[pid].size() < 9) psamples[pid].push_back(v + (pc - v) * 0.1);
    }
    // From each leaf, flood through the portals it can see a point of: a leaf
    // is visible when a portal into it is.
    std::vector<int> mark(t.nodes.size(), -1);
    std::vector<int> queue;
    for (size_t a = 0; a < n; a++) {
        set(a, a);
        queue.assign(1, order[a]);
        mark[size_t(order[a])] = int(a);
        for (size_t qi = 0; qi < queue.size(); qi++) {
            const TreeNode& leaf = t.nodes[size_t(queue[qi])];
            for (int pid : leaf.portals) {
                const Portal& p = t.portals[size_t(pid)];
                if (!p.alive) continue;
                int other = p.nodes[0] == queue[qi] ? p.nodes[1] : p.nodes[0];
                if (mark[size_t(other)] == int(a) || number[size_t(other)] < 0) continue;
                if (opaque(t.nodes[size_t(other)].contents)) continue;
                bool seen = qi == 0;   // the leaf's own portals
                for (size_t i = 0; i < samples[a].size() && !seen; i++)
                    for (size_t j = 0; j < psamples[size_t(pid)].size() && !seen; j++)
                        if (!segment_blocked(t, planes, samples[a][i], psamples[size_t(pid)][j])) seen = true;
                if (!seen) continue;
                mark[size_t(other)] = int(a);
                set(a, size_t(number[size_t(other)]));
                set(size_t(number[size_t(other)]), a);
                queue.push_back(other);
            }
        }
    }
    return rows;
}

} // namespace mapc
