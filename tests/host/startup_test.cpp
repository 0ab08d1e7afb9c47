// What the start-up says and registers, in a window and on a dedicated server: the extension
// list, each variable registered once, the palette fallback line, the command-line words past
// the limit named, a missing game folder, a start-up error's own text, and a dedicated server
// that runs the "config.cfg" a windowed client wrote (its variables and its bound commands)
// without errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

// Commands a player binds to keys; the windowed client writes them into "config.cfg".
const char* const kBindings[][2] = {
    {"w", "+forward"},         {"MOUSE1", "+attack"},    {"SPACE", "+jump"},  {"1", "impulse 1"},
    {"F12", "screenshot"},     {"e", "+use"},   {"t", "messagemode"}, {"=", "sizeup"},
    {"m", "+mlook"},           {"c", "centerview"},      {"v", "vid_describemodes"},
    {"p", "play misc/menu1.wav"}, {"f", "fog 0.1 0.2 0.3"},
};

std::string Both(const std::string& base, const char* name) {
    return ReadTextFile(base + "/" + name) + ReadTextFile(base + "/dravenho/" + name);
}

// The names a "cmdlist" and a "cvarlist" printed between the marker lines (the echo's output
// starts a line; the typed command echoed by a dedicated console does not).
std::set<std::string> ListedNames(const std::string& text, const std::string& from, const std::string& to,
                                  const std::regex& line_shape) {
    std::set<std::string> names;
    size_t a = text.find(from);
    size_t b = a == std::string::npos ? a : text.find(to, a);
    if (b == std::string::npos) return names;
    std::istringstream lines(text.substr(a, b - a));
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_match(line, m, line_shape)) names.insert(m[1]);
    return names;
}

const std::regex kCommandLine(R"( {3}(\S+))");
const std::regex kVariableLine(R"([* ][S ][U ] (\S+) ".*)");

std::string ListingScript() {
    return "echo ==commands==\ncmdlist\necho ==variables==\ncvarlist\necho ==end==\n";
}

// CTest runs every test in a process of its own, side by side: each process's run needs a
// directory of its own, named after the tests it runs.
std::string RunTag() {
    std::string tag = GTEST_FLAG_GET(filter);
    for (char& c : tag)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return tag.substr(0, 100);
}

// One windowed client's run, shared by the tests: it starts without "gfx/palette.lmp", binds keys,
// lists its commands and variables, and quits from the console, writing "config.cfg". Its
// command line is two words longer than the engine keeps (switches nothing reads fill it). The
// runs here need no network: "-noudp" keeps them off the port that parallel tests share.
class WindowedStartup : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string script = "exec config.cfg\n";
        for (const auto& b : kBindings) script += std::string("bind ") + b[0] + " \"" + b[1] + "\"\n";
        for (int i = 0; i < 6; i++) script += "wait\n";  // past the start-up's runs of the buffer
        script += ListingScript() + "toggleconsole\nquit\n";
        base_ = MakeBaseDir("host_startup_window_" + RunTag(), script);
        fs::remove(fs::path(base_) / "zu1/gfx/palette.lmp");

        std::string xvfb = FindOnPath("xvfb-run");
        if (xvfb.empty()) return;
        setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
        for (int attempt = 0; attempt < 3 && !ran_; attempt++) {
            // Tests start in parallel: each tries display numbers of its own.
            int first = 100 + static_cast<int>((getpid() * 13 + attempt * 137) % 800);
            std::vector<std::string> args = {"-a", "-n", std::to_string(first), "-s", "-screen 0 1024x768x24",
                                             DRAVENHO_EXE, "-window", "-width", "320", "-height", "240",
                                             "-condebug", "-noudp"};
            for (int i = 0; i < 44; i++) args.push_back("-unused" + std::to_string(i));
            result_ = RunChild(xvfb, args, base_, "", 90.0);
            log_ = Both(base_, "dravenho_client.log");
            ran_ = !log_.empty();
        }
        if (log_.find("Could not initialize GL") != std::string::npos ||
            log_.find("Couldn't register window class") != std::string::npos)
            ran_ = false;
    }
    void SetUp() override {
        if (!ran_) GTEST_SKIP() << "no display: " << result_.all();
        ASSERT_FALSE(result_.timed_out) << result_.all() << log_;
        ASSERT_EQ(result_.exit_code, 0) << result_.all() << log_;
    }
    static std::string base_;
    static std::string log_;
    static ChildResult result_;
    static bool ran_;
};
std::string WindowedStartup::base_;
std::string WindowedStartup::log_;
ChildResult WindowedStartup::result_;
bool WindowedStartup::ran_ = false;

TEST_F(WindowedStartup, PrintsTheExtensionListAndRegistersEachVariableOnce) {
    EXPECT_NE(log_.find("\nYSG extensions: BY_DLIGHTS BY_RAIN BY_SNOW "), std::string::npos) << log_;
    EXPECT_NE(log_.find(" ZOV_LOCALMENUS2 ZOV_SUN \n"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("allready defined"), std::string::npos) << log_;
    EXPECT_EQ(log_.find("already defined"), std::string::npos) << log_;
}

// The words past the 49 a command line keeps are named on the console, not silently lost.
TEST_F(WindowedStartup, NamesTheCommandLineWordsItDropped) {
    EXPECT_NE(log_.find("Command line: 2 words after the first 49 were dropped\n"), std::string::npos) << log_;
}

TEST_F(WindowedStartup, PaletteFallbackNamesTheTableInHexadecimal) {
    EXPECT_TRUE(std::regex_search(log_, std::regex("Couldn't load gfx/palette.lmp.\n Builtin loaded from [0-9a-f]+\n")))
        << log_;
}

TEST_F(WindowedStartup, ConfigHoldsBindingsAndArchivedVariablesOnly) {
    std::string cfg = ReadTextFile(base_ + "/dravenho/config.cfg");
    EXPECT_NE(cfg.find("bind F12 \"screenshot\"\n"), std::string::npos) << cfg;
    EXPECT_NE(cfg.find("\nmax_fps \"800\"\n"), std::string::npos) << cfg;
    EXPECT_EQ(cfg.find("host_framerate"), std::string::npos) << cfg;  // not archived
    std::istringstream lines(cfg);
    std::string line;
    std::regex shape(R"((bind \S+|set \S+|\S+) "[^"\n]*")");
    while (std::getline(lines, line)) EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST_F(WindowedStartup, DedicatedServerRunsTheClientsConfigAndKnowsEveryClientName) {
    std::string config = ReadTextFile(base_ + "/dravenho/config.cfg");
    ASSERT_NE(config.find("bind w \"+forward\""), std::string::npos) << config;
    std::set<std::string> commands = ListedNames(log_, "\n==commands==", "\n==variables==", kCommandLine);
    std::set<std::string> variables = ListedNames(log_, "\n==variables==", "\n==end==", kVariableLine);
    ASSERT_GT(commands.size(), 100u) << log_;
    ASSERT_GT(variables.size(), 200u) << log_;

    // The server shares the client's game directory, so "exec config.cfg" runs the client's file.
    std::string server = FreshDir("host_startup_dedicated");
    fs::copy(fs::path(base_) / "zu1", fs::path(server) / "zu1", fs::copy_options::recursive);
    fs::create_directories(fs::path(server) / "dravenho");
    fs::copy_file(fs::path(base_) / "dravenho/config.cfg", fs::path(server) / "dravenho/config.cfg");
    const std::string rc = "exec config.cfg\n";
    kit::write_file(fs::path(server) / "zu1/yarvo.rc", kit::Bytes(rc.begin(), rc.end()));
    std::string input;
    for (const auto& b : kBindings) input += std::string(b[1]) + "\n";  // what the bound keys run
    input += ListingScript() + "quit\n";
    ChildResult r = RunDravenho({"-dedicated", "-noudp"}, server, input);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 0) << r.all();
    EXPECT_EQ(r.out.find("Unknown command"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("allready defined"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("already defined"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("is a command"), std::string::npos) << r.out;

    std::set<std::string> server_commands = ListedNames(r.out, "\n==commands==", "\n==variables==", kCommandLine);
    std::set<std::string> server_variables = ListedNames(r.out, "\n==variables==", "\n==end==", kVariableLine);
    // "cd" exists only where CD audio plays, and a dedicated server plays none.
    for (const std::string& name : commands)
        EXPECT_EQ(server_commands.count(name), name == "cd" ? 0u : 1u) << "command " << name;
    for (const std::string& name : variables) EXPECT_TRUE(server_variables.count(name)) << "variable " << name;
    // The client's values came from its file, and the server left the file as the client wrote it.
    EXPECT_EQ(ReadTextFile(server + "/dravenho/config.cfg"), config);
}

TEST(Startup, DedicatedRegistersEachVariableOnce) {
    std::string base = MakeBaseDir("host_startup_once");
    ChildResult r = RunDravenho({"-dedicated", "-noudp"}, base, "quit\n");
    ASSERT_EQ(r.exit_code, 0) << r.all();
    EXPECT_EQ(r.out.find("allready defined"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("already defined"), std::string::npos) << r.out;
    // The client's variables exist with their own defaults.
    ChildResult q = RunDravenho({"-dedicated", "-noudp"}, base, "r_efflies\nmod_showbbox\nvolume\nquit\n");
    EXPECT_NE(q.out.find("\"r_efflies\" is \"2\""), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("\"mod_showbbox\" is \"0\""), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("\"volume\" is \"0.7\""), std::string::npos) << q.out;
}

TEST(Startup, MissingGameFolderNamesTheBaseDirectory) {
    std::string dir = FreshDir("host_startup_no_zu1");
    ChildResult r = RunDravenho({"-dedicated"}, dir, "", 30.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
    EXPECT_NE(r.out.find("ERROR: W_LoadWadFile: couldn't load gfx.wad. Its the workdir set?\n"), std::string::npos)
        << r.out;
    std::string searched = fs::canonical(dir).string();
    EXPECT_NE(r.out.find("The base directory searched was \"" + searched + "\": it must hold the game folder \"zu1\"."),
              std::string::npos)
        << r.out;
}

TEST(Startup, StartUpErrorIsShownAsItsOwnText) {
    std::string base = MakeBaseDir("host_startup_bad_wad");
    kit::write_file(fs::path(base) / "zu1/gfx.wad", kit::Bytes{'N', 'O', 'P', 'E', 0, 0, 0, 0, 12, 0, 0, 0});
    // Not dedicated: the wad is read before any window opens, and the error reaches the terminal.
    ChildResult r = RunDravenho({}, base, "", 30.0);
    ASSERT_FALSE(r.timed_out) << r.all();
    EXPECT_EQ(r.exit_code, 1) << r.all();
    EXPECT_NE(r.err.find("ERROR: Wad file gfx.wad doesn't have WAD2 id"), std::string::npos) << r.all();
    EXPECT_EQ(r.all().find("Host_Init"), std::string::npos) << r.all();
}

}  // namespace
