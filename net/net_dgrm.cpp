// Datagram message layer: every packet starts with an 8-byte big-endian
// header (flags and total length, then a sequence number). A reliable message
// is kept in the socket's sendBuffer and sent one chunk at a time, each chunk
// resent every second until acknowledged; an unreliable message goes once
// with its own sequence so the receiver drops stale ones and counts lost ones.
// Every received header is checked against the bytes that actually arrived.
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/sizebuf.h"
#include "net/net_dgrm.h"
#include "net/net_wins.h"
#include "net/net_wipx.h"
#include "platform/net_socket.h"

// Carries the connections of the datagram driver over whichever LAN driver sock->lanDriver
// selects. Dgram_SendMessage stores a message and sends its first chunk; from then on
// Dgram_GetMessage does the work, resending, taking acknowledgements, marking the next chunk as
// pending and assembling what the peer sends into NetMessage. A reliable message therefore
// advances only while its owner keeps reading the socket. One chunk per connection is outstanding
// at a time, and canSend returns to 1 when the last is acknowledged. Outgoing messages and
// incoming packets share one packet buffer, so its contents last only until the next send or read.
LanDriver net_landrivers[NET_NUMLANDRIVERS] = {
    {"Winsock TCPIP", 0, 0, WINS_Init, WINS_Stop, WINS_Listen, WINS_OpenPort, WINS_ClosePort, WINS_BindPeer,
     WINS_PollAccept, WINS_ReadFrom, WINS_SendTo, WINS_SendBroadcast, WINS_AddrToText, WINS_TextToAddr,
     WINS_LocalAddr, WINS_NameOfAddr, WINS_ResolveName, WINS_SameAddr, WINS_GetAddrPort, WINS_SetAddrPort},
    {"Winsock IPX", 0, 0, WIPX_Init, WIPX_Stop, WIPX_Listen, WIPX_OpenPort, WIPX_ClosePort, WIPX_BindPeer,
     WIPX_PollAccept, WIPX_ReadFrom, WIPX_SendTo, WIPX_SendBroadcast, WIPX_AddrToText, WIPX_TextToAddr,
     WIPX_LocalAddr, WIPX_NameOfAddr, WIPX_ResolveName, WIPX_SameAddr, WIPX_GetAddrPort, WIPX_SetAddrPort},
};
int net_landriverlevel;

int packetsSent, packetsReSent, packetsReceived, receivedDuplicateCount, shortPacketCount;
// A peer picks the sequence numbers it sends, so one jump may be almost 2^32: count wide.
uint64_t droppedDatagrams;
// Counts failed reads in a row over all sockets together; any successful read sets it back to 0.
static int dgram_readErrors;

// The one buffer for every packet this layer sends or receives.
static uint8_t dgram_packet[NET_MAXPACKET];

// Each byte is widened to 32 bits before the shift, so a top byte of 0x80 or more does not reach
// the sign bit of an int. The bytes 00 01 00 6C give 0x0001006C on any machine.
uint32_t Dgram_GetBig32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

void Dgram_PutBig32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static LanDriver* Dgram_Lan(ysocket* sock) { return &net_landrivers[sock->lanDriver]; }

// Builds and sends one chunk of the pending reliable message; false when the LAN driver refused it.
static bool Dgram_SendChunk(ysocket* sock, uint32_t sequence) {
    // Reads from the start of sendBuffer, so acknowledged bytes must already have been moved out.
    // A message one byte longer than MAX_DATAGRAM_DATA goes as a full chunk without NETFLAG_EOM,
    // then a one-byte chunk with it; one of exactly that size needs a single chunk.
    int length = sock->sendLength;
    uint32_t flags = NETFLAG_DATA;
    if (length <= MAX_DATAGRAM_DATA) flags |= NETFLAG_EOM;
    else length = MAX_DATAGRAM_DATA;
    // Flags and length share one word, with the length counting the header: 100 bytes of data are
    // recorded as 108.
    Dgram_PutBig32(dgram_packet, flags | (uint32_t)(length + NET_HEADERSIZE));
    Dgram_PutBig32(dgram_packet + 4, sequence);
    memcpy(dgram_packet + NET_HEADERSIZE, sock->sendBuffer, (size_t)length);
    return Dgram_Lan(sock)->SendTo(sock->lanSocket, dgram_packet, length + NET_HEADERSIZE, &sock->address) != -1;
}

// The caller must have seen canSend set, as the buffer is overwritten unconditionally. The data is
// copied, so the caller may reuse its own buffer on return. An empty message is valid and goes out
// as a bare header marked NETFLAG_EOM.
int Dgram_SendMessage(ysocket* sock, sizebuf* data) {
    if (data->cursize < 0 || data->cursize > NET_MAXMESSAGE) {
        Con_Write("Dgram_SendMessage: message too long (%i bytes)\n", data->cursize);
        return -1;
    }
    if (data->cursize) memcpy(sock->sendBuffer, data->data, (size_t)data->cursize);
    sock->sendLength = data->cursize;
    uint32_t sequence = sock->sendSeq++;
    sock->canSend = 0;
    if (!Dgram_SendChunk(sock, sequence)) return -1;
    // Starts the one-second resend clock, using the net_time the core refreshed just before this
    // call.
    sock->sentAt = net_time;
    packetsSent++;
    return 1;
}

// Takes a new sequence number, since this is new data. A send the LAN driver refuses is not
// reported: canSend is still 0, so the resend timer covers it like a lost packet.
static void Dgram_SendNextChunk(ysocket* sock) {
    uint32_t sequence = sock->sendSeq++;
    Dgram_SendChunk(sock, sequence);
    sock->chunkPending = 0;
    sock->sentAt = net_time;
    packetsSent++;
}

// Uses the number of the chunk already sent, one below sendSeq, so that a receiver which did get
// it recognises the copy and only acknowledges it again.
static void Dgram_ResendChunk(ysocket* sock) {
    Dgram_SendChunk(sock, sock->sendSeq - 1);
    sock->chunkPending = 0;
    sock->sentAt = net_time;
    packetsReSent++;
}

// Too long a message is dropped with 0 rather than split, because the unreliable kind has no
// reassembly. The sequence number is used up even when the LAN driver refuses the packet, so the
// receiver counts that one as lost.
int Dgram_SendDatagram(ysocket* sock, sizebuf* data) {
    if (data->cursize < 0 || data->cursize > MAX_DATAGRAM_DATA) {
        Con_DevWrite("Dgram_SendDatagram: datagram too long (%i bytes), dropped\n", data->cursize);
        return 0;
    }
    Dgram_PutBig32(dgram_packet, NETFLAG_UNRELIABLE | (uint32_t)(data->cursize + NET_HEADERSIZE));
    Dgram_PutBig32(dgram_packet + 4, sock->datagramSendSeq++);
    if (data->cursize) memcpy(dgram_packet + NET_HEADERSIZE, data->data, (size_t)data->cursize);
    if (Dgram_Lan(sock)->SendTo(sock->lanSocket, dgram_packet, data->cursize + NET_HEADERSIZE, &sock->address) == -1)
        return -1;
    packetsSent++;
    return 1;
}

// Sends the chunk an acknowledgement has released, if there is one, yet canSend stays 0 until the
// whole message is acknowledged.
int Dgram_ReadyToSend(ysocket* sock) {
    if (sock->chunkPending) Dgram_SendNextChunk(sock);
    return sock->canSend;
}

int Dgram_ReadyForDatagram(ysocket* sock) {
    (void)sock;
    return 1;
}

// Reads packets until one completes a message, the socket runs dry or an error occurs.
// Acknowledgements and partial chunks are handled along the way without ending the loop, so a
// result of 0 can still mean that progress was made.
int Dgram_GetMessage(ysocket* sock) {
    // While canSend is 0 a chunk is awaiting its acknowledgement; after more than a second without
    // one it is sent again.
    if (!sock->canSend && net_time - sock->sentAt > 1.0) Dgram_ResendChunk(sock);

    LanDriver* lan = Dgram_Lan(sock);
    int ret = 0;
    NetAddr from;
    for (;;) {
        int length = lan->ReadFrom(sock->lanSocket, dgram_packet, NET_MAXPACKET, &from);
        if (length == 0) break;
        if (length < 0) {
            // Up to 20 failed reads in a row are reported and treated as an empty socket; the next
            // one returns -1. The break still lets a pending chunk go out below.
            if (dgram_readErrors < 20) {
                dgram_readErrors++;
                Con_Write("Read Error - Wait mode (%d/20)!\n", dgram_readErrors);
                break;
            }
            Con_Write("Read error\n");
            return -1;
        }
        dgram_readErrors = 0;
        // SameAddr gives 0 for a match. Packets from any other address are skipped before they can
        // affect the counters or the connection's state.
        if (lan->SameAddr(&from, &sock->address) != 0) continue;
        if (length < NET_HEADERSIZE) {
            shortPacketCount++;
            continue;
        }
        uint32_t word = Dgram_GetBig32(dgram_packet);
        uint32_t flags = word & ~NETFLAG_LENGTH_MASK;
        int packet_length = (int)(word & NETFLAG_LENGTH_MASK);
        // Control packets belong to connection set-up and queries, and carry no sequence number
        // for this stream.
        if (flags & NETFLAG_CTL) continue;
        // The header's length is what the layer trusts from here on: it must
        // cover the header and no more than what arrived.
        if (packet_length < NET_HEADERSIZE || packet_length > length) {
            shortPacketCount++;
            continue;
        }
        uint32_t sequence = Dgram_GetBig32(dgram_packet + 4);
        const uint8_t* data = dgram_packet + NET_HEADERSIZE;
        int data_length = packet_length - NET_HEADERSIZE;
        packetsReceived++;
        // The peer has the port of the accept reply: a client, not a lone request.
        sock->halfOpen = 0;

        if (flags & NETFLAG_UNRELIABLE) {
            // With 5 expected, packet 4 is stale: it is discarded and this read returns 0. Packet
            // 8 is delivered, counts 5, 6 and 7 as dropped and makes 9 the next one expected.
            if (sequence < sock->datagramRecvSeq) {
                Con_DevWrite("Got a stale datagram\n");
                ret = 0;
                break;
            }
            if (sequence != sock->datagramRecvSeq) {
                uint32_t count = sequence - sock->datagramRecvSeq;
                droppedDatagrams += count;
                Con_DevWrite("Dropped %u datagram(s)\n", count);
            }
            sock->datagramRecvSeq = sequence + 1;
            SZ_Reset(&NetMessage);
            SZ_Append(&NetMessage, data, data_length);
            ret = 2;
            break;
        }

        if (flags & NETFLAG_ACK) {
            // Only the latest chunk can be outstanding. After chunk 7 is sent, sendSeq is 8 and
            // ackSeq is 7, so just an acknowledgement of 7 passes; it raises ackSeq to 8, and a
            // second copy then fails the test below as a duplicate.
            if (sequence != sock->sendSeq - 1) {
                Con_DevWrite("Stale ACK received\n");
                continue;
            }
            if (sequence == sock->ackSeq) {
                sock->ackSeq++;
                if (sock->ackSeq != sock->sendSeq) Con_DevWrite("ack sequencing error\n");
            } else {
                Con_DevWrite("Duplicate ACK received\n");
                continue;
            }
            // Subtracts a full chunk even if the last one was shorter, so zero or less means that
            // everything has arrived. A message 200 bytes longer than one chunk has 200 left after
            // the first acknowledgement.
            sock->sendLength -= MAX_DATAGRAM_DATA;
            if (sock->sendLength > 0) {
                // Source and destination may overlap when more than one chunk remains, which
                // memcpy does not allow.
                memmove(sock->sendBuffer, sock->sendBuffer + MAX_DATAGRAM_DATA, (size_t)sock->sendLength);
                sock->chunkPending = 1;
            } else {
                sock->sendLength = 0;
                sock->canSend = 1;
            }
            continue;
        }

        if (flags & NETFLAG_DATA) {
            // A separate buffer is needed because data still points into dgram_packet, which is
            // read again below.
            uint8_t ack[NET_HEADERSIZE];
            Dgram_PutBig32(ack, NETFLAG_ACK | NET_HEADERSIZE);
            Dgram_PutBig32(ack + 4, sequence);
            // Sent before the duplicate test on purpose: if the earlier acknowledgement was lost,
            // the peer keeps resending the chunk until one gets through.
            lan->SendTo(sock->lanSocket, ack, NET_HEADERSIZE, &from);
            if (sequence != sock->recvSeq) {
                receivedDuplicateCount++;
                continue;
            }
            // A peer that sends more than one reliable message can hold has
            // broken the protocol; the connection ends rather than a buffer.
            if (sock->recvLength + data_length > NET_MAXMESSAGE) {
                Con_Write("Dgram_GetMessage: reliable message longer than %i bytes\n", NET_MAXMESSAGE);
                sock->recvLength = 0;
                return -1;
            }
            sock->recvSeq++;
            if (flags & NETFLAG_EOM) {
                // The final chunk skips recvBuffer: NetMessage gets the chunks gathered so far,
                // then this one straight from the packet.
                SZ_Reset(&NetMessage);
                SZ_Append(&NetMessage, sock->recvBuffer, sock->recvLength);
                SZ_Append(&NetMessage, data, data_length);
                sock->recvLength = 0;
                ret = 1;
                break;
            }
            memcpy(sock->recvBuffer + sock->recvLength, data, (size_t)data_length);
            sock->recvLength += data_length;
            continue;
        }
    }

    // A chunk released by an acknowledgement in this loop goes out now rather than waiting for the
    // next NET_ReadyToSend.
    if (sock->chunkPending) Dgram_SendNextChunk(sock);
    return ret;
}

// Closes just the LAN socket; NET_CloseSocket puts the record back in the pool afterwards.
void Dgram_Disconnect(ysocket* sock) { Dgram_Lan(sock)->ClosePort(sock->lanSocket); }

// The platform socket under a LAN driver's socket, when the driver is one of ours.
static int Dgram_PlatformSocket(int landriver, int sock) {
    // Drivers are recognised by their ReadFrom function, not by table position. A WIPX socket of
    // -1 is turned away here because WIPX_PlatformSocket(-1) is how Dgram_WaitForControl asks for
    // the accepting socket.
    if (landriver < 0 || landriver >= NET_NUMLANDRIVERS) return -1;
    const LanDriver& lan = net_landrivers[landriver];
    if (lan.ReadFrom == WINS_ReadFrom) return sock;
    if (lan.ReadFrom == WIPX_ReadFrom) return sock == -1 ? -1 : WIPX_PlatformSocket(sock);
    return -1;
}

// Null, disconnected and loopback sockets are left out, and at most 64 are watched. If none
// remain, the wait is called with an empty set.
int Dgram_WaitFor(ysocket* const* socks, int count, double seconds) {
    int fds[64];
    int n = 0;
    for (int i = 0; i < count && n < 64; i++) {
        if (!socks[i] || socks[i]->disconnected || socks[i]->driver != dgram_driverlevel) continue;
        int fd = Dgram_PlatformSocket(socks[i]->lanDriver, socks[i]->lanSocket);
        if (fd >= 0) fds[n++] = fd;
    }
    return PlatNet_WaitOn(fds, n, seconds);
}

// Watches the accepting sockets of the started LAN drivers, where new requests arrive, rather than
// those of existing connections.
int Dgram_WaitForControl(double seconds) {
    int fds[NET_NUMLANDRIVERS];
    int n = 0;
    for (int i = 0; i < NET_NUMLANDRIVERS; i++) {
        const LanDriver& lan = net_landrivers[i];
        if (!lan.initialised) continue;
        int fd = -1;
        if (lan.PollAccept == WINS_PollAccept) fd = WINS_AcceptSocket();
        else if (lan.PollAccept == WIPX_PollAccept) fd = WIPX_PlatformSocket(-1);
        if (fd >= 0) fds[n++] = fd;
    }
    return PlatNet_WaitOn(fds, n, seconds);
}

// ---------------------------------------------------------------- start, stop, listen

static void Dgram_PrintSocketStats(ysocket* s) {
    Con_Write("canSend = %4u   \n", (unsigned)s->canSend);
    Con_Write("sendSeq = %4u   ", (unsigned)s->sendSeq);
    Con_Write("recvSeq = %4u   \n", (unsigned)s->recvSeq);
    Con_Write("\n");
}

// Without an argument it prints the totals, with "*" the state of each record in the pool, and
// otherwise the first record with that address. Active records are searched first; freed ones keep
// their address text, so a closed connection can still be inspected until its record is reused.
static void Dgram_NetStats_f() {
    if (Cmd_ArgCount() == 1) {
        Con_Write("unreliable messages sent   = %i\n", net_unreliableSent);
        Con_Write("unreliable messages recv   = %i\n", net_unreliableReceived);
        Con_Write("reliable messages sent     = %i\n", net_messagesSent);
        Con_Write("reliable messages received = %i\n", net_messagesReceived);
        Con_Write("packetsSent                = %i\n", packetsSent);
        Con_Write("packetsReSent              = %i\n", packetsReSent);
        Con_Write("packetsReceived            = %i\n", packetsReceived);
        Con_Write("receivedDuplicateCount     = %i\n", receivedDuplicateCount);
        Con_Write("shortPacketCount           = %i\n", shortPacketCount);
        Con_Write("droppedDatagrams           = %llu\n", (unsigned long long)droppedDatagrams);
        return;
    }
    if (COM_StrCmp(Cmd_Arg(1), "*") == 0) {
        for (ysocket* s = net_activeSockets; s; s = s->next) Dgram_PrintSocketStats(s);
        for (ysocket* s = net_freeSockets; s; s = s->next) Dgram_PrintSocketStats(s);
        return;
    }
    for (ysocket* s = net_activeSockets; s; s = s->next) {
        if (COM_StrCaseCmp(Cmd_Arg(1), s->addressText) == 0) {
            Dgram_PrintSocketStats(s);
            return;
        }
    }
    for (ysocket* s = net_freeSockets; s; s = s->next) {
        if (COM_StrCaseCmp(Cmd_Arg(1), s->addressText) == 0) {
            Dgram_PrintSocketStats(s);
            return;
        }
    }
}

// This driver's row in net_drivers, noted at start so that Dgram_WaitFor can pick out its own
// sockets.
int dgram_driverlevel;

int Dgram_Start() {
    // Relies on NET_Init calling Start from its driver loop, where net_driverlevel is this
    // driver's row.
    dgram_driverlevel = net_driverlevel;
    packetsSent = packetsReSent = packetsReceived = receivedDuplicateCount = shortPacketCount = 0;
    droppedDatagrams = 0;
    dgram_readErrors = 0;
    Cmd_AddCommand("net_stats", Dgram_NetStats_f);
    // Turns the whole driver off, since -1 keeps it uninitialised in the core; "net_stats" has
    // been registered by then.
    if (COM_FindArg("-nolan")) return -1;
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        LanDriver* lan = &net_landrivers[net_landriverlevel];
        lan->initialised = 0;
        int control = lan->Start();
        // A LAN driver that fails is merely left out, and the others still start. The final result
        // is 0 however many came up.
        if (control == -1) continue;
        lan->initialised = 1;
        lan->controlSocket = control;
    }
    Cmd_AddCommand("test", Dgram_PlayerQuery_f);
    Cmd_AddCommand("test2", Dgram_RuleQuery_f);
    return 0;
}

// When listening is turned off, pending connections are dropped before the LAN drivers are told to
// stop.
void Dgram_Listen(int on) {
    if (!on) Dgram_DropPending();
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++)
        if (net_landrivers[net_landriverlevel].initialised) net_landrivers[net_landriverlevel].Listen(on);
}

// Pending connections and running queries are ended while the LAN drivers are still up. Clearing
// initialised keeps a second call from stopping a driver twice.
void Dgram_Stop() {
    Dgram_DropPending();
    Dgram_EndQueries();
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        LanDriver* lan = &net_landrivers[net_landriverlevel];
        if (!lan->initialised) continue;
        lan->Stop();
        lan->initialised = 0;
    }
}
