// Loopback driver: a record is a type byte (1 reliable, 2 unreliable), a
// little-endian 16-bit length, a reserved byte and the data, padded to a
// multiple of 4; records queue in the receiving socket's recvBuffer.
#include "net/net_loop.h"

#include <cstring>

#include "core/console.h"
#include "core/sizebuf.h"
#include "core/system.h"
#include "net/net.h"
#include "server/services.h"

static ysocket* loop_client;
static ysocket* loop_server;
static int loop_pending;

static int Loop_RecordSize(int length) { return (4 + length + 3) & ~3; }

int Loop_Start() {
    loop_client = loop_server = nullptr;
    loop_pending = 0;
    return sys_dedicated ? -1 : 0;
}
void Loop_Stop() {}
void Loop_Listen(int on) { (void)on; }

void Loop_FindHosts(int transmit) {
    (void)transmit;
    if (!sv.active) return;
    // Each poll of a search asks again; the local server is entered once, so
    // that servers other drivers found earlier in the search stay listed.
    for (int i = 0; i < hostcache_count; i++)
        if (hostcache[i].driver == net_driverlevel) return;
    if (hostcache_count >= HOSTCACHESIZE) return;
    HostCacheEntry* e = &hostcache[hostcache_count++];
    memset(e, 0, sizeof *e);
    const char* name = net_hostname.string ? net_hostname.string : "UNNAMED";
    snprintf(e->name, sizeof e->name, "%s", strcmp(name, "UNNAMED") == 0 ? "local" : name);
    size_t n = strnlen(sv.name, sizeof e->map - 1);
    memcpy(e->map, sv.name, n);
    e->map[n] = 0;
    e->users = net_activeconnections;
    e->maxUsers = svs.maxclients;
    e->driver = net_driverlevel;
    snprintf(e->addressText, sizeof e->addressText, "local");
}

static void Loop_Reset(ysocket* s) {
    s->recvLength = 0;
    s->sendLength = 0;
    s->canSend = 1;
}

ysocket* Loop_Connect(const char* host) {
    if (!host || strcmp(host, "local") != 0) return nullptr;
    loop_pending = 1;
    if (!loop_client) {
        loop_client = NET_TakeYSocket();
        if (!loop_client) {
            Con_Write("Loop_Connect: no ysocket available\n");
            return nullptr;
        }
        snprintf(loop_client->addressText, sizeof loop_client->addressText, "localhost");
    }
    Loop_Reset(loop_client);
    if (!loop_server) {
        loop_server = NET_TakeYSocket();
        if (!loop_server) {
            Con_Write("Loop_Connect: no ysocket available\n");
            return nullptr;
        }
        snprintf(loop_server->addressText, sizeof loop_server->addressText, "LOCAL");
    }
    Loop_Reset(loop_server);
    loop_client->peer = loop_server;
    loop_server->peer = loop_client;
    return loop_client;
}

ysocket* Loop_AcceptPending() {
    if (!loop_pending || !loop_server || !loop_client) return nullptr;
    loop_pending = 0;
    Loop_Reset(loop_client);
    Loop_Reset(loop_server);
    return loop_server;
}

int Loop_ReadRecord(ysocket* sock) {
    if (sock->recvLength < 4) {
        sock->recvLength = 0;
        return 0;
    }
    int type = sock->recvBuffer[0];
    int length = sock->recvBuffer[1] | (sock->recvBuffer[2] << 8);
    int size = Loop_RecordSize(length);
    if (size > sock->recvLength) size = sock->recvLength;  // never read past what was queued
    if (length > size - 4) length = size - 4;
    SZ_Reset(&NetMessage);
    SZ_Append(&NetMessage, sock->recvBuffer + 4, length);
    sock->recvLength -= size;
    if (sock->recvLength > 0) memmove(sock->recvBuffer, sock->recvBuffer + size, (size_t)sock->recvLength);
    if (sock->peer && type == 1) sock->peer->canSend = 1;
    return type;
}

// Appends one record to the peer's queue; false when it does not fit.
static bool Loop_Append(ysocket* peer, int type, const sizebuf* data) {
    int length = data->cursize;
    if (length < 0 || length > NET_MAXMESSAGE - 4) return false;
    int size = Loop_RecordSize(length);
    if (peer->recvLength + size > NET_MAXMESSAGE) return false;
    uint8_t* p = peer->recvBuffer + peer->recvLength;
    p[0] = (uint8_t)type;
    p[1] = (uint8_t)(length & 0xff);
    p[2] = (uint8_t)(length >> 8);
    if (length) memcpy(p + 4, data->data, (size_t)length);
    peer->recvLength += size;
    return true;
}

// Makes room for `needed` more bytes in the peer's queue by dropping its oldest
// unreliable records: an unreliable message may be lost, a reliable one may not.
static void Loop_DropUnreliable(ysocket* peer, int needed) {
    uint8_t* q = peer->recvBuffer;
    int length = peer->recvLength;
    int read = 0, write = 0;
    while (read + 4 <= length) {
        int size = Loop_RecordSize(q[read + 1] | (q[read + 2] << 8));
        if (size > length - read) size = length - read;
        bool drop = q[read] == 2 && (length - (read - write)) + needed > NET_MAXMESSAGE;
        if (!drop) {
            if (write != read) memmove(q + write, q + read, (size_t)size);
            write += size;
        }
        read += size;
    }
    peer->recvLength = write;
}

// Only one reliable record waits at a time (the sender's canSend), so after the
// unreliable records give way any message up to NET_MAXMESSAGE - 4 bytes fits:
// a full datagram and a large reliable piece in one frame never cost the local
// player its connection. A message that can never fit is refused with -1
// instead of ending the process.
int Loop_SendMessage(ysocket* sock, sizebuf* data) {
    if (!sock->peer) return -1;
    if (data->cursize < 0 || data->cursize > NET_MAXMESSAGE - 4) {
        Con_Write("Loop_SendMessage: overflow\n");
        return -1;
    }
    ysocket* peer = sock->peer;
    int size = Loop_RecordSize(data->cursize);
    if (peer->recvLength + size > NET_MAXMESSAGE) Loop_DropUnreliable(peer, size);
    // Still no room: a reliable record of a sender that did not wait for canSend is queued.
    if (!Loop_Append(peer, 1, data)) return 0;
    sock->canSend = 0;
    return 1;
}

int Loop_SendDatagram(ysocket* sock, sizebuf* data) {
    if (!sock->peer) return -1;
    if (!Loop_Append(sock->peer, 2, data)) return 0;
    return 1;
}

int Loop_ReadyToSend(ysocket* sock) { return sock->peer ? sock->canSend : 0; }
int Loop_ReadyForDatagram(ysocket* sock) {
    (void)sock;
    return 1;
}

void Loop_Disconnect(ysocket* sock) {
    if (sock->peer) {
        if (sock->peer->peer == sock) sock->peer->peer = nullptr;
        sock->peer = nullptr;
    }
    Loop_Reset(sock);
    if (sock == loop_client) loop_client = nullptr;
    else if (sock == loop_server) loop_server = nullptr;
}
