// Light samples: one sample every 16 texels over each face's texture extents
// (the grid the loader derives from the same vertices), lit by the level's
// point lights with a linear fall-off, an angle term and shadows tested
// against the world's partition tree, one set of samples for each light style
// that reaches the face. Sky and liquid faces get no samples.
#include "mapc/mapc_internal.h"

#include <algorithm>

namespace mapc {

bool face_is_special(const Level& level, const Face& f) {
    const std::string& name = level.textures[level.texinfos[f.texinfo].miptex];
    return contents_for_texture(name) != CONTENTS_SOLID;
}

void face_extents(const Level& level, const Face& f, int mins[2], int extents[2]) {
    const TexInfo& ti = level.texinfos[f.texinfo];
    // Single precision, as the map stores vertices and mappings.
    float lo[2] = {999999.f, 999999.f}, hi[2] = {-99999.f, -99999.f};
    for (auto& v : f.w) {
        float x = float(v.x), y = float(v.y), z = float(v.z);
        for (int a = 0; a < 2; a++) {
            float val = x * float(ti.vecs[a][0]) + y * float(ti.vecs[a][1]) + z * float(ti.vecs[a][2]) +
                        float(ti.vecs[a][3]);
            lo[a] = std::min(lo[a], val);
            hi[a] = std::max(hi[a], val);
        }
    }
    for (int a = 0; a < 2; a++) {
        int l = int(std::floor(lo[a] / 16.f));
        int h = int(std::ceil(hi[a] / 16.f));
        mins[a] = l * 16;
        extents[a] = (h - l) * 16;
    }
}

// A light's sum as a sample byte. The renderer scales samples by the style's value (about 2.4
// for the steady "m") and clips at 255, so samples stay below 104 and a style can brighten or
// dim them visibly; the soft knee keeps dim corners readable while bright ones leave headroom.
std::uint8_t headroom(double light) {
    if (light <= 0) return 0;
    return std::uint8_t(std::lround(104.0 * (1.0 - std::exp(-light / 110.0))));
}

void light_faces(const Tree& world, const PlaneSet& planes, const Level& level, std::vector<Face>& faces,
                 const std::vector<Light>& lights, std::vector<std::uint8_t>& rgb) {
    if (lights.empty()) return;   // no light data at all: the renderer draws fully lit
    // The styles in use, 0 (the steady light) first when any light has it.
    std::vector<int> styles;
    for (const Light& l : lights)
        if (std::find(styles.begin(), styles.end(), l.style) == styles.end()) styles.push_back(l.style);
    std::sort(styles.begin(), styles.end());
    for (Face& f : faces) {
        f.lightofs = -1;
        if (face_is_special(level, f)) continue;
        int mins[2], ext[2];
        face_extents(level, f, mins, ext);
        f.texmins[0] = mins[0];
        f.texmins[1] = mins[1];
        f.samples_s = ext[0] / 16 + 1;
        f.samples_t = ext[1] / 16 + 1;
        const TexInfo& ti = level.texinfos[f.texinfo];
        const Plane& pl = planes[f.plane];
        Vec3 S{ti.vecs[0][0], ti.vecs[0][1], ti.vecs[0][2]};
        Vec3 T{ti.vecs[1][0], ti.vecs[1][1], ti.vecs[1][2]};
        Vec3 N = pl.normal;
        // Texture coordinates back to the face plane: solve [S; T; N] p = (s - so, t - to, dist).
        double det = dot(S, cross(T, N));
        Vec3 c0 = cross(T, N), c1 = cross(N, S), c2 = cross(S, T);
        Vec3 centre = winding_center(f.w);
        f.lightofs = int(rgb.size() / 3);
        std::vector<std::vector<std::uint8_t>> sets(styles.size());
        std::vector<bool> used(styles.size(), false);
        for (int j = 0; j < f.samples_t; j++)
            for (int i = 0; i < f.samples_s; i++) {
                double s = mins[0] + i * 16 - ti.vecs[0][3];
                double t = mins[1] + j * 16 - ti.vecs[1][3];
                Vec3 p = centre;
                if (std::fabs(det) > 1e-12) p = (c0 * s + c1 * t + c2 * pl.dist) * (1.0 / det);
                p = p + N * 1.0;
                // Grid points past the face's edge may lie in a wall: pull them in.
                Vec3 lifted = centre + N * 1.0;
                for (int step = 0; step < 8; step++) {
                    int leaf = leaf_at(world, planes, p);
                    int c = world.nodes[leaf].contents;
                    if (c != CONTENTS_SOLID && c != CONTENTS_SKY) break;
                    p = p + (lifted - p) * 0.25;
                    if (step == 7) p = lifted;
                }
                for (size_t k = 0; k < styles.size(); k++) {
                    double acc[3] = {0, 0, 0};
                    for (const Light& l : lights) {
                        if (l.style != styles[k]) continue;
                        Vec3 d = l.origin - p;
                        double dist = length(d);
                        if (dist >= l.intensity) continue;
                        double cosang = dist > 0 ? dot(N, d) / dist : 1;
                        if (cosang <= 0) continue;
                        if (segment_blocked(world, planes, p, l.origin)) continue;
                        double v = (l.intensity - dist) * (0.5 + 0.5 * cosang);
                        acc[0] += v * l.color.x;
                        acc[1] += v * l.color.y;
                        acc[2] += v * l.color.z;
                    }
                    for (int c = 0; c < 3; c++) {
                        const std::uint8_t v = headroom(acc[c]);
                        sets[k].push_back(v);
                        if (v) used[k] = true;
                    }
                }
            }
        // The styles that reach the face, at most four in style order; an unlit face keeps one
        // dark set.
        int slots = 0;
        for (size_t k = 0; k < styles.size() && slots < 4; k++) {
            if (!used[k]) continue;
            f.styles[slots++] = std::uint8_t(styles[k]);
            rgb.insert(rgb.end(), sets[k].begin(), sets[k].end());
        }
        if (slots == 0) {
            f.styles[0] = std::uint8_t(styles[0]);
            rgb.insert(rgb.end(), sets[0].begin(), sets[0].end());
        }
    }
}

} // namespace mapc
