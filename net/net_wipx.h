// IPX driver (LAN driver 1, "Winsock IPX"), used only with "-ipx": the
// LanDriver operations over the platform's IPX emulation
// (platform/net_ipx.h), through a table of 18 handles; every packet carries a
// 4-byte little-endian send counter in front. An IPX NetAddr is family 6,
// network (4 bytes), node (6 bytes), socket number (network order).
// Needs the network core, the datagram layer and the UDP driver's shared state.
#pragma once

#include <cstdint>

struct NetAddr;

constexpr int IPXSOCKETS = 18;

int WIPX_Init();
void WIPX_Stop();
void WIPX_Listen(int on);
int WIPX_OpenPort(int port);
int WIPX_ClosePort(int handle);
int WIPX_BindPeer(int handle, NetAddr* addr);
int WIPX_PollAccept();
// The platform socket under a handle (the listening one for -1), or -1.
int WIPX_PlatformSocket(int handle);
int WIPX_ReadFrom(int handle, uint8_t* buf, int len, NetAddr* addr);
int WIPX_SendTo(int handle, const uint8_t* buf, int len, NetAddr* addr);
int WIPX_SendBroadcast(int handle, const uint8_t* buf, int len);
const char* WIPX_AddrToText(NetAddr* addr);
int WIPX_TextToAddr(const char* text, NetAddr* addr);
int WIPX_LocalAddr(int handle, NetAddr* addr);
int WIPX_NameOfAddr(NetAddr* addr, char* name);
int WIPX_ResolveName(const char* name, NetAddr* addr);
int WIPX_SameAddr(NetAddr* a, NetAddr* b);
int WIPX_GetAddrPort(NetAddr* addr);
int WIPX_SetAddrPort(NetAddr* addr, int port);
