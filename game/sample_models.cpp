// The sample game's models and sprites: every one is built here from corners, triangles and
// skins drawn by code, in the generation its use shows off. Figures are rigs of boxes: each
// part swings about its joint (around the model's side axis, +y), children with their parents,
// and each frame gives the swings, so the animations are the poses listed below.
#include "sample_models.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Vec = std::array<float, 3>;

// ---------------------------------------------------------------- the old solids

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

// Model flags the client reads: trails, lights and spinning.
constexpr int kFlagRocket = 1;     // smoke trail and a light
constexpr int kFlagGib = 4;        // blood trail
constexpr int kFlagSpin = 8;       // turns in place and bobs
constexpr int kFlagFireTrail = 0x40;  // orange trail and light

// ---------------------------------------------------------------- rigs of boxes

// A rectangle of a skin that one part's faces sample.
struct Patch {
    int x, y, w, h;
};

struct Part {
    Vec lo, hi;          // the box around the joint
    Vec joint;           // where the part hangs, in model units
    int patch;           // index into the rig's patches
    int parent = -1;     // the part it moves with
    float taper = 1;     // the top face's width and depth against the bottom's
};

struct Pose {
    std::vector<float> swing;  // degrees per part; + carries a hanging limb forward (+x)
    float pitch = 0;           // the whole figure about `pivot`; + tips its top backward
    Vec pivot{0, 0, 0};
    Vec offset{0, 0, 0};
    float floor = NAN;         // when set, the figure is lifted so its lowest corner rests here
};

// Rotation about the side axis through `c`: + moves the points below `c` forward.
Vec Swing(const Vec& p, const Vec& c, float degrees) {
    const float a = degrees * static_cast<float>(M_PI) / 180.0f, cs = std::cos(a), sn = std::sin(a);
    const float x = p[0] - c[0], z = p[2] - c[2];
    return {c[0] + x * cs - z * sn, p[1], c[2] + x * sn + z * cs};
}

struct Rig {
    std::vector<Part> parts;
    std::vector<Patch> patches;
    int skinwidth, skinheight;

    // Eight corners a part, twelve triangles, texture corners spread over its patch so that
    // each face shows a band of it: the front (+x) face the right third, with the top edge
    // of the picture at the top of the part.
    kit::AnimatedMesh Mesh(const std::vector<Pose>& poses, const std::vector<std::string>& names) const {
        kit::AnimatedMesh m;
        m.skinwidth = skinwidth;
        m.skinheight = skinheight;
        static const std::array<std::array<int, 3>, 12> box = {{{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6},
                                                                {0, 1, 4}, {1, 5, 4}, {2, 6, 3}, {3, 6, 7},
                                                                {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}};
        for (std::size_t p = 0; p < parts.size(); p++) {
            const Patch& pt = patches[parts[p].patch];
            const int base = static_cast<int>(p) * 8;
            for (int i = 0; i < 8; i++) {
                const int column = (i & 1 ? 2 : 0) + (i & 2 ? 1 : 0);
                m.texcoords.push_back({pt.x + 1 + column * (pt.w - 3) / 3.0f, pt.y + 1 + (i & 4 ? 0 : pt.h - 3.0f)});
            }
            for (const auto& t : box) m.triangles.push_back({base + t[0], base + t[1], base + t[2]});
        }
        m.frame_names = names;
        for (const Pose& pose : poses) m.frames.push_back(Place(pose));
        return m;
    }

    std::vector<Vec> Place(const Pose& pose) const {
        std::vector<Vec> out;
        for (std::size_t p = 0; p < parts.size(); p++) {
            const Part& part = parts[p];
            const float cx = (part.lo[0] + part.hi[0]) / 2, cy = (part.lo[1] + part.hi[1]) / 2;
            for (int i = 0; i < 8; i++) {
                Vec c = {i & 1 ? part.hi[0] : part.lo[0], i & 2 ? part.hi[1] : part.lo[1], i & 4 ? part.hi[2] : part.lo[2]};
                if (i & 4) c[0] = cx + (c[0] - cx) * part.taper, c[1] = cy + (c[1] - cy) * part.taper;
                for (int k = 0; k < 3; k++) c[k] += part.joint[k];
                for (int q = static_cast<int>(p); q >= 0; q = parts[q].parent)
                    c = Swing(c, parts[q].joint, q < static_cast<int>(pose.swing.size()) ? pose.swing[q] : 0);
                c = Swing(c, pose.pivot, -pose.pitch);
                out.push_back(c);
            }
        }
        float lift = 0;
        if (!std::isnan(pose.floor)) {
            float low = out[0][2];
            for (const Vec& c : out) low = std::min(low, c[2]);
            lift = std::max(0.0f, pose.floor - low);
        }
        for (Vec& c : out)
            for (int k = 0; k < 3; k++) c[k] += pose.offset[k] + (k == 2 ? lift : 0);
        return out;
    }
};

std::vector<std::string> Names(const std::vector<std::pair<const char*, int>>& runs) {
    std::vector<std::string> out;
    for (const auto& [name, count] : runs)
        for (int i = 1; i <= count; i++) out.push_back(std::string(name) + std::to_string(i));
    return out;
}

// ---------------------------------------------------------------- skins

// A skin of black background (the loader floods the region of the top-left texel, which is
// this background) with each patch shaded down a palette ramp from `top` (a palette index).
struct SkinPainter {
    kit::Picture pic;
    SkinPainter(int w, int h) : pic{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 0)} {}
    void Set(int x, int y, int c) {
        if (x >= 0 && y >= 0 && x < pic.width && y < pic.height)
            pic.pixels[static_cast<std::size_t>(y) * pic.width + x] = static_cast<std::uint8_t>(c);
    }
    // Shades stay inside the ramp of `index` (its row of 16), from index down by `depth`.
    void Fill(const Patch& p, int index, int depth = 3) {
        const int ramp = index & ~15;
        for (int y = 0; y < p.h; y++)
            for (int x = 0; x < p.w; x++) {
                int shade = index - ((x * 7 + y * 13) % (depth + 1)) + (y < 2 ? 1 : 0);
                Set(p.x + x, p.y + y, std::clamp(shade, ramp, ramp + 15));
            }
    }
};

// Colours of the default palette: ramp n runs from n * 16 (dark) to n * 16 + 15.
constexpr int kGrey = 0, kTan = 16, kGreen = 48, kRed = 64, kOrange = 80, kYellow = 96, kFlesh = 112,
              kPurple = 128, kBright = 224;
constexpr int kShirt = 16, kPants = 96;  // the rows a player's colours replace

// ---------------------------------------------------------------- figures

enum HumanPart { kTorso, kHead, kArmL, kArmR, kLegL, kLegR };

// The figure's poses over a cycle of `n` frames: `f(i, phase)` fills swings for 0 <= phase < 1.
std::vector<Pose> Cycle(int n, const std::function<Pose(float)>& f) {
    std::vector<Pose> out;
    for (int i = 0; i < n; i++) out.push_back(f(static_cast<float>(i) / static_cast<float>(n)));
    return out;
}

float Sin01(float phase) { return std::sin(phase * 2 * static_cast<float>(M_PI)); }

// Falling over backward in `n` frames, the last one lying on the floor at `floor`.
std::vector<Pose> Fall(int n, const std::vector<float>& swing, Vec pivot, float floor) {
    std::vector<Pose> out;
    for (int i = 0; i < n; i++) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(n);
        Pose p;
        p.swing = swing;
        for (float& s : p.swing) s *= t;
        p.pitch = 90 * t * t;
        p.pivot = pivot;
        p.floor = floor;
        out.push_back(p);
    }
    return out;
}

void Append(std::vector<Pose>& to, const std::vector<Pose>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The player: boots and legs in the pants colours, body and arms in the shirt colours, a head
// with a face, a gun in the right hand. 0-5 stand, 6-11 run, 12-13 pain, 14-19 death.
kit::Bytes PlayerModel() {
    Rig rig;
    rig.skinwidth = 64, rig.skinheight = 32;
    rig.patches = {{1, 1, 22, 14}, {24, 1, 14, 14}, {40, 1, 11, 14}, {1, 17, 14, 14}, {52, 1, 11, 14}, {40, 17, 14, 8}};
    //               0 shirt        1 face          2 sleeve        3 pants         4 boot/hand    5 gun
    rig.parts = {
        {{-5, -9, 0}, {5, 9, 22}, {0, 0, 0}, 0},               // torso, from the hip
        {{-4, -4, 0}, {5, 4, 10}, {0, 0, 22}, 1, kTorso},      // head
        {{-3, 0, -18}, {3, 5, 2}, {0, 9, 20}, 2, kTorso},      // left arm, hanging from the shoulder
        {{-3, -5, -18}, {3, 0, 2}, {0, -9, 20}, 2, kTorso},    // right arm
        {{-3, 1, -24}, {4, 8, 0}, {0, 0, 0}, 3},               // left leg, from the hip
        {{-3, -8, -24}, {4, -1, 0}, {0, 0, 0}, 3},             // right leg
        {{-2, -4, -20}, {14, -1, -15}, {0, -9, 20}, 5, kArmR}, // gun in the right hand
    };
    std::vector<Pose> poses = Cycle(6, [](float ph) {
        Pose p;
        p.swing = {0, 0, 4 * Sin01(ph), 30 + 3 * Sin01(ph), 0, 0, 0};
        return p;
    });
    Append(poses, Cycle(6, [](float ph) {
               Pose p;
               const float s = Sin01(ph);
               p.swing = {-10, 5, -35 * s, 40, 35 * s, -35 * s, 0};
               p.offset = {0, 0, 1.5f * std::fabs(s)};
               return p;
           }));
    for (float back : {18.0f, 9.0f}) {
        Pose p;
        p.swing = {back, -back / 2, 25, 45, 0, 0, 0};
        poses.push_back(p);
    }
    Append(poses, Fall(6, {20, -20, 60, 80, -10, 15, 0}, {0, 0, -24}, -24));
    SkinPainter skin(64, 32);
    skin.Fill(rig.patches[0], kShirt + 11);
    skin.Fill(rig.patches[1], kFlesh + 12, 1);
    skin.Fill(rig.patches[2], kShirt + 9);
    skin.Fill(rig.patches[3], kPants + 10);
    skin.Fill(rig.patches[4], kGrey + 9);
    skin.Fill(rig.patches[5], kGrey + 7);
    // The face on the front third of the head's patch: two eyes and a mouth.
    const Patch& face = rig.patches[1];
    for (int dx : {face.w - 5, face.w - 3}) skin.Set(face.x + dx, face.y + 5, kGrey + 2);
    for (int dx = face.w - 5; dx <= face.w - 3; dx++) skin.Set(face.x + dx, face.y + 9, kRed + 6);
    // A belt line across the shirt's foot.
    for (int x = 0; x < rig.patches[0].w; x++) skin.Set(rig.patches[0].x + x, rig.patches[0].y + rig.patches[0].h - 4, kTan + 4);
    kit::Y1Model m = kit::y1_animated_model(
        rig.Mesh(poses, Names({{"stand", 6}, {"run", 6}, {"pain", 2}, {"death", 6}})), skin.pic);
    m.eye = {0, 0, 22};
    return kit::y1_model(m);
}

// The monsters' shared frame layout: stand 0-3, walk 4-9, run 10-15, attack 16-21, pain
// 22-24, death 25-30.
std::vector<std::string> MonsterFrameNames() {
    return Names({{"stand", 4}, {"walk", 6}, {"run", 6}, {"attack", 6}, {"pain", 3}, {"death", 6}});
}

// A hulking brute: short thick legs, a huge hunched body, long heavy arms that club down.
kit::AnimatedMesh BruteMesh(int skinwidth, int skinheight, const std::vector<Patch>& patches) {
    Rig rig;
    rig.skinwidth = skinwidth, rig.skinheight = skinheight;
    rig.patches = patches;  // 0 hide, 1 face, 2 arm, 3 leg, 4 fist, 5 belt
    rig.parts = {
        {{-11, -19, 0}, {11, 19, 30}, {0, 0, 0}, 0, -1, 0.85f},  // body, from the hip
        {{-4, -7, -2}, {10, 7, 11}, {4, 0, 28}, 1, kTorso},       // head, low between the shoulders
        {{-6, 0, -34}, {6, 10, 4}, {0, 18, 26}, 2, kTorso},       // left arm
        {{-6, -10, -34}, {6, 0, 4}, {0, -18, 26}, 2, kTorso},     // right arm
        {{-7, 2, -24}, {7, 15, 2}, {0, 0, 0}, 3},                  // left leg
        {{-7, -15, -24}, {7, -2, 2}, {0, 0, 0}, 3},                // right leg
        {{-8, 0, -10}, {8, 12, 0}, {0, 18, -8}, 4, kArmL},         // left fist, at the arm's end
        {{-8, -12, -10}, {8, 0, 0}, {0, -18, -8}, 4, kArmR},       // right fist
        {{-12, -20, -2}, {12, 20, 5}, {0, 0, 0}, 5, kTorso},       // belt
    };
    std::vector<Pose> poses = Cycle(4, [](float ph) {
        Pose p;
        p.swing = {-8 + 2 * Sin01(ph), 0, 6, 6, 0, 0, 0, 0, 0};
        return p;
    });
    auto stride = [](float amount, float lean) {
        return [=](float ph) {
            Pose p;
            const float s = Sin01(ph);
            p.swing = {lean, -lean / 2, -amount * s + 6, amount * s + 6, amount * s, -amount * s, 0, 0, 0};
            p.offset = {0, 0, 2 * std::fabs(s)};
            return p;
        };
    };
    Append(poses, Cycle(6, stride(22, -10)));
    Append(poses, Cycle(6, stride(40, -20)));
    for (float arm : {60.0f, 130.0f, 175.0f, 120.0f, 55.0f, 25.0f}) {
        Pose p;
        p.swing = {arm > 150 ? 6.0f : -14.0f, 0, arm, arm, 10, -10, 0, 0, 0};
        poses.push_back(p);
    }
    for (float back : {16.0f, 24.0f, 10.0f}) {
        Pose p;
        p.swing = {back, -back, 35, 20, -6, 6, 0, 0, 0};
        poses.push_back(p);
    }
    Append(poses, Fall(6, {15, -20, 90, 70, -20, 20, 0, 0, 0}, {0, 0, -24}, -24));
    return rig.Mesh(poses, MonsterFrameNames());
}

const std::vector<Patch> kBrutePatches = {{2, 2, 60, 28}, {66, 2, 28, 14}, {2, 34, 28, 28},
                                          {34, 34, 28, 28}, {66, 18, 28, 14}, {66, 34, 28, 10}};

// The brute's skin: a true-colour picture (its generation reads images), grey-green hide with
// darker mottling, a pale face with red eyes, leather legs, iron fists and a studded belt.
kit::Image BruteSkin() {
    kit::Image img{128, 64, std::vector<std::uint8_t>(128 * 64 * 4, 0)};
    unsigned seed = 7;
    auto noise = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % 31) - 15;
    };
    auto paint = [&](const Patch& p, int r, int g, int b) {
        for (int y = p.y; y < p.y + p.h; y++)
            for (int x = p.x; x < p.x + p.w; x++) {
                const int d = noise() + ((x / 5 + y / 3) % 3 == 0 ? -18 : 0);
                std::uint8_t* px = &img.rgba[(static_cast<std::size_t>(y) * 128 + x) * 4];
                px[0] = static_cast<std::uint8_t>(std::clamp(r + d, 0, 255));
                px[1] = static_cast<std::uint8_t>(std::clamp(g + d, 0, 255));
                px[2] = static_cast<std::uint8_t>(std::clamp(b + d, 0, 255));
            }
    };
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    paint(kBrutePatches[0], 105, 130, 90);
    paint(kBrutePatches[1], 150, 160, 120);
    paint(kBrutePatches[2], 95, 120, 80);
    paint(kBrutePatches[3], 110, 75, 45);
    paint(kBrutePatches[4], 140, 140, 150);
    paint(kBrutePatches[5], 70, 45, 25);
    // Red eyes on the face's front third.
    const Patch& f = kBrutePatches[1];
    for (int dx : {f.w - 8, f.w - 4})
        for (int dy = 4; dy < 6; dy++)
            for (int ex = 0; ex < 2; ex++) {
                std::uint8_t* px = &img.rgba[(static_cast<std::size_t>(f.y + dy) * 128 + f.x + dx + ex) * 4];
                px[0] = 230, px[1] = 30, px[2] = 20;
            }
    return img;
}

// A robed caster: a long robe widening to the floor, a hood, thin arms that thrust forward
// to throw fire.
kit::Bytes CasterModel() {
    Rig rig;
    rig.skinwidth = 64, rig.skinheight = 32;
    rig.patches = {{1, 1, 24, 20}, {26, 1, 14, 12}, {42, 1, 10, 12}, {54, 1, 9, 12}, {26, 15, 14, 8}};
    //              0 robe          1 hood/face     2 sleeve        3 hand         4 sash
    rig.parts = {
        {{-10, -11, -24}, {10, 11, 0}, {0, 0, 0}, 0, -1, 0.6f},   // robe skirt, from the waist
        {{-6, -7, 0}, {6, 7, 20}, {0, 0, 0}, 0, -1, 0.8f},        // chest
        {{-5, -5, 0}, {6, 5, 11}, {0, 0, 20}, 1, 1, 0.7f},        // hooded head
        {{-2, 0, -16}, {3, 4, 2}, {0, 7, 18}, 2, 1},              // left arm
        {{-2, -4, -16}, {3, 0, 2}, {0, -7, 18}, 2, 1},            // right arm
        {{-8, -12, -2}, {8, 12, 2}, {0, 0, 0}, 4, 1},              // sash
    };
    auto hands = [](float a, float sway) {
        Pose p;
        p.swing = {sway, -sway / 2, 0, a, a, 0};
        p.floor = -24;  // a swaying hem stays off the floor
        return p;
    };
    std::vector<Pose> poses = Cycle(4, [&](float ph) { return hands(12 + 4 * Sin01(ph), 0); });
    Append(poses, Cycle(6, [&](float ph) { return hands(14 + 8 * Sin01(ph), 4 * Sin01(ph)); }));
    Append(poses, Cycle(6, [&](float ph) {
               Pose p = hands(20 + 15 * Sin01(ph), 8 * Sin01(ph));
               p.swing[1] = -10;
               return p;
           }));
    for (float a : {40.0f, 75.0f, 100.0f, 90.0f, 70.0f, 30.0f}) {
        Pose p = hands(a, 0);
        p.swing[1] = a > 80 ? -12.0f : -4.0f;
        poses.push_back(p);
    }
    for (float back : {14.0f, 22.0f, 8.0f}) {
        Pose p = hands(60, 0);
        p.swing[1] = back;
        poses.push_back(p);
    }
    Append(poses, Fall(6, {-10, 20, -10, 70, 50, 0}, {0, 0, -24}, -24));
    SkinPainter skin(64, 32);
    skin.Fill(rig.patches[0], kPurple + 9);
    skin.Fill(rig.patches[1], kPurple + 6);
    skin.Fill(rig.patches[2], kPurple + 8);
    skin.Fill(rig.patches[3], kFlesh + 9, 1);
    skin.Fill(rig.patches[4], kYellow + 12, 1);
    // A pale face with glowing eyes on the hood's front.
    const Patch& h = rig.patches[1];
    for (int y = 3; y < 9; y++)
        for (int x = h.w - 6; x < h.w - 1; x++) skin.Set(h.x + x, h.y + y, kFlesh + 10);
    for (int dx : {h.w - 5, h.w - 3}) skin.Set(h.x + dx, h.y + 5, kBright + 10);
    kit::Y1Model m = kit::y1_animated_model(rig.Mesh(poses, MonsterFrameNames()), skin.pic);
    m.eye = {0, 0, 26};
    return kit::y1_model(m);
}

// One-frame rigs: the items, projectiles and gibs.
kit::Bytes StillModel(const Rig& rig, const Pose& pose, const kit::Picture& skin, int flags) {
    kit::Y1Model m = kit::y1_animated_model(rig.Mesh({pose}, {"frame1"}), skin);
    m.flags = flags;
    return kit::y1_model(m);
}

Pose Rest(std::size_t parts) {
    Pose p;
    p.swing.assign(parts, 0);
    return p;
}

// A rocket lying along +x: body, nose cone, four fins.
kit::Bytes RocketModel() {
    Rig rig;
    rig.skinwidth = rig.skinheight = 16;
    rig.patches = {{1, 1, 7, 14}, {9, 1, 6, 7}, {9, 8, 6, 7}};
    rig.parts = {
        {{-2, -2, -9}, {2, 2, 5}, {0, 0, 0}, 0},             // body, built upright
        {{-2, -2, 5}, {2, 2, 10}, {0, 0, 0}, 1, -1, 0.15f},  // nose
        {{-4, -0.5f, -9}, {4, 0.5f, -5}, {0, 0, 0}, 2},      // fins
        {{-0.5f, -4, -9}, {0.5f, 4, -5}, {0, 0, 0}, 2},
    };
    Pose p = Rest(rig.parts.size());
    p.pitch = -90;  // tip it forward onto +x
    SkinPainter skin(16, 16);
    skin.Fill(rig.patches[0], kGrey + 11);
    skin.Fill(rig.patches[1], kRed + 12, 1);
    skin.Fill(rig.patches[2], kGrey + 6, 1);
    return StillModel(rig, p, skin.pic, kFlagRocket);
}

// The caster's firebolt: a small spinning diamond of fire.
kit::Bytes FireboltModel() {
    Rig rig;
    rig.skinwidth = rig.skinheight = 16;
    rig.patches = {{1, 1, 14, 14}};
    rig.parts = {{{-4, -3, -4}, {4, 3, 4}, {0, 0, 0}, 0}, {{-3, -4, -3}, {3, 4, 3}, {0, 0, 0}, 0}};
    Pose p = Rest(2);
    p.swing = {45, -45};
    SkinPainter skin(16, 16);
    skin.Fill(rig.patches[0], kBright + 12, 4);
    return StillModel(rig, p, skin.pic, kFlagFireTrail);
}

// Gibs: red chunks of unequal boxes leaving a blood trail.
kit::Bytes GibModel(int variant) {
    Rig rig;
    rig.skinwidth = rig.skinheight = 16;
    rig.patches = {{1, 1, 14, 7}, {1, 9, 14, 6}};
    if (variant == 1)
        rig.parts = {{{-5, -3, -3}, {5, 3, 3}, {0, 0, 0}, 0}, {{-2, -4, 1}, {3, 2, 6}, {2, 0, 0}, 1}};
    else
        rig.parts = {{{-3, -3, -6}, {3, 3, 6}, {0, 0, 0}, 0}, {{-4, -2, -2}, {4, 2, 2}, {0, 1, 4}, 1}};
    Pose p = Rest(2);
    p.swing = {variant == 1 ? 20.0f : -30.0f, 50};
    SkinPainter skin(16, 16);
    skin.Fill(rig.patches[0], kRed + 9);
    skin.Fill(rig.patches[1], kFlesh + 8);
    return StillModel(rig, p, skin.pic, kFlagGib);
}

// Armour: a green vest with shoulder guards, standing on the floor.
kit::Bytes ArmourModel() {
    Rig rig;
    rig.skinwidth = rig.skinheight = 32;
    rig.patches = {{1, 1, 30, 18}, {1, 21, 14, 10}};
    rig.parts = {
        {{-5, -12, 2}, {5, 12, 26}, {0, 0, 0}, 0, -1, 0.9f},
        {{-6, -15, 20}, {6, -8, 28}, {0, 0, 0}, 1},
        {{-6, 8, 20}, {6, 15, 28}, {0, 0, 0}, 1},
    };
    SkinPainter skin(32, 32);
    skin.Fill(rig.patches[0], kGreen + 10);
    skin.Fill(rig.patches[1], kGrey + 10);
    return StillModel(rig, Rest(3), skin.pic, kFlagSpin);
}

// An ammunition box: a crate with a band in the kind's colour.
kit::Bytes AmmoBoxModel(int band) {
    Rig rig;
    rig.skinwidth = rig.skinheight = 32;
    rig.patches = {{1, 1, 30, 14}, {1, 17, 30, 14}};
    rig.parts = {{{-12, -10, 0}, {12, 10, 16}, {0, 0, 0}, 0}, {{-12.5f, -10.5f, 6}, {12.5f, 10.5f, 10}, {0, 0, 0}, 1}};
    SkinPainter skin(32, 32);
    skin.Fill(rig.patches[0], kTan + 9);
    skin.Fill(rig.patches[1], band, 1);
    return StillModel(rig, Rest(2), skin.pic, 0);
}

// The launcher: a tube with a grip and a sight. As a view model it sits low on the right,
// pointing ahead, and kicks back when it fires (0 idle, 1-4 fire); on the floor it spins.
Rig LauncherRig() {
    Rig rig;
    rig.skinwidth = rig.skinheight = 32;
    rig.patches = {{1, 1, 30, 12}, {1, 15, 14, 14}, {17, 15, 14, 14}};
    rig.parts = {
        {{-6, -2.5f, -2.5f}, {24, 2.5f, 2.5f}, {0, 0, 0}, 0},  // tube
        {{21, -3.2f, -3.2f}, {25, 3.2f, 3.2f}, {0, 0, 0}, 1},  // muzzle ring
        {{0, -1, -8}, {3, 1, -2.5f}, {0, 0, 0}, 2},            // grip
        {{6, -0.8f, 2.5f}, {12, 0.8f, 3.8f}, {0, 0, 0}, 2},    // sight rail
    };
    return rig;
}

kit::Picture LauncherSkin() {
    SkinPainter skin(32, 32);
    skin.Fill({1, 1, 30, 12}, kGreen + 7);
    skin.Fill({1, 15, 14, 14}, kGrey + 10);
    skin.Fill({17, 15, 14, 14}, kTan + 6);
    return skin.pic;
}

std::vector<Pose> RecoilPoses(std::size_t parts, Vec place, float kick) {
    std::vector<Pose> out;
    for (float k : {0.0f, 1.0f, 0.7f, 0.4f, 0.15f}) {
        Pose p = Rest(parts);
        p.pitch = 8 * k;
        p.pivot = {0, 0, 0};
        p.offset = {place[0] - kick * k, place[1], place[2]};
        out.push_back(p);
    }
    return out;
}

kit::Bytes ViewLauncherModel() {
    Rig rig = LauncherRig();
    kit::AnimatedMesh mesh = rig.Mesh(RecoilPoses(rig.parts.size(), {16, -9, -9}, 5), Names({{"idle", 1}, {"fire", 4}}));
    return kit::y1_model(kit::y1_animated_model(mesh, LauncherSkin()));
}

kit::Bytes GroundLauncherModel() {
    Rig rig = LauncherRig();
    Pose p = Rest(rig.parts.size());
    p.offset = {-10, 0, 10};
    return StillModel(rig, p, LauncherSkin(), kFlagSpin);
}

// The blaster, drawn from its own picture: a body, a barrel with cooling rings and a glowing
// cell on top; low on the right of the view, kicking back when it fires.
kit::Bytes ViewBlasterModel() {
    Rig rig;
    rig.skinwidth = rig.skinheight = 64;
    rig.patches = {{0, 0, 64, 24}, {0, 24, 64, 16}, {0, 40, 32, 24}, {32, 40, 32, 24}};
    rig.parts = {
        {{-4, -2, -3}, {10, 2, 2}, {0, 0, 0}, 0},                // body
        {{10, -1, -1}, {24, 1, 1}, {0, 0, 0}, 1},                // barrel
        {{13, -1.6f, -1.6f}, {14.5f, 1.6f, 1.6f}, {0, 0, 0}, 0},  // rings
        {{18, -1.6f, -1.6f}, {19.5f, 1.6f, 1.6f}, {0, 0, 0}, 0},
        {{-1, -1.2f, 2}, {6, 1.2f, 3.2f}, {0, 0, 0}, 2},          // cell
        {{-2, -1.2f, -9}, {1.5f, 1.2f, -3}, {0, 0, 0}, 3},        // grip
    };
    kit::AnimatedMesh mesh = rig.Mesh(RecoilPoses(rig.parts.size(), {16, -8, -8}, 3), Names({{"idle", 1}, {"fire", 4}}));
    return kit::y3_model(kit::y3_animated_model(mesh, "blaster", "progs/v_blaster_skin.tga"));
}

kit::Image BlasterSkin() {
    kit::Image img{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 255)};
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * 64 + x) * 4];
            int r, g, b;
            if (y < 24) {  // brushed steel, striped
                const int v = 150 + ((x * 3 + y) % 7) * 4 - (y % 6 == 0 ? 30 : 0);
                r = v, g = v, b = v + 10;
            } else if (y < 40) {  // dark barrel
                const int v = 70 + (x % 4) * 6;
                r = v, g = v, b = v + 8;
            } else if (x < 32) {  // the glowing cell
                r = 40, g = 150 + (x + y) % 40, b = 210;
            } else {  // the grip's rubber
                const int v = 45 + ((x + y) % 3) * 8;
                r = v, g = v - 5, b = v - 10;
            }
            p[0] = static_cast<std::uint8_t>(r), p[1] = static_cast<std::uint8_t>(g), p[2] = static_cast<std::uint8_t>(b);
        }
    return img;
}

// ---------------------------------------------------------------- sprites

// A disc of fire of radius `r` in a `size` square: white-hot core, yellow, orange, a red rim,
// ragged by the angle; `smoke` (0-1) greys it and eats holes into it. 255 is transparent.
kit::Picture FireDisc(int size, float r, float smoke, unsigned seed) {
    kit::Picture pic{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size, 255)};
    const float c = (size - 1) / 2.0f;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            seed = seed * 1103515245u + 12345u;
            const float jitter = static_cast<float>((seed >> 16) % 100) / 100.0f;
            const float dx = x - c, dy = y - c, d = std::sqrt(dx * dx + dy * dy);
            const float ragged = r * (0.85f + 0.15f * std::sin(std::atan2(dy, dx) * 7 + static_cast<float>(seed % 3)));
            if (d > ragged) continue;
            if (smoke > 0 && jitter < smoke * 0.6f) continue;
            const float t = d / std::max(ragged, 1.0f);
            int colour;
            if (smoke > 0.5f) colour = kGrey + 4 + static_cast<int>(6 * (1 - t));
            else if (t < 0.3f - smoke * 0.3f) colour = kBright + 15;
            else if (t < 0.55f) colour = kBright + 10;
            else if (t < 0.8f) colour = kOrange + 13;
            else colour = kRed + 12;
            pic.pixels[static_cast<std::size_t>(y) * size + x] = static_cast<std::uint8_t>(colour);
        }
    return pic;
}

kit::Bytes ExplosionSprite() {
    std::vector<kit::Picture> frames;
    const float radius[6] = {8, 15, 22, 27, 30, 31};
    const float smoke[6] = {0, 0, 0.1f, 0.3f, 0.6f, 0.85f};
    for (int i = 0; i < 6; i++) frames.push_back(FireDisc(64, radius[i], smoke[i], 11u + i));
    return kit::sprite(kit::sprite_from_pictures(frames, 2));
}

// A tongue of flame: narrow at the top, its tip swaying with `phase`.
kit::Picture Flame(float phase, unsigned seed) {
    const int w = 16, h = 32;
    kit::Picture pic{w, h, std::vector<std::uint8_t>(w * h, 255)};
    for (int y = 0; y < h; y++) {
        const float up = 1.0f - static_cast<float>(y) / (h - 1);  // 1 at the top
        const float half = 7.0f * std::sqrt(1.0f - up) * (0.85f + 0.15f * std::sin(phase * 6.28f + y * 0.4f));
        const float centre = 7.5f + 2.5f * up * std::sin(phase * 6.28f + up * 3);
        for (int x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            const float d = std::fabs(x - centre);
            if (d > half || (up > 0.8f && (seed >> 16) % 3 == 0)) continue;
            const float t = half > 0 ? d / half : 1;
            int colour = t < 0.4f && up < 0.6f ? kBright + 15 : t < 0.7f ? kBright + 9 : kOrange + 12;
            pic.pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(colour);
        }
    }
    return pic;
}

kit::Bytes FlameSprite() {
    std::vector<kit::Picture> frames;
    for (int i = 0; i < 4; i++) frames.push_back(Flame(i / 4.0f, 31u + i));
    return kit::sprite(kit::sprite_from_pictures(frames, 0, 0.1f));
}

}  // namespace

std::vector<kit::PackEntry> SampleModels() {
    kit::Y2Model brute = kit::y2_animated_model(BruteMesh(128, 64, kBrutePatches), "progs/brute_skin.tga");
    return {
        {"progs/player.mdl", PlayerModel()},
        {"progs/brute.mdl", kit::y2_model(brute)},
        {"progs/brute_skin.tga", kit::tga(BruteSkin())},
        {"progs/caster.mdl", CasterModel()},
        {"progs/v_blaster.mdl", ViewBlasterModel()},
        {"progs/v_blaster_skin.tga", kit::tga(BlasterSkin())},
        {"progs/v_launcher.mdl", ViewLauncherModel()},
        {"progs/g_launcher.mdl", GroundLauncherModel()},
        {"progs/rocket.mdl", RocketModel()},
        {"progs/firebolt.mdl", FireboltModel()},
        {"progs/gib1.mdl", GibModel(1)},
        {"progs/gib2.mdl", GibModel(2)},
        {"progs/armour.mdl", ArmourModel()},
        {"progs/shells.mdl", AmmoBoxModel(kOrange + 12)},
        {"progs/rockets.mdl", AmmoBoxModel(kRed + 10)},
        {"progs/s_explod.spr", ExplosionSprite()},
        {"progs/s_flame.spr", FlameSprite()},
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
