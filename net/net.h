// Network core: the one door through which server and client exchange
// messages. It owns the fixed pool of connection records (ysocket), the table
// of network drivers (loopback, datagram), the host cache a server search
// fills, the timed poll procedures, the message counters and the commands
// "slist", "listen", "maxplayers" and "port". Server and client open, accept,
// read, write and close connections only through the NET_ operations here.
// Needs the hunk, commands, variables, console, size buffers (NetMessage) and
// the server's client slots (svs) for its limits.
#pragma once

#include <cstdint>

#include "core/cvar.h"

struct sizebuf;

constexpr int NET_MAXMESSAGE = 8192;
constexpr int NET_NAMELEN = 64;
constexpr int HOSTCACHESIZE = 8;
constexpr int NET_DEFAULTPORT = 26000;

// A 16-byte network address: a 16-bit family, then 14 bytes the LAN driver lays out.
struct NetAddr {
    uint8_t bytes[16];
};

// One connection; owned by the pool.
struct ysocket {
    ysocket* next;
    double connectedAt;
    double heardAt;
    double sentAt;
    int disconnected;
    // An accepted connection whose peer has sent nothing on it yet; it holds a client slot
    // only for kHalfOpenSeconds.
    int halfOpen;
    int canSend;
    int chunkPending;
    int driver;
    int lanDriver;
    int lanSocket;
    ysocket* peer;
    uint32_t ackSeq;
    uint32_t sendSeq;
    uint32_t datagramSendSeq;
    int sendLength;
    uint8_t sendBuffer[NET_MAXMESSAGE];
    uint32_t recvSeq;
    uint32_t datagramRecvSeq;
    int recvLength;
    uint8_t recvBuffer[NET_MAXMESSAGE];
    NetAddr address;
    char addressText[NET_NAMELEN];
};

// A timed procedure run by NET_RunPollProcedures.
struct PollEntry {
    PollEntry* next;
    double dueTime;
    void (*procedure)(void* argument);
    void* argument;
};

// One network driver; results: 1 done, 0 nothing or not now, -1 error.
struct NetDriver {
    const char* name;
    int initialised;
    int (*Start)();
    void (*Listen)(int on);
    void (*FindHosts)(int transmit);
    ysocket* (*Connect)(const char* host);
    ysocket* (*AcceptNew)();
    int (*GetMessage)(ysocket* sock);
    int (*SendMessage)(ysocket* sock, sizebuf* data);
    int (*SendDatagram)(ysocket* sock, sizebuf* data);
    int (*ReadyToSend)(ysocket* sock);
    int (*ReadyForDatagram)(ysocket* sock);
    void (*Disconnect)(ysocket* sock);
    void (*Stop)();
    int controlSocket;
};

// One server found by a search.
struct HostCacheEntry {
    char name[16];
    char map[16];
    char addressText[32];
    int users;
    int maxUsers;
    int driver;
    int lanDriver;
    NetAddr address;
};

constexpr int NET_NUMDRIVERS = 2;
extern NetDriver net_drivers[NET_NUMDRIVERS];
extern int net_driverlevel;  // the driver the core is working with

extern int net_listening;
extern int net_hostport;     // the active port: the one the LAN drivers open and search on
extern int net_defaultport;  // the one "-port" and the "port" command set; the LAN menu starts from it
extern double net_time;
extern int net_activeconnections;  // kept by the server
extern int net_messagesSent, net_messagesReceived, net_unreliableSent, net_unreliableReceived;

extern HostCacheEntry hostcache[HOSTCACHESIZE];
extern int hostcache_count;
extern int net_searchRunning, net_searchSilent, net_searchLocal;

extern ysocket* net_activeSockets;
extern ysocket* net_freeSockets;
extern int net_numsockets;

extern cvar net_messagetimeout, net_hostname;

// What the LAN drivers found (read by "status" and the network menus).
extern int net_tcpipAvailable, net_ipxAvailable;
extern char net_myTcpipAddress[NET_NAMELEN], net_myIpxAddress[NET_NAMELEN];

void NET_Init();
void NET_Terminate();
ysocket* NET_OpenConnection(const char* host);
ysocket* NET_AcceptNewConnection();
// 0 nothing, 1 reliable message, 2 unreliable message, -1 error; the message is in NetMessage.
int NET_GetMessage(ysocket* sock);
// 1 sent, 0 not sent, -1 error.
int NET_SendMessage(ysocket* sock, sizebuf* data);
int NET_SendDatagram(ysocket* sock, sizebuf* data);
int NET_ReadyToSend(ysocket* sock);
// Returns the number of clients that did not take the message within the time.
int NET_SendToAll(sizebuf* data, int seconds);
// Waits at most `seconds` for a datagram on any of the connections; 1, 0 or -1.
int NET_WaitForAny(ysocket* const* socks, int count, double seconds);
// For a server between frames: waits at most `seconds` for a control request on the
// listening ports (the whole time when not listening); 1 when one waits, 0, or -1.
int NET_WaitForControl(double seconds);
// Answers the control requests waiting now; a connection accepted here reaches the server
// at its next frame.
void NET_AnswerControlRequests();
void NET_CloseSocket(ysocket* sock);
ysocket* NET_TakeYSocket();
void NET_FreeYSocket(ysocket* sock);
void NET_SchedulePoll(PollEntry* entry, double delay);
void NET_RunPollProcedures();
double NET_UpdateTime();
void NET_ListServers_f();

// How long an accepted connection may stay silent before its slot is given back, and how
// many such connections one address may hold at once. A real client answers the first
// signon message within a round trip; the server sends it again every second.
constexpr double kHalfOpenSeconds = 5.0;
constexpr int kHalfOpenPerAddress = 3;

// The driver a socket belongs to: loopback sockets are not counted in the statistics.
constexpr int NET_LOOPBACK = 0;
constexpr int NET_DATAGRAM = 1;
