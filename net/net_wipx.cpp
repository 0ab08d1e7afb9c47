// IPX driver over the IPX emulation. Handles are slot numbers of an 18-entry
// table; a packet of 4 bytes or fewer reads as nothing; the driver never
// reports a read error. A port that cannot be bound stops the start-up with
// its number; later ("port", "listen") the failure is printed and refused.
#include "net/net_wipx.h"

#include <cstdio>
#include <cstring>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/host_state.h"
#include "net/net.h"
#include "net/net_dgrm.h"
#include "net/net_wins.h"
#include "platform/net_ipx.h"
#include "platform/net_socket.h"

// Carries datagrams over the platform's emulated IPX sockets, giving callers slot numbers from a
// table rather than platform socket numbers. Start-up configures the carrier, opens a control
// handle and prepares the broadcast address; listening adds a second handle on the host port. A
// send puts a per-handle sequence number before the data, and a receive strips those four bytes
// again, both through one shared staging buffer. Addresses travel as NetAddr byte records,
// converted to the platform's form at each socket call. Initialization must come first, since it
// clears the table that the other operations check.
struct IpxHandle {
    // The added 1 keeps a platform socket numbered 0 distinct from a free slot, and lets a zeroed
    // table mean that every slot is free.
    int socket;  // platform socket + 1; 0 marks a free slot
    // Restarts at 0 when the slot is opened and advances with each send attempt.
    uint32_t sequence;
};
static IpxHandle ipx_handles[IPXSOCKETS];
// Shared by reads and sends on every handle, so its contents hold only within one call. Its size
// is the largest accepted payload plus the 4-byte prefix.
static uint8_t ipx_staging[4 + NET_MAXPACKET];
static int ipx_controlHandle = -1;
static int ipx_acceptHandle = -1;
// Built once in WIPX_Init from the host port of that moment.
static NetAddr ipx_broadcastAddr;

constexpr uint16_t kFamilyIpx = 6;

// Byte layout of an IPX NetAddr: family at 0 in machine order, network at 2, node at 6, socket
// number at 12 with the high byte first. Whatever follows stays zero.
static void WIPX_ToNet(const PlatIpxAddr* p, NetAddr* a) {
    memset(a, 0, sizeof *a);
    memcpy(a->bytes, &kFamilyIpx, 2);
    memcpy(a->bytes + 2, p->network, 4);
    memcpy(a->bytes + 6, p->node, 6);
    a->bytes[12] = (uint8_t)(p->socket >> 8);
    a->bytes[13] = (uint8_t)p->socket;
}

// Inverse of WIPX_ToNet. The family is not checked, so the caller must pass an IPX address.
static void WIPX_FromNet(const NetAddr* a, PlatIpxAddr* p) {
    memcpy(p->network, a->bytes + 2, 4);
    memcpy(p->node, a->bytes + 6, 6);
    p->socket = (uint16_t)((a->bytes[12] << 8) | a->bytes[13]);
}

static uint16_t WIPX_Family(const NetAddr* a) {
    uint16_t f;
    memcpy(&f, a->bytes, 2);
    return f;
}

// Also rejects -1, so a control or accept handle that is not open can be passed without a separate
// test.
static bool WIPX_ValidHandle(int handle) { return handle >= 0 && handle < IPXSOCKETS && ipx_handles[handle].socket; }

// The emulation's carrier: "-ip" when given (a loopback address keeps
// broadcasts on the loopback network), else any address and the LAN broadcast.
static void WIPX_ConfigureCarrier() {
    uint32_t ip = 0;
    int i = COM_FindArg("-ip");
    bool given = i && i + 1 < com_argc && WINS_ParseDotted(com_argv[i + 1], &ip);
    uint32_t local = ip;
    if (!given && PlatNet_LocalAddress(&local) < 0) local = PlatNet_MakeIp(127, 0, 0, 1);
    int b[4];
    PlatNet_SplitIp(ip, b);
    uint32_t broadcast = (given && b[0] == 127) ? PlatNet_MakeIp(127, 255, 255, 255) : PlatNet_MakeIp(255, 255, 255, 255);
    PlatIpx_Configure(given ? ip : 0, local, broadcast);
}

// Returns the control handle, or -1 when the driver stays off. WINS_Init sets
// winsock_lib_initialized, even under "-noudp", so it has to run before this. The use count raised
// here is given back on failure below or in WIPX_Stop.
int WIPX_Init() {
    ipx_controlHandle = ipx_acceptHandle = -1;
    if (!COM_FindArg("-ipx") || !winsock_lib_initialized) return -1;
    winsock_initialized++;
    memset(ipx_handles, 0, sizeof ipx_handles);
    WIPX_ConfigureCarrier();

    char machine[256];
    if (PlatNet_HostName(machine, sizeof machine) == 0 && WINS_HostnameUnset()) {
        char shortname[64];
        WINS_ShortHostName(machine, shortname, sizeof shortname);
        Cvar_Set("hostname", shortname);
    }

    ipx_controlHandle = WIPX_OpenPort(0);
    if (ipx_controlHandle == -1) {
        Con_Write("WIPX_Init: Unable to open control socket\n");
        if (winsock_initialized > 0) winsock_initialized--;
        return -1;
    }

    // The network stays zero and the node is all ones, which addresses every node.
    PlatIpxAddr b{};
    memset(b.node, 0xff, 6);
    b.socket = (uint16_t)net_hostport;
    WIPX_ToNet(&b, &ipx_broadcastAddr);

    NetAddr local;
    WIPX_LocalAddr(ipx_controlHandle, &local);
    snprintf(net_myIpxAddress, sizeof net_myIpxAddress, "%s", WIPX_AddrToText(&local));
    // Cuts the socket number at the last colon, so 00000001:0123456789ab:1234 is kept as
    // 00000001:0123456789ab.
    if (char* colon = strrchr(net_myIpxAddress, ':')) *colon = 0;
    Con_Write("Winsock IPX Initialized\n");
    net_ipxAvailable = 1;
    return ipx_controlHandle;
}

void WIPX_Stop() {
    WIPX_Listen(0);
    if (ipx_controlHandle != -1) WIPX_ClosePort(ipx_controlHandle);
    ipx_controlHandle = -1;
    net_ipxAvailable = 0;
    if (winsock_initialized > 0) winsock_initialized--;
}

// Repeated calls with the same state do nothing. An open accept handle keeps its port, so a
// changed net_hostport takes effect only after listening is turned off and on again.
void WIPX_Listen(int on) {
    if (on) {
        if (ipx_acceptHandle != -1) return;
        ipx_acceptHandle = WIPX_OpenPort(net_hostport);
        if (ipx_acceptHandle == -1) {
            // During start-up a bind failure has already ended the program inside WIPX_OpenPort;
            // this one catches a full table or a socket that could not be opened.
            if (!host_initialized) Sys_Fatal("WIPX_Listen: Unable to open accept socket on port %d\n", net_hostport);
            Con_Write("WIPX_Listen: Unable to open accept socket on port %d\n", net_hostport);
        }
        return;
    }
    if (ipx_acceptHandle == -1) return;
    WIPX_ClosePort(ipx_acceptHandle);
    ipx_acceptHandle = -1;
}

// Takes the lowest free slot, or returns -1 when none is left. The slot is claimed only after the
// bind succeeds, so a failure leaves the table unchanged.
int WIPX_OpenPort(int port) {
    int handle = 0;
    while (handle < IPXSOCKETS && ipx_handles[handle].socket) handle++;
    if (handle == IPXSOCKETS) return -1;
    int s = PlatIpx_Open();
    if (s < 0) return -1;
    PlatIpxAddr a{};
    a.socket = (uint16_t)port;
    if (PlatIpx_Bind(s, &a) < 0) {
        PlatIpx_Close(s);
        if (!host_initialized) Sys_Fatal("Winsock IPX bind failed on port %d\n", port);
        Con_Write("Winsock IPX bind failed on port %d\n", port);
        return -1;
    }
    ipx_handles[handle].socket = s + 1;
    ipx_handles[handle].sequence = 0;
    return handle;
}

// The slot becomes free even if the platform close reports an error, and its number may be handed
// out again by the next open.
int WIPX_ClosePort(int handle) {
    if (!WIPX_ValidHandle(handle)) return -1;
    int r = PlatIpx_Close(ipx_handles[handle].socket - 1);
    ipx_handles[handle].socket = 0;
    return r;
}

int WIPX_BindPeer(int handle, NetAddr* addr) {
    (void)handle;
    (void)addr;
    return 0;
}

// Translates a handle to the platform's socket number; -1 as input stands for the accept handle,
// and -1 comes back when that is not open.
int WIPX_PlatformSocket(int handle) {
    if (handle == -1) handle = ipx_acceptHandle;
    return WIPX_ValidHandle(handle) ? ipx_handles[handle].socket - 1 : -1;
}

int WIPX_PollAccept() {
    if (!WIPX_ValidHandle(ipx_acceptHandle)) return -1;
    // A failed byte count is read as nothing waiting: it must not end the program.
    return PlatIpx_Pending(ipx_handles[ipx_acceptHandle].socket - 1) > 0 ? ipx_acceptHandle : -1;
}

int WIPX_ReadFrom(int handle, uint8_t* buf, int len, NetAddr* addr) {
    if (!WIPX_ValidHandle(handle)) return 0;
    // Asking for at most len + 4 bytes ensures that what remains after the prefix fits in buf.
    int room = len + 4;
    if (room > (int)sizeof ipx_staging) room = (int)sizeof ipx_staging;
    PlatIpxAddr from{};
    int n = PlatIpx_RecvFrom(ipx_handles[handle].socket - 1, ipx_staging, room, &from);
    // Covers failed receives as well as short packets, leaving buf and addr untouched. A 10-byte
    // packet yields 6 bytes of data; the sender's sequence number is dropped without being
    // examined.
    if (n < 4) return 0;
    WIPX_ToNet(&from, addr);
    n -= 4;
    memcpy(buf, ipx_staging + 4, (size_t)n);
    return n;
}

int WIPX_SendTo(int handle, const uint8_t* buf, int len, NetAddr* addr) {
    // The length limit must hold before the copy below, because it is what keeps the data inside
    // ipx_staging.
    if (!WIPX_ValidHandle(handle) || len < 0 || len > NET_MAXPACKET) return -1;
    // The number is used up even when the send fails. It is written low byte first, whatever the
    // machine's byte order.
    uint32_t seq = ipx_handles[handle].sequence++;
    ipx_staging[0] = (uint8_t)seq;
    ipx_staging[1] = (uint8_t)(seq >> 8);
    ipx_staging[2] = (uint8_t)(seq >> 16);
    ipx_staging[3] = (uint8_t)(seq >> 24);
    memcpy(ipx_staging + 4, buf, (size_t)len);
    PlatIpxAddr to;
    WIPX_FromNet(addr, &to);
    int n = PlatIpx_SendTo(ipx_handles[handle].socket - 1, ipx_staging, len + 4, &to);
    // 0 tells the caller that the socket was busy, -1 that the send failed.
    if (n < 0) return PlatNet_LastError() == PLATNET_WOULDBLOCK ? 0 : -1;
    return n;
}

int WIPX_SendBroadcast(int handle, const uint8_t* buf, int len) { return WIPX_SendTo(handle, buf, len, &ipx_broadcastAddr); }

// The text lives in a static buffer that the next call overwrites. The longest form is 8 + 1 + 12
// + 1 + 5 = 27 characters, which fits with its terminator.
const char* WIPX_AddrToText(NetAddr* addr) {
    static char text[32];
    const uint8_t* b = addr->bytes;
    snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x:%u", b[2], b[3], b[4], b[5], b[6], b[7],
             b[8], b[9], b[10], b[11], (unsigned)((b[12] << 8) | b[13]));
    return text;
}

// Expects 8 hex digits of network, a separator at 8, 12 hex digits of node from 9, a separator at
// 21 and a decimal socket number. addr is cleared first and filled as parsing proceeds, so after
// -1 its contents must not be used.
int WIPX_TextToAddr(const char* text, NetAddr* addr) {
    memset(addr, 0, sizeof *addr);
    memcpy(addr->bytes, &kFamilyIpx, 2);
    size_t len = strnlen(text, 64);
    if (len < 23) return -1;  // the socket number starts at character 22
    auto pair = [&](int at, uint8_t* out) {
        char two[3] = {text[at], text[at + 1], 0};
        unsigned v;
        if (sscanf(two, "%x", &v) != 1) return false;
        *out = (uint8_t)v;
        return true;
    };
    for (int i = 0; i < 4; i++)
        if (!pair(i * 2, &addr->bytes[2 + i])) return -1;
    for (int i = 0; i < 6; i++)
        if (!pair(9 + i * 2, &addr->bytes[6 + i])) return -1;
    unsigned socket = 0;
    if (sscanf(text + 22, "%u", &socket) != 1) return -1;
    addr->bytes[12] = (uint8_t)(socket >> 8);
    addr->bytes[13] = (uint8_t)socket;
    return 0;
}

// Returns 0 even for an invalid handle or a failed query; addr then holds just the family and
// zeros.
int WIPX_LocalAddr(int handle, NetAddr* addr) {
    memset(addr, 0, sizeof *addr);
    memcpy(addr->bytes, &kFamilyIpx, 2);
    if (!WIPX_ValidHandle(handle)) return 0;
    PlatIpxAddr a{};
    if (PlatIpx_SockName(ipx_handles[handle].socket - 1, &a) == 0) WIPX_ToNet(&a, addr);
    return 0;
}

// Uses the numeric text as the name, with no lookup; name must have room for NET_NAMELEN bytes.
int WIPX_NameOfAddr(NetAddr* addr, char* name) {
    snprintf(name, NET_NAMELEN, "%s", WIPX_AddrToText(addr));
    return 0;
}

// The length alone selects the form: 12 is a bare node, given network 00000000 and the host port;
// 21 is network:node (8 + 1 + 12), given the host port; 22 to 27 is passed on as a complete
// address. Other lengths are refused.
int WIPX_ResolveName(const char* name, NetAddr* addr) {
    size_t n = strnlen(name, 64);
    char buf[64];
    if (n == 12) {
        snprintf(buf, sizeof buf, "00000000:%s:%u", name, (unsigned)net_hostport);
        return WIPX_TextToAddr(buf, addr);
    }
    if (n == 21) {
        snprintf(buf, sizeof buf, "%s:%u", name, (unsigned)net_hostport);
        return WIPX_TextToAddr(buf, addr);
    }
    if (n >= 22 && n <= 27) return WIPX_TextToAddr(name, addr);
    return -1;
}

// Returns 0 for the same address, 1 for the same node with another socket number, and -1
// otherwise. Networks are compared only if both have a nonzero first byte, so a bare node resolved
// to network 00000000 can match an address that carries a real network.
int WIPX_SameAddr(NetAddr* a, NetAddr* b) {
    if (WIPX_Family(a) != WIPX_Family(b)) return -1;
    if (a->bytes[2] && b->bytes[2] && memcmp(a->bytes + 2, b->bytes + 2, 4) != 0) return -1;
    if (memcmp(a->bytes + 6, b->bytes + 6, 6) != 0) return -1;
    if (a->bytes[12] != b->bytes[12] || a->bytes[13] != b->bytes[13]) return 1;
    return 0;
}

int WIPX_GetAddrPort(NetAddr* addr) { return (addr->bytes[12] << 8) | addr->bytes[13]; }

// Stores the low 16 bits, high byte first: 0x1234 becomes 0x12, 0x34, as WIPX_GetAddrPort reads
// it.
int WIPX_SetAddrPort(NetAddr* addr, int port) {
    addr->bytes[12] = (uint8_t)(port >> 8);
    addr->bytes[13] = (uint8_t)port;
    return 0;
}
