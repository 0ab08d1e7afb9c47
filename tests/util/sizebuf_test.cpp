// Size buffers (space, growth, text) and the wire encodings with their end-of-message rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/sizebuf.h"
#include "fresh_memory.h"
#include "host/host.h"

namespace {

// Replaces the contents of the shared NetMessage and rewinds, which sets MSG_ReadPos and
// MSG_BadRead to 0. The MSG_Get calls take no buffer and read from NetMessage, so a reading test
// has to pass through here first; otherwise it would start at an old position or with an old
// bad-read mark.
void LoadMessage(const std::vector<uint8_t>& bytes) {
    SZ_Reset(&NetMessage);
    SZ_Append(&NetMessage, bytes.data(), static_cast<int>(bytes.size()));
    MSG_RewindRead();
}

void LoadFrom(const sizebuf& from) {
    // The bytes are copied into a vector before LoadMessage resets NetMessage, so the source stays
    // intact even if it is NetMessage itself.
    LoadMessage(std::vector<uint8_t>(from.data, from.data + from.cursize));
}

// A buffer of fixed size: filling it to exactly 64 bytes works, and a 65th throws HostAbort. Since
// buf is set up over storage in the same object, a Scratch must not be copied; the copy's buf
// would still be tied to the first object's storage.
struct Scratch {
    uint8_t storage[64];
    sizebuf buf;
    Scratch() { SZ_Init(&buf, storage, sizeof storage); }
};

TEST(SizeBuf, CreateGrowAndOverflowRules) {
    FreshMemory(4 << 20);
    sizebuf small{};
    SZ_Create(&small, 100);
    EXPECT_EQ(small.maxsize, 1024);
    EXPECT_EQ(small.cursize, 0);

    sizebuf grow{};
    grow.allowoverflow = 1;
    SZ_Create(&grow, 64000);
    // The pointer is good only until the next reservation, because growth can move the data. The
    // checks after it therefore go through grow.data.
    uint8_t* p = static_cast<uint8_t*>(SZ_GetSpace(&grow, 63990));
    for (int i = 0; i < 63990; i++) p[i] = static_cast<uint8_t>(i * 7);
    // 63990 + 20 = 64010 does not fit in 64000, so the buffer grows by the request plus 8192:
    // 64000 + 20 + 8192 = 72212. The old bytes are kept and overflowed stays 0.
    SZ_GetSpace(&grow, 20);
    EXPECT_EQ(grow.maxsize, 72212);
    EXPECT_EQ(grow.cursize, 64010);
    EXPECT_EQ(grow.overflowed, 0);
    for (int i = 0; i < 63990; i++) ASSERT_EQ(grow.data[i], static_cast<uint8_t>(i * 7));
    SZ_GetSpace(&grow, 72212 - 64010 + 1);  // grows again, this time by resizing
    EXPECT_EQ(grow.maxsize, 72212 + 8203 + 8192);
    EXPECT_EQ(grow.data[63989], static_cast<uint8_t>(63989 * 7));
    // One reservation larger than the whole buffer fails even when growth is allowed.
    EXPECT_THROW(SZ_GetSpace(&grow, grow.maxsize + 1), HostAbort);
    SZ_Release(&grow);

    Scratch s;
    SZ_GetSpace(&s.buf, 60);
    // 60 + 5 = 65 exceeds 64. The failed call leaves cursize at 60, which is why the 4 bytes
    // reserved afterwards still fit.
    EXPECT_THROW(SZ_GetSpace(&s.buf, 5), HostAbort);  // no growth allowed
    EXPECT_EQ(s.buf.cursize, 60);
    SZ_GetSpace(&s.buf, 4);
    EXPECT_EQ(s.buf.cursize, 64);
    SZ_Reset(&s.buf);
    EXPECT_EQ(s.buf.cursize, 0);
}

TEST(SizeBuf, AppendTextJoinsIntoOneText) {
    Scratch s;
    SZ_AppendText(&s.buf, "abc");
    // The second text starts on the first one's closing zero: 4 bytes for "abc" plus 3 for "de"
    // less the shared one gives 6.
    SZ_AppendText(&s.buf, "de");
    EXPECT_EQ(s.buf.cursize, 6);
    EXPECT_STREQ(reinterpret_cast<char*>(s.buf.data), "abcde");
    SZ_AppendText(&s.buf, "");
    EXPECT_EQ(s.buf.cursize, 6);

    Scratch t;
    MSG_PutByte(&t.buf, 'x');  // last byte not a zero: appended whole
    SZ_AppendText(&t.buf, "yz");
    EXPECT_EQ(t.buf.cursize, 4);
    EXPECT_EQ(std::memcmp(t.buf.data, "xyz", 4), 0);
}

TEST(Messages, WrittenBytes) {
    // Coordinates travel as eighths cut toward zero: 100.99 * 8 = 807.92 becomes 807, and -0.2 * 8
    // = -1.6 becomes -1. Angles travel as 1/256 turns rounded to the nearest: 359 * 256 / 360 =
    // 255.3 becomes 255. Integers go low byte first and keep just the bits that fit.
    struct Case { const char* what; void (*write)(sizebuf*); std::vector<uint8_t> bytes; } cases[] = {
        {"coord 0.1", [](sizebuf* b) { MSG_PutCoord(b, 0.1f); }, {0, 0}},
        {"coord -0.2", [](sizebuf* b) { MSG_PutCoord(b, -0.2f); }, {0xFF, 0xFF}},
        {"coord 100.99", [](sizebuf* b) { MSG_PutCoord(b, 100.99f); }, {0x27, 0x03}},  // 807
        {"coord 5000 wraps", [](sizebuf* b) { MSG_PutCoord(b, 5000); }, {0x40, 0x9C}},
        {"angle 45", [](sizebuf* b) { MSG_PutAngle(b, 45); }, {32}},
        {"angle -1", [](sizebuf* b) { MSG_PutAngle(b, -1); }, {255}},
        {"angle 180", [](sizebuf* b) { MSG_PutAngle(b, 180); }, {128}},
        {"angle 360", [](sizebuf* b) { MSG_PutAngle(b, 360); }, {0}},
        {"angle 359", [](sizebuf* b) { MSG_PutAngle(b, 359); }, {255}},
        {"angle 0.703125 rounds away", [](sizebuf* b) { MSG_PutAngle(b, 0.703125f); }, {1}},
        {"short 40000", [](sizebuf* b) { MSG_PutShort(b, 40000); }, {0x40, 0x9C}},
        {"long", [](sizebuf* b) { MSG_PutLong(b, -2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {"float 1", [](sizebuf* b) { MSG_PutFloat(b, 1.0f); }, {0, 0, 0x80, 0x3F}},
        {"char -1", [](sizebuf* b) { MSG_PutChar(b, -1); }, {0xFF}},
        {"byte 256", [](sizebuf* b) { MSG_PutByte(b, 256); }, {0}},
        {"string", [](sizebuf* b) { MSG_PutString(b, "hi"); }, {'h', 'i', 0}},
        {"null string", [](sizebuf* b) { MSG_PutString(b, nullptr); }, {0}},
    };
    for (const auto& c : cases) {
        Scratch s;
        c.write(&s.buf);
        EXPECT_EQ(std::vector<uint8_t>(s.buf.data, s.buf.data + s.buf.cursize), c.bytes) << c.what;
    }
    // Values no 16 bits can hold still give defined bytes.
    Scratch s;
    MSG_PutCoord(&s.buf, 1e30f);
    MSG_PutAngle(&s.buf, -1e30f);
    MSG_PutCoord(&s.buf, std::nanf(""));
    // Two coordinates of 2 bytes and one angle of 1 byte; the test fixes the length but not the
    // values.
    EXPECT_EQ(s.buf.cursize, 5);
}

TEST(Messages, ReadBack) {
    Scratch s;
    MSG_PutShort(&s.buf, 40000);
    MSG_PutCoord(&s.buf, -0.2f);
    MSG_PutAngle(&s.buf, -1);
    MSG_PutAngle(&s.buf, 180);
    MSG_PutChar(&s.buf, 200);
    MSG_PutByte(&s.buf, 200);
    MSG_PutLong(&s.buf, -123456789);
    MSG_PutFloat(&s.buf, -2.75f);
    MSG_PutString(&s.buf, nullptr);
    MSG_PutString(&s.buf, "ok");
    LoadFrom(s.buf);
    // Shorts come back signed: 40000 - 65536 = -25536. The same holds for angles, where 180 is
    // sent as 128, read as -128 and scaled by 360 / 256 to -180.
    EXPECT_EQ(MSG_GetShort(), -25536);
    EXPECT_FLOAT_EQ(MSG_GetCoord(), -0.125f);
    EXPECT_FLOAT_EQ(MSG_GetAngle(), -1.40625f);
    EXPECT_FLOAT_EQ(MSG_GetAngle(), -180.0f);
    EXPECT_EQ(MSG_GetChar(), -56);
    EXPECT_EQ(MSG_GetByte(), 200);
    EXPECT_EQ(MSG_GetLong(), -123456789);
    EXPECT_FLOAT_EQ(MSG_GetFloat(), -2.75f);
    EXPECT_STREQ(MSG_GetString(), "");
    EXPECT_STREQ(MSG_GetString(), "ok");
    EXPECT_EQ(MSG_BadRead, 0);
    EXPECT_EQ(MSG_ReadPos, s.buf.cursize);
}

TEST(Messages, StringsStopAtZero255OrTheLimit) {
    LoadMessage({'a', 'b', 255, 'c', 0});
    EXPECT_STREQ(MSG_GetString(), "ab");
    EXPECT_EQ(MSG_ReadPos, 3);  // the 255 was consumed
    EXPECT_STREQ(MSG_GetString(), "c");
    EXPECT_EQ(MSG_BadRead, 0);

    std::vector<uint8_t> big;
    for (int i = 0; i < 3000; i++) big.push_back(static_cast<uint8_t>('a' + i % 26));
    big.push_back(0);
    LoadMessage(big);
    EXPECT_EQ(std::string(MSG_GetString()), std::string(big.begin(), big.begin() + 2047));
    // A string stopped by the length limit consumes 2047 bytes and no more, so the next read gets
    // the character right after them.
    EXPECT_EQ(MSG_GetByte(), big[2047]);

    LoadMessage({'x', 'y'});  // ends without a terminator
    EXPECT_STREQ(MSG_GetString(), "xy");
    EXPECT_EQ(MSG_BadRead, 1);
}

TEST(Messages, ShortReadsLeaveThePosition) {
    struct Case { const char* what; float (*read)(); float value; int need; } cases[] = {
        {"long", [] { return static_cast<float>(MSG_GetLong()); }, -1, 4},
        {"float", [] { return MSG_GetFloat(); }, -1, 4},
        {"short", [] { return static_cast<float>(MSG_GetShort()); }, -1, 2},
        {"coord", [] { return MSG_GetCoord(); }, -0.125f, 2},
        {"angle", [] { return MSG_GetAngle(); }, -1.40625f, 1},
        {"byte", [] { return static_cast<float>(MSG_GetByte()); }, -1, 1},
    };
    for (const auto& c : cases) {
        // One byte fewer than the read needs, so the one-byte rows load an empty message. A failed
        // read yields -1 before scaling, hence -1 / 8 = -0.125 for a coordinate and -360 / 256 =
        // -1.40625 for an angle.
        LoadMessage(std::vector<uint8_t>(static_cast<size_t>(c.need - 1), 7));
        EXPECT_FLOAT_EQ(c.read(), c.value) << c.what;
        EXPECT_EQ(MSG_BadRead, 1) << c.what;
        EXPECT_EQ(MSG_ReadPos, 0) << c.what;
    }
    LoadMessage({1, 2, 3});
    EXPECT_EQ(MSG_GetLong(), -1);
    EXPECT_EQ(MSG_GetByte(), 1);  // a smaller read still succeeds
    // A later good read does not clear the mark; only the rewind below does.
    EXPECT_EQ(MSG_BadRead, 1);
    MSG_RewindRead();
    EXPECT_EQ(MSG_BadRead, 0);
    EXPECT_EQ(MSG_ReadPos, 0);
}

}  // namespace
