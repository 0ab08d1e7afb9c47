// The console's text ring (wrapping, carriage returns, re-wrapping on a width change), the notify
// lines' time-out, "condump" and the debug log.
#include <fstream>
#include <sstream>

#include "core_env.h"
#include "render/con_draw.h"
#include "render/screen.h"

using namespace core_test;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. Binary mode
// keeps the line ends as written.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// FreshCore leaves the screen width at 0, so the ring has its fallback layout: 840 lines of 78
// characters, the newest at 840 - 1 = 839.
TEST_F(CoreTest, StartupLayoutAndTheFirstMessageStaysOutOfTheRing) {
    EXPECT_EQ(con.line_width, 78);
    EXPECT_EQ(con.line_count, 840);
    EXPECT_EQ(con.current_line, 839);
    EXPECT_TRUE(con.initialized);
    for (int i = 0; i <= con.current_line; i++) EXPECT_EQ(RingLine(i), "") << i;
}

TEST_F(CoreTest, TextWrapsAtWordsAndLongWordsSplitAtTheWidth) {
    int m = Mark();
    std::string words;
    // The words with their blanks come to 10 * 6 + 10 * 7 = 130 characters, too many for one line
    // of 78.
    for (int i = 0; i < 20; i++) words += "word" + std::to_string(i) + " ";
    Con_Write("%s\n", words.c_str());
    std::string out = Since(m);
    std::istringstream lines(out);
    std::string line;
    std::string rejoined;
    while (std::getline(lines, line)) {
        EXPECT_LE(line.size(), 78u);
        // Joining with one blank gives the words back only if the breaks fell between words; a
        // break inside a word would leave a blank in it.
        rejoined += line + " ";
    }
    EXPECT_EQ(rejoined.substr(0, words.size()), words);

    // A word longer than the width breaks where its rest first fits on a line of its own.
    m = Mark();
    // After 23 characters the rest is 77, which fits in 78, and moves down whole. Filling the
    // first line would have given 78 and 22.
    Con_Write("%s\n", std::string(100, 'z').c_str());
    EXPECT_EQ(Since(m), std::string(23, 'z') + "\n" + std::string(77, 'z') + "\n");
}

TEST_F(CoreTest, CarriageReturnOverwritesTheLineAndHighlightIsPlainInDumps) {
    int m = Mark();
    // Both texts are 12 characters long, so no tail of the first could show past the second.
    Con_Write("progress 10%%\r");
    Con_Write("progress 99%%\n");
    EXPECT_EQ(Since(m), "progress 99%\n");

    m = Mark();
    Con_Write("\2bright\n");
    EXPECT_EQ(Since(m), "bright\n");
    // The line end opens no new ring line until more text comes, so the current line still holds
    // "bright". Its first cell is 98 + 128 = 226; the leading \2 takes no cell.
    EXPECT_EQ(static_cast<unsigned char>(con.text[(con.current_line % con.line_count) * con.line_width]), 'b' + 128);
}

TEST_F(CoreTest, WidthChangeKeepsTheNewestLinesCut) {
    vid_screen_width = 640;
    Con_AdaptWidth();
    EXPECT_EQ(con.line_width, 78);  // the same width: nothing happens
    // Each text is 8 + 60 = 68 characters, one ring line. The wider ring holds 520 lines, so the
    // oldest one kept is number 600 - 520 = 80.
    for (int i = 0; i < 600; i++) Con_Write("line%03d %s\n", i, std::string(60, 'x').c_str());
    vid_screen_width = 1024;
    Con_AdaptWidth();
    EXPECT_EQ(con.line_width, 126);
    EXPECT_EQ(con.line_count, 520);
    EXPECT_EQ(con.current_line, 519);
    EXPECT_EQ(RingLine(519), "line599 " + std::string(60, 'x'));
    EXPECT_EQ(RingLine(0).substr(0, 8), "line080 ");

    // These are 8 + 100 = 108 characters and fit in 126. Back at 78 they are cut, not wrapped, and
    // the 520 kept lines fill 320 to 839, with blanks before them.
    for (int i = 0; i < 600; i++) Con_Write("long%03d %s\n", i, std::string(100, 'y').c_str());
    vid_screen_width = 640;
    Con_AdaptWidth();
    EXPECT_EQ(con.line_count, 840);
    EXPECT_EQ(RingLine(839), "long599 " + std::string(70, 'y'));  // cut to the narrower width
    EXPECT_EQ(RingLine(839 - 519).substr(0, 8), "long080 ");
    EXPECT_EQ(RingLine(839 - 520), "");
    int m = Mark();
    Con_Write("after\n");
    EXPECT_EQ(Since(m), "after\n");

    vid_screen_width = 16;  // too narrow for text: the fallback layout, blanked once
    Con_AdaptWidth();
    EXPECT_EQ(con.line_width, 78);
    Con_Write("kept\n");
    // A repeated call at the same narrow width must not blank the ring again, or the text just
    // printed would be lost.
    Con_AdaptWidth();
    EXPECT_EQ(RingLine(con.current_line), "kept");
}

TEST_F(CoreTest, NotifyLinesTimeOut) {
    host_wall_seconds = 100;
    Con_Write("fresh\n");
    // Cleared before each draw, because the test reads a 1 here as the sign that a line was drawn.
    // The line is 2 seconds old in the first draw and 4 in the second.
    scr_copy_top = 0;
    host_wall_seconds = 102;
    Con_DrawRecentLines();
    EXPECT_EQ(scr_copy_top, 1);

    scr_copy_top = 0;
    host_wall_seconds = 104;  // older than "con_notifytime" (3)
    Con_DrawRecentLines();
    EXPECT_EQ(scr_copy_top, 0);
}

TEST_F(CoreTest, CondumpWritesPlainNumberedFiles) {
    std::string dir = TempDir("condump");
    // Only the parent directory exists here; the dump has to make "game" itself.
    std::snprintf(COM_GameDir, sizeof COM_GameDir, "%s/game", dir.c_str());
    RunText("condump\n");
    std::string first = std::string(COM_GameDir) + "/condump00000.txt";
    // Only the dump's own message was printed after the dump was taken.
    EXPECT_EQ(ReadAll(first), "");

    Con_Write("\2shiny text   \n");
    RunText("condump\n");
    std::string second = ReadAll(std::string(COM_GameDir) + "/condump00001.txt");
    // The ring was blank before the first dump, so that dump's own message is the first line of
    // the second.
    EXPECT_EQ(second.rfind("Dumped console text to", 0), 0u) << second;
    EXPECT_NE(second.find("\nshiny text\n"), std::string::npos) << second;
    for (unsigned char c : second) EXPECT_LT(c, 128);
}

TEST_F(CoreTest, DebugLogFollowsTheServerStateAndTheToggle) {
    EXPECT_STREQ(Con_LogFileName(), "dravenho_client.log");
    sv.active = 1;
    EXPECT_STREQ(Con_LogFileName(), "dravenho_server.log");
    sv.active = 0;
    sys_dedicated = 1;
    EXPECT_STREQ(Con_LogFileName(), "dravenho_server.log");
    sys_dedicated = 0;

    // The log goes into the game directory (made when missing), not the working directory.
    ScopedWorkDir wd("log");
    std::snprintf(COM_GameDir, sizeof COM_GameDir, "game/sub");
    Con_Write("unlogged-1\n");
    // The switch is on before its message is printed, so "Debug log on." is logged itself. The
    // second "condebug" leaves no line, and Con_LogText writes whatever the switch says.
    RunText("condebug\n");
    Con_Write("logged-%d\n", 2);
    RunText("condebug\n");
    Con_Write("unlogged-3\n");
    Con_LogText("always-4\n");
    std::string log = ReadAll("game/sub/dravenho_client.log");
    EXPECT_EQ(log, "Debug log on.\nlogged-2\nalways-4\n");
    EXPECT_FALSE(std::filesystem::exists("dravenho_client.log"));
    COM_GameDir[0] = 0;
}

TEST(ConsoleStartup, CondebugSwitchTurnsTheLogOn) {
    // Before the search path exists there is no game directory: the working directory serves.
    for (const char* game : {"", "game"}) {
        ScopedWorkDir wd(std::string("log_start") + game);
        // Set before FreshCore, since the log is already written during the start-up.
        std::snprintf(COM_GameDir, sizeof COM_GameDir, "%s", game);
        FreshCore({"", "-condebug"});
        EXPECT_TRUE(con.debug_log);
        std::string log = ReadAll(game[0] ? std::string(game) + "/dravenho_client.log" : "dravenho_client.log");
        EXPECT_EQ(log, "Console initialized.\n") << game;
        // These globals outlive the test, so the log is switched off and the directory cleared for
        // whatever runs next.
        con.debug_log = 0;
        COM_GameDir[0] = 0;
    }
}

}  // namespace
