// Deathmatch in the sample game: a dedicated server on 127.0.0.1 with "deathmatch 1" and two
// players, each in a window of its own under a virtual display. The first level's two
// deathmatch spots face each other, so "alpha", firing all along, hits "beta", who keeps
// jumping (a press brings the dead back). The server tells who shot whom and counts the frags;
// alpha's status bar shows the frag row in both players' colours, and alpha sees beta in
// beta's shirt and trousers colours. Skipped when no virtual display can be had.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "sample_window.h"
#include "support/subprocess.h"

namespace fs = std::filesystem;

namespace {

using namespace sample_window;
constexpr int kW = 320, kH = 240;
using Shot = ShotOf<kW, kH>;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A UDP port that was free on 127.0.0.1 a moment ago.
int FreePort() {
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = 0;
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The game's palette, from its package.
kit::Palette GamePalette(const kit::Bytes& pak) {
    kit::Palette pal{};
    for (const kit::PackDirEntry& e : kit::pack_directory(pak))
        if (e.name == "gfx/palette.lmp" && e.length >= 768 && e.position + 768 <= pak.size())
            std::copy(pak.begin() + e.position, pak.begin() + e.position + 768, pal.begin());
    return pal;
}

std::array<int, 3> PaletteColour(const kit::Palette& pal, int index) {
    return {pal[index * 3], pal[index * 3 + 1], pal[index * 3 + 2]};
}

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance) {
    for (int k = 0; k < 3; k++)
        if (std::abs(a[k] - b[k]) > tolerance) return false;
    return true;
}

// Pixels of a box whose colour lies in the palette row of `colour` (its 16 shades), nearer
// to that row than to any other entry.
int PixelsOfRow(const Shot& shot, const kit::Palette& pal, int colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            std::array<int, 3> c = shot.At(x, y);
            int index = kit::nearest_index(pal, c[0], c[1], c[2]);
            if (index / 16 == colour && index % 16 < 14) n++;
        }
    return n;
}

struct Player {
    const char* name;
    int shirt, trousers;
    const char* play;   // what the player does once in the level, over and over
};

// The number of the newest screenshot in a base directory, or -1.
int NewestShot(const std::string& base) {
    for (int n = 999; n >= 0; n--) {
        char name[64];
        std::snprintf(name, sizeof name, "/dravenho/shots/dravenho_%03d.tga", n);
        if (FileExists(base + name)) return n;
    }
    return -1;
}

TEST(SampleGameDeathmatch, TwoPlayersHurtEachOtherAndFragsAreCounted) {
    ASSERT_TRUE(FileExists(kGameDir + "/zu1/pak0.pak")) << "build the sample_game target first";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks

    // A port free a moment ago may be taken before the server binds it: then another is tried.
    std::string server_base = FreshGameBase("samplegame_deathmatch_server");
    RunningChild server;
    int port = 0;
    for (int attempt = 0; attempt < 5; attempt++) {
        port = FreePort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(StartDravenho(server,
                                  {"-dedicated", "2", "-port", std::to_string(port), "-ip", "127.0.0.1", "-basedir",
                                   server_base, "+developer", "1", "+deathmatch", "1", "+map", "start"},
                                  server_base));
        if (server.WaitFor("Server spawned.", 60.0)) break;
        server.Kill();
    }
    ASSERT_NE(server.Output().find("Server spawned."), std::string::npos) << server.Output();

    // Each player's script: its name and colours, the connection, and after a while (the
    // waits run on while it connects) rounds of its play, a screenshot after every fourth.
    // Alpha holds attack; beta keeps jumping, which also brings it back when dead.
    const Player players[] = {
        {"alpha", 4, 13, "+attack"},
        {"beta", 12, 3, "+jump; wait; -jump"},
    };
    std::string bases[2];
    std::vector<std::unique_ptr<RunningChild>> clients;
    int display = 100 + static_cast<int>(getpid() * 29 % 700);
    for (int k = 0; k < 2; k++) {
        const Player& p = players[k];
        bases[k] = FreshGameBase(std::string("samplegame_deathmatch_") + p.name);
        std::string waits;
        for (int i = 0; i < 20; i++) waits += "; wait";
        std::string rounds = "alias play \"" + std::string(p.play) + waits + "\"\n" + Waits(200);
        for (int i = 0; i < 400; i++) rounds += i % 4 == 3 ? "play\nscreenshot\n" : "play\n";
        ASSERT_TRUE(WriteGameFile(bases[k], "join.cfg",
                                  "max_fps 72\ncon_notifytime 0\ncrosshair 0\nr_bobbing 0\nname " +
                                      std::string(p.name) + "\ncolor " + std::to_string(p.shirt) + " " +
                                      std::to_string(p.trousers) + "\nconnect 127.0.0.1:" + std::to_string(port) +
                                      "\n" + rounds));
        std::vector<std::string> args = {"-a", "-n", std::to_string(display + 40 * k), "-s", "-screen 0 640x480x24",
                                         DRAVENHO_EXE};
        for (const std::string& w : WindowArgs(kW, kH, bases[k], "join.cfg")) args.push_back(w);
        args.insert(args.end(), {"-ip", "127.0.0.1"});
        clients.push_back(std::make_unique<RunningChild>());
        ASSERT_TRUE(clients.back()->Start(xvfb, args, bases[k]));
    }

    // Bounded: beta is shot dead by alpha (the server tells every player), then alpha takes
    // two more screenshots.
    const std::string alpha_log_path = bases[0] + "/dravenho/dravenho_client.log";
    bool fragged = false;
    double until = Now() + 150;
    for (int i = 0; i < 1500 && Now() < until && !fragged; i++) {
        fragged = ReadTextFile(alpha_log_path).find("beta was shot by alpha") != std::string::npos;
        for (auto& c : clients) c->Output();
        server.Output();
        if (!fragged) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string alpha_log = ReadTextFile(alpha_log_path);
    if (!fragged) {
        for (const char* m : {"xvfb-run: error", "Could not initialize GL", "Xvfb failed"})
            if ((clients[0]->Output() + alpha_log).find(m) != std::string::npos) GTEST_SKIP() << "no display";
    }
    ASSERT_TRUE(fragged) << server.Output() << "\nalpha:\n" << alpha_log << "\nbeta:\n"
                         << ReadTextFile(bases[1] + "/dravenho/dravenho_client.log");
    int shot_at_frag = NewestShot(bases[0]);
    double end = Now() + 60;
    for (int i = 0; i < 600 && Now() < end && NewestShot(bases[0]) < shot_at_frag + 2; i++) {
        clients[0]->Output();
        clients[1]->Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    int last = NewestShot(bases[0]);
    ASSERT_GE(last, shot_at_frag + 2) << alpha_log;
    // The server's count of alpha's frags.
    server.Send("status\n");
    server.WaitFor("#2 ", 20.0);
    int alpha_frags = -1000;
    {
        std::istringstream in(server.Output());
        std::string line;
        while (std::getline(in, line)) {
            char name[32];
            int slot = 0, frags = 0;
            if (std::sscanf(line.c_str(), "#%d %31s %d", &slot, name, &frags) == 3 && std::string(name) == "alpha")
                alpha_frags = frags;
        }
    }
    for (auto& c : clients) c->Stop(fs::canonical(DRAVENHO_EXE).string());
    server.Send("quit\n");
    server.Wait(20.0);
    const std::string out = server.Output();

    // Both entered; the players hurt each other only because it is deathmatch: a frag each
    // time, and beta came back to be shot again or at least stood at a deathmatch spot.
    EXPECT_NE(out.find("alpha entered the game"), std::string::npos) << out;
    EXPECT_NE(out.find("beta entered the game"), std::string::npos) << out;
    EXPECT_EQ(out.find("Host_Error"), std::string::npos) << out;
    EXPECT_GE(alpha_frags, 1) << out;

    // The newest shot (taken after the frag, the one before it as a spare): the frag row in
    // the status bar's inventory line, highest first: alpha (with the frag), then beta, each
    // as a fill of its shirt colour over one of its trousers colour, with its frags written
    // over the fill's right part (the boxes below stay left of the digits).
    kit::Palette pal = GamePalette(kit::read_file(kGameDir + "/zu1/pak0.pak"));
    Shot shot = Shot::Read(bases[0], last - 1);
    ASSERT_TRUE(shot.ok());
    struct Fill {
        const char* what;
        int x, y, colour;
    };
    const Fill fills[] = {
        {"alpha's shirt", 200, 193, 4}, {"alpha's trousers", 200, 197, 13},
        {"beta's shirt", 230, 193, 12}, {"beta's trousers", 230, 197, 3},
    };
    for (const Fill& f : fills) {
        std::array<int, 3> seen = shot.Mean(f.x, f.y, f.x + 10, f.y + 2);
        std::array<int, 3> want = PaletteColour(pal, f.colour * 16 + 8);
        EXPECT_TRUE(Near(seen, want, 12)) << f.what << ": " << Rgb(seen) << " wanted " << Rgb(want);
    }

    // Beta stands (or lies) ahead of alpha, at the other deathmatch spot: its model shows both
    // of its colours where the skin's colour rows are. Beta may be between death and its next
    // jump in any one shot, so the last few shots are looked at and one must show both.
    std::string seen;
    bool both = false;
    for (int n = std::max(0, last - 6); n <= last && !both; n++) {
        Shot s = Shot::Read(bases[0], n);
        if (!s.ok()) continue;
        const int shirt = PixelsOfRow(s, pal, 12, 130, 90, 190, 160);
        const int trousers = PixelsOfRow(s, pal, 3, 130, 90, 190, 160);
        seen += std::to_string(n) + ": " + std::to_string(shirt) + "/" + std::to_string(trousers) + " ";
        both = shirt >= 3 && trousers >= 3;
    }
    EXPECT_TRUE(both) << "beta's shirt and trousers colours ahead, by shot: " << seen;
}

}  // namespace
