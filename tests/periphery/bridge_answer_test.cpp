// The bridge's answers to request blocks, in process: typed text becomes key
// events, rows come back from the console's screen buffer, the height changes
// in the order the buffer allows, and every range and text is checked against
// the block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/conproc.h"
#include "platform/bridge_console.h"

namespace {

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

uint32_t Get(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> Request(uint32_t code, size_t size = 4096) {
    std::vector<uint8_t> b(size, 0xEE);
    Put(b, 0, code);
    return b;
}

std::vector<uint8_t> TextRequest(const std::string& text, size_t size = 4096) {
    std::vector<uint8_t> b = Request(kBridgeTypeText, size);
    std::memcpy(b.data() + 4, text.c_str(), text.size() + 1);
    return b;
}

std::vector<uint8_t> RowsRequest(int32_t first, int32_t last, size_t size = 4096) {
    std::vector<uint8_t> b = Request(kBridgeReadRows, size);
    Put(b, 4, uint32_t(first));
    Put(b, 8, uint32_t(last));
    return b;
}

std::vector<int> Typed() {
    std::vector<int> out;
    for (int c; (c = Plat_BridgeConsoleInput()) >= 0;) out.push_back(c);
    return out;
}

int32_t Height() {
    std::vector<uint8_t> b = Request(kBridgeGetHeight);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 1u);
    return int32_t(Get(b, 4));
}

uint32_t SetHeight(int32_t rows) {
    std::vector<uint8_t> b = Request(kBridgeSetHeight);
    Put(b, 4, uint32_t(rows));
    Sys_BridgeAnswer(b.data(), b.size());
    return Get(b, 0);
}

class BridgeAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_BridgeConsoleDisable();
        Plat_BridgeConsoleEnable();
    }
    void TearDown() override { Plat_BridgeConsoleDisable(); }
};

TEST_F(BridgeAnswer, TypedTextBecomesKeyPairsWithLineFeedAsCarriageReturn) {
    std::vector<uint8_t> b = TextRequest("status\n");
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(b[4 + 6], '\r');  // replaced in the block too
    EXPECT_EQ(Plat_BridgeConsolePendingKeys(), 14);
    // The line reader sees the releases only.
    EXPECT_EQ(Typed(), (std::vector<int>{'s', 't', 'a', 't', 'u', 's', '\r'}));
    EXPECT_EQ(Plat_BridgeConsolePendingKeys(), 0);
}

TEST_F(BridgeAnswer, ScanCodes) {
    struct {
        int c, scan;
    } cases[] = {{'\r', 28}, {'A', 30}, {'a', 30}, {'Z', 55}, {'0', 2}, {'9', 11}, {' ', 32}, {';', ';'}};
    for (auto& c : cases) EXPECT_EQ(Sys_BridgeScanCode(c.c), c.scan) << c.c;
}

TEST_F(BridgeAnswer, TextWithoutTerminatorOrRoomIsRefusedWhole) {
    // No terminator inside the block.
    std::vector<uint8_t> b = Request(kBridgeTypeText, 16);
    std::memset(b.data() + 4, 'x', 12);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 0u);
    EXPECT_EQ(Plat_BridgeConsolePendingKeys(), 0);

    // More than the input queue holds: nothing is typed, not even a part.
    std::string big(PLAT_CONSOLE_MAX_EVENTS / 2 + 1, 'y');
    b = TextRequest(big, big.size() + 8);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 0u);
    EXPECT_EQ(Plat_BridgeConsolePendingKeys(), 0);

    std::string fits(PLAT_CONSOLE_MAX_EVENTS / 2, 'y');
    b = TextRequest(fits, fits.size() + 8);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(Plat_BridgeConsolePendingKeys(), PLAT_CONSOLE_MAX_EVENTS);
}

TEST_F(BridgeAnswer, RowsComeBackEightyCharactersEachWithTerminator) {
    const char text[] = "hello\nworld\tx\r W";
    Plat_BridgeConsoleOutput(text, sizeof text - 1);
    std::vector<uint8_t> b = RowsRequest(0, 0);
    Sys_BridgeAnswer(b.data(), b.size());
    ASSERT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 4), 80), "hello" + std::string(75, ' '));
    EXPECT_EQ(b[84], 0);
    EXPECT_EQ(b[85], 0xEE);

    b = RowsRequest(0, 1);
    Sys_BridgeAnswer(b.data(), b.size());
    ASSERT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 84), 10), " Wrld   x ");
    EXPECT_EQ(b[164], 0);

    // Rows past the end: what the buffer holds, then the terminator.
    b = RowsRequest(24, 30);
    Sys_BridgeAnswer(b.data(), b.size());
    ASSERT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(b[84], 0);
}

TEST_F(BridgeAnswer, OutputScrollsAtTheLastRow) {
    for (int i = 0; i < 30; i++) {
        std::string line = "line " + std::to_string(i) + "\n";
        Plat_BridgeConsoleOutput(line.c_str(), line.size());
    }
    std::vector<uint8_t> b = RowsRequest(0, 0);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.data() + 4), 7), "line 6 ");
}

TEST_F(BridgeAnswer, BadRowRangesFailAndLeaveTheBlock) {
    struct {
        int32_t first, last;
        size_t size;
    } cases[] = {
        {-1, 0, 4096},     // before the buffer
        {3, 2, 4096},      // last before first
        {25, 25, 4096},    // past the buffer's 25 rows
        {0, 0, 84},        // 80 characters fit, the terminator does not
        {0, 1000000, 2004},  // the buffer's 2000 characters do not fit
        {INT32_MAX - 1, INT32_MAX, 4096},
        {0, 0, 11},        // too small for the two words
    };
    for (auto& c : cases) {
        std::vector<uint8_t> b = c.size >= 12 ? RowsRequest(c.first, c.last, c.size) : Request(kBridgeReadRows, c.size);
        std::vector<uint8_t> before = b;
        Sys_BridgeAnswer(b.data(), b.size());
        EXPECT_EQ(Get(b, 0), 0u) << c.first << ".." << c.last << " in " << c.size;
        EXPECT_TRUE(std::equal(b.begin() + 4, b.end(), before.begin() + 4)) << c.first << ".." << c.last;
    }
    // Exactly enough room.
    std::vector<uint8_t> b = RowsRequest(0, 0, 85);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 1u);
    EXPECT_EQ(b[84], 0);
}

TEST_F(BridgeAnswer, HeightGrowsAndShrinksWithinLimits) {
    EXPECT_EQ(Height(), 25);
    EXPECT_EQ(SetHeight(50), 1u);
    EXPECT_EQ(Height(), 50);
    PlatConsoleInfo info;
    ASSERT_TRUE(Plat_BridgeConsoleInfo(&info));
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.window_bottom, 49);
    // Shrinking works only window first, then buffer.
    EXPECT_EQ(SetHeight(10), 1u);
    EXPECT_EQ(Height(), 10);
    ASSERT_TRUE(Plat_BridgeConsoleInfo(&info));
    EXPECT_EQ(info.window_bottom, 9);
    // Too large is held at the largest window; nothing at all is refused.
    EXPECT_EQ(SetHeight(100000), 1u);
    EXPECT_EQ(Height(), PLAT_CONSOLE_MAX_ROWS);
    // The parent's word is any signed value: the most negative one too, with no arithmetic
    // overflow on the way to the refusal.
    for (int32_t rows : {0, -5, -1, INT32_MIN, INT32_MIN + 1}) EXPECT_EQ(SetHeight(rows), 0u) << rows;
    EXPECT_EQ(Height(), PLAT_CONSOLE_MAX_ROWS);
    EXPECT_EQ(Sys_SetConsoleSize(INT32_MIN, 10), 0);
    EXPECT_EQ(Height(), PLAT_CONSOLE_MAX_ROWS);

    // The columns follow the same order.
    EXPECT_EQ(Sys_SetConsoleSize(40, 10), 1);
    ASSERT_TRUE(Plat_BridgeConsoleInfo(&info));
    EXPECT_EQ(info.width, 40);
    EXPECT_EQ(info.height, 10);
    EXPECT_EQ(info.window_right, 39);
    // Text kept at its place across a resize.
    Plat_BridgeConsoleOutput("abc", 3);
    EXPECT_EQ(Sys_SetConsoleSize(80, 20), 1);
    char row[4] = {};
    EXPECT_EQ(Plat_BridgeConsoleReadChars(row, 3, 3, 0, 0), 3);
    EXPECT_STREQ(row, "abc");
}

TEST_F(BridgeAnswer, UnknownCodesAndShortBlocks) {
    for (uint32_t code : {0u, 1u, 6u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> b = Request(code, 64);
        std::vector<uint8_t> before = b;
        Sys_BridgeAnswer(b.data(), b.size());
        EXPECT_EQ(b, before) << code;
    }
    for (uint32_t code : {uint32_t(kBridgeGetHeight), uint32_t(kBridgeSetHeight)}) {
        std::vector<uint8_t> b = Request(code, 7);
        Sys_BridgeAnswer(b.data(), b.size());
        EXPECT_EQ(Get(b, 0), 0u) << code;
    }
    EXPECT_EQ(Height(), 25);
}

TEST_F(BridgeAnswer, OffModelFailsEverything) {
    Plat_BridgeConsoleDisable();
    std::vector<uint8_t> b = TextRequest("x");
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 0u);
    b = Request(kBridgeGetHeight);
    Sys_BridgeAnswer(b.data(), b.size());
    EXPECT_EQ(Get(b, 0), 0u);
    EXPECT_EQ(Plat_BridgeConsoleInput(), -1);
    Plat_BridgeConsoleOutput("x", 1);  // ignored, no crash
}

}  // namespace
