// Datagram control protocol: connection set-up (connect, accept, reject),
// server searches and the server, player and rule queries, with the "test"
// and "test2" commands. Control packets are built and parsed in NetMessage;
// every received one is checked against its own length before a field is
// read, and every text from a packet is cut to the field it goes into.
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/sizebuf.h"
#include "net/net_dgrm.h"
#include "render/services.h"
#include "server/services.h"

// Connection set-up, server searches and queries all pass through one buffer, NetMessage, so a
// handler must take what it needs from a request before it starts the reply that overwrites it. On
// the server, waiting packets are read from each LAN driver's accept socket, validated and
// answered by command; a new connection goes straight to the caller or through a queue that
// Dgram_AcceptNew empties first. On the client, connecting blocks until a reply or a timeout,
// while searches collect replies per call and the two console queries run from scheduled polls.
// Many functions take the current LAN driver from the global net_landriverlevel, which their
// callers must set.
bool Dgram_ValidControl(const uint8_t* packet, int length) {
    if (length < 4) return false;
    uint32_t word = Dgram_GetBig32(packet);
    if (word == 0xffffffffu) return false;
    // The upper half must be exactly the control flag, so a word that also carries a data or
    // acknowledge flag is refused. The lower half must match the received size: a 12-byte packet
    // has to start with 0x8000000c.
    if ((word & ~NETFLAG_LENGTH_MASK) != NETFLAG_CTL) return false;
    return (int)(word & NETFLAG_LENGTH_MASK) == length;
}

// Starts a control packet in NetMessage: a placeholder header word, then the command.
static void Dgram_BeginControl(int command) {
    SZ_Reset(&NetMessage);
    // The length is not known until the last field is written, so this long only keeps the
    // header's four bytes free for Dgram_FinishControl.
    MSG_PutLong(&NetMessage, 0);
    MSG_PutByte(&NetMessage, command);
}

// Must run after the last field, because the length it writes over the placeholder covers the
// whole packet, header included. The word is stored big-endian whatever the machine's byte order.
static void Dgram_FinishControl() {
    Dgram_PutBig32(NetMessage.data, NETFLAG_CTL | ((uint32_t)NetMessage.cursize & NETFLAG_LENGTH_MASK));
}

// The result of the send is not looked at: a lost packet shows only as a missing answer, and it is
// up to the asking side to try again.
static void Dgram_SendControl(LanDriver* lan, int sock, NetAddr* to) {
    Dgram_FinishControl();
    lan->SendTo(sock, NetMessage.data, NetMessage.cursize, to);
    SZ_Reset(&NetMessage);
}

// Reads one packet from a LAN socket into NetMessage; its length, or 0 or -1 as the driver says.
static int Dgram_ReadControl(LanDriver* lan, int sock, NetAddr* from) {
    SZ_Reset(&NetMessage);
    int length = lan->ReadFrom(sock, NetMessage.data, NetMessage.maxsize, from);
    // Only a positive length becomes the message size, so a driver's -1 is never stored as one.
    if (length > 0) NetMessage.cursize = length;
    return length;
}

// Positions the reader behind the header word and returns the command byte.
static int Dgram_ControlCommand() {
    // Rewinding first lets this be called on a freshly read packet in any reader state. Afterwards
    // the reader stands on the first field, and callers must take the fields in the order in which
    // the sender put them.
    MSG_RewindRead();
    MSG_GetLong();
    return MSG_GetByte();
}

// snprintf cuts to the field and always ends it with a zero. The text goes through "%s", so
// percent signs that arrive in a packet are copied and not taken as a format.
static void Dgram_CopyText(char* dest, size_t size, const char* text) { snprintf(dest, size, "%s", text); }

// ---------------------------------------------------------------- server side

// Connections accepted between frames, oldest first; they hold slots the server has not
// given out yet.
static ysocket* dgram_pending[MAX_SCOREBOARD];
// Counted together with net_activeconnections when a request is checked against the player limit,
// since the queued connections have taken places too.
static int dgram_pending_count;

// The field order is a contract with Dgram_FindHostsOnLan: address text, host name, map, players,
// limit, version. The address comes first because the searcher looks it up to recognise servers it
// has already listed.
static void Dgram_ReplyServerInfo(LanDriver* lan, int acceptsock, NetAddr* from) {
    NetAddr local;
    lan->LocalAddr(acceptsock, &local);
    char address[NET_NAMELEN];
    Dgram_CopyText(address, sizeof address, lan->AddrToText(&local));
    Dgram_BeginControl(CCREP_SERVER_INFO);
    MSG_PutString(&NetMessage, address);
    MSG_PutString(&NetMessage, net_hostname.string ? net_hostname.string : "");
    MSG_PutString(&NetMessage, sv.name);
    MSG_PutByte(&NetMessage, net_activeconnections);
    MSG_PutByte(&NetMessage, svs.maxclients);
    MSG_PutByte(&NetMessage, NET_PROTOCOL_VERSION);
    Dgram_SendControl(lan, acceptsock, from);
}

static void Dgram_ReplyPlayerInfo(LanDriver* lan, int acceptsock, NetAddr* from, int number) {
    ClientSlot* found = nullptr;
    int active = -1;
    for (int i = 0; svs.clients && i < svs.maxclients; i++) {
        if (!svs.clients[i].active) continue;
        // The number counts active slots and is not a slot index. With slots 0 and 2 in use,
        // number 1 finds slot 2.
        if (++active == number) {
            found = &svs.clients[i];
            break;
        }
    }
    // A number past the last active player gets no reply, so an asker can try every number up to
    // the limit and hear only from those that exist.
    if (!found) return;
    int frags = 0;
    if (found->edict && pr_globals) frags = (int)E_FLOAT(found->edict, FLD_frag_count);
    ysocket* s = found->socket;
    Dgram_BeginControl(CCREP_PLAYER_INFO);
    MSG_PutByte(&NetMessage, number);
    MSG_PutString(&NetMessage, found->name);
    MSG_PutLong(&NetMessage, found->colors);
    MSG_PutLong(&NetMessage, frags);
    // An active slot may have no socket; it is reported with zero seconds and an empty address.
    MSG_PutLong(&NetMessage, s ? (int)(net_time - s->connectedAt) : 0);
    MSG_PutString(&NetMessage, s ? s->addressText : "");
    Dgram_SendControl(lan, acceptsock, from);
}

// Hands out the server variables one per request, without keeping any state about the asker. An
// empty name starts at the head of the list, any other continues behind that variable, and an
// unknown name gets no answer. When the list runs out the reply holds the command alone, which
// tells the asker to stop.
static void Dgram_ReplyRuleInfo(LanDriver* lan, int acceptsock, NetAddr* from, const char* previous) {
    cvar* var;
    if (previous[0]) {
        var = Cvar_Lookup(previous);
        if (!var) return;
        var = var->next;
    } else {
        var = cvar_vars;
    }
    while (var && !var->server) var = var->next;
    Dgram_BeginControl(CCREP_RULE_INFO);
    if (var) {
        MSG_PutString(&NetMessage, var->name);
        MSG_PutString(&NetMessage, var->string ? var->string : "");
    }
    Dgram_SendControl(lan, acceptsock, from);
}

// Sent from the accept socket, the address the client is waiting to hear from, but naming the port
// of the connection's own socket. The port alone is enough, as the client already knows the host.
static void Dgram_ReplyAccept(LanDriver* lan, int acceptsock, NetAddr* from, int lansock) {
    NetAddr local;
    lan->LocalAddr(lansock, &local);
    Dgram_BeginControl(CCREP_ACCEPT);
    MSG_PutLong(&NetMessage, lan->GetAddrPort(&local));
    Dgram_SendControl(lan, acceptsock, from);
}

static void Dgram_ReplyReject(LanDriver* lan, int acceptsock, NetAddr* from, const char* reason) {
    Dgram_BeginControl(CCREP_REJECT);
    MSG_PutString(&NetMessage, reason);
    Dgram_SendControl(lan, acceptsock, from);
}

// Answers one well-formed control packet now in NetMessage; the new connection's socket
// when it was a connect request that was taken.
static ysocket* Dgram_AnswerControl(LanDriver* lan, int acceptsock, NetAddr* from_addr) {
    NetAddr& from = *from_addr;
    int command = Dgram_ControlCommand();

    if (command == CCREQ_SERVER_INFO) {
        if (COM_StrCmp(MSG_GetString(), NET_GAMENAME) == 0) Dgram_ReplyServerInfo(lan, acceptsock, &from);
        SZ_Reset(&NetMessage);
        return nullptr;
    }
    if (command == CCREQ_PLAYER_INFO) {
        int number = MSG_GetByte();
        // A request too short to hold a player number is dropped without a reply.
        if (!MSG_BadRead) Dgram_ReplyPlayerInfo(lan, acceptsock, &from, number);
        SZ_Reset(&NetMessage);
        return nullptr;
    }
    if (command == CCREQ_RULE_INFO) {
        char previous[NET_NAMELEN * 2];
        Dgram_CopyText(previous, sizeof previous, MSG_GetString());
        Dgram_ReplyRuleInfo(lan, acceptsock, &from, previous);
        SZ_Reset(&NetMessage);
        return nullptr;
    }
    // Replies and unknown commands that reach the accept socket are dropped in silence, as are
    // connect requests with another game name below. A wrong version of the same game does get a
    // reason to show its user.
    if (command != CCREQ_CONNECT) {
        SZ_Reset(&NetMessage);
        return nullptr;
    }

    if (COM_StrCmp(MSG_GetString(), NET_GAMENAME) != 0) {
        SZ_Reset(&NetMessage);
        return nullptr;
    }
    int version = MSG_GetByte();
    if (version != NET_PROTOCOL_VERSION) {
        Dgram_ReplyReject(lan, acceptsock, &from, "Incompatible version.\n");
        return nullptr;
    }

    // A repeated request from a client whose accept reply was lost gets the same port again.
    for (ysocket* s = net_activeSockets; s; s = s->next) {
        if (s->driver != dgram_driverlevel || s->lanDriver != net_landriverlevel) continue;
        // SameAddr gives 0 for the same host and port, 1 for the same host with another port, and
        // a negative value for a different host. Only an exact match counts as a repeat, since a
        // client sends all its attempts from one socket.
        if (lan->SameAddr(&from, &s->address) != 0) continue;
        if (net_time - s->connectedAt < 2.0) {
            Dgram_ReplyAccept(lan, acceptsock, &from, s->lanSocket);
            return nullptr;
        }
    }

    // Requests that are never followed up must not take every slot from one address.
    int silent = 0;
    for (ysocket* s = net_activeSockets; s; s = s->next) {
        if (s->driver != dgram_driverlevel || s->lanDriver != net_landriverlevel || !s->halfOpen) continue;
        // Here any port of the same host counts, because each new attempt may come from a port of
        // its own.
        if (lan->SameAddr(&from, &s->address) >= 0) silent++;
    }
    if (silent >= kHalfOpenPerAddress) {
        Dgram_ReplyReject(lan, acceptsock, &from, "Too many connection attempts from your address.\n");
        return nullptr;
    }

    // Queued connections count as taken. With a limit of 8, 6 active and 2 pending, 8 < 8 fails
    // and the client is told the server is full; the same answer goes out when no ysocket is free.
    ysocket* sock = net_activeconnections + dgram_pending_count < svs.maxclients ? NET_TakeYSocket() : nullptr;
    if (!sock) {
        Dgram_ReplyReject(lan, acceptsock, &from, "Server is full.\n");
        return nullptr;
    }
    // Port 0 asks for any free port. From here on each failure must give back what was taken so
    // far, the port as well as the ysocket, and the client gets no reply.
    int newsock = lan->OpenPort(0);
    if (newsock == -1) {
        NET_FreeYSocket(sock);
        return nullptr;
    }
    if (lan->BindPeer(newsock, &from) == -1) {
        lan->ClosePort(newsock);
        NET_FreeYSocket(sock);
        return nullptr;
    }
    sock->lanSocket = newsock;
    sock->lanDriver = net_landriverlevel;
    sock->address = from;
    sock->halfOpen = 1;
    Dgram_CopyText(sock->addressText, sizeof sock->addressText, lan->AddrToText(&from));
    // The reply goes out last, when the new socket is open, tied to the client and fully filled
    // in, because the client may start using the port as soon as it reads this.
    Dgram_ReplyAccept(lan, acceptsock, &from, newsock);
    return sock;
}

// Serves one packet of the accept socket. False when none was waiting (or the read failed);
// *made is the new connection when the packet was a connect request that was taken.
static bool Dgram_ServeControlPacket(LanDriver* lan, int acceptsock, ysocket** made) {
    *made = nullptr;
    NetAddr from;
    int length = Dgram_ReadControl(lan, acceptsock, &from);
    if (length <= 0) {
        SZ_Reset(&NetMessage);
        return false;
    }
    if (length < 4 || !Dgram_ValidControl(NetMessage.data, length)) {
        SZ_Reset(&NetMessage);
        // Junk counts as served, so the caller goes on to the packets queued behind it.
        return true;
    }
    *made = Dgram_AnswerControl(lan, acceptsock, &from);
    return true;
}

// A flood of junk must not starve real requests, so the accept socket is read until it is
// empty; the bound keeps one frame from spending itself on a flood that never ends.
constexpr int kControlPacketsPerFrame = 1024;

void Dgram_DropPending() {
    int n = dgram_pending_count;
    // The queue is emptied before the first close, so it never lists a socket that is already
    // being closed.
    dgram_pending_count = 0;
    for (int i = 0; i < n; i++) NET_CloseSocket(dgram_pending[i]);
}

void Dgram_AnswerControlNow() {
    // The global itself is the loop variable because Dgram_AnswerControl stores it in new
    // connections and compares it with existing ones. After a full pass it equals
    // NET_NUMLANDRIVERS and is no longer a valid index.
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialised) continue;
        LanDriver* lan = &net_landrivers[net_landriverlevel];
        int acceptsock = lan->PollAccept();
        if (acceptsock == -1) continue;
        for (int i = 0; i < kControlPacketsPerFrame; i++) {
            ysocket* made = nullptr;
            if (!Dgram_ServeControlPacket(lan, acceptsock, &made)) break;
            if (!made) continue;
            // The queue has room for MAX_SCOREBOARD entries; a connection beyond that is closed
            // again, although its accept reply has already been sent.
            if (dgram_pending_count < MAX_SCOREBOARD) dgram_pending[dgram_pending_count++] = made;
            else NET_CloseSocket(made);
        }
    }
}

ysocket* Dgram_AcceptOnLan() {
    LanDriver* lan = &net_landrivers[net_landriverlevel];
    int acceptsock = lan->PollAccept();
    if (acceptsock == -1) return nullptr;
    for (int i = 0; i < kControlPacketsPerFrame; i++) {
        ysocket* made = nullptr;
        if (!Dgram_ServeControlPacket(lan, acceptsock, &made)) break;
        // Stops at the first new connection and leaves later packets in the socket for the next
        // call. net_landriverlevel must be set by the caller.
        if (made) return made;
    }
    return nullptr;
}

ysocket* Dgram_AcceptNew() {
    while (dgram_pending_count > 0) {
        ysocket* s = dgram_pending[0];
        dgram_pending_count--;
        // Closes the gap so the oldest stays in front: with three queued, the count is already 2
        // and two pointers move down. With one queued, nothing is moved.
        memmove(dgram_pending, dgram_pending + 1, sizeof dgram_pending[0] * size_t(dgram_pending_count));
        // A connection that ended while it waited is skipped and the next one tried.
        if (!s->disconnected) return s;
    }
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialised) continue;
        if (ysocket* s = Dgram_AcceptOnLan()) return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------- client side

static void Dgram_SetReturnReason(const char* reason) {
    snprintf(m_connect_return.reason, sizeof m_connect_return.reason, "%s", reason);
}

ysocket* Dgram_ConnectOnLan(const char* host) {
    LanDriver* lan = &net_landrivers[net_landriverlevel];
    NetAddr sendaddr;
    // Failing here or at the open below leaves the menu state alone, since nothing has been taken
    // yet, and Dgram_Connect moves on to the next LAN driver.
    if (lan->ResolveName(host, &sendaddr) == -1) return nullptr;
    int newsock = lan->OpenPort(0);
    if (newsock == -1) return nullptr;

    ysocket* sock = NET_TakeYSocket();
    const char* reason = nullptr;
    int ret = 0;
    if (!sock) goto failed;
    sock->lanSocket = newsock;
    sock->lanDriver = net_landriverlevel;
    if (lan->BindPeer(newsock, &sendaddr) == -1) goto failed;

    Con_Write("trying...\n");
    // The wait below blocks the caller, so the frame is drawn by hand to put the message on the
    // screen.
    SCR_DrawFrame();
    {
        double start = NET_UpdateTime();
        // Three requests with up to 2.5 seconds of waiting each, so a silent host holds the
        // program for about 7.5 seconds. The clock restarts after each try.
        for (int attempt = 0; attempt < 3; attempt++) {
            Dgram_BeginControl(CCREQ_CONNECT);
            MSG_PutString(&NetMessage, NET_GAMENAME);
            MSG_PutByte(&NetMessage, NET_PROTOCOL_VERSION);
            Dgram_SendControl(lan, newsock, &sendaddr);
            do {
                NetAddr readaddr;
                ret = Dgram_ReadControl(lan, newsock, &readaddr);
                if (ret > 0) {
                    if (lan->SameAddr(&readaddr, &sendaddr) != 0 || ret < 4 ||
                        !Dgram_ValidControl(NetMessage.data, ret)) {
                        // In a do-while loop, continue jumps to the condition. Without this reset
                        // the positive length would end the wait, and a packet that is foreign or
                        // malformed would be taken for the server's reply.
                        ret = 0;
                        continue;
                    }
                    break;
                }
            } while (ret == 0 && NET_UpdateTime() - start < 2.5);
            // A positive value is a valid reply and a negative one a read error; both end the
            // attempts, and only silence leads to another.
            if (ret) break;
            Con_Write("still trying...\n");
            SCR_DrawFrame();
            start = NET_UpdateTime();
        }
    }
    if (ret == 0) reason = "No Response";
    else if (ret < 0) reason = "Network Error";
    if (reason) {
        Con_Write("%s\n", reason);
        Dgram_SetReturnReason(reason);
        goto failed;
    }

    ret = Dgram_ControlCommand();
    if (ret == CCREP_REJECT) {
        const char* text = MSG_GetString();
        // Reject texts sent by Dgram_ReplyReject bring their own line end, so none is added,
        // unlike for the local messages.
        Con_Write("%s", text);
        Dgram_SetReturnReason(text);
        goto failed;
    }
    if (ret != CCREP_ACCEPT) {
        Con_Write("%s\n", "Bad Response");
        Dgram_SetReturnReason("Bad Response");
        goto failed;
    }
    sock->address = sendaddr;
    // Keeps the server's host and replaces only the port. If the request went to port 5000 and the
    // reply says 5012, game traffic goes to 5012 on the same host.
    lan->SetAddrPort(&sock->address, MSG_GetLong());
    {
        char name[NET_NAMELEN];
        lan->NameOfAddr(&sendaddr, name);
        Dgram_CopyText(sock->addressText, sizeof sock->addressText, name);
    }
    Con_Write("Connection accepted\n");
    sock->heardAt = NET_UpdateTime();
    // The socket was tied to the server's listening port for the handshake and must now be tied to
    // the port of the new connection.
    if (lan->BindPeer(newsock, &sock->address) == -1) {
        Con_Write("%s\n", "Connect to Game failed");
        Dgram_SetReturnReason("Connect to Game failed");
        goto failed;
    }
    SZ_Reset(&NetMessage);
    m_connect_return.return_on_error = 0;
    return sock;

failed:
    SZ_Reset(&NetMessage);
    // sock is null when no ysocket was free, but the port is open on every path that leads here.
    // The menu return is cleared once used, so a failure on the next LAN driver does not repeat
    // it.
    if (sock) NET_FreeYSocket(sock);
    lan->ClosePort(newsock);
    if (m_connect_return.return_on_error) {
        key_dest = key_menu;
        MenuState = m_connect_return.return_state;
        m_connect_return.return_on_error = 0;
    }
    return nullptr;
}

ysocket* Dgram_Connect(const char* host) {
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        if (!net_landrivers[net_landriverlevel].initialised) continue;
        if (ysocket* s = Dgram_ConnectOnLan(host)) return s;
    }
    return nullptr;
}

// ---------------------------------------------------------------- server search

// Two entries may not show the same name: the newer one is changed until it differs.
static void Dgram_MakeNameUnique(int n) {
    char* name = hostcache[n].name;
    for (int i = 0; i < hostcache_count; i++) {
        if (i == n || COM_StrCaseCmp(name, hostcache[i].name) != 0) continue;
        int len = (int)strlen(name);
        // A last character above '8' gets a '0' behind it, anything else is counted up: "yarvo"
        // becomes "yarvo0", then "yarvo1" and so on to "yarvo9", then "yarvo90". From 15
        // characters on nothing is appended and the last character is counted up instead, which
        // keeps the name within 15 characters and its end mark.
        if (len == 0 || (len < 15 && name[len - 1] > '8')) {
            name[len] = '0';
            name[len + 1] = 0;
        } else {
            name[len - 1]++;
        }
        // The changed name may now match an entry that was already passed, so the comparison
        // starts over; the loop's increment makes this 0.
        i = -1;
    }
}

void Dgram_FindHostsOnLan(int transmit) {
    LanDriver* lan = &net_landrivers[net_landriverlevel];
    NetAddr myaddr;
    lan->LocalAddr(lan->controlSocket, &myaddr);
    // Sending and collecting are separate: a call with zero only gathers replies that have come in
    // since the last one.
    if (transmit) {
        Dgram_BeginControl(CCREQ_SERVER_INFO);
        MSG_PutString(&NetMessage, NET_GAMENAME);
        MSG_PutByte(&NetMessage, NET_PROTOCOL_VERSION);
        Dgram_FinishControl();
        lan->SendBroadcast(lan->controlSocket, NetMessage.data, NetMessage.cursize);
        SZ_Reset(&NetMessage);
    }

    NetAddr readaddr;
    int length;
    // Bounded by what is queued; a flood of packets still ends with the queue.
    for (int budget = 0; budget < 256 && (length = Dgram_ReadControl(lan, lan->controlSocket, &readaddr)) > 0;
         budget++) {
        if (length < 4) continue;
        // Our own listening socket answers our own broadcast; other engines on
        // this machine share its address and are listed.
        int same = lan->SameAddr(&readaddr, &myaddr);
        if (same == 0) continue;
        if (same == 1 && net_listening && lan->GetAddrPort(&readaddr) == net_hostport) continue;
        // With the cache full, reading goes on without storing, so that old replies do not stay
        // queued.
        if (hostcache_count >= HOSTCACHESIZE) continue;
        if (!Dgram_ValidControl(NetMessage.data, length)) continue;
        if (Dgram_ControlCommand() != CCREP_SERVER_INFO) continue;

        char text[NET_NAMELEN];
        Dgram_CopyText(text, sizeof text, MSG_GetString());
        // When the reported address resolves, it replaces the packet's source, and both the
        // duplicate check and the stored entry use it.
        lan->ResolveName(text, &readaddr);
        bool known = false;
        for (int i = 0; i < hostcache_count; i++) {
            if (hostcache[i].driver == net_driverlevel && hostcache[i].lanDriver == net_landriverlevel &&
                lan->SameAddr(&readaddr, &hostcache[i].address) == 0)
                known = true;
        }
        if (known) continue;

        int n = hostcache_count++;
        HostCacheEntry* e = &hostcache[n];
        memset(e, 0, sizeof *e);
        Dgram_CopyText(e->name, sizeof e->name, MSG_GetString());
        Dgram_CopyText(e->map, sizeof e->map, MSG_GetString());
        e->users = MSG_GetByte() & 0xff;
        e->maxUsers = MSG_GetByte() & 0xff;
        int version = MSG_GetByte();
        if (version != NET_PROTOCOL_VERSION) {
            char starred[16];
            // A star marks a server with another protocol version. The star, 14 characters and the
            // end mark fill the 16 bytes exactly, so a 15-character name loses its last one.
            snprintf(starred, sizeof starred, "*%.14s", e->name);
            memcpy(e->name, starred, sizeof e->name);
        }
        e->address = readaddr;
        e->driver = net_driverlevel;
        e->lanDriver = net_landriverlevel;
        Dgram_CopyText(e->addressText, sizeof e->addressText, lan->AddrToText(&readaddr));
        // Runs after the star is added, since that can change or shorten the name and so create a
        // new clash.
        Dgram_MakeNameUnique(n);
    }
    SZ_Reset(&NetMessage);
}

void Dgram_FindHosts(int transmit) {
    for (net_landriverlevel = 0; net_landriverlevel < NET_NUMLANDRIVERS; net_landriverlevel++) {
        if (hostcache_count >= HOSTCACHESIZE) break;
        if (net_landrivers[net_landriverlevel].initialised) Dgram_FindHostsOnLan(transmit);
    }
}

// ---------------------------------------------------------------- "test" and "test2"

static int test_running;
static int test_polls;
static int test_driver;
static int test_socket;
// Handed to NET_SchedulePoll by pointer, so it has to outlive the command that starts the query.
// test_running stops a second command from reusing it meanwhile.
static PollEntry test_poll;

static int test2_running;
static int test2_driver;
static int test2_socket;
static PollEntry test2_poll;

// The address of a typed host: a host cache entry of this driver, else the
// first LAN driver that resolves it. Returns the player count to ask for
// (the entry's limit, 16 when resolved) or -1 when nothing resolves.
static int Dgram_QueryAddress(const char* typed, int* driver, NetAddr* addr) {
    char host[NET_NAMELEN];
    if (strlen(typed) >= sizeof host) return -1;  // never cut into another address
    Dgram_CopyText(host, sizeof host, typed);
    if (!host[0]) return -1;
    for (int i = 0; i < hostcache_count; i++) {
        if (hostcache[i].driver == dgram_driverlevel && COM_StrCaseCmp(host, hostcache[i].name) == 0) {
            *driver = hostcache[i].lanDriver;
            *addr = hostcache[i].address;
            return hostcache[i].maxUsers;
        }
    }
    // A local index is used so that a console command leaves net_landriverlevel untouched.
    for (int d = 0; d < NET_NUMLANDRIVERS; d++) {
        if (!net_landrivers[d].initialised) continue;
        if (net_landrivers[d].ResolveName(host, addr) != -1) {
            *driver = d;
            return 16;
        }
    }
    return -1;
}

static void Dgram_PlayerQueryPoll(void*) {
    if (!test_running) return;  // ended while it waited
    LanDriver* lan = &net_landrivers[test_driver];
    NetAddr from;
    int length;
    for (int budget = 0; budget < 256; budget++) {
        length = Dgram_ReadControl(lan, test_socket, &from);
        // An empty queue or a malformed packet ends only this round of reading; the query itself
        // goes on with the next poll.
        if (length < 4 || !Dgram_ValidControl(NetMessage.data, length)) break;
        if (Dgram_ControlCommand() != CCREP_PLAYER_INFO) {
            // A stray reply ends the query; it must not end the program.
            Con_Write("Unexpected repsonse to Player Info request\n");
            SZ_Reset(&NetMessage);
            lan->ClosePort(test_socket);
            test_running = 0;
            return;
        }
        // The player number is read only to move on to the name.
        MSG_GetByte();
        char name[64];
        Dgram_CopyText(name, sizeof name, MSG_GetString());
        unsigned colors = (unsigned)MSG_GetLong();
        int frags = MSG_GetLong();
        unsigned seconds = (unsigned)MSG_GetLong();
        char address[NET_NAMELEN];
        Dgram_CopyText(address, sizeof address, MSG_GetString());
        // The two colours share one value, four bits for the lower one: 0x4d prints as 4 and 13.
        // Time arrives in seconds and is shown in whole minutes, so 150 gives 2.
        Con_Write("%s\n  frags:%3i  colors:%u %u  time:%u\n  %s\n", name, frags, colors >> 4, colors & 15,
                  seconds / 60, address);
    }
    SZ_Reset(&NetMessage);
    // No reply marks the last player, so the query ends by count. Starting from 20, the poll runs
    // 20 times at 0.1 second intervals, about two seconds in all.
    if (--test_polls > 0) {
        NET_SchedulePoll(&test_poll, 0.1);
        return;
    }
    lan->ClosePort(test_socket);
    test_running = 0;
}

void Dgram_PlayerQuery_f() {
    if (test_running) return;
    NetAddr addr;
    int driver = 0;
    int count = Dgram_QueryAddress(Cmd_ArgCount() > 1 ? Cmd_Arg(1) : "", &driver, &addr);
    if (count < 0) return;
    LanDriver* lan = &net_landrivers[driver];
    test_socket = lan->OpenPort(0);
    if (test_socket == -1) return;
    test_driver = driver;
    test_running = 1;
    test_polls = 20;
    // One request per possible player; numbers without a player stay unanswered. The bound of 256
    // is there because the number travels as a byte.
    for (int n = 0; n < count && n < 256; n++) {
        Dgram_BeginControl(CCREQ_PLAYER_INFO);
        MSG_PutByte(&NetMessage, n);
        Dgram_SendControl(lan, test_socket, &addr);
    }
    test_poll.procedure = Dgram_PlayerQueryPoll;
    NET_SchedulePoll(&test_poll, 0.1);
}

static void Dgram_RuleQueryEnd(LanDriver* lan) {
    SZ_Reset(&NetMessage);
    lan->ClosePort(test2_socket);
    test2_running = 0;
}

static void Dgram_RuleQueryPoll(void*) {
    if (!test2_running) return;
    LanDriver* lan = &net_landrivers[test2_driver];
    NetAddr from;
    int length = Dgram_ReadControl(lan, test2_socket, &from);
    // No packet yet, or a failed read, keeps the query open and looks again in 0.05 seconds.
    if (length < 4) {
        SZ_Reset(&NetMessage);
        NET_SchedulePoll(&test2_poll, 0.05);
        return;
    }
    if (!Dgram_ValidControl(NetMessage.data, length) || Dgram_ControlCommand() != CCREP_RULE_INFO) {
        Con_Write("Unexpected repsonse to Rule Info request\n");
        Dgram_RuleQueryEnd(lan);
        return;
    }
    char name[NET_NAMELEN * 2];
    char value[NET_NAMELEN * 2];
    Dgram_CopyText(name, sizeof name, MSG_GetString());
    // An empty name is the server's end of the list and the normal way for this query to finish.
    if (!name[0]) {
        Dgram_RuleQueryEnd(lan);
        return;
    }
    Dgram_CopyText(value, sizeof value, MSG_GetString());
    Con_Write("%-16.16s  %-16.16s\n", name, value);
    Dgram_BeginControl(CCREQ_RULE_INFO);
    // The name just received is the next question, so the rules arrive one by one, each request
    // waiting for the reply before it.
    MSG_PutString(&NetMessage, name);
    Dgram_SendControl(lan, test2_socket, &from);
    NET_SchedulePoll(&test2_poll, 0.05);
}

// A query must not outlive the network it was made on: a later start would find it still
// running and refuse every new one.
void Dgram_EndQueries() {
    if (test_running) net_landrivers[test_driver].ClosePort(test_socket);
    if (test2_running) net_landrivers[test2_driver].ClosePort(test2_socket);
    // A poll that is still scheduled finds its flag cleared and returns before it touches the
    // closed socket.
    test_running = test2_running = 0;
}

void Dgram_RuleQuery_f() {
    if (test2_running) return;
    NetAddr addr;
    int driver = 0;
    // Only the sign of the result matters here, as the player count has no use in a rule query.
    if (Dgram_QueryAddress(Cmd_ArgCount() > 1 ? Cmd_Arg(1) : "", &driver, &addr) < 0) return;
    LanDriver* lan = &net_landrivers[driver];
    test2_socket = lan->OpenPort(0);
    if (test2_socket == -1) return;
    test2_driver = driver;
    test2_running = 1;
    Dgram_BeginControl(CCREQ_RULE_INFO);
    // An empty name asks for the first server variable; Dgram_RuleQueryPoll carries on from there.
    MSG_PutString(&NetMessage, "");
    Dgram_SendControl(lan, test2_socket, &addr);
    test2_poll.procedure = Dgram_RuleQueryPoll;
    NET_SchedulePoll(&test2_poll, 0.05);
}
