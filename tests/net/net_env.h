// Shared set-up of the network tests: a fresh pool with commands, host
// variables and client slots, then the network layer started for a given
// command line; readers of the console's text ring; a free UDP port on
// 127.0.0.1; a raw UDP socket on 127.0.0.1 for speaking the control protocol
// by hand. Every wait is bounded in count and time.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "platform/net_socket.h"
#include "render/vid.h"
#include "server/server.h"
#include "support/test_env.h"

namespace net_test {

using test_env::Mark;
using test_env::RingLine;

// The console lines printed since the mark (the line being written included).
inline std::string Since(int mark) { return test_env::LinesFrom(mark); }

inline std::string RunText(const char* text) {
    int m = Mark();
    Cbuf_AddText(text);
    Cbuf_RunLines();
    return Since(m);
}

// A UDP port that was free on 127.0.0.1 a moment ago (the system picks it).
inline int FreePort() {
    int s = PlatNet_OpenUdp();
    if (s < 0) return 0;
    uint16_t port = 0;
    if (PlatNet_Bind(s, PlatNet_MakeIp(127, 0, 0, 1), 0) == 0) PlatNet_SockName(s, nullptr, &port);
    PlatNet_Close(s);
    return port;
}

// Seconds of a steady clock; the raw sockets use it instead of the engine's
// clock, because a scripted server may run them in a thread of its own.
inline double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A raw UDP socket on 127.0.0.1 (port 0: any) that sends only to 127.0.0.1.
class RawSocket {
public:
    explicit RawSocket(int port = 0, bool any_address = false) {
        fd_ = PlatNet_OpenUdp();
        if (fd_ >= 0 && PlatNet_Bind(fd_, any_address ? 0 : PlatNet_MakeIp(127, 0, 0, 1), (uint16_t)port) < 0) {
            PlatNet_Close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) PlatNet_SockName(fd_, nullptr, &port_);
    }
    ~RawSocket() {
        if (fd_ >= 0) PlatNet_Close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    int port() const { return port_; }
    void Send(const std::vector<uint8_t>& bytes, int port) {
        PlatNet_SendTo(fd_, bytes.data(), (int)bytes.size(), PlatNet_MakeIp(127, 0, 0, 1), (uint16_t)port);
    }
    // One datagram, or an empty vector when none arrives within the time. Between tries it
    // waits for the socket (a few milliseconds at most), so that a busy machine's other
    // processes, a server child among them, keep the processor.
    std::vector<uint8_t> Receive(double seconds = 1.0, uint16_t* from_port = nullptr) {
        std::vector<uint8_t> buf(9000);
        double end = Now() + seconds;
        for (long tries = 0; tries < 100000000; tries++) {
            int n = PlatNet_RecvFrom(fd_, buf.data(), (int)buf.size(), nullptr, from_port, false);
            if (n >= 0) {
                buf.resize((size_t)n);
                return buf;
            }
            double left = end - Now();
            if (left <= 0) break;
            WaitReadable(std::min(left, 0.01));
        }
        return {};
    }
    // Like Receive, but runs `pump` between tries (for a server in this process).
    template <class F>
    std::vector<uint8_t> ReceiveWhile(F pump, double seconds = 1.0, uint16_t* from_port = nullptr) {
        std::vector<uint8_t> buf(9000);
        double end = Sys_Time() + seconds;
        for (long tries = 0; tries < 100000000; tries++) {
            pump();
            int n = PlatNet_RecvFrom(fd_, buf.data(), (int)buf.size(), nullptr, from_port, false);
            if (n >= 0) {
                buf.resize((size_t)n);
                return buf;
            }
            if (Sys_Time() > end) break;
            WaitReadable(0.001);
        }
        return {};
    }

    // Reads away every datagram already waiting (answers to earlier requests); how many.
    int Drain() {
        std::vector<uint8_t> buf(9000);
        int n = 0;
        while (n < 100000 && PlatNet_RecvFrom(fd_, buf.data(), (int)buf.size(), nullptr, nullptr, false) >= 0) n++;
        return n;
    }
    // The next control reply whose command is `command` within the time; replies of other
    // commands (late answers to earlier requests) are skipped. Empty when none comes.
    std::vector<uint8_t> ReceiveReply(int command, double seconds) {
        double end = Now() + seconds;
        for (int i = 0; i < 10000; i++) {
            double left = end - Now();
            if (left <= 0) break;
            std::vector<uint8_t> got = Receive(left);
            if (got.size() > 4 && (got[0] & 0x80) && got[4] == command) return got;
        }
        return {};
    }
    // Sends the request every `every` seconds, at most `tries` times and within `seconds`, until
    // a reply of the command comes; what was waiting before is drained first.
    std::vector<uint8_t> Request(const std::vector<uint8_t>& request, int port, int command, double seconds,
                                 double every = 0.2, int tries = 100) {
        Drain();
        double end = Now() + seconds;
        for (int i = 0; i < tries && Now() < end; i++) {
            Send(request, port);
            std::vector<uint8_t> got = ReceiveReply(command, std::min(every, end - Now()));
            if (!got.empty()) return got;
        }
        return {};
    }

private:
    // Returns when a datagram waits or the time (seconds) has passed.
    void WaitReadable(double seconds) {
        pollfd p = {fd_, POLLIN, 0};
        poll(&p, 1, (int)(seconds * 1000) + 1);
    }
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Control packet builder: header word, command, then fields.
struct Control {
    std::vector<uint8_t> bytes{0, 0, 0, 0};
    explicit Control(int command) { bytes.push_back((uint8_t)command); }
    Control& Byte(int v) {
        bytes.push_back((uint8_t)v);
        return *this;
    }
    Control& Long(int32_t v) {
        for (int i = 0; i < 4; i++) bytes.push_back((uint8_t)((uint32_t)v >> (8 * i)));
        return *this;
    }
    Control& Str(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
        return *this;
    }
    std::vector<uint8_t> Done() const {
        std::vector<uint8_t> b = bytes;
        Dgram_PutBig32(b.data(), NETFLAG_CTL | (uint32_t)b.size());
        return b;
    }
};

// Reads the fields of a received control packet.
struct ControlReader {
    std::vector<uint8_t> b;
    size_t pos = 5;
    explicit ControlReader(std::vector<uint8_t> bytes) : b(std::move(bytes)) {}
    bool valid() const { return Dgram_ValidControl(b.data(), (int)b.size()); }
    int command() const { return b.size() > 4 ? b[4] : -1; }
    int Byte() { return pos < b.size() ? b[pos++] : -1; }
    int32_t Long() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= (uint32_t)(pos < b.size() ? b[pos++] : 0) << (8 * i);
        return (int32_t)v;
    }
    std::string Str() {
        std::string s;
        while (pos < b.size() && b[pos]) s += (char)b[pos++];
        pos++;
        return s;
    }
    bool AtEnd() const { return pos >= b.size(); }
};

class NetTest : public ::testing::Test {
public:
    // A fresh engine core with the network started for these switches.
    void Boot(std::vector<const char*> args, bool dedicated = false) {
        static uint8_t* pool = new uint8_t[48 << 20];
        words_ = {""};
        words_.insert(words_.end(), args.begin(), args.end());
        // Network safety: every test engine stays on the loopback network,
        // so even its searches go only to its own address, 127.0.0.1.
        words_.push_back("-ip");
        words_.push_back("127.0.0.1");
        sys_dedicated = dedicated ? 1 : 0;
        host_initialized = 0;
        client_static.state = ca_disconnected;  // game errors throw instead of ending the program
        sv.active = 0;
        sv.name[0] = 0;
        vid_screen_width = 0;
        net_activeconnections = 0;
        test_env::FreshPool(pool, 48 << 20, words_);
        test_env::StartConsole();
        Host_InitVariables();
        client_static.state = ca_disconnected;
        NET_Init();
        booted_ = true;
    }
    void TearDown() override {
        if (booted_) NET_Terminate();
        booted_ = false;
        sv.active = 0;
        net_activeconnections = 0;
        sys_dedicated = 0;
    }
    std::vector<const char*> words_;
    bool booted_ = false;
};

// Runs the poll list until the search ends (at most 4 seconds).
inline void FinishSearch() {
    double end = Sys_Time() + 4.0;
    while (net_searchRunning && Sys_Time() < end) NET_RunPollProcedures();
}

}  // namespace net_test
