// The window procedure fed with synthetic messages, without a display: key translation through
// the scan-code table, wheel steps, the print-screen hot key, the release of every key on
// activation, and the close question answered by the test.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/window_sdl.h"
#include "render/vid.h"

namespace {

std::vector<std::pair<int, int>>& Events() {
    static std::vector<std::pair<int, int>> e;
    return e;
}
void RecordKey(int key, int down) { Events().emplace_back(key, down); }

class WindowEvents : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = vid_key_event;
        vid_key_event = RecordKey;
        Events().clear();
    }
    void TearDown() override {
        vid_key_event = saved_;
        Plat_SetYesNoAnswerer(nullptr);
    }
    static void Send(int kind, int scancode = 0, int wheel = 0, int active = 0) {
        PlatWindowMsg m = {};
        m.kind = kind;
        m.scancode = scancode;
        m.wheel = wheel;
        m.active = active;
        VID_WindowProc(m);
    }
    void (*saved_)(int, int) = nullptr;
};

TEST_F(WindowEvents, ScanCodesBecomeKeyNumbers) {
    const std::pair<int, int> table[] = {
        {1, 27},   {2, '1'},   {11, '0'},  {14, 127}, {15, 9},   {16, 'q'},  {28, 13},   {29, 133},
        {30, 'a'}, {41, '`'},  {42, 134},  {43, '\\'}, {44, 'z'}, {53, '/'}, {54, 134},  {55, '*'},
        {56, 132}, {57, ' '},  {59, 135},  {68, 144}, {69, 255}, {71, 151}, {72, 128},  {73, 150},
        {74, '-'}, {75, 130},  {76, '5'},  {77, 131}, {78, '+'}, {79, 152}, {80, 129},  {81, 149},
        {82, 147}, {83, 148},  {87, 145},  {88, 146},
        // Caps Lock, Scroll Lock and the codes past F12 have no key.
        {58, 0},   {70, 0},    {84, 0},    {89, 0},   {127, 0},  {128, 0},
    };
    for (const auto& [scan, key] : table) {
        Events().clear();
        Send(PLAT_MSG_KEY_DOWN, scan);
        Send(PLAT_MSG_KEY_UP, scan);
        ASSERT_EQ(Events().size(), 2u);
        EXPECT_EQ(Events()[0], std::make_pair(key, 1)) << "scan code " << scan;
        EXPECT_EQ(Events()[1], std::make_pair(key, 0)) << "scan code " << scan;
    }
}

TEST_F(WindowEvents, WheelStepsArePressAndRelease) {
    Send(PLAT_MSG_WHEEL, 0, 1);
    Send(PLAT_MSG_WHEEL, 0, -2);
    std::vector<std::pair<int, int>> want = {{239, 1}, {239, 0}, {240, 1}, {240, 0}};
    EXPECT_EQ(Events(), want);
}

TEST_F(WindowEvents, PrintScreenIsAPressOnly) {
    Send(PLAT_MSG_HOT_KEY);
    std::vector<std::pair<int, int>> want = {{253, 1}};
    EXPECT_EQ(Events(), want);
}

TEST_F(WindowEvents, ActivationReleasesEveryKey) {
    for (int active : {1, 0}) {
        Events().clear();
        Send(PLAT_MSG_ACTIVATE, 0, 0, active);
        ASSERT_EQ(Events().size(), 256u);
        for (int k = 0; k < 256; k++) EXPECT_EQ(Events()[k], std::make_pair(k, 0));
        EXPECT_EQ(vid_app_active, active);
    }
}

int answers_asked;
int AnswerNo(const char*, const char* text) {
    answers_asked++;
    EXPECT_STREQ(text, "Are you sure you want to quit?");
    return 0;
}

TEST_F(WindowEvents, CloseAsksAndNoKeepsRunning) {
    answers_asked = 0;
    Plat_SetYesNoAnswerer(AnswerNo);
    Send(PLAT_MSG_CLOSE);
    EXPECT_EQ(answers_asked, 1);
    EXPECT_TRUE(Events().empty());
}

TEST(PlatformKeys, SdlScanCodesMapToPcCodes) {
    // SDL scan codes are USB usage numbers.
    const std::pair<int, int> table[] = {
        {4, 30},   // A
        {20, 16},  // Q
        {29, 44},  // Z
        {30, 2},   // 1
        {39, 11},  // 0
        {40, 28},  // Return
        {41, 1},   // Escape
        {42, 14},  // Backspace
        {44, 57},  // Space
        {53, 41},  // grave
        {57, 58},  // Caps Lock
        {58, 59},  // F1
        {68, 87},  // F11
        {69, 88},  // F12
        {82, 72},  // Up
        {96, 72},  // keypad 8
        {225, 42}, // left shift
        {229, 54}, // right shift
        {230, 56}, // right alt
        {0, 0},
        {300, 0},
    };
    for (const auto& [sdl, pc] : table) EXPECT_EQ(Plat_PcScanCode(sdl), pc) << "SDL scan code " << sdl;
}

}  // namespace

#include "client/keys.h"
#include "render_env.h"

namespace {

// Keys typed into the window reach the console's edit line through the key service.
TEST(WindowKeys, TypedKeysReachTheConsoleLine) {
    render_test::FreshCore();
    Keys_Startup();
    key_dest = key_console;
    auto press = [](int scan) {
        for (int kind : {PLAT_MSG_KEY_DOWN, PLAT_MSG_KEY_UP}) {
            PlatWindowMsg m = {};
            m.kind = kind;
            m.scancode = scan;
            VID_WindowProc(m);
        }
    };
    for (int scan : {35, 23, 57, 2}) press(scan);  // h, i, space, 1
    EXPECT_STREQ(con_edit.lines[con_edit.edit_line], "]hi 1");
    press(14);  // backspace
    EXPECT_STREQ(con_edit.lines[con_edit.edit_line], "]hi ");
    key_dest = key_game;
}

}  // namespace
