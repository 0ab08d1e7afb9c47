// Network core: the connection records shared by server and client, and the
// operations through which they open, read, write and close connections.
// Minimal version: no driver is started, so no connection is ever made;
// every operation is safe to call and reports "nothing" or an error.
#pragma once

#include <cstdint>

struct sizebuf;

constexpr int NET_MAXMESSAGE = 8192;

// A 16-byte network address.
struct NetAddr {
    uint8_t bytes[16];
};

// One connection; owned by the socket pool.
struct ysocket {
    ysocket* next;
    double connectedAt;
    double heardAt;
    double sentAt;
    int disconnected;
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
    char addressText[64];
};

// A timed procedure run by NET_RunPollProcedures.
struct PollEntry {
    PollEntry* next;
    double dueTime;
    void (*procedure)(void* argument);
    void* argument;
};

extern int net_activeconnections;
extern double net_time;

void NET_Init();
void NET_Terminate();
ysocket* NET_OpenConnection(const char* host);
ysocket* NET_AcceptNewConnection();
// 0 nothing, 1 reliable message, 2 unreliable message, -1 error.
int NET_GetMessage(ysocket* sock);
// 1 sent, 0 not sent, -1 error.
int NET_SendMessage(ysocket* sock, sizebuf* data);
int NET_SendDatagram(ysocket* sock, sizebuf* data);
int NET_ReadyToSend(ysocket* sock);
// Returns the number of clients that did not take the message within the time.
int NET_SendToAll(sizebuf* data, int seconds);
void NET_CloseSocket(ysocket* sock);
void NET_SchedulePoll(PollEntry* entry, double delay);
void NET_RunPollProcedures();
double NET_UpdateTime();
