// IPX emulation: IPX datagram sockets carried in UDP, so that the IPX driver
// runs unchanged on systems without IPX. An emulated node number is 00 00
// followed by the carrier's IPv4 address; the network number is ignored; IPX
// socket number s travels on UDP port s ^ 0x4000 (a bijection that keeps the
// UDP and IPX host ports apart). The broadcast node FF FF FF FF FF FF goes to
// the carrier's broadcast address.
#pragma once

#include <cstdint>

struct PlatIpxAddr {
    uint8_t network[4];
    uint8_t node[6];
    uint16_t socket;  // host order
};

// Carrier addresses (IPv4, network order): where sockets bind (0: any), the
// node this machine reports, and where broadcasts go.
void PlatIpx_Configure(uint32_t bind_ip, uint32_t local_ip, uint32_t broadcast_ip);
// A non-blocking, broadcast-capable emulated IPX socket; -1 on failure.
int PlatIpx_Open();
// Binds to the socket number of the address (0: any); 0 or -1.
int PlatIpx_Bind(int sock, const PlatIpxAddr* addr);
int PlatIpx_RecvFrom(int sock, void* buf, int len, PlatIpxAddr* from);
int PlatIpx_SendTo(int sock, const void* data, int len, const PlatIpxAddr* to);
int PlatIpx_Pending(int sock);
int PlatIpx_SockName(int sock, PlatIpxAddr* out);
int PlatIpx_Close(int sock);
// The UDP port that carries an IPX socket number (for tests).
uint16_t PlatIpx_CarrierPort(uint16_t ipx_socket);
