// The host's clocks, flags and tables that every layer reads. The host writes them (host/host.cpp
// and the program entry); they live here so that the layers below it can read them.
#pragma once

#include <cstddef>

// The host parameter block that the program entry hands to Host_Init.
struct HostParms {
    const char* basedir;   // the working directory at start, without a trailing "/"
    const char* cachedir;  // null
    int argc;
    const char** argv;     // argv[0] is the empty string
    void* membase;
    int memsize;
};

// The parameters for starting the host in `basedir` over a caller's block of `bytes` bytes,
// with the arguments COM_SetArgs took (tests, benchmarks and fuzzers; the program entry takes
// its block from the system).
HostParms HostParms_Over(const char* basedir, void* block, size_t bytes);

extern HostParms host_start_block;
extern double host_wall_seconds;   // real time: sum of all elapsed times handed to the frame
extern double host_wall_previous;  // real time at the last frame that was not skipped
extern double host_tick_seconds;   // the filtered frame time
extern double host_play_seconds;   // host clock: 1.0 after start-up
extern int host_frames_run;
extern int host_initialized;
extern unsigned char* host_palette;      // 768 bytes
extern unsigned char* host_light_table;  // 64 rows of 256 indexes
