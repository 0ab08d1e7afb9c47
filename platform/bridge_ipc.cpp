// POSIX side of the console bridge: descriptor-passed shared memory and
// process-shared semaphores, a private done semaphore and one std::thread.
// The thread waits in short slices so that it sees the done signal without a
// second object to wait on.
#include "platform/bridge_ipc.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <initializer_list>
#include <thread>

namespace {

int block_fd = -1;
sem_t* parent_sem = nullptr;
sem_t* child_sem = nullptr;
sem_t done_sem;
bool done_ready = false;
// Never destroyed: a joinable std::thread destroyed at exit would abort.
std::thread* bridge_thread = nullptr;

bool ValidDescriptor(long long value) {
    return value > 0 && value <= INT_MAX && fcntl(static_cast<int>(value), F_GETFD) != -1;
}

sem_t* MapSemaphore(long long value) {
    if (!ValidDescriptor(value)) return nullptr;
    int fd = static_cast<int>(value);
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(sem_t))) return nullptr;
    void* p = mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<sem_t*>(p);
}

void UnmapSemaphore(sem_t*& s) {
    if (s) munmap(s, sizeof(sem_t));
    s = nullptr;
}

}  // namespace

PlatBridgeOpen Plat_BridgeOpen(long long block, long long parent, long long child) {
    if (!ValidDescriptor(block)) return PlatBridgeOpen::bad_handle;
    parent_sem = MapSemaphore(parent);
    child_sem = MapSemaphore(child);
    if (!parent_sem || !child_sem) {
        UnmapSemaphore(parent_sem);
        UnmapSemaphore(child_sem);
        return PlatBridgeOpen::bad_handle;
    }
    if (sem_init(&done_sem, 0, 0) != 0) {
        UnmapSemaphore(parent_sem);
        UnmapSemaphore(child_sem);
        return PlatBridgeOpen::no_done;
    }
    done_ready = true;
    block_fd = static_cast<int>(block);
    // The descriptors are the bridge's own from here on: no program the engine
    // starts later inherits them.
    for (long long fd : {block, parent, child}) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return PlatBridgeOpen::ok;
}

void Plat_BridgeClose() {
    if (done_ready) sem_destroy(&done_sem);
    done_ready = false;
    UnmapSemaphore(parent_sem);
    UnmapSemaphore(child_sem);
    block_fd = -1;
}

bool Plat_BridgeStartThread(void (*body)()) {
    if (!done_ready || !body || bridge_thread) return false;
    try {
        bridge_thread = new std::thread(body);
    } catch (...) {
        bridge_thread = nullptr;
        return false;
    }
    return true;
}

void Plat_BridgeSignalDone() {
    if (!done_ready) return;
    sem_post(&done_sem);
    if (bridge_thread && bridge_thread->joinable() && bridge_thread->get_id() != std::this_thread::get_id())
        bridge_thread->join();
}

bool Plat_BridgeWaitRequest() {
    for (;;) {
        if (sem_trywait(&done_sem) == 0) return false;
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 50 * 1000 * 1000;
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec++;
            until.tv_nsec -= 1000000000;
        }
        if (sem_clockwait(parent_sem, CLOCK_MONOTONIC, &until) == 0) return true;
        // Timed out or interrupted: look at the done signal again.
    }
}

uint8_t* Plat_BridgeMapBlock(size_t* size) {
    *size = 0;
    struct stat st;
    if (block_fd < 0 || fstat(block_fd, &st) != 0 || st.st_size < 4) return nullptr;
    size_t length = static_cast<uint64_t>(st.st_size) > PLAT_BRIDGE_MAX_BLOCK ? PLAT_BRIDGE_MAX_BLOCK
                                                                              : static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, block_fd, 0);
    if (p == MAP_FAILED) return nullptr;
    *size = length;
    return static_cast<uint8_t*>(p);
}

void Plat_BridgeUnmapBlock(uint8_t* block, size_t size) {
    if (block) munmap(block, size);
}

void Plat_BridgeSignalChild() {
    if (child_sem) sem_post(child_sem);
}
