// Platform sockets over BSD sockets (see net_socket.h). Only this file and the
// IPX emulation speak to the system's socket interface.
#include "platform/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

// Per thread, so that a test thread speaking raw UDP never disturbs the engine.
static thread_local int platnet_error;

// Must run right after the failed call, before anything else can overwrite errno. A success does
// not reset the stored code, so it means something only after a -1.
static void PlatNet_NoteError() {
    if (errno == EAGAIN || errno == EWOULDBLOCK) platnet_error = PLATNET_WOULDBLOCK;
    else if (errno == ECONNREFUSED) platnet_error = PLATNET_REFUSED;
    else platnet_error = PLATNET_OTHER;
}

int PlatNet_LastError() { return platnet_error; }

// Every socket open in this process, for PlatNet_Wait; tests open sockets on other threads.
static std::mutex platnet_open_lock;
// Guarded by platnet_open_lock; a socket is added once it is fully set up and taken out before it
// is closed.
static std::vector<int> platnet_open;

// Waits up to `seconds` (NaN as none, at most an hour) for one of `fds` to be readable: 1 when
// one is, 0 when the time ran out, -1 on an error.
static int PollFor(std::vector<pollfd>& fds, double seconds) {
    if (!(seconds > 0)) seconds = 0;  // NaN as well
    if (seconds > 3600) seconds = 3600;
    timespec left;
    left.tv_sec = static_cast<time_t>(seconds);
    // The fraction becomes nanoseconds: 1.25 gives 1 second and 250000000 nanoseconds.
    left.tv_nsec = static_cast<long>((seconds - static_cast<double>(left.tv_sec)) * 1e9);
    if (left.tv_nsec > 999999999) left.tv_nsec = 999999999;
    // With no descriptors this is a plain sleep, which is how a wait without sockets lasts the
    // whole time.
    int n = ppoll(fds.data(), fds.size(), &left, nullptr);
    if (n < 0) {
        PlatNet_NoteError();
        return -1;
    }
    return n > 0 ? 1 : 0;
}

int PlatNet_Wait(double seconds, bool watch) {
    std::vector<pollfd> fds;
    if (watch) {
        // The lock covers just the copying, so other threads can open and close sockets while this
        // one waits.
        std::lock_guard<std::mutex> hold(platnet_open_lock);
        for (int s : platnet_open) fds.push_back({s, POLLIN, 0});
    }
    return PollFor(fds, seconds);
}

int PlatNet_WaitOn(const int* sockets, int count, double seconds) {
    std::vector<pollfd> fds;
    // With a null list or nothing but negative entries there is nothing to watch, and the call
    // sleeps for the time given.
    for (int i = 0; sockets && i < count; i++)
        if (sockets[i] >= 0) fds.push_back({sockets[i], POLLIN, 0});
    return PollFor(fds, seconds);
}

int PlatNet_OpenUdp() {
    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) {
        PlatNet_NoteError();
        return -1;
    }
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        // Noted before close, which may change errno.
        PlatNet_NoteError();
        close(s);
        return -1;
    }
    // Keeps child processes (the demo unpacker) from inheriting the socket.
    fcntl(s, F_SETFD, FD_CLOEXEC);
    std::lock_guard<std::mutex> hold(platnet_open_lock);
    platnet_open.push_back(s);
    return s;
}

int PlatNet_Bind(int sock, uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The address is already in network order, so the port alone needs converting. Port 0 lets the
    // system choose one.
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    if (bind(sock, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        PlatNet_NoteError();
        return -1;
    }
    return 0;
}

int PlatNet_EnableBroadcast(int sock) {
    int one = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) < 0) {
        PlatNet_NoteError();
        return -1;
    }
    return 0;
}

int PlatNet_Close(int sock) {
    {
        // Taken off the list first: once closed, the number can be handed to a socket opened on
        // another thread, and a later removal would drop that socket's entry.
        std::lock_guard<std::mutex> hold(platnet_open_lock);
        platnet_open.erase(std::remove(platnet_open.begin(), platnet_open.end(), sock), platnet_open.end());
    }
    return close(sock);
}

int PlatNet_RecvFrom(int sock, void* buf, int len, uint32_t* ip, uint16_t* port, bool peek) {
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    // A negative length would turn into a huge size_t.
    if (len < 0) len = 0;
    // A datagram longer than the buffer is cut to fit, and without peek the rest of it is lost.
    ssize_t n = recvfrom(sock, buf, (size_t)len, peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr*>(&a), &alen);
    if (n < 0) {
        PlatNet_NoteError();
        return -1;
    }
    if (ip) *ip = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    return (int)n;
}

int PlatNet_SendTo(int sock, const void* data, int len, uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    // A negative length is sent as an empty datagram.
    ssize_t n = sendto(sock, data, (size_t)(len < 0 ? 0 : len), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (n < 0) {
        PlatNet_NoteError();
        return -1;
    }
    return (int)n;
}

// On Linux FIONREAD gives the size of the next datagram, so an empty one at the head reads 0, the
// same as an empty queue. A peek beforehand, as in PlatIpx_Pending, tells the two apart.
int PlatNet_Pending(int sock) {
    int n = 0;
    if (ioctl(sock, FIONREAD, &n) < 0) {
        PlatNet_NoteError();
        return -1;
    }
    return n;
}

int PlatNet_SockName(int sock, uint32_t* ip, uint16_t* port) {
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&a), &alen) < 0) {
        PlatNet_NoteError();
        return -1;
    }
    if (ip) *ip = a.sin_addr.s_addr;
    if (port) *port = ntohs(a.sin_port);
    return 0;
}

int PlatNet_HostName(char* out, int size) {
    if (size <= 0) return -1;
    if (gethostname(out, (size_t)size) < 0) return -1;
    // A name cut to fit may come back without its terminator.
    out[size - 1] = 0;
    return 0;
}

int PlatNet_LookupName(const char* name, uint32_t* ip) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing an address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return -1;
    *ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return 0;
}

int PlatNet_ReverseLookup(uint32_t ip, char* out, int size) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail instead of coming back as digits.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
        return -1;
    snprintf(out, (size_t)size, "%s", host);
    return 0;
}

uint32_t PlatNet_MakeIp(int a, int b, int c, int d) {
    uint8_t bytes[4] = {(uint8_t)a, (uint8_t)b, (uint8_t)c, (uint8_t)d};
    uint32_t ip;
    memcpy(&ip, bytes, 4);
    return ip;
}

void PlatNet_SplitIp(uint32_t ip, int out[4]) {
    uint8_t bytes[4];
    memcpy(bytes, &ip, 4);
    for (int i = 0; i < 4; i++) out[i] = bytes[i];
}

int PlatNet_LocalAddress(uint32_t* ip) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) < 0) return -1;
    uint32_t found = 0;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before its
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        if (i->ifa_flags & IFF_LOOPBACK) continue;
        found = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
        break;
    }
    freeifaddrs(list);
    *ip = found ? found : htonl(INADDR_LOOPBACK);
    return 0;
}
