// UDP driver: non-blocking IPv4 datagram sockets, one control socket for
// searches and connect attempts, one accept socket on the host port while
// listening, one socket per connection and one broadcast-capable socket.
// Without "-ip" every socket binds to any address; the engine's own address
// (for replies and partial addresses) is found from the interfaces at the
// first listen or broadcast. A port that cannot be bound stops the start-up
// with its number (a server that went on would be unreachable); later, when
// "port" or "listen" ask for it, the bind failure is printed and refused.
#include "net/net_wins.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "net/net.h"
#include "platform/net_socket.h"

int winsock_initialized;
int winsock_lib_initialized;

uint32_t wins_myAddr;
char wins_myAddrText[64];
static uint32_t wins_bindAddr;  // 0 (any) unless "-ip" names one
static int wins_controlSocket = -1;
static int wins_acceptSocket = -1;
static int wins_broadcastSocket = -1;
static uint32_t wins_broadcastIp;
static uint16_t wins_broadcastPort;

constexpr uint16_t kFamilyInet = 2;

// ---------------------------------------------------------------- address records

static void WINS_MakeAddr(NetAddr* a, uint32_t ip, uint16_t port) {
    memset(a, 0, sizeof *a);
    memcpy(a->bytes, &kFamilyInet, 2);
    a->bytes[2] = (uint8_t)(port >> 8);
    a->bytes[3] = (uint8_t)port;
    memcpy(a->bytes + 4, &ip, 4);
}

static uint16_t WINS_Family(const NetAddr* a) {
    uint16_t f;
    memcpy(&f, a->bytes, 2);
    return f;
}

static uint32_t WINS_Ip(const NetAddr* a) {
    uint32_t ip;
    memcpy(&ip, a->bytes + 4, 4);
    return ip;
}

static uint16_t WINS_Port(const NetAddr* a) { return (uint16_t)((a->bytes[2] << 8) | a->bytes[3]); }

static bool WINS_IsLoopback(uint32_t ip) {
    int b[4];
    PlatNet_SplitIp(ip, b);
    return b[0] == 127;
}

bool WINS_ParseDotted(const char* text, uint32_t* ip) {
    int parts[4];
    const char* p = text;
    for (int i = 0; i < 4; i++) {
        int digits = 0, value = 0;
        while (*p >= '0' && *p <= '9' && digits < 4) {
            value = value * 10 + (*p - '0');
            p++;
            digits++;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        parts[i] = value;
        if (i < 3) {
            if (*p != '.') return false;
            p++;
        }
    }
    if (*p) return false;
    *ip = PlatNet_MakeIp(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

void WINS_ShortHostName(const char* machine, char* out, int size) {
    bool numeric = true;
    for (const char* p = machine; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '.')) numeric = false;
    if (numeric) {
        snprintf(out, (size_t)size, "%s", machine);
        return;
    }
    int n = 0;
    while (machine[n] && machine[n] != '.' && n < 15 && n < size - 1) {
        out[n] = machine[n];
        n++;
    }
    out[n] = 0;
}

bool WINS_HostnameUnset() { return !net_hostname.string || COM_StrCmp(net_hostname.string, "UNNAMED") == 0; }

static void WINS_SetAddrText(uint32_t ip) {
    int b[4];
    PlatNet_SplitIp(ip, b);
    snprintf(wins_myAddrText, sizeof wins_myAddrText, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    snprintf(net_myTcpipAddress, sizeof net_myTcpipAddress, "%s", wins_myAddrText);
}

// ---------------------------------------------------------------- start and stop

static void WINS_Release() {
    if (winsock_initialized > 0) winsock_initialized--;
}

int WINS_Init() {
    winsock_lib_initialized = 1;
    wins_controlSocket = wins_acceptSocket = wins_broadcastSocket = -1;
    if (COM_FindArg("-noudp")) return -1;
    winsock_initialized++;

    char machine[256];
    if (PlatNet_HostName(machine, sizeof machine) < 0) {
        Con_DevWrite("Winsock TCP/IP Initialization failed.\n");
        WINS_Release();
        return -1;
    }
    if (WINS_HostnameUnset()) {
        char shortname[64];
        WINS_ShortHostName(machine, shortname, sizeof shortname);
        Cvar_Set("hostname", shortname);
    }

    int i = COM_FindArg("-ip");
    if (i) {
        if (i + 1 >= com_argc) Sys_Fatal("NET_Init: you must specify an IP address after -ip");
        uint32_t ip;
        if (!WINS_ParseDotted(com_argv[i + 1], &ip)) Sys_Fatal("%s is not a valid IP address", com_argv[i + 1]);
        wins_myAddr = wins_bindAddr = ip;
        snprintf(wins_myAddrText, sizeof wins_myAddrText, "%s", com_argv[i + 1]);
        snprintf(net_myTcpipAddress, sizeof net_myTcpipAddress, "%s", wins_myAddrText);
    } else {
        wins_myAddr = wins_bindAddr = 0;
        snprintf(wins_myAddrText, sizeof wins_myAddrText, "INADDR_ANY");
    }

    wins_controlSocket = WINS_OpenPort(0);
    if (wins_controlSocket == -1) {
        Con_Write("WINS_Init: Unable to open control socket\n");
        WINS_Release();
        return -1;
    }
    // A loopback engine stays on the loopback network, searches included. Its searches go to its
    // own address: a server bound to that address hears them there, as does one bound to any
    // address, while the loopback broadcast address reaches only the latter.
    wins_broadcastIp = (i && WINS_IsLoopback(wins_bindAddr)) ? wins_bindAddr : PlatNet_MakeIp(255, 255, 255, 255);
    wins_broadcastPort = (uint16_t)net_hostport;
    Con_Write("Winsock TCP/IP Initialized\n");
    net_tcpipAvailable = 1;
    return wins_controlSocket;
}

// The engine's address for replies; the interfaces are read, so no name
// lookup can block the frame or send a query.
static void WINS_FindLocalAddress() {
    if (wins_myAddr != 0) return;
    uint32_t ip;
    if (PlatNet_LocalAddress(&ip) < 0) return;
    wins_myAddr = ip;
    WINS_SetAddrText(ip);
}

void WINS_Stop() {
    WINS_Listen(0);
    if (wins_controlSocket != -1) WINS_ClosePort(wins_controlSocket);
    wins_controlSocket = -1;
    net_tcpipAvailable = 0;
    WINS_Release();
}

void WINS_Listen(int on) {
    if (on) {
        if (wins_acceptSocket != -1) return;
        WINS_FindLocalAddress();
        wins_acceptSocket = WINS_OpenPort(net_hostport);
        if (wins_acceptSocket == -1) {
            if (!host_initialized) Sys_Fatal("WINS_Listen: Unable to open accept socket on port %d\n", net_hostport);
            Con_Write("WINS_Listen: Unable to open accept socket on port %d\n", net_hostport);
        }
        return;
    }
    if (wins_acceptSocket == -1) return;
    WINS_ClosePort(wins_acceptSocket);
    wins_acceptSocket = -1;
}

// ---------------------------------------------------------------- sockets

int WINS_OpenPort(int port) {
    int s = PlatNet_OpenUdp();
    if (s < 0) return -1;
    if (PlatNet_Bind(s, wins_bindAddr, (uint16_t)port) < 0) {
        int b[4];
        PlatNet_SplitIp(wins_bindAddr, b);
        PlatNet_Close(s);
        if (!host_initialized) Sys_Fatal("Unable to bind to %d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], port);
        Con_Write("Unable to bind to %d.%d.%d.%d:%d\n", b[0], b[1], b[2], b[3], port);
        return -1;
    }
    return s;
}

int WINS_ClosePort(int sock) {
    if (sock == wins_broadcastSocket) wins_broadcastSocket = -1;
    return PlatNet_Close(sock);
}

int WINS_BindPeer(int sock, NetAddr* addr) {
    (void)sock;
    (void)addr;
    return 0;
}

int WINS_AcceptSocket() { return wins_acceptSocket; }

int WINS_PollAccept() {
    if (wins_acceptSocket == -1) return -1;
    uint8_t buf[4096];
    // An empty datagram waits too: it must be read away, or it would block the queue.
    if (PlatNet_RecvFrom(wins_acceptSocket, buf, sizeof buf, nullptr, nullptr, true) >= 0) return wins_acceptSocket;
    return -1;
}

int WINS_ReadFrom(int sock, uint8_t* buf, int len, NetAddr* addr) {
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = PlatNet_RecvFrom(sock, buf, len, &ip, &port, false);
    if (n < 0) {
        int e = PlatNet_LastError();
        if (e == PLATNET_WOULDBLOCK || e == PLATNET_REFUSED) return 0;
        return -1;
    }
    WINS_MakeAddr(addr, ip, port);
    return n;
}

int WINS_SendTo(int sock, const uint8_t* buf, int len, NetAddr* addr) {
    int n = PlatNet_SendTo(sock, buf, len, WINS_Ip(addr), WINS_Port(addr));
    if (n < 0) return PlatNet_LastError() == PLATNET_WOULDBLOCK ? 0 : -1;
    return n;
}

int WINS_SendBroadcast(int sock, const uint8_t* buf, int len) {
    if (sock != wins_broadcastSocket) {
        if (wins_broadcastSocket != -1) Sys_Fatal("Attempted to use multiple broadcasts sockets\n");
        WINS_FindLocalAddress();
        if (PlatNet_EnableBroadcast(sock) < 0) {
            Con_Write("Unable to make socket broadcast capable\n");
            return -1;
        }
        wins_broadcastSocket = sock;
    }
    NetAddr to;
    WINS_MakeAddr(&to, wins_broadcastIp, wins_broadcastPort);
    return WINS_SendTo(sock, buf, len, &to);
}

// ---------------------------------------------------------------- address texts

const char* WINS_AddrToText(NetAddr* addr) {
    static char text[32];
    int b[4];
    PlatNet_SplitIp(WINS_Ip(addr), b);
    snprintf(text, sizeof text, "%d.%d.%d.%d:%d", b[0], b[1], b[2], b[3], WINS_Port(addr));
    return text;
}

int WINS_TextToAddr(const char* text, NetAddr* addr) {
    int b[4], port;
    if (sscanf(text, "%d.%d.%d.%d:%d", &b[0], &b[1], &b[2], &b[3], &port) != 5) return -1;
    for (int v : b)
        if (v < 0 || v > 255) return -1;
    if (port < 0 || port > 65535) return -1;
    WINS_MakeAddr(addr, PlatNet_MakeIp(b[0], b[1], b[2], b[3]), (uint16_t)port);
    return 0;
}

int WINS_LocalAddr(int sock, NetAddr* addr) {
    uint32_t ip = 0;
    uint16_t port = 0;
    PlatNet_SockName(sock, &ip, &port);
    if (ip == 0 || ip == PlatNet_MakeIp(127, 0, 0, 1)) ip = wins_myAddr;
    WINS_MakeAddr(addr, ip, port);
    return 0;
}

int WINS_NameOfAddr(NetAddr* addr, char* name) {
    // A loopback address has no name worth a resolver query.
    if (!WINS_IsLoopback(WINS_Ip(addr)) && PlatNet_ReverseLookup(WINS_Ip(addr), name, NET_NAMELEN) == 0) return 0;
    snprintf(name, NET_NAMELEN, "%s", WINS_AddrToText(addr));
    return 0;
}

int WINS_ParsePartialAddr(const char* in, NetAddr* addr) {
    char buff[256];
    if (strlen(in) > 254) return -1;  // beyond the working copy: refused, never cut into another address
    if (in[0] == '.') snprintf(buff, sizeof buff, "%s", in);
    else snprintf(buff, sizeof buff, ".%s", in);
    const char* b = buff;
    uint32_t value = 0;
    uint32_t mask = 0xffffffffu;
    while (*b == '.') {
        b++;
        int num = 0, run = 0;
        while (*b >= '0' && *b <= '9') {
            if (++run > 3) return -1;
            num = num * 10 + (*b++ - '0');
        }
        if (*b != '.' && *b != ':' && *b != 0) return -1;
        if (num < 0 || num > 255) return -1;
        mask <<= 8;
        value = (value << 8) + (uint32_t)num;
    }
    int port = net_hostport;
    if (*b == ':') port = COM_Atoi(b + 1);
    // Value and mask are in host order; the engine's address is in network order.
    uint8_t mine[4];
    memcpy(mine, &wins_myAddr, 4);
    uint32_t my_host = ((uint32_t)mine[0] << 24) | ((uint32_t)mine[1] << 16) | ((uint32_t)mine[2] << 8) | mine[3];
    uint32_t full = (my_host & mask) | value;
    WINS_MakeAddr(addr, PlatNet_MakeIp((int)(full >> 24), (int)((full >> 16) & 0xff), (int)((full >> 8) & 0xff),
                                       (int)(full & 0xff)),
                  (uint16_t)port);
    return 0;
}

int WINS_ResolveName(const char* name_in, NetAddr* addr) {
    char name[NET_NAMELEN];
    if (strlen(name_in) >= sizeof name) return -1;  // typed or received text, bounded before parsing
    snprintf(name, sizeof name, "%s", name_in);
    if (name[0] >= '0' && name[0] <= '9') return WINS_ParsePartialAddr(name, addr);
    uint32_t ip;
    if (PlatNet_LookupName(name, &ip) < 0) return -1;
    WINS_MakeAddr(addr, ip, (uint16_t)net_hostport);
    return 0;
}

int WINS_SameAddr(NetAddr* a, NetAddr* b) {
    if (WINS_Family(a) != WINS_Family(b) || WINS_Ip(a) != WINS_Ip(b)) return -1;
    return WINS_Port(a) == WINS_Port(b) ? 0 : 1;
}

int WINS_GetAddrPort(NetAddr* addr) { return WINS_Port(addr); }

int WINS_SetAddrPort(NetAddr* addr, int port) {
    addr->bytes[2] = (uint8_t)(port >> 8);
    addr->bytes[3] = (uint8_t)port;
    return 0;
}
