// Datagram driver (network driver 1): reliable messages of up to 8192 bytes in
// acknowledged chunks of at most 8000 bytes, and sequenced unreliable
// messages, over the unreliable packets of a LAN driver (UDP, IPX); plus the
// control protocol that sets connections up and answers server searches and
// queries. Also the LanDriver interface every LAN driver offers.
// Needs the network core (net/net.h), NetMessage, the server state for its
// replies, and the client's menu state for a failed connect.
#pragma once

#include <cstdint>

#include "net/net.h"

struct sizebuf;

// Packet header flags (high 16 bits of the first big-endian word).
constexpr uint32_t NETFLAG_LENGTH_MASK = 0x0000ffff;
constexpr uint32_t NETFLAG_DATA = 0x00010000;
constexpr uint32_t NETFLAG_ACK = 0x00020000;
constexpr uint32_t NETFLAG_EOM = 0x00080000;
constexpr uint32_t NETFLAG_UNRELIABLE = 0x00100000;
constexpr uint32_t NETFLAG_CTL = 0x80000000;

constexpr int NET_HEADERSIZE = 8;
constexpr int MAX_DATAGRAM_DATA = 8000;
constexpr int NET_MAXPACKET = NET_HEADERSIZE + MAX_DATAGRAM_DATA;  // 8008

// Control protocol.
constexpr int NET_PROTOCOL_VERSION = 3;
#define NET_GAMENAME "YARVO"
enum : int {
    CCREQ_CONNECT = 0x01,
    CCREQ_SERVER_INFO = 0x02,
    CCREQ_PLAYER_INFO = 0x03,
    CCREQ_RULE_INFO = 0x04,
    CCREP_ACCEPT = 0x81,
    CCREP_REJECT = 0x82,
    CCREP_SERVER_INFO = 0x83,
    CCREP_PLAYER_INFO = 0x84,
    CCREP_RULE_INFO = 0x85,
};

struct LanDriver {
    const char* name;
    int initialised;
    int controlSocket;
    int (*Start)();
    void (*Stop)();
    void (*Listen)(int on);
    int (*OpenPort)(int port);
    int (*ClosePort)(int sock);
    int (*BindPeer)(int sock, NetAddr* addr);
    int (*PollAccept)();
    int (*ReadFrom)(int sock, uint8_t* buf, int len, NetAddr* addr);
    int (*SendTo)(int sock, const uint8_t* buf, int len, NetAddr* addr);
    int (*SendBroadcast)(int sock, const uint8_t* buf, int len);
    const char* (*AddrToText)(NetAddr* addr);
    int (*TextToAddr)(const char* text, NetAddr* addr);
    int (*LocalAddr)(int sock, NetAddr* addr);
    int (*NameOfAddr)(NetAddr* addr, char* name);  // name holds NET_NAMELEN bytes
    int (*ResolveName)(const char* name, NetAddr* addr);
    int (*SameAddr)(NetAddr* a, NetAddr* b);
    int (*GetAddrPort)(NetAddr* addr);
    int (*SetAddrPort)(NetAddr* addr, int port);
};

constexpr int NET_NUMLANDRIVERS = 2;
// Tests may replace an entry with a driver of their own before NET_Init.
extern LanDriver net_landrivers[NET_NUMLANDRIVERS];
extern int net_landriverlevel;

// Statistics printed by "net_stats".
extern int packetsSent, packetsReSent, packetsReceived, receivedDuplicateCount, shortPacketCount;
extern uint64_t droppedDatagrams;

int Dgram_Start();
void Dgram_Listen(int on);
void Dgram_FindHosts(int transmit);
ysocket* Dgram_Connect(const char* host);
ysocket* Dgram_AcceptNew();
int Dgram_GetMessage(ysocket* sock);
int Dgram_SendMessage(ysocket* sock, sizebuf* data);
int Dgram_SendDatagram(ysocket* sock, sizebuf* data);
int Dgram_ReadyToSend(ysocket* sock);
int Dgram_ReadyForDatagram(ysocket* sock);
void Dgram_Disconnect(ysocket* sock);
void Dgram_Stop();

// Waits at most `seconds` for a datagram on the listening ports; 1, 0 or -1.
int Dgram_WaitForControl(double seconds);
// Answers what waits on the listening ports now; connections it accepts are handed out by
// the next Dgram_AcceptNew.
void Dgram_AnswerControlNow();
// Waits at most `seconds` for a datagram on any of the connections; 1, 0 or -1. Connections
// of LAN drivers without a platform socket are not watched.
int Dgram_WaitFor(ysocket* const* socks, int count, double seconds);
// Closes the accepted connections not yet handed out.
void Dgram_DropPending();

// Control protocol internals shared by the two halves of the driver.
ysocket* Dgram_AcceptOnLan();
ysocket* Dgram_ConnectOnLan(const char* host);
void Dgram_FindHostsOnLan(int transmit);
void Dgram_PlayerQuery_f();
void Dgram_RuleQuery_f();
// Ends the "test" and "test2" queries in flight (their sockets go with the LAN drivers).
void Dgram_EndQueries();
extern int dgram_driverlevel;  // the datagram driver's own index in the network driver table

// True when a received control packet's header is valid for `length` bytes.
bool Dgram_ValidControl(const uint8_t* packet, int length);
uint32_t Dgram_GetBig32(const uint8_t* p);
void Dgram_PutBig32(uint8_t* p, uint32_t v);
