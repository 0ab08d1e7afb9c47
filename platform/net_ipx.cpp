// IPX emulation over the platform's UDP sockets (see net_ipx.h).
#include "platform/net_ipx.h"

#include <cstring>

#include "platform/net_socket.h"

// Carries datagrams addressed by node and socket number over the PlatNet UDP calls, translating
// addresses on the way out and in. PlatIpx_Configure fills the three shared addresses, so it has
// to run before a bind, a broadcast send or a name query relies on them. Sending takes the IPv4
// address from the last four node bytes; receiving builds the node from the sender's address, so a
// reply can reuse it unchanged.
static uint32_t ipx_bind_ip;
static uint32_t ipx_local_ip;
static uint32_t ipx_broadcast_ip;

void PlatIpx_Configure(uint32_t bind_ip, uint32_t local_ip, uint32_t broadcast_ip) {
    ipx_bind_ip = bind_ip;
    ipx_local_ip = local_ip;
    ipx_broadcast_ip = broadcast_ip;
}

// Number 0 stays 0, which lets the system pick the port; 0x5000 gives 0x1000, and the same XOR
// turns it back.
uint16_t PlatIpx_CarrierPort(uint16_t ipx_socket) { return ipx_socket ? (uint16_t)(ipx_socket ^ 0x4000) : 0; }

static void PlatIpx_NodeFromIp(uint32_t ip, PlatIpxAddr* out) {
    memset(out, 0, sizeof *out);
    memcpy(out->node + 2, &ip, 4);
}

int PlatIpx_Open() {
    int s = PlatNet_OpenUdp();
    if (s < 0) return -1;
    if (PlatNet_EnableBroadcast(s) < 0) {
        PlatNet_Close(s);
        return -1;
    }
    return s;
}

int PlatIpx_Bind(int sock, const PlatIpxAddr* addr) {
    uint16_t port = PlatIpx_CarrierPort(addr->socket);
    if (addr->socket && !port) return -1;  // the one socket number without a carrier port
    return PlatNet_Bind(sock, ipx_bind_ip, port);
}

int PlatIpx_RecvFrom(int sock, void* buf, int len, PlatIpxAddr* from) {
    uint32_t ip = 0;
    uint16_t port = 0;
    int n = PlatNet_RecvFrom(sock, buf, len, &ip, &port, false);
    if (n < 0) return -1;
    if (from) {
        PlatIpx_NodeFromIp(ip, from);
        from->socket = (uint16_t)(port ^ 0x4000);
    }
    return n;
}

int PlatIpx_SendTo(int sock, const void* data, int len, const PlatIpxAddr* to) {
    static const uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    uint32_t ip;
    if (memcmp(to->node, all, 6) == 0) ip = ipx_broadcast_ip;
    else memcpy(&ip, to->node + 2, 4);
    return PlatNet_SendTo(sock, data, len, ip, PlatIpx_CarrierPort(to->socket));
}

// Counts an empty datagram as waiting too, so that reading it clears the queue.
int PlatIpx_Pending(int sock) {
    uint8_t byte;
    // Peeking one byte tells an empty datagram (0) from an empty queue (-1 with
    // PLATNET_WOULDBLOCK).
    int n = PlatNet_RecvFrom(sock, &byte, 1, nullptr, nullptr, true);
    if (n >= 0) return n > 0 ? PlatNet_Pending(sock) : 1;
    return PlatNet_LastError() == PLATNET_WOULDBLOCK ? 0 : -1;
}

int PlatIpx_SockName(int sock, PlatIpxAddr* out) {
    uint32_t ip = 0;
    uint16_t port = 0;
    if (PlatNet_SockName(sock, &ip, &port) < 0) return -1;
    // A socket bound to any address reports 0, so the configured address stands in.
    PlatIpx_NodeFromIp(ip ? ip : ipx_local_ip, out);
    out->socket = (uint16_t)(port ^ 0x4000);
    return 0;
}

int PlatIpx_Close(int sock) { return PlatNet_Close(sock); }
