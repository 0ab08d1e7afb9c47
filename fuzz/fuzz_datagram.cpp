// Fuzz target for incoming network packets: the input is cut into packets
// (each a 2-byte little-endian length, then that many bytes) and the first
// byte chooses the reader: an established connection's message layer, the
// server's control protocol, or a search collecting server info replies.
// Packets arrive through an in-memory LAN driver, so nothing is sent anywhere.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "server/server.h"

namespace {

// The packets of the current input in arrival order, with g_next as the read position.
// F_PollAccept and F_ReadFrom both work from this pair, so the two are reset together for each
// input.
std::vector<std::vector<uint8_t>> g_packets;
size_t g_next;

// The handle lands in byte 2, which this driver uses as both identity and port. F_SameAddr
// compares nothing else, so F_SetAddrPort also changes which addresses count as equal.
NetAddr Addr(int handle) {
    NetAddr a{};
    a.bytes[0] = 99;
    a.bytes[2] = (uint8_t)handle;
    return a;
}

int F_Start() { return 1; }
void F_Stop() {}
void F_Listen(int) {}
int F_OpenPort(int) { return 3; }
int F_ClosePort(int) { return 0; }
int F_BindPeer(int, NetAddr*) { return 0; }
int F_PollAccept() { return g_next < g_packets.size() ? 2 : -1; }
// Takes one packet per call and ignores the socket number. A packet longer than len is cut and its
// tail is lost, because g_next has already moved on. An empty packet returns 0 just as an
// exhausted queue does, but still uses up its place.
int F_ReadFrom(int, uint8_t* buf, int len, NetAddr* addr) {
    if (g_next >= g_packets.size()) return 0;
    const std::vector<uint8_t>& p = g_packets[g_next++];
    int n = (int)p.size() < len ? (int)p.size() : len;
    if (n) memcpy(buf, p.data(), (size_t)n);
    *addr = Addr(9);
    return n;
}
// Reports the full length as sent, so callers take the success path while the bytes are dropped.
int F_SendTo(int, const uint8_t*, int len, NetAddr*) { return len; }
int F_SendBroadcast(int, const uint8_t*, int len) { return len; }
const char* F_AddrToText(NetAddr*) { return "fuzz:9"; }
int F_TextToAddr(const char*, NetAddr*) { return -1; }
int F_LocalAddr(int, NetAddr* a) {
    *a = Addr(1);
    return 0;
}
int F_NameOfAddr(NetAddr*, char* name) {
    snprintf(name, NET_NAMELEN, "fuzz");
    return 0;
}
int F_ResolveName(const char*, NetAddr* a) {
    *a = Addr(9);
    return 0;
}
int F_SameAddr(NetAddr* a, NetAddr* b) { return a->bytes[2] == b->bytes[2] ? 0 : -1; }
int F_GetAddrPort(NetAddr* a) { return a->bytes[2]; }
int F_SetAddrPort(NetAddr* a, int port) {
    a->bytes[2] = (uint8_t)port;
    return 0;
}

// The initialisers are positional, so their order must follow the members of LanDriver.
const LanDriver kFuzzLan = {"Fuzz", 0, 0, F_Start, F_Stop, F_Listen, F_OpenPort, F_ClosePort, F_BindPeer,
                            F_PollAccept, F_ReadFrom, F_SendTo, F_SendBroadcast, F_AddrToText, F_TextToAddr,
                            F_LocalAddr, F_NameOfAddr, F_ResolveName, F_SameAddr, F_GetAddrPort, F_SetAddrPort};

void Boot() {
    static std::vector<uint8_t> pool(32 << 20);
    static std::vector<const char*> args = {"", "-listen", "4"};
    COM_SetArgs((int)args.size(), args.data());
    Host_InstallHooks();
    Memory_Init(pool.data(), (int)pool.size());
    client_static.state = ca_disconnected;
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
    Host_InitVariables();
    client_static.state = ca_disconnected;
    net_landrivers[0] = kFuzzLan;
    net_landrivers[1] = kFuzzLan;
    // The second driver differs only in a Start that returns -1 where F_Start returns 1.
    net_landrivers[1].Start = [] { return -1; };
    NET_Init();
    sv.active = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool booted = [] {
        Boot();
        return true;
    }();
    (void)booted;
    if (size < 1) return 0;
    g_packets.clear();
    g_next = 0;
    size_t pos = 1;
    // A length beyond the input is clamped: 03 00 AA BB asks for three bytes, has two left and
    // gives the packet AA BB. A single trailing byte is ignored, and cutting stops at 64 packets.
    while (pos + 2 <= size && g_packets.size() < 64) {
        size_t n = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        if (n > size - pos) n = size - pos;
        g_packets.emplace_back(data + pos, data + pos + n);
        pos += n;
    }

    net_driverlevel = NET_DATAGRAM;
    net_landriverlevel = 0;
    try {
        switch (data[0] % 3) {
        case 0: {
            ysocket* s = NET_TakeYSocket();
            if (!s) break;
            s->lanDriver = 0;
            s->lanSocket = 2;
            // The same address F_ReadFrom reports as the sender, so F_SameAddr matches every
            // packet to this connection.
            s->address = Addr(9);
            // The cap of 80 exceeds the 64 possible packets and ends the loop even when calls
            // consume nothing.
            for (int i = 0; i < 80 && g_next < g_packets.size(); i++) NET_GetMessage(s);
            NET_CloseSocket(s);
            break;
        }
        case 1:
            for (int i = 0; i < 80 && g_next < g_packets.size(); i++) {
                if (ysocket* s = Dgram_AcceptOnLan()) NET_CloseSocket(s);
            }
            break;
        default:
            // Entries found by an earlier input must not count towards this search.
            hostcache_count = 0;
            Dgram_FindHostsOnLan(0);
            break;
        }
    } catch (const HostAbort&) {
    }
    return 0;
}
