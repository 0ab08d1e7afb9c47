// Network core. Minimal version: no drivers yet. Sockets never open, reads find
// nothing, sends to a missing socket fail; the poll list still runs, because
// it has no driver of its own behind it.
#include "net/net.h"

#include "host/sys.h"

int net_activeconnections;
double net_time;

static PollEntry* net_polls;

double NET_UpdateTime() {
    net_time = Sys_Time();
    return net_time;
}

void NET_Init() { NET_UpdateTime(); }
void NET_Terminate() {}

ysocket* NET_OpenConnection(const char* host) {
    (void)host;
    return nullptr;
}

ysocket* NET_AcceptNewConnection() { return nullptr; }

int NET_GetMessage(ysocket* sock) { return sock ? 0 : -1; }

int NET_SendMessage(ysocket* sock, sizebuf* data) {
    (void)data;
    return sock ? 0 : -1;
}

int NET_SendDatagram(ysocket* sock, sizebuf* data) {
    (void)data;
    return sock ? 0 : -1;
}

int NET_ReadyToSend(ysocket* sock) {
    (void)sock;
    return 0;
}

int NET_SendToAll(sizebuf* data, int seconds) {
    (void)data;
    (void)seconds;
    return 0;
}

void NET_CloseSocket(ysocket* sock) { (void)sock; }

// The list is kept sorted by due time; an entry already queued is taken out
// first, so rescheduling never links it twice.
void NET_SchedulePoll(PollEntry* entry, double delay) {
    if (!entry) return;
    for (PollEntry** p = &net_polls; *p; p = &(*p)->next) {
        if (*p == entry) {
            *p = entry->next;
            break;
        }
    }
    entry->dueTime = Sys_Time() + delay;
    PollEntry** p = &net_polls;
    while (*p && (*p)->dueTime <= entry->dueTime) p = &(*p)->next;
    entry->next = *p;
    *p = entry;
}

void NET_RunPollProcedures() {
    double now = NET_UpdateTime();
    while (net_polls && net_polls->dueTime <= now) {
        PollEntry* e = net_polls;
        net_polls = e->next;
        e->next = nullptr;
        if (e->procedure) e->procedure(e->argument);
    }
}
