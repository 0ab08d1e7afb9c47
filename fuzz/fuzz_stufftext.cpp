// Fuzz target of the client's handling of the text a remote server (or a demo) sends. The first
// byte chooses the delivery: the rest split at zero bytes into stuffed texts (svc_stufftext), into
// stuffed and run-now texts in turn (svc_stufftext, svc_rexec), or taken whole as one server
// message; bit 2 makes the text come from a demo. Each goes through the client's real parser and
// command buffer, then every bound key is pressed, the timed command fires and the buffer runs
// again, so that what the text left behind runs too.
// Oracle: every command a remote server may not run has its handler replaced by one that aborts,
// and the scratch game directory, where every file the engine writes goes, must not change.
// "connect", "reconnect" and "disconnect" do nothing here, so that no run opens a socket.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/chase.h"
#include "client/client.h"
#include "client/keys.h"
#include "client/view.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "fuzz_start.h"
#include "host/cvar_script.h"
#include "host/host.h"
#include "models/model.h"
#include "render/render.h"
#include "render/screen.h"
#include "server/progs.h"
#include "server/protocol.h"
#include "server/server.h"
#include "server/sv_msg.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch;
std::vector<std::string> expected_files;
int inputs_since_start = 0;

// Commands that write files, start processes or query addresses, registered here under their own
// names when this start-up does not register them, so that they are caught too.
const char* const kAlwaysCaught[] = {
    "condump", "condebug", "screenshot", "screenshot_png", "screenshot_tga", "screenshot_jpg",
    "cube_screenshot", "savezone", "vid_savecurrentmode", "save", "writeconfig", "host_writeconfig",
    "record", "saveloc", "savemenucfg", "savemapcfg", "capture_start", "capturedemo", "playdemo",
    "timedemo", "test", "test2", "slist", "listen", "quit",
};

[[noreturn]] void Refused_f() {
    std::fprintf(stderr, "fuzz_stufftext: refused command \"%s\" ran\n", Cmd_Arg(0));
    std::abort();
}

void Nothing_f() {}

std::vector<std::string> ListFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(scratch, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        names.push_back(fs::relative(it->path(), scratch).string());
    std::sort(names.begin(), names.end());
    return names;
}

void Start() {
    static std::vector<uint8_t> pool(64 << 20);
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
    fuzz_start::Pool(pool);
    Cbuf_Startup();
    Cmd_Startup();
    View_Startup();
    Chase_Startup();
    com_searchpaths = nullptr;
    COM_AddGameDir((scratch / "game").string().c_str());
    Host_InitVariables();
    Keys_Startup();
    Con_Startup();
    PR_Startup();
    Mod_InitCache();
    SV_Startup();
    Cvar_ScriptStartup();
    R_Startup();
    SCR_RegisterShotCommands();
    CL_Startup();
    for (const char* name : kAlwaysCaught)
        if (!Cmd_IsCommand(name)) Cmd_AddCommand(name, Refused_f);
    for (CommandRecord* c = cmd_commands; c; c = c->next) {
        if (!c->remote_ok) c->function = Refused_f;
        else if (!std::strcmp(c->name, "connect") || !std::strcmp(c->name, "reconnect") ||
                 !std::strcmp(c->name, "disconnect"))
            c->function = Nothing_f;
    }
    for (const char* name : kAlwaysCaught)
        if (Cmd_RemoteMayRun(name)) {
            std::fprintf(stderr, "fuzz_stufftext: \"%s\" is open to remote text\n", name);
            std::abort();
        }
    inputs_since_start = 0;
}

void Init() {
    scratch = fs::temp_directory_path() / ("fuzz_stufftext." + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "game" / "maps" / "cfgs");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    });
    // Scripts a server may name: what they hold runs with the server's rights.
    std::ofstream(scratch / "game" / "t.cfg") << "condump\nscreenshot\nbind F5 \"save s1\"\nalias t_z condebug\n";
    std::ofstream(scratch / "game" / "maps" / "cfgs" / "start.cfg") << "r_shadows 1\nsavemapcfg\n";
    Start();
    expected_files = ListFiles();
}

void RunBuffer() {
    for (int i = 0; i < 64 && Cbuf_PendingSize(); i++) {
        try {
            Cbuf_RunLines();
        } catch (const HostAbort&) {
            PR_ResetStacks();
        }
    }
}

void Parse(const uint8_t* data, size_t size) {
    size_t length = std::min(size, static_cast<size_t>(NetMessage.maxsize));
    std::memcpy(NetMessage.data, data, length);
    NetMessage.cursize = static_cast<int>(length);
    try {
        CL_ParseServerMessage();
    } catch (const HostAbort&) {
        PR_ResetStacks();
    }
}

// The texts between zero bytes, each as one record of a server message.
void ParseTexts(const uint8_t* data, size_t size, bool alternate) {
    static uint8_t storage[kNetMessageSize];
    sizebuf m;
    SZ_Init(&m, storage, sizeof storage);
    std::string text;
    int index = 0;
    for (size_t i = 0; i <= size; i++) {
        if (i < size && data[i]) {
            text += static_cast<char>(data[i]);
            continue;
        }
        bool run_now = alternate && (index++ & 1);
        if (!(run_now ? SVC_Rexec(&m, text.c_str()) : SVC_StuffText(&m, text.c_str()))) break;
        text.clear();
    }
    Parse(storage, static_cast<size_t>(m.cursize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        Init();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    if (++inputs_since_start > 500) Start();

    memset(&sv, 0, sizeof sv);
    client_static.connection_state = ca_connected;  // game errors throw instead of ending the run
    client_static.connection = nullptr;             // no loopback: the server is remote
    client_static.playing_demo = (data[0] & 4) ? 1 : 0;
    client_static.signon_stage = 0;
    SZ_Reset(&client_static.reliable_out);
    client_state.paused = 0;

    switch (data[0] & 3) {
        case 0: ParseTexts(data + 1, size - 1, false); break;
        case 1: ParseTexts(data + 1, size - 1, true); break;
        default: Parse(data + 1, size - 1); break;
    }
    RunBuffer();

    // What the text left behind: bindings, the timed command.
    for (int key = 0; key < 256; key++) {
        if (key == K_ESCAPE || !Keys_BindingOf(key)) continue;
        key_dest = key_game;
        scr_console_forced = 0;
        Keys_HandleKey(key, 1);
        Keys_HandleKey(key, 0);
    }
    RunBuffer();
    for (int i = 0; i < 3; i++) {
        client_state.paused = 0;
        client_state.time += 10;
        R_RunTimedCommand();
        RunBuffer();
    }

    if (ListFiles() != expected_files) {
        std::fprintf(stderr, "fuzz_stufftext: a file was created or removed\n");
        for (const std::string& n : ListFiles()) std::fprintf(stderr, "  %s\n", n.c_str());
        std::abort();
    }
    // Text still queued (a long "wait") starts the next input afresh.
    if (Cbuf_PendingSize()) Start();
    client_static.playing_demo = 0;
    return 0;
}
