// Processor identification through the CPUID instruction on x86, and the clock measured by
// counting time-stamp ticks against the system's monotonic counter over a short busy loop.
#include "platform/vid_cpuinfo.h"

#include <cstring>

#include "platform/clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define DRAVENHO_HAVE_CPUID 1
#endif

void Plat_CpuInfo(PlatCpuInfo* info) {
    std::memset(info, 0, sizeof *info);
#ifdef DRAVENHO_HAVE_CPUID
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return;
    // The twelve vendor characters lie in b, d and c in that order, four to a register, so d is
    // copied ahead of c and the terminator goes at index 12.
    std::memcpy(info->vendor, &b, 4);
    std::memcpy(info->vendor + 4, &d, 4);
    std::memcpy(info->vendor + 8, &c, 4);
    info->vendor[12] = 0;
    if (__get_cpuid(1, &a, &b, &c, &d)) {
        info->family = (int)((a >> 8) & 0xf);
        info->mmx = (d >> 23) & 1;
        info->has_tsc = (d >> 4) & 1;
    }
    unsigned highest = __get_cpuid_max(0x80000000u, nullptr);
    // Extended leaves are read only when the processor reports one above 0x80000000; otherwise the
    // three flags keep the zero from the memset.
    if (highest > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        info->amd3dnow = (d >> 31) & 1;
        info->amd3dnow_ext = (d >> 30) & 1;
        info->mmx_ext = (d >> 22) & 1;
    }
    if (info->has_tsc) {
        uint64_t freq = Plat_CounterFrequency();
        uint64_t c0 = Plat_ReadCounter();
        uint64_t t0 = __rdtsc();
        // The empty asm statement keeps the compiler from dropping the loop.
        for (int i = 0; i < 5000000; i++) __asm__ volatile("");
        uint64_t c1 = Plat_ReadCounter();
        uint64_t t1 = __rdtsc();
        if (freq && c1 > c0) {
            // 6,000,000 ticks over 2,000,000 counts at 1,000,000,000 counts a second make
            // 3,000,000,000, so mhz becomes 3000.
            unsigned __int128 ticks = (unsigned __int128)(t1 - t0) * freq / (c1 - c0);
            info->mhz = (int)(ticks / 1000000);
        }
    }
#endif
}
