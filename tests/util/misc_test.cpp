// CRC-16, vector math, the random wrapper and the bounds-checked reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/mathlib.h"
#include "core/random.h"
#include "core/reader.h"
#include "host/host.h"

namespace {

TEST(Crc16, CheckValues) {
    EXPECT_EQ(CRC_OfBlock("123456789", 9), 0x29B1);
    // An empty block returns the start value unchanged.
    EXPECT_EQ(CRC_OfBlock("", 0), 0xFFFF);
    EXPECT_EQ(CRC_OfBlock("A", 1), 0xB915);
    uint16_t crc;
    CRC_Start(&crc);
    for (char c : std::string("123456789")) CRC_AddByte(&crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x29B1);  // no final xor: the running value is the result
}

// A block's sum, taken several bytes a step, equals the byte-at-a-time sum for every length
// around the step's size, from every alignment, over random bytes.
TEST(Crc16, BlockMatchesBytewise) {
    // The longest block, 4096 bytes at offset 7, ends at byte 4103, inside the 16 spare bytes.
    std::vector<uint8_t> bytes(4096 + 16);
    // A fixed seed makes a failure repeatable. The top byte of each step is used because the low
    // bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    // The reference sum, built only from CRC_Start and CRC_AddByte, which CheckValues ties to a
    // known result.
    auto bytewise = [](const uint8_t* p, int n) {
        uint16_t crc;
        CRC_Start(&crc);
        for (int i = 0; i < n; i++) CRC_AddByte(&crc, p[i]);
        return crc;
    };
    for (int offset = 0; offset < 8; offset++) {
        for (int n = 0; n <= 40; n++)
            EXPECT_EQ(CRC_OfBlock(bytes.data() + offset, n), bytewise(bytes.data() + offset, n)) << offset << " " << n;
        for (int n : {1023, 1024, 1025, 4096})
            EXPECT_EQ(CRC_OfBlock(bytes.data() + offset, n), bytewise(bytes.data() + offset, n)) << offset << " " << n;
    }
    // Uniform blocks cover the extreme byte values in long runs, which the random data hardly ever
    // contains.
    const std::vector<uint8_t> ones(100, 0xFF), zeros(100, 0);
    EXPECT_EQ(CRC_OfBlock(ones.data(), 100), bytewise(ones.data(), 100));
    EXPECT_EQ(CRC_OfBlock(zeros.data(), 100), bytewise(zeros.data(), 100));
}

void ExpectVec(const float* v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

TEST(VecMath, AngleQuantize) {
    // Angles fall on steps of 360 / 65536 degrees. -1 is -182.04 steps, cut to -182, which wraps
    // to 65354 and gives 359.000244. 720.5 leaves 91 steps after two full turns, or 0.499878.
    struct Case { float in; float out; } cases[] = {
        {360, 0}, {-1, 359.000244f}, {720.5f, 0.499878f}, {90, 90}, {0, 0}, {-360, 0},
    };
    for (auto c : cases) EXPECT_NEAR(AngleQuantize(c.in), c.out, 1e-4f) << c.in;
    // Huge, infinite and NaN inputs have no meaningful angle, but the result must still lie in [0,
    // 360). A NaN result would fail too, as its comparisons are false.
    for (float odd : {1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        float q = AngleQuantize(odd);
        EXPECT_TRUE(q >= 0 && q < 360) << odd;
    }
}

TEST(VecMath, NormalizeAndAxes) {
    float zero[3] = {0, 0, 0};
    // A zero vector returns length 0 and stays as it is, with no division by that length.
    EXPECT_EQ(Vec_Normalize(zero), 0);
    ExpectVec(zero, 0, 0, 0);
    float v[3] = {3, 0, 4};
    // The return value is the length before scaling: 3, 0, 4 has length 5 and becomes 0.6, 0, 0.8.
    EXPECT_FLOAT_EQ(Vec_Normalize(v), 5);
    ExpectVec(v, 0.6f, 0, 0.8f);
    EXPECT_FLOAT_EQ(Vec_Length(v), 1);

    float f[3], r[3], u[3];
    float yaw90[3] = {0, 90, 0};
    Vec_AnglesToAxes(yaw90, f, r, u);
    ExpectVec(f, 0, 1, 0);
    ExpectVec(r, 1, 0, 0);
    ExpectVec(u, 0, 0, 1);
    // Positive pitch looks down, so forward becomes -z.
    float pitch90[3] = {90, 0, 0};
    Vec_AnglesToAxes(pitch90, f, nullptr, nullptr);
    ExpectVec(f, 0, 0, -1);

    // All three angles are nonzero so that no term drops out when the two versions are compared.
    float odd[3] = {30, 200, -45}, fd[3], rd[3], ud[3];
    Vec_AnglesToAxes(odd, f, r, u);
    Vec_AnglesToAxesDouble(odd, fd, rd, ud);
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(f[i], fd[i], 1e-5f);
        EXPECT_NEAR(r[i], rd[i], 1e-5f);
        EXPECT_NEAR(u[i], ud[i], 1e-5f);
    }
    Vec_AnglesToAxesDouble(odd, nullptr, rd, nullptr);  // outputs are optional
}

TEST(VecMath, PerpendicularAndRotation) {
    // The input already has unit length: 0.2304 + 0.36 + 0.4096 = 1.
    float dir[3] = {0.48f, 0.6f, 0.64f}, r[3], u[3];
    Vec_PerpendicularPair(dir, r, u);
    EXPECT_NEAR(Vec_Dot(r, dir), 0, 1e-5f);
    EXPECT_NEAR(Vec_Dot(u, dir), 0, 1e-5f);
    EXPECT_NEAR(Vec_Dot(r, u), 0, 1e-5f);
    EXPECT_NEAR(Vec_Length(r), 1, 1e-5f);

    float out[3];
    float z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
    // The turn follows the right-hand rule: x rotated by 90 degrees about z ends on y.
    Vec_RotateAroundAxis(out, z, x, 90);
    ExpectVec(out, 0, 1, 0);
    // An axis for which the perpendicular pair degenerates still rotates correctly:
    // 120 degrees about (1,1,-1) cycles the axes x -> -z -> y.
    float k = 1 / std::sqrt(3.0f);
    float diag[3] = {k, k, -k};
    Vec_RotateAroundAxis(out, diag, x, 120);
    ExpectVec(out, 0, 0, -1);
}

TEST(VecMath, BoxOnPlaneSide) {
    // The struct is passed by address, so its fields must keep the layout that BoxOnPlaneSide
    // reads.
    struct Plane { float normal[3]; float dist; uint8_t type; uint8_t signbits; };
    float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
    const float k = 1 / std::sqrt(2.0f);
    // Side 1 is in front, 2 behind and 3 both. Types 0 to 2 name the axis of the normal and 3 is a
    // general plane. Bit i of signbits is set when normal[i] is negative, so (k, -k, 0) has 2. For
    // (k, k, 0) the corner farthest along the normal reaches 2k = 1.414, below a distance of 3,
    // hence behind.
    struct Case { Plane p; int side; } cases[] = {
        {{{1, 0, 0}, -1, 0, 0}, 1},           // distance at the box minimum: in front
        {{{1, 0, 0}, 1, 0, 0}, 2},            // at the maximum: behind
        {{{0, 0, 1}, 0.5f, 2, 0}, 3},
        {{{k, k, 0}, -2 * k, 3, 0}, 1},       // general plane touching the box from the front
        {{{k, k, 0}, 3, 3, 0}, 2},
        {{{k, -k, 0}, 0, 3, 2}, 3},
        {{{-k, -k, 0}, -2 * k, 3, 3}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &c.p), c.side) << c.p.dist;
}

TEST(Random, SeededAndInRange) {
    Random_Seed(42);
    int first[8];
    for (int& v : first) v = Random_Int();
    Random_Seed(42);
    for (int v : first) EXPECT_EQ(Random_Int(), v);
    // The bounds start reversed so that the draws themselves set both.
    int lo = kRandomMax, hi = 0;
    for (int i = 0; i < 10000; i++) {
        int v = Random_Int();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kRandomMax);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 100);
    EXPECT_GT(hi, kRandomMax - 100);
}

TEST(Reader, FieldsAreLittleEndian) {
    const uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 'n', 'a', 'm', 'e'};
    // The 14 bytes are read in order as 4 + 2 + 4 + 4. FE FF is 0xFFFE, or -2 as a signed value,
    // and 00 00 80 3F is 0x3F800000, the float 1.0.
    Reader r = Reader_Make(bytes, sizeof bytes, "Test_Load", "t.bin");
    EXPECT_EQ(Reader_U32(r), 0x01020304u);
    EXPECT_EQ(Reader_I16(r), -2);
    EXPECT_EQ(Reader_F32(r), 1.0f);
    char name[3];
    // All four bytes of the field are consumed although only two letters and a terminator fit in
    // name, so nothing remains afterwards.
    EXPECT_TRUE(Reader_Text(r, 4, name, sizeof name));  // unterminated field, cut to the buffer
    EXPECT_STREQ(name, "na");
    EXPECT_EQ(Reader_Remaining(r), 0u);
    EXPECT_EQ(LE_I32(bytes), 0x01020304);
    EXPECT_EQ(LE_U16(bytes + 4), 0xFFFEu);
}

TEST(Reader, ShortOrInconsistentDataIsAGameError) {
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // The reader is told of 3 bytes although the array has 6: the limit is the given size.
    Reader r = Reader_Make(bytes, 3, "Test_Load", "t.bin");
    EXPECT_THROW(Reader_I32(r), HostAbort);
    // A failed read does not move the position.
    EXPECT_EQ(r.pos, 0u);
    Reader r2 = Reader_Make(bytes, 6, "Test_Load", "t.bin");
    // In 32 bits, 0x7FFFFFFF * 8 would wrap to -8 and seem to fit.
    EXPECT_THROW(Reader_CheckRange(r2, 4, 0x7FFFFFFF, 8), HostAbort);  // count * size overflows
    EXPECT_THROW(Reader_Seek(r2, 7), HostAbort);
    EXPECT_THROW(Reader_Sub(r2, 2, 5), HostAbort);
    // A range may end exactly at the end, 2 + 2 * 2 = 6, and an empty one may start there.
    EXPECT_TRUE(Reader_CheckRange(r2, 2, 2, 2));
    EXPECT_TRUE(Reader_CheckRange(r2, 6, 0, 4));

    // A soft reader records the fault and reads zeros from then on.
    Reader s = Reader_Make(bytes, 6, "Test_Load", "t.bin", true);
    EXPECT_EQ(Reader_U32(s), 0x04030201u);
    EXPECT_EQ(Reader_U32(s), 0u);
    EXPECT_TRUE(s.bad);
    EXPECT_EQ(Reader_U8(s), 0);  // even though one byte would fit
    // A reader made from a bad one is bad as well and has nothing left to read.
    Reader sub = Reader_Sub(s, 0, 100);
    EXPECT_TRUE(sub.bad);
    EXPECT_EQ(Reader_Remaining(sub), 0u);
}

}  // namespace
