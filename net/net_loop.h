// Loopback driver (network driver 0): joins the local client and the local
// server inside one process by copying typed records from one socket's buffer
// into its peer's. Needs the network core (net/net.h) and the server state.
#pragma once

struct ysocket;
struct sizebuf;

int Loop_Start();
void Loop_Stop();
void Loop_Listen(int on);
void Loop_FindHosts(int transmit);
ysocket* Loop_Connect(const char* host);
ysocket* Loop_AcceptPending();
int Loop_ReadRecord(ysocket* sock);
int Loop_SendMessage(ysocket* sock, sizebuf* data);
int Loop_SendDatagram(ysocket* sock, sizebuf* data);
int Loop_ReadyToSend(ysocket* sock);
int Loop_ReadyForDatagram(ysocket* sock);
void Loop_Disconnect(ysocket* sock);
