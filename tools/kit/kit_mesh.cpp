// Animated meshes of the content kit: one description of corners, triangles and per-frame
// positions, written as a Y1, Y2 or Y3 model. The packed generations quantise each corner to a
// byte per axis inside the frame's (Y2) or the model's (Y1) box.
// Needs only the model writers of the kit.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kit.h"

namespace kit {

namespace {

using Vec = std::array<float, 3>;

// Rejects whatever the code below would index blindly. After it passes, frames[0][0] exists, each
// frame has one position per texture coordinate, and each triangle index fits both lists, so call
// it before anything else reads the mesh.
void check_mesh(const AnimatedMesh& m) {
    if (m.frames.empty() || m.triangles.empty() || m.texcoords.empty())
        throw std::invalid_argument("kit: an animated mesh needs corners, triangles and a frame");
    if (m.frame_names.size() != m.frames.size()) throw std::invalid_argument("kit: one name per frame");
    if (m.skinwidth < 1 || m.skinheight < 1) throw std::invalid_argument("kit: the skin needs a size");
    // Since texcoords is not empty, equal sizes also mean that no frame is empty, which lets the
    // box code start from a frame's first corner.
    for (const auto& f : m.frames)
        if (f.size() != m.texcoords.size()) throw std::invalid_argument("kit: each frame places every corner");
    for (const auto& t : m.triangles)
        for (int k : t)
            if (k < 0 || static_cast<std::size_t>(k) >= m.texcoords.size())
                throw std::invalid_argument("kit: triangle corner out of range");
}

// Adds each triangle's cross product to its three corners. The product is not scaled to unit
// length, so larger triangles weigh more, and a corner in no triangle keeps (0, 0, 0). Corner
// order sets the sign: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1), and swapping two corners flips
// it.
std::vector<Vec> corner_normals(const AnimatedMesh& m, const std::vector<Vec>& at) {
    std::vector<Vec> n(at.size(), {0, 0, 0});
    for (const auto& t : m.triangles) {
        const Vec& a = at[t[0]];
        const Vec& b = at[t[1]];
        const Vec& c = at[t[2]];
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Vec f = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int k : t)
            for (int j = 0; j < 3; j++) n[k][j] += f[j];
    }
    return n;
}

// Grows lo and hi in place and never resets them. The caller must set both to a real corner first;
// repeated calls then give the box of several frames.
void bounds(const std::vector<Vec>& at, Vec& lo, Vec& hi) {
    for (const Vec& c : at)
        for (int k = 0; k < 3; k++) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
}

// Turns positions into byte steps from origin. No scale may be zero, which the callers ensure by
// giving each axis a least extent.
std::vector<PackedVertex> pack(const AnimatedMesh& m, const std::vector<Vec>& at, const Vec& origin,
                               const Vec& scale) {
    const std::vector<Vec> normals = corner_normals(m, at);
    std::vector<PackedVertex> out;
    for (std::size_t i = 0; i < at.size(); ++i) {
        // Rounds to the nearest step; the clamp keeps the cast inside a byte. With origin -10 and
        // scale 0.1, position 5 becomes 15 / 0.1 = 150.
        const auto q = [&](int k) {
            return static_cast<std::uint8_t>(std::clamp(std::lround((at[i][k] - origin[k]) / scale[k]), 0L, 255L));
        };
        out.push_back({q(0), q(1), q(2), normal_index(normals[i])});
    }
    return out;
}

// Largest distance from the point (0, 0, 0), not from the middle of the box, and at least 1. A
// lone corner at (3, 4, 0) gives 5.
float radius_of(const std::vector<Vec>& at) {
    float r = 0;
    for (const Vec& c : at) r = std::max(r, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
    return std::max(r, 1.0f);
}

}  // namespace

Y1Model y1_animated_model(const AnimatedMesh& mesh, const Picture& skin) {
    check_mesh(mesh);
    if (skin.width != mesh.skinwidth || skin.height != mesh.skinheight ||
        skin.pixels.size() != static_cast<std::size_t>(skin.width) * static_cast<std::size_t>(skin.height))
        throw std::invalid_argument("kit: the skin does not match the mesh's skin size");
    Y1Model m;
    m.skinwidth = mesh.skinwidth;
    m.skinheight = mesh.skinheight;
    m.skins.push_back({false, {skin}, {}});
    for (const auto& st : mesh.texcoords)
        m.texcoords.push_back({0, static_cast<int>(std::lround(st[0])), static_cast<int>(std::lround(st[1]))});
    for (const auto& t : mesh.triangles) m.triangles.push_back({1, t});
    // Y1 stores one origin and scale for the whole model, so the box has to cover all frames
    // before the first one is packed.
    Vec lo = mesh.frames[0][0], hi = lo;
    float radius = 1;
    for (const auto& f : mesh.frames) {
        bounds(f, lo, hi);
        radius = std::max(radius, radius_of(f));
    }
    for (int k = 0; k < 3; k++) {
        m.origin[k] = lo[k];
        // The box spans 255 steps, so an extent of 51 gives steps of 0.2. The 0.01 floor stops a
        // flat axis from giving scale 0 and a division by zero in pack.
        m.scale[k] = std::max(hi[k] - lo[k], 0.01f) / 255.0f;
    }
    m.radius = radius;
    for (std::size_t i = 0; i < mesh.frames.size(); ++i) {
        Y1Frame f;
        f.poses.push_back({mesh.frame_names[i], pack(mesh, mesh.frames[i], m.origin, m.scale)});
        m.frames.push_back(f);
    }
    return m;
}

Y2Model y2_animated_model(const AnimatedMesh& mesh, const std::string& skin_path) {
    check_mesh(mesh);
    Y2Model m;
    m.skinwidth = mesh.skinwidth;
    m.skinheight = mesh.skinheight;
    m.skins = {skin_path};
    for (const auto& st : mesh.texcoords)
        m.texcoords.push_back({static_cast<std::int16_t>(std::lround(st[0])), static_cast<std::int16_t>(std::lround(st[1]))});
    for (const auto& t : mesh.triangles) {
        Y2Triangle tri;
        // The mesh has one texture coordinate per corner, so the same index serves both lists. It
        // has to fit a signed 16-bit value.
        for (int k = 0; k < 3; k++) tri.v[k] = tri.st[k] = static_cast<std::int16_t>(t[k]);
        m.triangles.push_back(tri);
        // Each triangle becomes its own three-vertex command. The half pixel aims at the middle of
        // a texel: pixel 0 of an 8-wide skin gives 0.5 / 8 = 0.0625.
        Y2Command c;
        for (int k : t)
            c.verts.push_back({(mesh.texcoords[k][0] + 0.5f) / static_cast<float>(mesh.skinwidth),
                               (mesh.texcoords[k][1] + 0.5f) / static_cast<float>(mesh.skinheight), k});
        m.commands.push_back(c);
    }
    for (std::size_t i = 0; i < mesh.frames.size(); ++i) {
        // Unlike Y1, the box starts afresh for each frame, so a small pose gets finer steps than a
        // wide one.
        Vec lo = mesh.frames[i][0], hi = lo;
        bounds(mesh.frames[i], lo, hi);
        Y2Frame f;
        f.name = mesh.frame_names[i];
        for (int k = 0; k < 3; k++) {
            f.translate[k] = lo[k];
            f.scale[k] = std::max(hi[k] - lo[k], 0.01f) / 255.0f;
        }
        f.verts = pack(mesh, mesh.frames[i], f.translate, f.scale);
        m.frames.push_back(f);
    }
    return m;
}

Y3Model y3_animated_model(const AnimatedMesh& mesh, const std::string& surface, const std::string& shader) {
    check_mesh(mesh);
    Y3Model m;
    m.name = surface;
    Y3Surface s;
    s.name = surface;
    s.shader = shader;
    s.triangles.assign(mesh.triangles.begin(), mesh.triangles.end());
    // Pixels become fractions of the skin without the half-pixel shift used for Y2: pixel 4 of 8
    // gives 0.5.
    for (const auto& st : mesh.texcoords)
        s.texcoords.push_back({st[0] / static_cast<float>(mesh.skinwidth), st[1] / static_cast<float>(mesh.skinheight)});
    for (std::size_t i = 0; i < mesh.frames.size(); ++i) {
        const auto& at = mesh.frames[i];
        Y3FrameInfo info;
        info.mins = info.maxs = at[0];
        bounds(at, info.mins, info.maxs);
        info.radius = radius_of(at);
        info.name = mesh.frame_names[i];
        // Frame records and the surface's vertex sets grow in the same loop, which keeps their
        // counts equal; y3_model throws if they differ.
        m.frames.push_back(info);
        std::vector<Y3Vertex> verts;
        for (const Vec& c : at) verts.push_back({c[0], c[1], c[2]});
        s.frames.push_back(verts);
    }
    // This copies the surface, so its frames must be complete by now.
    m.surfaces.push_back(s);
    return m;
}

}  // namespace kit
