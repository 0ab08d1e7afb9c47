// Program entry: records the working directory as the base directory, splits
// the command line, sizes and allocates the memory pool, opens the dedicated
// console, starts the clock and the host, then runs the main loop forever.
// The process ends only through Sys_Exit or Sys_Fatal.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client.h"
#include "core/common.h"
#include "host/conproc.h"
#include "host/hooks.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "platform/console.h"
#include "platform/dialog.h"
#include "platform/system.h"
#include "render/screen.h"
#include "render/vid.h"
#include "server/server.h"

static char sys_cwd[1024];

// A handle value of the bridge switches: decimal, or hexadecimal with "0x".
static long long Sys_BridgeValue(const char* name) {
    int i = COM_FindArg(name);
    if (!i || i + 1 >= com_argc) return 0;
    const char* text = com_argv[i + 1];
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return strtoll(text + 2, nullptr, 16);
    return strtoll(text, nullptr, 10);
}

// "-heapsize" is kilobytes; the pool size is an int, so larger values cannot be honoured.
static int Sys_HeapSizeArg(int index) {
    const char* text = com_argv[index + 1];
    char* end = nullptr;
    long long kb = strtoll(text, &end, 10);
    if (end == text || *end || kb <= 0 || kb > INT_MAX / 1024)
        Sys_Fatal("-heapsize %s: give a size in kilobytes from 1 to %d", text, INT_MAX / 1024);
    return (int)(kb * 1024);
}

int main(int argc, char** argv) {
    Host_InstallHooks();
    Plat_KeepHeap();
    uint64_t total = 0, available = 0;
    Plat_MemoryStatus(&total, &available);

    if (!Plat_WorkingDirectory(sys_cwd, sizeof sys_cwd)) Sys_Fatal("Couldn't determine current directory");
    size_t len = strlen(sys_cwd);
    if (len > 0 && sys_cwd[len - 1] == '/') sys_cwd[len - 1] = 0;

    // The words arrive split already; joined with blanks they split exactly as
    // one command line would.
    std::string joined;
    for (int i = 1; i < argc; i++) {
        if (i > 1) joined += ' ';
        joined += argv[i];
    }
    char* line = static_cast<char*>(malloc(joined.size() + 1));
    if (!line) Sys_Fatal("Not enough memory free; check disk space\n");
    memcpy(line, joined.c_str(), joined.size() + 1);
    static const char* words[kMaxArgs];
    int given = Sys_CountCommandWords(line);
    int count = Sys_SplitCommandLine(line, words, kMaxArgs);
    COM_SetArgs(count, words);

    HostParms parms{};
    parms.basedir = sys_cwd;
    parms.cachedir = nullptr;
    parms.argc = com_argc;
    parms.argv = com_argv;

    sys_dedicated = COM_FindArg("-dedicated") != 0;

    if (!sys_dedicated && Plat_HaveDisplay()) Plat_SplashOpen("D R A V E N H O - v 7");

    int size = Sys_PoolSize(total, available);
    int heap = COM_FindArg("-heapsize");
    if (heap && heap + 1 < com_argc) size = Sys_HeapSizeArg(heap);
    sys_memory_base = malloc((size_t)size);
    if (!sys_memory_base) Sys_Fatal("Not enough memory free; check disk space\n");
    parms.membase = sys_memory_base;
    parms.memsize = size;

    if (sys_dedicated) {
        Plat_ConsoleOpen();
        Sys_StartConsoleBridge(Sys_BridgeValue("-HFILE"), Sys_BridgeValue("-HPARENT"), Sys_BridgeValue("-HCHILD"));
    }

    Sys_Startup();
    host_words_kept = count - 1;
    host_words_dropped = given > count - 1 ? given - (count - 1) : 0;
    Sys_ConsoleWrite("Host_Init\n");
    Host_Init(&parms);

    double old_time = Sys_Time();
    for (;;) {
        double new_time, elapsed;
        if (sys_dedicated) {
            // Sleeps through the interval; a control request (a server search, a connect)
            // is answered the moment it arrives. Game datagrams wait for the tick, when the
            // frame reads them, so only the listening ports are watched.
            // A socket that stays readable without giving a packet must not spin the loop:
            // after a few hundred wakes the rest of the interval is slept through.
            for (int wakes = 0;; wakes++) {
                new_time = Sys_Time();
                elapsed = new_time - old_time;
                if (elapsed >= sys_ticrate.value) break;
                if (!sv.active || wakes >= 256) {
                    Sys_WaitForTick(sys_ticrate.value - elapsed, false);
                    continue;
                }
                int r = NET_WaitForControl(sys_ticrate.value - elapsed);
                if (r > 0) NET_AnswerControlRequests();
                else if (r < 0) Sys_Nap();
            }
        } else {
            if ((client_state.paused && !vid_app_active) || vid_minimised) {
                Sys_IdleWait(50);
                scr_skip_frame = 1;
            } else if (!vid_app_active) {
                Sys_IdleWait(20);
            }
            new_time = Sys_Time();
            elapsed = new_time - old_time;
        }
        Host_RunFrame((float)elapsed);
        old_time = new_time;
    }
}
