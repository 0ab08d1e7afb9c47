// UDP driver (LAN driver 0, "Winsock TCPIP"): the LanDriver operations over
// the platform's IPv4 datagram sockets (platform/net_socket.h). A UDP NetAddr
// is family 2, the port and the IPv4 address in network byte order, 8 zero
// bytes. Sockets bind to any address unless "-ip" names one.
// Needs the network core and the datagram layer's LanDriver interface.
#pragma once

#include <cstdint>

struct NetAddr;

// Shared with the IPX driver: the socket library's use count and loaded flag.
extern int winsock_initialized;
extern int winsock_lib_initialized;

int WINS_Init();
void WINS_Stop();
void WINS_Listen(int on);
int WINS_OpenPort(int port);
int WINS_ClosePort(int sock);
int WINS_BindPeer(int sock, NetAddr* addr);
int WINS_PollAccept();
// The platform socket of the listening port, -1 when not listening.
int WINS_AcceptSocket();
int WINS_ReadFrom(int sock, uint8_t* buf, int len, NetAddr* addr);
int WINS_SendTo(int sock, const uint8_t* buf, int len, NetAddr* addr);
int WINS_SendBroadcast(int sock, const uint8_t* buf, int len);
const char* WINS_AddrToText(NetAddr* addr);
int WINS_TextToAddr(const char* text, NetAddr* addr);
int WINS_LocalAddr(int sock, NetAddr* addr);
int WINS_NameOfAddr(NetAddr* addr, char* name);
int WINS_ResolveName(const char* name, NetAddr* addr);
int WINS_SameAddr(NetAddr* a, NetAddr* b);
int WINS_GetAddrPort(NetAddr* addr);
int WINS_SetAddrPort(NetAddr* addr, int port);

// A full or partial dotted address with an optional port, completed from the engine's address.
int WINS_ParsePartialAddr(const char* text, NetAddr* addr);
// Strict dotted-quad parse (four numbers 0..255); false when it is not one.
bool WINS_ParseDotted(const char* text, uint32_t* ip);
// The engine's address (network order; 0 until known) and its text.
extern uint32_t wins_myAddr;
extern char wins_myAddrText[64];
// The machine's host name cut at its first dot and after 15 characters, unless
// it is all digits and dots (then whole); written to out (at least 16 bytes).
void WINS_ShortHostName(const char* machine, char* out, int size);
// True when "hostname" still has its default.
bool WINS_HostnameUnset();
