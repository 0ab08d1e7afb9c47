// Network core: the socket pool, the driver table (loopback first, then the
// datagram driver), the host cache and server search, the timed poll list,
// the message counters and the commands "slist", "listen", "maxplayers" and
// "port". Every core operation refreshes the network time first.
#include "net/net.h"

#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/sizebuf.h"
#include "core/system.h"
#include "core/zone.h"
#include "host/services.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "platform/net_socket.h"
#include "server/services.h"

// Game code reaches a connection through operations that check its record, refresh net_time and
// forward to the table row named by sock->driver; time-outs and counters are added on top for
// connections that are not loopback. Records move between a free and an active list, and their
// disconnected flag follows the list they are on. While the drivers are being asked to connect or
// accept, net_driverlevel holds the row in use, and a record taken from the pool stores it. A
// server search is two timed polls that advance when NET_RunPollProcedures runs. NET_Init must
// come first, because it builds the pool and starts the drivers.
NetDriver net_drivers[NET_NUMDRIVERS] = {
    {"Loopback", 0, Loop_Start, Loop_Listen, Loop_FindHosts, Loop_Connect, Loop_AcceptPending, Loop_ReadRecord,
     Loop_SendMessage, Loop_SendDatagram, Loop_ReadyToSend, Loop_ReadyForDatagram, Loop_Disconnect, Loop_Stop, 0},
    {"Datagram", 0, Dgram_Start, Dgram_Listen, Dgram_FindHosts, Dgram_Connect, Dgram_AcceptNew, Dgram_GetMessage,
     Dgram_SendMessage, Dgram_SendDatagram, Dgram_ReadyToSend, Dgram_ReadyForDatagram, Dgram_Disconnect, Dgram_Stop,
     0},
};
// Serves as the loop variable of the driver loops and also as context for the driver being called:
// NET_TakeYSocket copies it into the new record. Code that calls into a driver outside such a loop
// has to set it first.
int net_driverlevel;

int net_listening;
int net_hostport = NET_DEFAULTPORT;
int net_defaultport = NET_DEFAULTPORT;
double net_time;
int net_activeconnections;
int net_messagesSent, net_messagesReceived, net_unreliableSent, net_unreliableReceived;

HostCacheEntry hostcache[HOSTCACHESIZE];
int hostcache_count;
int net_searchRunning, net_searchSilent, net_searchLocal = 1;
// Start of the running search in Sys_Time seconds; both search polls measure their own end against
// it.
static double net_searchStart;
// Number of host cache entries already printed by the running search, so each collecting pass
// prints just the new ones.
static int net_searchPrinted;

// Both lists are linked through ysocket::next, so a record can be on one of them at a time. A new
// active record goes to the head.
ysocket* net_activeSockets;
ysocket* net_freeSockets;
int net_numsockets;

int net_tcpipAvailable, net_ipxAvailable;
char net_myTcpipAddress[NET_NAMELEN], net_myIpxAddress[NET_NAMELEN];

// Seconds without a received message after which NET_GetMessage closes a connection that is not
// loopback.
cvar net_messagetimeout = {"net_messagetimeout", "300"};
cvar net_hostname = {"hostname", "UNNAMED"};
static cvar config_com_port = {"_config_com_port", "0x3f8", 1};
static cvar config_com_irq = {"_config_com_irq", "4", 1};
static cvar config_com_baud = {"_config_com_baud", "57600", 1};
static cvar config_com_modem = {"_config_com_modem", "1", 1};
static cvar config_modem_dialtype = {"_config_modem_dialtype", "T", 1};
static cvar config_modem_clear = {"_config_modem_clear", "ATZ", 1};
static cvar config_modem_init = {"_config_modem_init", "", 1};
static cvar config_modem_hangup = {"_config_modem_hangup", "AT H", 1};

// Kept sorted by dueTime, earliest first, which lets NET_RunPollProcedures stop at the first entry
// that is not due.
static PollEntry* net_polls;
static PollEntry net_searchSendPoll;
static PollEntry net_searchCollectPoll;

double NET_UpdateTime() {
    net_time = Sys_Time();
    return net_time;
}

// ---------------------------------------------------------------- the socket pool

ysocket* NET_TakeYSocket() {
    // Returns null when the pool is empty or the server already counts svs.maxclients connections.
    // The caller must have refreshed net_time and set net_driverlevel, as both are copied into the
    // record.
    if (!net_freeSockets) return nullptr;
    if (net_activeconnections >= svs.maxclients) return nullptr;
    ysocket* s = net_freeSockets;
    net_freeSockets = s->next;
    // The free list head was moved on before this line overwrites next; the other way round the
    // rest of the free list would be lost.
    s->next = net_activeSockets;
    net_activeSockets = s;
    s->disconnected = 0;
    s->halfOpen = 0;
    s->connectedAt = net_time;
    // Starts at the present moment, since a zero here would make the first empty read look like a
    // very long silence and close the connection.
    s->heardAt = net_time;
    s->sentAt = 0;
    snprintf(s->addressText, sizeof s->addressText, "UNSET ADDRESS");
    s->driver = net_driverlevel;
    s->lanDriver = 0;
    s->lanSocket = 0;
    s->peer = nullptr;
    // A fresh record has nothing unacknowledged, so it may take a reliable message at once. The
    // counters below start at 0, and both ends have to agree on that for the first packet to be
    // accepted.
    s->canSend = 1;
    s->chunkPending = 0;
    s->ackSeq = s->sendSeq = s->datagramSendSeq = 0;
    s->recvSeq = s->datagramRecvSeq = 0;
    s->sendLength = 0;
    s->recvLength = 0;
    memset(&s->address, 0, sizeof s->address);
    return s;
}

// Walks the links rather than the records, so removing the head needs no special case. A record
// that is not on the active list is fatal: pushing it onto the free list regardless could link it
// there twice.
void NET_FreeYSocket(ysocket* sock) {
    ysocket** p = &net_activeSockets;
    while (*p && *p != sock) p = &(*p)->next;
    if (!*p) Sys_Fatal("NET_FreeYSocket: not active\n");
    *p = sock->next;
    sock->next = net_freeSockets;
    net_freeSockets = sock;
    // Makes a later NET_CloseSocket on the same pointer return early, until the record is taken
    // again for another connection.
    sock->disconnected = 1;
}

// Null and already closed sockets are ignored. The driver's Disconnect runs before the record is
// freed, because it still reads fields such as lanSocket.
void NET_CloseSocket(ysocket* sock) {
    if (!sock || sock->disconnected) return;
    NET_UpdateTime();
    net_drivers[sock->driver].Disconnect(sock);
    NET_FreeYSocket(sock);
}

// ---------------------------------------------------------------- messages

int NET_GetMessage(ysocket* sock) {
    // Results of -1 that come from the driver are passed on without closing the socket, which
    // stays the caller's task. After a time-out the socket has already been closed here.
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_Write("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    NET_UpdateTime();
    int r = net_drivers[sock->driver].GetMessage(sock);
    if (sock->driver != NET_LOOPBACK) {
        if (r == 0) {
            // Two limits apply when nothing was delivered: net_messagetimeout since the last
            // message, 300 seconds by default, and the shorter kHalfOpenSeconds since the
            // connection was made while the peer has yet to send anything. With the defaults, a
            // peer accepted at 100.0 that stays silent is closed on the first read after 105.0,
            // not at 400.0.
            if (net_time - sock->heardAt > net_messagetimeout.value ||
                (sock->halfOpen && net_time - sock->connectedAt > kHalfOpenSeconds)) {
                NET_CloseSocket(sock);
                return -1;
            }
        } else if (r > 0) {
            // Moves only when a message is delivered; a read that found nothing but
            // acknowledgements returns 0 and leaves the silence running.
            sock->heardAt = net_time;
            if (r == 1) net_messagesReceived++;
            else if (r == 2) net_unreliableReceived++;
        }
    }
    return r;
}

// Check NET_ReadyToSend first: the datagram driver copies the message over its single send buffer
// without looking at canSend, so a call made too early replaces a message still under way.
int NET_SendMessage(ysocket* sock, sizebuf* data) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_Write("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    NET_UpdateTime();
    int r = net_drivers[sock->driver].SendMessage(sock, data);
    if (r == 1 && sock->driver != NET_LOOPBACK) net_messagesSent++;
    return r;
}

// Carries the unreliable kind, which is sent once and does not wait for canSend. A result of 0
// means the driver dropped it, for instance because it was too long for one packet.
int NET_SendDatagram(ysocket* sock, sizebuf* data) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_Write("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    NET_UpdateTime();
    int r = net_drivers[sock->driver].SendDatagram(sock, data);
    if (r == 1 && sock->driver != NET_LOOPBACK) net_unreliableSent++;
    return r;
}

// More than a query, since the datagram driver uses this call to send a waiting chunk. Null and
// disconnected sockets count as not ready.
int NET_ReadyToSend(ysocket* sock) {
    if (!sock || sock->disconnected) return 0;
    NET_UpdateTime();
    return net_drivers[sock->driver].ReadyToSend(sock);
}

// ---------------------------------------------------------------- connections

static void NET_PrintHostCacheEntry(const HostCacheEntry* e) {
    // The user column is left out when maxUsers is 0. Names and maps are cut at 15 characters to
    // keep the columns aligned with the header.
    if (e->maxUsers)
        Con_Write("%-15.15s %-15.15s %2u/%2u\n", e->name, e->map, (unsigned)e->users, (unsigned)e->maxUsers);
    else
        Con_Write("%-15.15s %-15.15s\n", e->name, e->map);
}

static void NET_PrintListHeader() {
    Con_Write("Server          Map             Users\n");
    Con_Write("--------------- --------------- -----\n");
}

static void NET_PrintListTrailer() {
    if (hostcache_count) Con_Write("== end list ==\n\n");
    else Con_Write("No Yarvo servers found.\n\n");
}

// Asks the first count rows in table order, so a count of 1 restricts the attempt to loopback.
// Rows whose start failed are skipped.
static ysocket* NET_TryDrivers(const char* host, int count) {
    for (net_driverlevel = 0; net_driverlevel < count; net_driverlevel++) {
        NetDriver* d = &net_drivers[net_driverlevel];
        if (!d->initialised) continue;
        if (ysocket* s = d->Connect(host)) return s;
    }
    return nullptr;
}

// Runs a whole server search inside the caller's frame.
static void NET_SearchForConnect(bool silent) {
    // Must be set before the call below, which decides by it whether to print the heading. If a
    // search is already running, that call returns at once and the loop waits for the running
    // search instead.
    net_searchSilent = silent ? 1 : 0;
    NET_ListServers_f();
    // The search ends itself after about 1.5 seconds; the time limit only
    // guards against a poll list that someone emptied.
    double give_up = Sys_Time() + 5.0;
    while (net_searchRunning && Sys_Time() < give_up) NET_RunPollProcedures();
    // Cleared here too in case the time limit ended the loop; left at 1, it would make
    // NET_ListServers_f refuse each later search.
    net_searchRunning = 0;
    net_searchSilent = 0;
}

// Turns the host argument into something the drivers can connect to. The name "local" goes to
// loopback alone, and a name already in the host cache becomes its address without a search. Other
// names start a silent search and, if still unknown, are handed to the drivers as typed. With no
// name a visible search runs, and the call goes on only if it finds exactly one server.
ysocket* NET_OpenConnection(const char* host_in) {
    NET_UpdateTime();
    // A bounded private copy: the name may come from a typed command or a menu.
    char host[NET_NAMELEN];
    const char* host_ptr = nullptr;
    if (host_in && host_in[0]) {
        // Rejected rather than cut short, since a truncated name could match or resolve to another
        // host. The longest accepted name has 63 characters, leaving room for the terminator.
        if (strlen(host_in) >= sizeof host) {
            Con_Write("NET_OpenConnection: host name too long\n");
            return nullptr;
        }
        snprintf(host, sizeof host, "%s", host_in);
        host_ptr = host;
    }

    int drivers = NET_NUMDRIVERS;
    bool search = true;
    if (host_ptr) {
        if (COM_StrCaseCmp(host, "local") == 0) {
            drivers = 1;
            search = false;
        } else {
            for (int i = 0; i < hostcache_count; i++) {
                if (COM_StrCaseCmp(host, hostcache[i].name) == 0) {
                    snprintf(host, sizeof host, "%s", hostcache[i].addressText);
                    search = false;
                    break;
                }
            }
        }
    }
    if (search) NET_SearchForConnect(host_ptr != nullptr);

    if (search) {
        if (!host_ptr) {
            // With none found there is nothing to join, and with several the choice is left to the
            // user, who has just seen them listed.
            if (hostcache_count != 1) return nullptr;
            snprintf(host, sizeof host, "%s", hostcache[0].addressText);
            host_ptr = host;
            Con_Write("Connecting to...\n%s @ %s\n\n", hostcache[0].name, host);
        }
        // A second look is needed because the search emptied and refilled the cache after the
        // first one.
        for (int i = 0; i < hostcache_count; i++) {
            if (COM_StrCaseCmp(host, hostcache[i].name) == 0) {
                snprintf(host, sizeof host, "%s", hostcache[i].addressText);
                break;
            }
        }
    }

    if (ysocket* s = NET_TryDrivers(host, drivers)) return s;

    // Reached when none of the drivers connected; prints the servers known at this point so the
    // user can pick another.
    Con_Write("\n");
    NET_PrintListHeader();
    for (int i = 0; i < hostcache_count; i++) NET_PrintHostCacheEntry(&hostcache[i]);
    NET_PrintListTrailer();
    return nullptr;
}

// Returns at most one connection per call, null when nobody is waiting.
ysocket* NET_AcceptNewConnection() {
    NET_UpdateTime();
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++) {
        NetDriver* d = &net_drivers[net_driverlevel];
        if (!d->initialised) continue;
        // Loopback, level 0, is asked even when not listening, so a local game works without
        // opening the server to the network.
        if (net_driverlevel && !net_listening) continue;
        if (ysocket* s = d->AcceptNew()) return s;
    }
    return nullptr;
}

// Each remote client passes two stages: sent, when its channel was free and took the message, and
// confirmed, when the channel is free again and so the message was acknowledged. For one client
// that is ready at once, pass 1 sends, pass 2 confirms and pass 3 counts 0 and ends the loop.
// Loopback clients get the message right away and are not waited for.
int NET_SendToAll(sizebuf* data, int seconds) {
    bool sent[MAX_SCOREBOARD] = {};
    bool confirmed[MAX_SCOREBOARD] = {};
    int count = 0;
    int clients = svs.clients ? svs.maxclients : 0;
    if (clients > MAX_SCOREBOARD) clients = MAX_SCOREBOARD;
    for (int i = 0; i < clients; i++) {
        ClientSlot* c = &svs.clients[i];
        if (!c->socket || !c->active) {
            sent[i] = confirmed[i] = true;
            continue;
        }
        if (c->socket->driver == NET_LOOPBACK) {
            NET_SendMessage(c->socket, data);
            sent[i] = confirmed[i] = true;
            continue;
        }
        count++;
    }

    double start = Sys_Time();
    while (count) {
        // Recounted in each pass, including clients confirmed in that same pass, so the loop ends
        // one pass after the last confirmation.
        count = 0;
        bool moved = false;
        ysocket* waiting[MAX_SCOREBOARD];
        for (int i = 0; i < clients; i++) {
            ysocket* s = svs.clients[i].socket;
            if (!sent[i]) {
                if (NET_ReadyToSend(s)) {
                    NET_SendMessage(s, data);
                    sent[i] = moved = true;
                } else {
                    // Reading is what processes acknowledgements and resends lost chunks; without
                    // it the channel would not become free. Messages from the client that arrive
                    // here are discarded.
                    NET_GetMessage(s);
                }
                waiting[count++] = s;
                continue;
            }
            if (!confirmed[i]) {
                if (NET_ReadyToSend(s)) confirmed[i] = moved = true;
                else NET_GetMessage(s);
                waiting[count++] = s;
            }
        }
        double left = seconds - (Sys_Time() - start);
        if (left < 0) break;
        // Clients that have not answered yet: sleep until one of them sends something, or a
        // while at most, since a reliable piece is sent again only once a second.
        if (count && !moved) Dgram_WaitFor(waiting, count, left < 0.05 ? left : 0.05);
    }
    return count;
}

int NET_WaitForAny(ysocket* const* socks, int count, double seconds) {
    return Dgram_WaitFor(socks, count, seconds);
}

// Without a listening datagram driver there are no sockets to watch, so the call serves as a plain
// sleep.
int NET_WaitForControl(double seconds) {
    if (!net_listening || !net_drivers[NET_DATAGRAM].initialised) return PlatNet_WaitOn(nullptr, 0, seconds);
    return Dgram_WaitForControl(seconds);
}

void NET_AnswerControlRequests() {
    if (!net_listening || !net_drivers[NET_DATAGRAM].initialised) return;
    NET_UpdateTime();
    // No driver loop is running here, so the level is set by hand; a record taken from the pool
    // while answering would otherwise store whichever level was used last.
    net_driverlevel = NET_DATAGRAM;
    Dgram_AnswerControlNow();
}

// ---------------------------------------------------------------- timed polls

void NET_SchedulePoll(PollEntry* entry, double delay) {
    // The entry is linked in place, not copied, so it must stay alive until it has run. Delay is
    // in seconds from now.
    if (!entry) return;
    // Taken out first, so that scheduling an entry twice never links it twice.
    for (PollEntry** p = &net_polls; *p; p = &(*p)->next) {
        if (*p == entry) {
            *p = entry->next;
            break;
        }
    }
    entry->dueTime = Sys_Time() + delay;
    // Finds the first entry not due earlier. With entries due at 1.0 and 2.0, one due at 1.5 goes
    // between them; one due at 1.0 would go ahead of the existing 1.0.
    PollEntry** p = &net_polls;
    while (*p && (*p)->dueTime < entry->dueTime) p = &(*p)->next;
    entry->next = *p;
    *p = entry;
}

void NET_RunPollProcedures() {
    NET_UpdateTime();
    while (net_polls && net_polls->dueTime <= net_time) {
        PollEntry* e = net_polls;
        // Unlinked before the call, so the procedure is free to schedule its own entry again, as
        // both search polls do.
        net_polls = e->next;
        e->next = nullptr;
        if (e->procedure) e->procedure(e->argument);
    }
}

// ---------------------------------------------------------------- server search

static bool NET_SearchesDriver(int level) {
    // Loopback takes part only while net_searchLocal is set; the end of a search sets it back to
    // 1.
    if (!net_drivers[level].initialised) return false;
    return level != NET_LOOPBACK || net_searchLocal;
}

// Asks for servers twice in a normal search: at the start, and again 0.75 seconds later, when the
// 0.5 second test no longer holds and no third round is scheduled.
static void NET_SearchSend(void*) {
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++)
        if (NET_SearchesDriver(net_driverlevel)) net_drivers[net_driverlevel].FindHosts(1);
    if (Sys_Time() - net_searchStart < 0.5) NET_SchedulePoll(&net_searchSendPoll, 0.75);
}

// Lets the drivers gather replies about every 0.1 seconds until 1.5 seconds have passed, then ends
// the search and restores the flags to their defaults for the next one.
static void NET_SearchCollect(void*) {
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++)
        if (NET_SearchesDriver(net_driverlevel)) net_drivers[net_driverlevel].FindHosts(0);
    if (!net_searchSilent) {
        for (; net_searchPrinted < hostcache_count; net_searchPrinted++)
            NET_PrintHostCacheEntry(&hostcache[net_searchPrinted]);
    }
    if (Sys_Time() - net_searchStart < 1.5) {
        NET_SchedulePoll(&net_searchCollectPoll, 0.1);
        return;
    }
    if (!net_searchSilent) NET_PrintListTrailer();
    net_searchRunning = 0;
    net_searchSilent = 0;
    net_searchLocal = 1;
}

// Only starts the search and returns; results appear as NET_RunPollProcedures is called. A call
// during a running search does nothing.
void NET_ListServers_f() {
    if (net_searchRunning) return;
    if (!net_searchSilent) {
        Con_Write("Looking for Yarvo servers...\n");
        NET_PrintListHeader();
        net_searchPrinted = 0;
    }
    net_searchRunning = 1;
    net_searchStart = Sys_Time();
    net_searchSendPoll.procedure = NET_SearchSend;
    net_searchCollectPoll.procedure = NET_SearchCollect;
    NET_SchedulePoll(&net_searchSendPoll, 0.0);
    NET_SchedulePoll(&net_searchCollectPoll, 0.1);
    // Emptying the cache after scheduling is early enough, as neither poll runs before the next
    // NET_RunPollProcedures.
    hostcache_count = 0;
}

// ---------------------------------------------------------------- commands

static void NET_Listen_f() {
    // Without exactly one argument the command shows the current state. Any nonzero number turns
    // listening on.
    if (Cmd_ArgCount() != 2) {
        Con_Write("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
        return;
    }
    net_listening = COM_Atoi(Cmd_Arg(1)) ? 1 : 0;
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++)
        if (net_drivers[net_driverlevel].initialised) net_drivers[net_driverlevel].Listen(net_listening);
}

static void NET_MaxPlayers_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("\"maxplayers\" is \"%u\"\n", (unsigned)svs.maxclients);
        return;
    }
    // The slot count bounds loops over the server's clients, so it stays fixed while a server is
    // active.
    if (sv.active) {
        Con_Write("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = COM_Atoi(Cmd_Arg(1));
    if (n < 1) n = 1;
    if (n > svs.maxclientslimit) {
        n = svs.maxclientslimit;
        Con_Write("\"maxplayers\" set to \"%u\"\n", (unsigned)n);
    }
    // Listening follows the player count, through queued commands that run later. With a limit of
    // 16, "maxplayers 20" becomes 16, queues "listen 1" if needed and turns deathmatch on unless
    // coop is set; "maxplayers 1" queues "listen 0" and clears both modes.
    if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
    if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
    svs.maxclients = n;
    if (n == 1) {
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
    } else {
        Cvar_Set("deathmatch", Cvar_ValueOf("coop") == 0.0f ? "1" : "0");
    }
}

static void NET_Port_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("\"port\" is \"%u\"\n", (unsigned)net_hostport);
        return;
    }
    int n = COM_Atoi(Cmd_Arg(1));
    if (n < 1 || n > 65534) {
        Con_Write("Bad value, must be between 1 and 65534\n");
        return;
    }
    net_hostport = net_defaultport = n;
    // Turning listening off and on makes the drivers' Listen run again with the new port already
    // stored in net_hostport.
    if (net_listening) {
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}

// ---------------------------------------------------------------- start and stop

void NET_Init() {
    // Needs the hunk, the command line and svs.maxclientslimit to be ready. The order inside
    // matters too: the port, the listening flag and the socket pool are set before any driver
    // starts.
    net_hostport = NET_DEFAULTPORT;
    const char* switches[] = {"-port", "-udpport", "-ipxport"};
    for (const char* sw : switches) {
        int i = COM_FindArg(sw);
        if (!i) continue;
        if (i + 1 >= com_argc) Sys_Fatal("NET_Init: you must specify a number after -port");
        net_hostport = COM_Atoi(com_argv[i + 1]);
        // The first switch found in the order of the array wins, so "-port" overrides the other
        // two.
        break;
    }
    net_defaultport = net_hostport;
    net_listening = (COM_FindArg("-listen") || sys_dedicated) ? 1 : 0;

    net_activeSockets = nullptr;
    net_freeSockets = nullptr;
    net_polls = nullptr;
    hostcache_count = 0;
    net_searchRunning = net_searchSilent = 0;
    net_searchLocal = 1;
    net_messagesSent = net_messagesReceived = net_unreliableSent = net_unreliableReceived = 0;
    net_tcpipAvailable = net_ipxAvailable = 0;
    net_myTcpipAddress[0] = net_myIpxAddress[0] = 0;
    NET_UpdateTime();

    // One record per possible client, plus one unless dedicated: a limit of 16 gives 17 records,
    // or 16 on a dedicated server. The pool does not grow later.
    net_numsockets = svs.maxclientslimit + (sys_dedicated ? 0 : 1);
    for (int i = 0; i < net_numsockets; i++) {
        ysocket* s = static_cast<ysocket*>(Hunk_AllocName(sizeof(ysocket), "ysocket"));
        memset(s, 0, sizeof *s);
        s->disconnected = 1;
        s->next = net_freeSockets;
        net_freeSockets = s;
    }

    cvar* vars[] = {&net_messagetimeout, &net_hostname,   &config_com_port,      &config_com_irq,
                    &config_com_baud,    &config_com_modem, &config_modem_dialtype, &config_modem_clear,
                    &config_modem_init,  &config_modem_hangup};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
    Cmd_AddCommand("slist", NET_ListServers_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", NET_MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);

    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++) {
        NetDriver* d = &net_drivers[net_driverlevel];
        // Cleared before Start, so that a driver that fails with -1 stays marked as unusable and
        // the later loops pass over it.
        d->initialised = 0;
        int control = d->Start();
        if (control == -1) continue;
        d->initialised = 1;
        d->controlSocket = control;
        if (net_listening) d->Listen(1);
    }

    if (net_myIpxAddress[0]) Con_DevWrite("IPX address %s\n", net_myIpxAddress);
    if (net_myTcpipAddress[0]) Con_DevWrite("TCP/IP address %s\n", net_myTcpipAddress);
}

// Connections are closed before the drivers stop, because closing goes through the driver. The
// loop ends because each close unlinks the list head, which relies on active records having
// disconnected clear.
void NET_Terminate() {
    NET_UpdateTime();
    while (net_activeSockets) NET_CloseSocket(net_activeSockets);
    for (net_driverlevel = 0; net_driverlevel < NET_NUMDRIVERS; net_driverlevel++) {
        NetDriver* d = &net_drivers[net_driverlevel];
        if (!d->initialised) continue;
        d->Stop();
        d->initialised = 0;
    }
}
