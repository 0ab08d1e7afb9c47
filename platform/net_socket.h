// Platform sockets: IPv4 datagram sockets behind a small interface, so that the
// network drivers never include a system socket header. Addresses are passed as
// an IPv4 address in network byte order and a port in host byte order.
// Every socket is non-blocking; results follow the drivers' convention.
#pragma once

#include <cstdint>

// Why the last call failed.
enum : int {
    PLATNET_OK = 0,
    PLATNET_WOULDBLOCK = 1,   // nothing waits / the send would block
    PLATNET_REFUSED = 2,      // an ICMP answer to an earlier packet
    PLATNET_OTHER = 3,
};

// Creates a non-blocking IPv4 UDP socket; -1 on failure.
int PlatNet_OpenUdp();
// 0 or -1.
int PlatNet_Bind(int sock, uint32_t ip, uint16_t port);
int PlatNet_EnableBroadcast(int sock);
int PlatNet_Close(int sock);
// Bytes received (0 for an empty datagram) or -1; on -1 PlatNet_LastError tells why.
// With peek the datagram stays queued.
int PlatNet_RecvFrom(int sock, void* buf, int len, uint32_t* ip, uint16_t* port, bool peek);
// Bytes sent or -1.
int PlatNet_SendTo(int sock, const void* data, int len, uint32_t ip, uint16_t port);
// Bytes waiting to be read on the socket, or -1 when the request failed.
int PlatNet_Pending(int sock);
// The socket's bound address; 0 or -1.
int PlatNet_SockName(int sock, uint32_t* ip, uint16_t* port);
int PlatNet_LastError();

// Waits at most `seconds`: with `watch` until a datagram waits on any socket this process has
// open, else for the whole time. 1 when a datagram waits, 0 when the time ran out, -1 when the
// wait failed (a signal, for one).
int PlatNet_Wait(double seconds, bool watch);
// Waits at most `seconds` until a datagram waits on one of the `count` sockets (none: the
// whole time). 1, 0 or -1 as PlatNet_Wait.
int PlatNet_WaitOn(const int* sockets, int count, double seconds);

// The machine's host name; 0 or -1.
int PlatNet_HostName(char* out, int size);
// First IPv4 address of a host name; 0 or -1.
int PlatNet_LookupName(const char* name, uint32_t* ip);
// Host name of an address (at most size - 1 characters); 0 or -1.
int PlatNet_ReverseLookup(uint32_t ip, char* out, int size);

// Byte order of IPv4 addresses: network order from a.b.c.d and back.
uint32_t PlatNet_MakeIp(int a, int b, int c, int d);
void PlatNet_SplitIp(uint32_t ip, int out[4]);

// An IPv4 address of this machine found without any name lookup: the first
// up, non-loopback interface, else 127.0.0.1. 0 or -1.
int PlatNet_LocalAddress(uint32_t* ip);
