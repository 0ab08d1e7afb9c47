// The shared machinery of the spawners (particles.cpp, p_env.cpp). Most effects are one or
// more groups of records whose fields are each a constant or one random draw; a group is a
// row of a constant table (Group) and SpawnGroups turns the rows into records. Effects whose
// fields depend on the record's number, the caller's arguments or each other fill the row's
// record and then change it in code. Nothing outside particles/ includes this.
#pragma once

#include <cstdint>

#include "particles/p_local.h"

namespace fx {

// One value, drawn anew for each record and each coordinate.
struct Val {
    enum Op : uint8_t { kNone, kConst, kFrac, kMask, kWrap };
    Op op;
    float a;
    float b;
    int32_t m;
};
constexpr Val C(float a) { return {Val::kConst, a, 0, 0}; }
constexpr Val U(float a, float b) { return {Val::kFrac, a, b, 0}; }         // a + b u
constexpr Val M(int32_t m, float a = 0) { return {Val::kMask, a, 0, m}; }  // (rand() & m) + a
constexpr Val W(int32_t a, int32_t m) {                                    // (rand() + a) & m
    return {Val::kWrap, static_cast<float>(a), 0, m};
}
float Eval(const Val& v);

struct V3 {
    Val v[3];
};
constexpr V3 All(Val v) { return {{v, v, v}}; }
constexpr V3 XY_Z(Val xy, Val z) { return {{xy, xy, z}}; }
constexpr V3 XYZ(Val x, Val y, Val z) { return {{x, y, z}}; }

struct Tex {
    enum Op : uint8_t { kNone, kSlot, kKind, kParticleOrFlare };
    Op op;
    int16_t v;
};
constexpr Tex Slot(int slot) { return {Tex::kSlot, static_cast<int16_t>(slot)}; }
constexpr Tex Kind(int kind) { return {Tex::kKind, static_cast<int16_t>(kind)}; }
// `particle` when rand() & 1 is 1, else `flare`.
constexpr Tex ParticleOrFlare() { return {Tex::kParticleOrFlare, 0}; }

struct Col {
    enum Op : uint8_t { kRGB, kPal, kPalFrac, kPalMod, kSpark, kHalf, kFume };
    Op op;
    uint8_t rgb[3];
    uint8_t alt[3];
    int16_t base;
    int16_t n;
};
constexpr Col RGB(int r, int g, int b) {
    return {Col::kRGB, {uint8_t(r), uint8_t(g), uint8_t(b)}, {0, 0, 0}, 0, 0};
}
constexpr Col White() { return RGB(255, 255, 255); }
// Palette entry base + (rand() & mask).
constexpr Col Pal(int base, int mask = 0) { return {Col::kPal, {}, {}, int16_t(base), int16_t(mask)}; }
// Palette entry base + trunc(n u).
constexpr Col PalFrac(int base, int n) { return {Col::kPalFrac, {}, {}, int16_t(base), int16_t(n)}; }
// Palette entry base + rand() mod n.
constexpr Col PalMod(int base, int n) { return {Col::kPalMod, {}, {}, int16_t(base), int16_t(n)}; }
// Orange or grey, half each.
constexpr Col Spark() { return {Col::kSpark, {}, {}, 0, 0}; }
// The first colour when rand() & 1 is 1, else the second.
constexpr Col Half(Col a, Col b) {
    return {Col::kHalf, {a.rgb[0], a.rgb[1], a.rgb[2]}, {b.rgb[0], b.rgb[1], b.rgb[2]}, 0, 0};
}
// The purple-brown of slime fumes: trunc(50 + 109u), trunc(10 + 81u), trunc(25 + 25u).
constexpr Col Fume() { return {Col::kFume, {}, {}, 0, 0}; }

// Where a group's records are made, from the contents at the effect point.
enum Where : uint8_t { kAnywhere, kAirOnly, kLiquidOnly };
// What a record made while the point is not in air becomes.
enum Liquid : uint8_t {
    kLiquidKeep,     // nothing changes
    kLiquidVariant,  // a bubble: texture, colour, type, bounce and blending change
    kLiquidTexture,  // only the texture becomes `bubble`
};
enum OrgMode : uint8_t {
    kOrgOffset,   // p + org on each axis
    kOrgSpread,   // a = trunc(spread) per record, p + 2a u - a on each axis
    kOrgImplode,  // record i: k = trunc(i / 10), p + (rand() & 255k) - 127k on each axis
};
enum Org2Mode : uint8_t { kOrg2None, kOrg2Point, kOrg2Second, kOrg2Absolute };

struct Group {
    int count = 1;  // -1: the caller's count
    Tex tex{};
    Col col{};
    Val size{};
    Val alpha{};
    Val life{};
    int32_t type = HPT_PERSIST;
    uint8_t behaviour = HPB_NONE;
    float bounce = 0;
    int32_t additive = 0;
    int32_t shape = HPS_BILLBOARD;
    int32_t flaresize = 0;
    Where where = kAnywhere;
    Liquid liquid = kLiquidKeep;
    // Overrides of the liquid variant; kNone keeps the row's value.
    Val liquid_size{};
    Val liquid_alpha{};
    Val liquid_life{};
    OrgMode org_mode = kOrgOffset;
    V3 org{};
    Val spread{};
    V3 vel{};
    float to_point = 0;  // non-zero: velocity = to_point (origin2 - origin)
    Org2Mode org2_mode = kOrg2None;
    V3 org2{};
    Val alphamax{};
    V3 scale{};
    Val spin{};
    Val spinstep{};
};

// How a member tests the contents at its point before its first record.
enum Test : uint8_t {
    kNoTest,
    kTestAir,      // records vary between air and liquid
    kOpenAirOnly,  // nothing unless the point is in empty space
    kWaterOnly,    // nothing unless the point is in water
    kNotLavaSky,   // nothing in lava or sky
};

constexpr int kContentsEmpty = -1;
constexpr int kContentsSolid = -2;
constexpr int kContentsWater = -3;
constexpr int kContentsSlime = -4;
constexpr int kContentsLava = -5;
constexpr int kContentsSky = -6;
inline bool InAir(int contents) { return contents == kContentsEmpty || contents == kContentsSolid; }

// Leaf contents at p in the client's world; false when there is no world to ask.
bool PointContents(const float p[3], int* contents);
// Runs a member's test; false when the member makes nothing. *in_air tells the groups.
bool Admit(const float p[3], Test test, bool* in_air);

struct Ctx {
    const float* p;
    const float* second = nullptr;  // the far point of lines
    bool in_air = true;
    int index = 0;  // record number within the group
};

// Takes one record and fills it from the row; null when the pool is exhausted.
HazeParticle* Fill(const Group& g, const Ctx& c);
// Runs the rows in order after the member's test; false when the test refused or the pool ran
// out (the caller then skips its follow-ups).
bool SpawnGroups(const Group* rows, int n, const float p[3], Test test, int count = 0);

void SetRGB(HazeParticle* r, int red, int green, int blue);
void SetPal(HazeParticle* r, int index);  // the index wraps into 0..255
// A colour channel from outside: clamped to 0..255, NaN 0.
int Channel(float v);
void SetLife(HazeParticle* r, float seconds);
// A bubble in place of the record (the liquid variant).
void MakeBubble(HazeParticle* r);

}  // namespace fx
