// Platform services of the program entry on Linux: sysinfo and /proc/meminfo for
// memory, getcwd, mkdir and the display environment.
#include "platform/system.h"

#include <errno.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// /proc/meminfo knows the memory the kernel can give without swapping
// (MemAvailable); sysinfo's free memory leaves out the page cache.
static bool ReadMemAvailable(uint64_t* available) {
    FILE* f = fopen("/proc/meminfo", "r");
    if (!f) return false;
    char line[256];
    bool found = false;
    while (fgets(line, sizeof line, f)) {
        unsigned long long kb;
        if (sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
            *available = (uint64_t)kb * 1024ull;
            found = true;
            break;
        }
    }
    fclose(f);
    return found;
}

void Plat_KeepHeap() {
#if defined(__GLIBC__)
    // Free memory at the top of the heap stays until 64 MB pile up, and each growth takes
    // 1 MB more than asked, so a frame's allocations reuse the last frame's pages.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 1 << 20);
#endif
}

bool Plat_MemoryStatus(uint64_t* total, uint64_t* available) {
    struct sysinfo si;
    if (sysinfo(&si) != 0) return false;
    uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    *total = (uint64_t)si.totalram * unit;
    if (!ReadMemAvailable(available)) *available = (uint64_t)si.freeram * unit;
    return true;
}

bool Plat_WorkingDirectory(char* buf, size_t size) {
    if (!buf || size == 0) return false;
    return getcwd(buf, size) != nullptr;
}

bool Plat_MakeDir(const char* path) {
    if (mkdir(path, 0777) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_HaveDisplay() {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool Plat_DialogsEnabled() {
    const char* off = getenv("DRAVENHO_NO_DIALOGS");
    if (off && *off) return false;
    return Plat_HaveDisplay();
}
