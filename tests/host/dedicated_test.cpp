// The dedicated program as a user runs it: start-up, scripts, console input,
// "quit" (which leaves "config.cfg" to the client), fatal errors and logs, and the memory switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace {

// "config.cfg" goes into the game directory, the engine's own "dravenho" by default.
std::string Config(const std::string& base) { return ReadTextFile(base + "/dravenho/config.cfg"); }

// A variable's value as the console last reported it ("name" typed alone), or "(not reported)".
std::string Reported(const ChildResult& r, const std::string& name) {
    std::regex shape("\"" + name + "\" is \"([^\"\\n]*)\"");
    std::string value = "(not reported)";
    for (std::sregex_iterator i(r.out.begin(), r.out.end(), shape), end; i != end; ++i) value = (*i)[1];
    return value;
}

TEST(Dedicated, StartsRunsScriptTakesInputAndQuitsLeavingConfigAlone) {
    std::string base = MakeBaseDir("ded_start", "exec config.cfg\nmax_fps 123\nstuffcmds\n");
    ChildResult r = RunDravenho({"-dedicated"}, base, "show_fps 1\nshow_fps\nmax_fps\nquit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"((^|\n)[ 0-9]*[0-9]\.[0-9] megabyte heap\n)"))) << r.out;
    EXPECT_NE(r.out.find("========Yarvo Initialized========="), std::string::npos) << r.out;

    EXPECT_EQ(Reported(r, "max_fps"), "123") << r.out;  // from yarvo.rc
    EXPECT_EQ(Reported(r, "show_fps"), "1") << r.out;   // typed on the console
    // "config.cfg" holds a player's bindings and settings: a dedicated server does not write it.
    EXPECT_FALSE(FileExists(base + "/dravenho/config.cfg"));
}

TEST(Dedicated, ConfigOfTheGameDirectoryRunsAndStaysAsItWas) {
    std::string base = MakeBaseDir("ded_config_roundtrip");
    std::filesystem::create_directories(base + "/dravenho");
    const std::string written = "bind w \"+forward\"\nshow_fps \"7\"\n";
    std::ofstream(base + "/dravenho/config.cfg", std::ios::binary) << written;
    ChildResult r = RunDravenho({"-dedicated"}, base, "show_fps\nmax_fps 90\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
    EXPECT_EQ(Reported(r, "show_fps"), "7") << r.out;
    EXPECT_EQ(Config(base), written);
}

TEST(Dedicated, PlusWordsRunAtStartUp) {
    std::string base = MakeBaseDir("ded_plus");
    ChildResult r = RunDravenho({"-dedicated", "+show_fps", "5", "+max_fps", "99"}, base, "show_fps\nmax_fps\nquit\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
    EXPECT_EQ(Reported(r, "show_fps"), "5") << r.out;
    EXPECT_EQ(Reported(r, "max_fps"), "99") << r.out;

    // "+quit" ends the program during start-up.
    std::string quick = MakeBaseDir("ded_plus_quit");
    ChildResult q = RunDravenho({"-dedicated", "+quit"}, quick, "");
    ASSERT_FALSE(q.timed_out) << q.all();
    EXPECT_EQ(q.exit_code, 0) << q.all();
    EXPECT_FALSE(FileExists(quick + "/dravenho/config.cfg"));

    // Words past the 49 the command line keeps are named, not silently lost.
    std::vector<std::string> words = {"-dedicated", "-nolan"};
    for (int i = 0; i < 24; i++) words.insert(words.end(), {"+echo", "w" + std::to_string(i)});
    words.push_back("+quit");
    ChildResult d = RunDravenho(words, MakeBaseDir("ded_plus_dropped"), "quit\n");
    ASSERT_FALSE(d.timed_out) << d.all();
    EXPECT_EQ(d.exit_code, 0) << d.all();
    EXPECT_NE(d.out.find("Command line: 2 words after the first 49 were dropped"), std::string::npos) << d.out;
}

TEST(Dedicated, ConsoleLineEditing) {
    struct Case {
        std::string input;
        std::string expect;
    };
    const Case cases[] = {
        {"show_fps 12\b3\nshow_fps\nquit\n", "13"},           // backspace
        {"show_fps 12\x7f" "4\nshow_fps\nquit\n", "14"},       // the terminal's erase character
        {"show_fps 6\r\n\nshow_fps\nquit", "6"},              // empty lines; a last line without newline
        {"\b\bshow_fps 8\nshow_fps\nquit\n", "8"},            // backspace on an empty line
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string base = MakeBaseDir("ded_edit_" + std::to_string(n++));
        ChildResult r = RunDravenho({"-dedicated"}, base, c.input);
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, 0) << r.all();
        EXPECT_EQ(Reported(r, "show_fps"), c.expect) << c.input << "\n" << r.out;
    }
}

// A typed line holds 255 characters. A longer one is refused whole with a message: running
// only its tail (or its head) would run some other command.
TEST(Dedicated, OverlongConsoleLineIsRefusedWhole) {
    struct Case {
        std::string line;
        bool runs;
        std::string expect;  // the value of "max_fps" when the line runs
    };
    const Case cases[] = {
        {"echo " + std::string(251, 'a') + "max_fps 77", false, ""},    // the tail alone would run
        {"max_fps 77" + std::string(300, ' '), false, ""},            // the head alone would run
        {"max_fps 66" + std::string(245, ' '), true, "66"},           // exactly 255: taken
        {"max_fps 55" + std::string(246, ' ') + "\b", true, "55"},    // erased back to 255
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string base = MakeBaseDir("ded_long_line_" + std::to_string(n++));
        ChildResult r = RunDravenho({"-dedicated"}, base, c.line + "\nshow_fps 4\nshow_fps\nmax_fps\nquit\n");
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, 0) << r.all();
        const bool refused = r.out.find("Console line longer than 255 characters: not run") != std::string::npos;
        EXPECT_EQ(refused, !c.runs) << n << "\n" << r.out;
        EXPECT_EQ(Reported(r, "show_fps"), "4") << r.out;  // the next line still runs
        if (c.runs) EXPECT_EQ(Reported(r, "max_fps"), c.expect) << n << "\n" << r.out;
        else EXPECT_NE(Reported(r, "max_fps"), "77") << n << "\n" << r.out;
    }
}

TEST(Dedicated, DedicatedAndListenIsFatalAndLogged) {
    std::string base = MakeBaseDir("ded_listen");
    // Standard input is closed at once: its end counts as Enter, so the program
    // does not wait the full minute.
    ChildResult r = RunDravenho({"-dedicated", "-listen"}, base, "", 30.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
    EXPECT_NE(r.out.find("ERROR: Only one of -dedicated or -listen can be specified"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Press Enter to exit"), std::string::npos) << r.out;
    EXPECT_NE(ReadTextFile(base + "/dravenho/dravenho_server.log").find("Only one of -dedicated or -listen can be specified"),
              std::string::npos);
    EXPECT_FALSE(FileExists(base + "/dravenho/config.cfg"));
}

TEST(Dedicated, FatalWaitEndsOnEnter) {
    std::string base = MakeBaseDir("ded_listen_enter");
    // Input stays open: only the empty line can end the wait early.
    ChildResult r = RunDravenho({"-dedicated", "-listen"}, base, "\n", 30.0, true);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
}

TEST(Dedicated, GameErrorDuringStartUpIsFatal) {
    // Aliases live in the zone; a small zone runs out while the start-up script defines them.
    std::string script;
    for (int i = 0; i < 30; i++) script += "alias a" + std::to_string(i) + " " + std::string(900, 'x') + "\n";
    std::string base = MakeBaseDir("ded_host_error", script);
    ChildResult r = RunDravenho({"-dedicated", "-zone", "24"}, base, "quit\n");
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
    EXPECT_NE(r.out.find("ERROR: Host_Error: Z_Malloc"), std::string::npos) << r.out;
    EXPECT_NE(ReadTextFile(base + "/dravenho/dravenho_server.log").find("Host_Error: Z_Malloc"), std::string::npos);
}

TEST(Dedicated, CondebugWritesTheServerLog) {
    std::string base = MakeBaseDir("ded_condebug");
    ChildResult r = RunDravenho({"-dedicated", "-condebug"}, base, "quit\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
    EXPECT_NE(ReadTextFile(base + "/dravenho/dravenho_server.log").find("megabyte heap"), std::string::npos);
    EXPECT_FALSE(FileExists(base + "/dravenho_server.log"));  // not in the working directory

    // The log follows the game directory.
    std::string mod = MakeBaseDir("ded_condebug_game");
    ChildResult m = RunDravenho({"-dedicated", "-condebug", "-game", "mod"}, mod, "quit\n");
    ASSERT_EQ(m.exit_code, 0) << m.all();
    EXPECT_NE(ReadTextFile(mod + "/mod/dravenho_server.log").find("megabyte heap"), std::string::npos);
    EXPECT_FALSE(FileExists(mod + "/dravenho_server.log"));

    std::string quiet = MakeBaseDir("ded_no_condebug");
    ChildResult q = RunDravenho({"-dedicated"}, quiet, "quit\n");
    ASSERT_EQ(q.exit_code, 0) << q.all();
    EXPECT_FALSE(FileExists(quiet + "/dravenho/dravenho_server.log"));
}

// A game directory is written into, so "-game" and "-data" must name a folder inside the base
// directory: anything else ends the start-up with a message before a file is written.
TEST(Dedicated, GameAndDataSwitchesRefuseNamesOutsideTheBase) {
    struct Case {
        const char* sw;
        const char* name;
    };
    const Case cases[] = {
        {"-game", "../outside"}, {"-game", "/tmp/dravenho-abs"}, {"-game", "a\\b"},   {"-game", "mod/../../up"},
        {"-data", "../outside"}, {"-data", "C:mod"},             {"-data", "x\\..\\y"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string base = MakeBaseDir("ded_gamedir_" + std::to_string(n++));
        ChildResult r = RunDravenho({"-dedicated", c.sw, c.name}, base, "quit\n");
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, 1) << c.sw << " " << c.name << "\n" << r.all();
        EXPECT_NE(r.out.find(std::string(c.sw) + ": refused directory name \"" + c.name + "\""), std::string::npos)
            << r.out;
        EXPECT_FALSE(FileExists(base + "/../outside/config.cfg")) << c.name;
        EXPECT_FALSE(FileExists(base + "/dravenho/config.cfg")) << c.name;
    }
    EXPECT_FALSE(FileExists("/tmp/dravenho-abs/config.cfg"));

    // A relative folder, nested or not, is still taken.
    std::string base = MakeBaseDir("ded_gamedir_ok");
    ChildResult ok = RunDravenho({"-dedicated", "-condebug", "-data", "extra", "-game", "mods/one"}, base,
                                 "show_fps 3\nshow_fps\nquit\n");
    ASSERT_EQ(ok.exit_code, 0) << ok.all();
    // The log lives in the game directory.
    EXPECT_NE(ReadTextFile(base + "/mods/one/dravenho_server.log").find("\"show_fps\" is \"3\""), std::string::npos);
}

TEST(Dedicated, MemorySwitches) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string text;
    };
    const Case cases[] = {
        {{"-heapsize", "16384"}, 0, "16.0 megabyte heap"},
        {{"-minmemory"}, 0, " 5.3 megabyte heap"},
        {{"-minmemory", "-tarvel"}, 0, " 6.3 megabyte heap"},
        {{"-heapsize", "1000"}, 1, "Only  1.0 megs of memory available, can't execute game"},
        {{"-heapsize", "99999999999"}, 1, "-heapsize 99999999999"},
        {{"-heapsize", "-5"}, 1, "-heapsize -5"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string base = MakeBaseDir("ded_mem_" + std::to_string(n++));
        std::vector<std::string> args = {"-dedicated"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildResult r = RunDravenho(args, base, "quit\n");
        ASSERT_FALSE(r.timed_out) << r.all();
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << "\n" << r.all();
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args[0] << "\n" << r.out;
    }
}

}  // namespace
