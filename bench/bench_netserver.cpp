// Network server benchmark: a dedicated server process on 127.0.0.1 running
// the sample game's first level, with 16 bot clients in this process. Each
// bot connects through the control protocol, speaks the datagram message
// layer (acknowledges every reliable chunk, sends its signon commands as
// reliable messages and a move 20 times a second as an unreliable one). Prints
// the server's CPU time per second of wall time and the bytes the server sent
// to each client per second. The reference is the same server with no clients,
// measured for as long once its level answers a server-info request, before
// any bot connects; the ratio of the two CPU shares is printed beside them. Before the bots
// connect it also prints how long a server-info request waits for its answer, beside the same
// exchange with an echo thread of this process.
// Usage: bench_netserver [seconds] [dravenho] [basedir]
// (defaults: 5 seconds, the dravenho and game/ beside this program's bench/ folder)
// Every packet goes to 127.0.0.1; the server is started with "-ip 127.0.0.1" and killed at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/net_dgrm.h"
#include "platform/net_socket.h"
#include "server/protocol.h"
#include "bench_common.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBots = 16;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

uint32_t Loopback() { return PlatNet_MakeIp(127, 0, 0, 1); }

void PutBig32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = (uint8_t)(v >> 24);
    b[at + 1] = (uint8_t)(v >> 16);
    b[at + 2] = (uint8_t)(v >> 8);
    b[at + 3] = (uint8_t)v;
}

uint32_t GetBig32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

void PutLittle(std::vector<uint8_t>& b, const void* v, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(v);
    b.insert(b.end(), p, p + n);  // the wire is little-endian, like this machine
}

struct Bot {
    int fd = -1;
    uint16_t port = 0;  // the server's port for this connection, 0 until accepted
    uint32_t sendSeq = 0, recvSeq = 0, unreliableSeq = 0;
    bool waitingAck = false;
    std::vector<uint8_t> pending;  // the reliable message in flight
    double sentAt = 0;
    int stage = 0;            // signon commands sent
    int reliableReceived = 0;  // whole reliable messages from the server
    long long bytesIn = 0;

    void SendPacket(uint32_t flags, uint32_t seq, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> p(8);
        p.insert(p.end(), data.begin(), data.end());
        PutBig32(p, 0, flags | (uint32_t)p.size());
        PutBig32(p, 4, seq);
        PlatNet_SendTo(fd, p.data(), (int)p.size(), Loopback(), port);
    }
    void SendReliable(const std::vector<uint8_t>& data) {
        pending = data;
        waitingAck = true;
        sentAt = Now();
        SendPacket(NETFLAG_DATA | NETFLAG_EOM, sendSeq, pending);
    }
    void StringCommand(const char* text) {
        std::vector<uint8_t> m{(uint8_t)clc_stringcmd};
        m.insert(m.end(), text, text + strlen(text) + 1);
        SendReliable(m);
    }
    void Move(float time) {
        std::vector<uint8_t> m{(uint8_t)clc_move_float};
        PutLittle(m, &time, 4);
        float angles[3] = {0, (float)(port % 360), 0};
        PutLittle(m, angles, 12);
        int16_t speeds[3] = {200, 0, 0};
        PutLittle(m, speeds, 6);
        m.push_back(0);
        m.push_back(0);
        SendPacket(NETFLAG_UNRELIABLE, unreliableSeq++, m);
    }
    // Reads every waiting packet: acknowledges reliable chunks, takes acks.
    void Poll() {
        uint8_t buf[NET_MAXPACKET + 64];
        for (int i = 0; i < 256; i++) {
            uint16_t from = 0;
            int n = PlatNet_RecvFrom(fd, buf, (int)sizeof buf, nullptr, &from, false);
            if (n < 0) break;
            if (from != port || n < NET_HEADERSIZE) continue;
            bytesIn += n;
            uint32_t word = GetBig32(buf);
            uint32_t seq = GetBig32(buf + 4);
            if (word & NETFLAG_CTL) continue;
            if (word & NETFLAG_ACK) {
                if (waitingAck && seq == sendSeq) {
                    waitingAck = false;
                    sendSeq++;
                }
            } else if (word & NETFLAG_DATA) {
                std::vector<uint8_t> none;
                SendPacket(NETFLAG_ACK, seq, none);
                if (seq == recvSeq) {
                    recvSeq++;
                    if (word & NETFLAG_EOM) reliableReceived++;
                }
            }
        }
        if (waitingAck && Now() - sentAt > 1.0) {
            sentAt = Now();
            SendPacket(NETFLAG_DATA | NETFLAG_EOM, sendSeq, pending);
        }
    }
};

// The server's CPU seconds: the sum over its threads of the scheduler's nanosecond count,
// else user plus system time in clock ticks, from /proc.
double CpuSeconds(pid_t pid) {
    std::error_code ec;
    double run_ns = 0;
    int threads = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "schedstat");
        double ns = 0;
        if (f >> ns) {
            run_ns += ns;
            threads++;
        }
    }
    if (threads > 0) return run_ns / 1e9;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; i++) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Waits at most `seconds` for a datagram on `fd`.
bool WaitReadable(int fd, double seconds) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, (int)(seconds * 1000) + 1) > 0;
}

// Seconds from sending `request` to the first reply of the same command, for 40 requests each
// sent a few milliseconds later in the tick than the one before; a lost one is left out.
template <class Drain>
std::vector<double> ReplyWaits(int fd, int port, const std::vector<uint8_t>& request, Drain drain) {
    std::vector<double> waits;
    uint8_t buf[512];
    for (int i = 0; i < 40; i++) {
        drain();
        while (PlatNet_RecvFrom(fd, buf, (int)sizeof buf, nullptr, nullptr, false) >= 0) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(7300 * (i % 7) + 1000));
        double sent = Now();
        PlatNet_SendTo(fd, request.data(), (int)request.size(), Loopback(), (uint16_t)port);
        for (int tries = 0; tries < 100 && Now() - sent < 1.0; tries++) {
            if (!WaitReadable(fd, 1.0 - (Now() - sent))) continue;
            int n = PlatNet_RecvFrom(fd, buf, (int)sizeof buf, nullptr, nullptr, false);
            if (n >= 5 && buf[4] == CCREP_SERVER_INFO) {
                waits.push_back(Now() - sent);
                break;
            }
        }
    }
    return waits;
}

// The same exchange against a thread that sends every datagram straight back.
std::vector<double> EchoWaits(const std::vector<uint8_t>& request) {
    int echo = PlatNet_OpenUdp(), fd = PlatNet_OpenUdp();
    uint16_t echo_port = 0;
    std::vector<double> waits;
    if (echo < 0 || fd < 0 || PlatNet_Bind(echo, Loopback(), 0) != 0 || PlatNet_Bind(fd, Loopback(), 0) != 0 ||
        PlatNet_SockName(echo, nullptr, &echo_port) != 0) {
        if (echo >= 0) PlatNet_Close(echo);
        if (fd >= 0) PlatNet_Close(fd);
        return waits;
    }
    std::atomic<bool> done{false};
    std::thread bounce([&] {
        uint8_t buf[512];
        for (int i = 0; i < 100000 && !done; i++) {
            if (!WaitReadable(echo, 0.05)) continue;
            uint32_t ip = 0;
            uint16_t from = 0;
            int n = PlatNet_RecvFrom(echo, buf, (int)sizeof buf, &ip, &from, false);
            if (n < 5) continue;
            buf[4] = CCREP_SERVER_INFO;
            PlatNet_SendTo(echo, buf, n, Loopback(), from);
        }
    });
    waits = ReplyWaits(fd, echo_port, request, [] {});
    done = true;
    bounce.join();
    PlatNet_Close(echo);
    PlatNet_Close(fd);
    return waits;
}

int FreePort() {
    int s = PlatNet_OpenUdp();
    uint16_t port = 0;
    if (s >= 0 && PlatNet_Bind(s, Loopback(), 0) == 0) PlatNet_SockName(s, nullptr, &port);
    if (s >= 0) PlatNet_Close(s);
    return port;
}

}  // namespace

int main(int argc, char** argv) {
    Bench_CheckArgs(argc, argv, "fss", "usage: bench_netserver [SECONDS [DRAVENHO [BASEDIR]]]\n  SECONDS of play (default 5) against the DRAVENHO program on the sample game in BASEDIR\n  (defaults: the dravenho and game/ beside the bench/ folder of this program)\n");
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (seconds <= 0 || seconds > 120) seconds = 5.0;
    fs::path self = fs::canonical("/proc/self/exe").parent_path();
    std::string exe = argc > 2 ? argv[2] : (self.parent_path() / "dravenho").string();
    std::string game = argc > 3 ? argv[3] : (self.parent_path() / "game").string();
    if (!fs::exists(exe) || !fs::exists(fs::path(game) / "zu1" / "pak0.pak")) {
        fprintf(stderr, "bench_netserver: needs %s and %s/zu1/pak0.pak (build dravenho and sample_game)\n",
                exe.c_str(), game.c_str());
        return 1;
    }
    // A copy of the game, so nothing the server writes lands in the build.
    fs::path base = Bench_ScratchDir("bench_netserver");
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(base / "zu1");
    fs::copy_file(fs::path(game) / "zu1" / "pak0.pak", base / "zu1" / "pak0.pak");

    int port = FreePort();
    std::string port_text = std::to_string(port);
    int in_pipe[2], out_pipe[2];
    if (port == 0 || pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
        std::string b = base.string();
        const char* args[] = {exe.c_str(), "-dedicated", "16", "-port", port_text.c_str(), "-ip", "127.0.0.1",
                              "-basedir", b.c_str(), "+map", "start", nullptr};
        execv(exe.c_str(), const_cast<char* const*>(args));
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    if (pid < 0) return 1;
    signal(SIGPIPE, SIG_IGN);
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    std::string server_text;
    auto drain = [&] {
        char buf[4096];
        for (int i = 0; i < 64; i++) {
            ssize_t n = read(out_pipe[0], buf, sizeof buf);
            if (n <= 0) break;
            server_text.append(buf, (size_t)n);
        }
    };

    std::vector<Bot> bots(kBots);
    for (Bot& b : bots) {
        b.fd = PlatNet_OpenUdp();
        if (b.fd < 0 || PlatNet_Bind(b.fd, Loopback(), 0) != 0) {
            fprintf(stderr, "bench_netserver: no socket\n");
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
    }

    // The server with nobody connected: once its level runs (it answers a server-info
    // request, at most 20 seconds), its CPU time over the same stretch.
    std::vector<uint8_t> info{0, 0, 0, 0, CCREQ_SERVER_INFO};
    for (char c : std::string("YARVO")) info.push_back((uint8_t)c);
    info.push_back(0);
    info.push_back(3);
    PutBig32(info, 0, NETFLAG_CTL | (uint32_t)info.size());
    bool answered = false;
    double info_until = Now() + 20.0;
    for (int round = 0; round < 400 && !answered && Now() < info_until; round++) {
        PlatNet_SendTo(bots[0].fd, info.data(), (int)info.size(), Loopback(), (uint16_t)port);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drain();
        uint8_t buf[256];
        for (int i = 0; i < 8 && !answered; i++) {
            int n = PlatNet_RecvFrom(bots[0].fd, buf, (int)sizeof buf, nullptr, nullptr, false);
            if (n < 0) break;
            answered = n >= 5 && buf[4] == CCREP_SERVER_INFO;
        }
    }
    double idle_cpu0 = CpuSeconds(pid), idle_t0 = Now();
    for (int i = 0; i < (int)(seconds * 20) + 20 && Now() < idle_t0 + seconds; i++) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double idle_cpu1 = CpuSeconds(pid), idle_wall = Now() - idle_t0;

    // How long a server-info request waits for its answer, sent at spread moments of the
    // server's tick; the reference is the same datagram bounced back by a thread of this process.
    std::vector<double> info_waits = answered ? ReplyWaits(bots[0].fd, port, info, drain) : std::vector<double>{};
    std::vector<double> echo_waits = EchoWaits(info);

    // Connect: the control request until each bot has its port (at most 20 seconds).
    std::vector<uint8_t> request{0, 0, 0, 0, CCREQ_CONNECT};
    for (char c : std::string("YARVO")) request.push_back((uint8_t)c);
    request.push_back(0);
    request.push_back(3);
    PutBig32(request, 0, NETFLAG_CTL | (uint32_t)request.size());
    double give_up = Now() + 20.0;
    int connected = 0;
    for (int round = 0; round < 400 && connected < kBots && Now() < give_up; round++) {
        for (Bot& b : bots) {
            if (b.port) continue;
            PlatNet_SendTo(b.fd, request.data(), (int)request.size(), Loopback(), (uint16_t)port);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (Bot& b : bots) {
            // A connected bot acknowledges what the server sends at once, as a client does; the
            // server gives a connection that stays silent its slot back.
            if (b.port) {
                b.Poll();
                continue;
            }
            uint8_t buf[256];
            for (int i = 0; i < 8 && !b.port; i++) {
                int n = PlatNet_RecvFrom(b.fd, buf, (int)sizeof buf, nullptr, nullptr, false);
                if (n < 0) break;
                if (n >= 9 && buf[4] == CCREP_ACCEPT) {
                    b.port = (uint16_t)(buf[5] | buf[6] << 8);
                    connected++;
                }
            }
        }
    }

    // Signon and play: each bot answers the server's reliable messages with
    // its signon commands in order, then moves 20 times a second.
    const char* signon[] = {"prespawn", "spawn ", "begin"};
    auto frame = [&](double now, double start) {
        drain();
        for (Bot& b : bots) {
            if (!b.port) continue;
            b.Poll();
            if (!b.waitingAck && b.stage < 3 && b.reliableReceived > b.stage) b.StringCommand(signon[b.stage++]);
            if (b.stage == 3) b.Move((float)(now - start));
        }
    };
    double start = Now();
    for (int i = 0; i < 400 && Now() < start + 10.0; i++) {
        frame(Now(), start);
        bool all = true;
        for (Bot& b : bots) all = all && b.stage == 3 && !b.waitingAck;
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    int playing = 0;
    for (Bot& b : bots) playing += b.stage == 3 ? 1 : 0;
    // A second of play before measuring, so every bot is in the game.
    double warm = Now() + 1.0;
    for (int i = 0; i < 100 && Now() < warm; i++) {
        frame(Now(), start);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    for (Bot& b : bots) b.bytesIn = 0;
    double cpu0 = CpuSeconds(pid), t0 = Now();
    for (int i = 0; i < (int)(seconds * 20) + 20 && Now() < t0 + seconds; i++) {
        frame(Now(), start);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double cpu1 = CpuSeconds(pid), t1 = Now();
    long long total = 0;
    for (Bot& b : bots) total += b.bytesIn;

    // The server's own count of players in the game.
    size_t mark = server_text.size();
    if (write(in_pipe[1], "status\n", 7) < 0) {
    }
    for (int i = 0; i < 40 && server_text.find("players:", mark) == std::string::npos; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drain();
    }
    int active = 0;
    size_t at = server_text.find("players:", mark);
    if (at != std::string::npos) active = std::atoi(server_text.c_str() + at + 8);
    if (write(in_pipe[1], "quit\n", 5) < 0) {
    }
    close(in_pipe[1]);
    for (int i = 0; i < 100; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            break;
        }
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    close(out_pipe[0]);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    for (Bot& b : bots) PlatNet_Close(b.fd);
    fs::remove_all(base, ec);

    double wall = t1 - t0;
    printf("bench_netserver: %d bots connected, %d signed on, server \"status\": %d players, %.1f s measured\n",
           connected, playing, active, wall);
    printf("  server CPU time:            %.2f ms per second (%.1f%% of one core)\n",
           1000.0 * (cpu1 - cpu0) / wall, 100.0 * (cpu1 - cpu0) / wall);
    printf("  bytes sent per client:      %.0f bytes per second (packet headers included)\n",
           playing ? (double)total / playing / wall : 0.0);
    double busy_share = (cpu1 - cpu0) / wall, idle_share = (idle_cpu1 - idle_cpu0) / idle_wall;
    printf("  same server, no clients:    %.2f ms per second (%.2f%% of one core)%s\n", 1000.0 * idle_share,
           100.0 * idle_share, answered ? "" : " (its level never answered)");
    double info_median = Median(info_waits), echo_median = Median(echo_waits);
    printf("  server-info reply wait:     %.2f ms median of %zu requests\n", 1000.0 * info_median,
           info_waits.size());
    printf("  same datagram echoed:       %.3f ms median of %zu (server / echo: %.1f)\n", 1000.0 * echo_median,
           echo_waits.size(), echo_median > 0 ? info_median / echo_median : 0.0);
    if (idle_share > 0)
        printf("  16 clients / no clients:    %.1f\n", busy_share / idle_share);
    else
        printf("  16 clients / no clients:    no CPU time counted with no clients\n");
    return playing == kBots && active == kBots && answered ? 0 : 1;
}
