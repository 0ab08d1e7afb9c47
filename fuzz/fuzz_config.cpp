// Fuzz target of config scripts run with the real command set: a dedicated server is started
// once as the program starts it (on a base directory from the content kit, without network
// drivers), then each input is written as "fuzz.cfg" in the game directory and run with "exec",
// the way "config.cfg" and "yarvo.rc" run, for a few frames' worth of the command buffer. A
// game error is an accepted outcome; a crash, a sanitizer report or an exit is not.
// The commands that end the process, write files or would start a level are replaced by
// no-ops, and "exec" runs at most a few files an input, since a script that runs itself
// never ends. The aliases and variables an input creates are removed again afterwards, so
// that every input starts from the same state.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/host.h"
#include "host/sys.h"
#include "kit/kit.h"
#include "server/progs.h"

#include "fuzz_files.h"

namespace {

const char* const kReplaced[] = {
    "quit", "connect", "reconnect", "slist", "test", "test2", "port", "listen",
    "condump", "condebug", "save", "savemapcfg", "savemenucfg", "savezone", "saveloc", "writeconfig",
    "host_writeconfig", "screenshot", "screenshot_jpg", "screenshot_png", "screenshot_tga",
    "cube_screenshot", "record", "playdemo", "timedemo", "capture_start", "capturedemo",
    "vid_savecurrentmode", "map", "changelevel", "restart", "load",
};
constexpr int kExecsPerInput = 8;
constexpr int kRunsPerInput = 8;

int execs;
CommandFunc real_exec;
int start_mark;

void Nothing_f() {}
void LimitedExec_f() {
    if (++execs <= kExecsPerInput) real_exec();
}

std::set<const cvar*> first_cvars;
std::set<const CommandAlias*> first_aliases;
std::vector<uint8_t> pool(64u << 20);

// Variables a script creates live in the zone, inside the pool; a command that registers one
// of the engine's own (static) variables adds it for good.
bool InPool(const void* p) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return b >= pool.data() && b < pool.data() + pool.size();
}

void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    fuzz_files::MakeGameDir("config");
    kit::write_basedir(fuzz_files::GameDir());

    static std::string basedir = fuzz_files::GameDir();
    static const char* args[] = {"", "-dedicated", "-nolan", "-basedir", basedir.c_str()};
    COM_SetArgs(5, args);
    HostParms parms = HostParms_Over(basedir.c_str(), pool.data(), pool.size());
    sys_dedicated = 1;
    Sys_Startup();
    Host_Init(&parms);

    for (CommandRecord* c = cmd_commands; c; c = c->next) {
        for (const char* name : kReplaced)
            if (!std::strcmp(c->name, name)) c->function = Nothing_f;
        if (!std::strcmp(c->name, "exec")) {
            real_exec = c->function;
            c->function = LimitedExec_f;
        }
    }
    for (const cvar* v = cvar_vars; v; v = v->next) first_cvars.insert(v);
    for (const CommandAlias* a = cmd_aliases; a; a = a->next) first_aliases.insert(a);
    start_mark = Hunk_CurrentLowMark();
}

// Removes what the input created: its aliases, its variables and links to them.
void Restore() {
    for (CommandAlias** a = &cmd_aliases; *a;) {
        if (first_aliases.count(*a)) {
            a = &(*a)->next;
            continue;
        }
        CommandAlias* gone = *a;
        *a = gone->next;
        Z_Free(gone->value);
        Z_Free(gone);
    }
    for (cvar** v = &cvar_vars; *v;) {
        if (first_cvars.count(*v)) {
            v = &(*v)->next;
            continue;
        }
        if (!InPool(*v)) {
            first_cvars.insert(*v);
            v = &(*v)->next;
            continue;
        }
        cvar* gone = *v;
        *v = gone->next;
        Z_Free(const_cast<char*>(gone->name));
        Z_Free(const_cast<char*>(gone->string));
        Z_Free(gone);
    }
    for (cvar* v = cvar_vars; v; v = v->next)
        if (v->link && !first_cvars.count(v->link)) v->link = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Start();
    if (size > 64 * 1024) return 0;
    // A fresh command buffer each input, so that text a "wait" held back does not run later.
    Hunk_FreeToLowMark(start_mark);
    Cbuf_Startup();
    fuzz_files::Write("dravenho/fuzz.cfg", data, size);
    execs = 0;
    Cbuf_AddText("exec fuzz.cfg\n");
    for (int run = 0; run < kRunsPerInput && Cbuf_PendingSize() > 0; run++) {
        try {
            Cbuf_RunLines();
        } catch (const HostAbort&) {
            PR_ResetStacks();
        }
    }
    Restore();
    return 0;
}
