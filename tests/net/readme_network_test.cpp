// The README's network game on one machine, typed as the README writes it: a dedicated server
// and a windowed client (under a virtual X display), both on 127.0.0.1; the client joins with
// its "+connect", then "slist" in its console lists the server. Both engines get the same
// "-port N" of a port that was free a moment ago, as the README says to do for a port of one's
// own: tests running side by side must not contend for the default port. Every wait is bounded;
// both process groups are ended at the end. Skipped when no display can be had.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net_env.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

// The command lines of the README's section `title`: its indented lines that run the engine.
std::vector<std::vector<std::string>> ReadmeCommands(const std::string& title) {
    std::istringstream in(ReadTextFile(std::string(SOURCE_DIR) + "/README.md"));
    std::vector<std::vector<std::string>> commands;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) inside = line == "## " + title;
        if (!inside || line.rfind("    build/dravenho ", 0) != 0) continue;
        std::istringstream words(line);
        std::vector<std::string> command;
        for (std::string w; words >> w;) command.push_back(w);
        commands.push_back(command);
    }
    return commands;
}

// The README's words with its build paths replaced by this build's engine and a base directory.
std::vector<std::string> Localised(const std::vector<std::string>& words, const std::string& base) {
    std::vector<std::string> out;
    for (const std::string& w : words) {
        if (w == "build/dravenho") out.push_back(DRAVENHO_EXE);
        else if (w == "build/game") out.push_back(base);
        else out.push_back(w);
    }
    return out;
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Waits at most `seconds` until `done` holds, polling every 50 ms and running `meanwhile`.
template <typename Done, typename Meanwhile>
bool WaitUntil(double seconds, Done done, Meanwhile meanwhile) {
    double end = net_test::Now() + seconds;
    for (int i = 0; i < 100000 && net_test::Now() < end; i++) {
        if (done()) return true;
        meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

TEST(ReadmeNetwork, TwoTerminalGameConnectsAndSlistFindsTheServer) {
    std::vector<std::vector<std::string>> commands = ReadmeCommands("Playing over the network");
    ASSERT_EQ(commands.size(), 2u) << "the README's network section runs a server and a client";
    const std::vector<std::string>& server_words = commands[0];
    const std::vector<std::string>& client_words = commands[1];
    ASSERT_EQ(server_words[1], "-dedicated");
    for (const auto* words : {&server_words, &client_words}) {
        // Both stay on this machine: a test sends nothing beyond 127.0.0.0/8.
        auto ip = std::find(words->begin(), words->end(), "-ip");
        ASSERT_TRUE(ip != words->end() && ip + 1 != words->end() && *(ip + 1) == "127.0.0.1");
        EXPECT_TRUE(std::find(words->begin(), words->end(), "-port") == words->end()) << "the default port";
    }

    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    const std::string game = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    ASSERT_TRUE(FileExists(game)) << "build the sample_game target first";
    std::string base = FreshDir("net_readme_game");
    fs::create_directories(base + "/zu1");
    fs::copy_file(game, base + "/zu1/pak0.pak");
    fs::create_directories(fs::path(base) / "srv");
    fs::create_directories(fs::path(base) / "cli");
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the display libraries keep a few blocks

    // A port free a moment ago may be taken before the server binds it: then another is tried.
    RunningChild server;
    std::string port;
    for (int attempt = 0; attempt < 5; attempt++) {
        port = std::to_string(net_test::FreePort());
        ASSERT_NE(port, "0");
        std::vector<std::string> argv = Localised(server_words, base);
        argv.insert(argv.end(), {"-port", port});
        ASSERT_TRUE(server.Start(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), base + "/srv"));
        if (server.WaitFor("Initialized=", 30.0)) break;
        ASSERT_TRUE(server.Output().find("Unable to") != std::string::npos ||
                    server.Output().find("bind failed") != std::string::npos)
            << server.Output();
        server.Kill();
    }
    ASSERT_NE(server.Output().find("Initialized="), std::string::npos) << server.Output();

    // The client's own "+connect" joins; a while later the player types "slist" in the console
    // (a script of the player's own: what the server's signon text runs may not search). Frames
    // are paced at 72 a second, so the waits last at least four seconds.
    std::string script = "max_fps 72\n";
    for (int i = 0; i < 300; i++) script += "wait\n";
    WriteText(fs::path(base) / "zu1" / "readme.cfg", script + "slist\n");
    int first = 100 + static_cast<int>((getpid() * 17) % 800);
    std::vector<std::string> argv = {"-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24"};
    for (const std::string& w : Localised(client_words, base)) argv.push_back(w);
    argv.insert(argv.end(), {"-port", port, "-width", "320", "-height", "240", "-nosound", "-condebug", "+exec",
                             "readme.cfg"});
    RunningChild client;
    ASSERT_TRUE(client.Start(xvfb, argv, base + "/cli"));
    const std::string log_path = base + "/dravenho/dravenho_client.log";
    auto listed = [&] {
        std::string log = ReadTextFile(log_path);
        size_t asked = log.find("Looking for Yarvo servers...");
        return asked != std::string::npos && (log.find("== end list ==", asked) != std::string::npos ||
                                              log.find("No Yarvo servers found.", asked) != std::string::npos);
    };
    auto pump = [&] {
        client.Output();
        server.Output();
    };
    bool done = WaitUntil(90.0, listed, pump);
    std::string log = ReadTextFile(log_path);
    if (!done) {
        for (const char* m : {"Couldn't create DIB window", "Could not initialize GL"})
            if (log.find(m) != std::string::npos) GTEST_SKIP() << "no display: " << log;
        if (log.empty() && (client.Output().find("xvfb-run: error") != std::string::npos ||
                            client.Output().find("Xvfb failed") != std::string::npos))
            GTEST_SKIP() << "no display: " << client.Output();
    }
    ASSERT_TRUE(done) << "client log:\n" << log << "\nclient:\n" << client.Output() << "\nserver:\n" << server.Output();

    // The server saw the player come in, and the client's list names it with the level it runs.
    EXPECT_NE(server.Output().find("entered the game"), std::string::npos) << server.Output();
    size_t asked = log.find("Looking for Yarvo servers...");
    size_t end = log.find("== end list ==", asked);
    ASSERT_NE(end, std::string::npos) << log;
    std::string list = log.substr(asked, end - asked);
    EXPECT_NE(list.find(" start "), std::string::npos) << list;
    EXPECT_NE(list.find("/ 8\n"), std::string::npos) << list;  // a dedicated server's eight slots

    server.Send("quit\n");
    server.Wait(15.0);
    server.Kill();
    client.Stop(fs::canonical(DRAVENHO_EXE).string());
}

}  // namespace
