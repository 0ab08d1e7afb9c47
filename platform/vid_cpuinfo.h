// Processor identification for the video start-up's information printout: vendor, family,
// feature flags and the time-stamp counter's clock. Values stay 0 where the processor or the
// platform cannot tell.
#pragma once

struct PlatCpuInfo {
    int family;
    char vendor[13];
    int mmx, amd3dnow, amd3dnow_ext, mmx_ext;
    int has_tsc;
    int mhz;  // 0 when not measured
};

void Plat_CpuInfo(PlatCpuInfo* info);
