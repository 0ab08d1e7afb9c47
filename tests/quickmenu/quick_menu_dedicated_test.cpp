// A dedicated server knows the quick menu's variables and commands, so that a menu script a
// client wrote runs there without errors (the commands do nothing without a display).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/subprocess.h"

TEST(QuickMenuDedicated, MenuScriptRunsWithoutErrors) {
    std::string base = MakeBaseDir("quickmenu_dedicated");
    std::ofstream(base + "/zu1/mine.menu.txt") << "menu_clear\nmenu_0 \"Title\"\nadditem \"One\" \"echo one\"\n";
    ChildResult r = RunDravenho({"-dedicated"}, base, "menu mine\nmenu_mode\nmenu_0\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
    std::string out = r.all();
    EXPECT_NE(out.find("\"menu_mode\" is \"1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"menu_0\" is \"Title\""), std::string::npos) << out;
    EXPECT_EQ(out.find("not found"), std::string::npos) << out;
    EXPECT_EQ(out.find("Unknown command"), std::string::npos) << out;
}
