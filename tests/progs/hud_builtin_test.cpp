// The loadhud builtin (#183) as the client installs it: its greeting, a picture that does not
// load (tried twice, never reported as loaded), and names from the program that leave the
// game directory or overrun the picture path.
#include <string>

#include "client/hud.h"
#include "progs_env.h"
#include "server/pr_builtins_table.h"

namespace {

class HudBuiltinTest : public ProgsEnv {
protected:
    void SetUp() override {
        ProgsEnv::SetUp();
        HUD_InstallBuiltin();
        HUD_ClearPics();
    }
    void TearDown() override {
        pr_builtins[183] = PF_unimplemented;
        ProgsEnv::TearDown();
    }
};

TEST_F(HudBuiltinTest, APictureThatDoesNotLoadIsReportedOnceAndTakesNoSlot) {
    const std::string long_name(300, 'n');
    ASSERT_TRUE(Load(R"(
        void loadhud(string pic, string tag, float org, float x, float y) = #183;
        void missing() { loadhud("missing.tga", "t", 3, 0, 0); }
        void outside() { loadhud("../../etc/passwd", "t", 3, 0, 0); }
        void huge() { loadhud(")" + long_name + R"(", "t", 1e30, -1e30, 0); }
    )"));
    MakeEdicts();
    struct Case {
        const char* function;
        const char* printed;
    } cases[] = {
        {"missing", "Pic not load"},
        {"outside", "refused file name"},
        {"huge", "Pic not load"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(RunCapture(c.function, &out)) << c.function << out;
        EXPECT_NE(out.find("hello from loadhud"), std::string::npos) << c.function << out;
        EXPECT_NE(out.find(c.printed), std::string::npos) << c.function << out;
        EXPECT_EQ(out.find("Retry loading"), std::string::npos) << c.function << out;
        for (const ScreenPic& p : hud_pics) EXPECT_FALSE(p.active) << c.function;
    }
}

}  // namespace
