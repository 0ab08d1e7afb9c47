// The system layer's arithmetic: the shifted 32-bit clock, the command-line
// split and the pool size from the memory status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sys.h"

namespace {

struct FrequencyCase {
    uint64_t frequency;
    int shift;
    uint32_t shifted;
};

TEST(SysClock, ShiftKeepsTheFrequencyWithinTwoMillion) {
    const FrequencyCase cases[] = {
        {3579545, 1, 1789772},          // shifted once
        {1193182, 0, 1193182},          // already small enough
        {2000000, 0, 2000000},          // the limit itself stays
        {2000001, 1, 1000000},
        {1000000000, 9, 1953125},       // the nanosecond clock
        {1ull << 33, 13, 1u << 20},     // high 32 bits set
    };
    for (const auto& c : cases) {
        SysClock clock;
        Sys_ClockSetup(&clock, c.frequency);
        EXPECT_EQ(clock.shift, c.shift) << c.frequency;
        EXPECT_DOUBLE_EQ(clock.period, 1.0 / c.shifted) << c.frequency;
    }
}

TEST(SysClock, FirstReadingOnlyRecordsTheCounter) {
    SysClock clock;
    Sys_ClockSetup(&clock, 1000000);
    clock.current = 5.0;
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 123456789), 5.0);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 123456789 + 500000), 5.5);
}

TEST(SysClock, EqualAndSlightlyEarlierReadingsHoldTheTime) {
    SysClock clock;
    Sys_ClockSetup(&clock, 1000000);
    Sys_ClockAdvance(&clock, 1000);
    double t = Sys_ClockAdvance(&clock, 2000000);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 2000000), t);
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 1999000), t);
    // Going on from the earlier reading counts from it, not from the later one.
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 2000000), t + 0.001);
}

TEST(SysClock, LargeStepBackIsAWrapAround) {
    SysClock clock;
    Sys_ClockSetup(&clock, 1000000);
    Sys_ClockAdvance(&clock, 0xFFFFFF00u);
    // The 32-bit reading wraps: 0x200 ticks have passed.
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&clock, 0x1'0000'0100ull), 0x200 / 1e6);

    SysClock back;
    Sys_ClockSetup(&back, 1000000);
    Sys_ClockAdvance(&back, 0x20000000u);
    // Exactly 0x10000000 back is no longer a small step.
    EXPECT_DOUBLE_EQ(Sys_ClockAdvance(&back, 0x10000000u), (double)0xF0000000u / 1e6);
}

TEST(SysClock, ShiftedBitsAboveThirtyTwoAreDropped) {
    SysClock clock;
    Sys_ClockSetup(&clock, 1000000000);  // shift 9
    uint64_t base = 0x7'0000'0000'0000ull;
    Sys_ClockAdvance(&clock, base);
    EXPECT_NEAR(Sys_ClockAdvance(&clock, base + 1000000000ull), 1.0, 1e-6);
}

TEST(SysClock, VanishingIncrementsAreNudgedAfterOneHundredThousandCalls) {
    SysClock clock;
    Sys_ClockSetup(&clock, 1000000);
    clock.current = 1e12;  // one tick of 1 us vanishes in the double here
    uint64_t counter = 0;
    Sys_ClockAdvance(&clock, counter);
    double first = Sys_ClockAdvance(&clock, ++counter);
    ASSERT_EQ(first, 1e12);
    // 100,000 results in a row may stay equal; the next one is nudged on.
    for (int i = 0; i < 100000; i++) ASSERT_EQ(Sys_ClockAdvance(&clock, ++counter), 1e12) << i;
    EXPECT_EQ(Sys_ClockAdvance(&clock, ++counter), 1e12 + 1.0);
}

TEST(SysTime, NeverGoesBackwards) {
    double last = Sys_Time();
    for (int i = 0; i < 1000; i++) {
        double now = Sys_Time();
        ASSERT_GE(now, last);
        last = now;
    }
}

std::vector<std::string> Split(std::string line, int max_args = 50) {
    std::vector<const char*> argv(max_args);
    int argc = Sys_SplitCommandLine(line.data(), argv.data(), max_args);
    return std::vector<std::string>(argv.begin(), argv.begin() + argc);
}

TEST(SysCommandLine, SplitsAtEveryCharacterOutsidePrintableAscii) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {""}},
        {"   ", {""}},
        {"-dedicated", {"", "-dedicated"}},
        {"  -dedicated   +map  start ", {"", "-dedicated", "+map", "start"}},
        {"a\tb\nc\x7f" "d", {"", "a", "b", "c", "d"}},
        {"ab\x80" "cd\xff" "e", {"", "ab", "cd", "e"}},
        {"\"two words\"", {"", "\"two", "words\""}},  // no quoting
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.words) << c.line;
}

TEST(SysCommandLine, KeepsAtMostFortyNineWordsAfterTheEmptyFirst) {
    std::string line;
    for (int i = 1; i <= 60; i++) line += "w" + std::to_string(i) + " ";
    auto words = Split(line);
    ASSERT_EQ(words.size(), 50u);
    EXPECT_EQ(words[0], "");
    EXPECT_EQ(words[1], "w1");
    EXPECT_EQ(words[49], "w49");
}

TEST(SysPool, SizeFollowsTheMemoryStatus) {
    constexpr uint64_t MB = 1024 * 1024;
    struct Case {
        uint64_t total, available;
        int size;
    };
    const Case cases[] = {
        {64 * MB, 4 * MB, 33554432},    // half the total beats the floor
        {4096 * MB, 128 * MB, 50331648},  // capped
        {8 * MB, 2 * MB, 8912896},      // the floor
        {16 * MB, 12 * MB, 12 * MB},    // what is available
        {0, 0, 8912896},
    };
    for (const auto& c : cases) EXPECT_EQ(Sys_PoolSize(c.total, c.available), c.size) << c.total << " " << c.available;
}

TEST(SysHandles, MissingFileTakesNoEntry) {
    int first = Sys_FindHandle();
    int handle = 7;
    EXPECT_EQ(Sys_OpenForRead("/nonexistent/dir/file.dat", &handle), -1);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Sys_FindHandle(), first);
    // Bad handles are ignored rather than trusted.
    char buf[4];
    EXPECT_EQ(Sys_ReadHandle(0, buf, 4), 0);
    EXPECT_EQ(Sys_ReadHandle(300, buf, 4), 0);
    EXPECT_EQ(Sys_ReadHandle(-1, buf, 4), 0);
    Sys_CloseHandle(-1);
    Sys_CloseHandle(9999);
}

}  // namespace
