// Demos: "record" copies every server message that reaches the client, with the view angles
// of that moment, into a ".dem" file; "playdemo" hands a file's messages to the parser in place
// of the network, paced by the client clock (or one block per host frame for "timedemo"), and
// backwards while "dem_rewind" is set. A ".dz" demo is played once the outside unpacker has
// written the ".dem" beside it; the engine never waits for that program, it polls it.
// Demo files are outside input: every field is read through one bounded reader, and a block
// that does not fit the message buffer ends playback as a cut file does.
// Needs the client records, the network layer, the file system, the command buffer and the
// process layer (platform/process.h).
#include "client/cl_demo.h"

#include <sys/types.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/keys.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/sizebuf.h"
#include "core/system.h"
#include "net/net.h"
#include "platform/process.h"
#include "platform/system.h"
#include "server/services.h"
#include "sound/capture.h"

// Rewind positions of the blocks read forward, newest last. A long demo holds one position per
// block, so they live in a growable array rather than in the zone.
static std::vector<int64_t> demo_rewind_stack;
static bool demo_rewind_at_start;

// Where the playing stream ends: a pack entry ends before the pack does; -1 reads to the end.
static int64_t demo_end = -1;

// Paths built from the game directory (at most 511 characters) and a checked name.
constexpr int kDemoPathSize = 1200;

static ProcHandle unpack_process;
static int unpack_waiting;
static int unpack_temp_owned;
static char unpacked_demo_path[kDemoNameSize];

// ---------------------------------------------------------------- the bounded reader

static bool ReadBytes(FILE* f, int64_t end, void* out, size_t n) {
    off_t at = ftello(f);
    if (at < 0) return false;
    if (end >= 0 && (static_cast<int64_t>(at) > end || static_cast<int64_t>(n) > end - at)) return false;
    return fread(out, 1, n, f) == n;
}

static bool ReadLittleInt(FILE* f, int64_t end, int32_t* v) {
    uint8_t b[4];
    if (!ReadBytes(f, end, b, 4)) return false;
    *v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    return true;
}

static bool ReadLittleFloat(FILE* f, int64_t end, float* v) {
    int32_t bits;
    if (!ReadLittleInt(f, end, &bits)) return false;
    memcpy(v, &bits, sizeof *v);
    if (!std::isfinite(*v)) *v = 0;
    return true;
}

int CL_ReadDemoHeader(FILE* f, int64_t end) {
    bool negative = false;
    int64_t track = 0;
    for (;;) {
        uint8_t c;
        if (!ReadBytes(f, end, &c, 1)) break;
        if (c == '\n') break;
        if (c == '-') {
            negative = true;
            continue;
        }
        track = track * 10 + (static_cast<int>(c) - '0');
        if (track > INT_MAX) track = INT_MAX;
        if (track < -static_cast<int64_t>(INT_MAX)) track = -static_cast<int64_t>(INT_MAX);
    }
    return static_cast<int>(negative ? -track : track);
}

DemoBlockResult CL_ReadDemoBlock(FILE* f, int64_t end, int32_t* length, float angles[3], uint8_t* message,
                                 int capacity) {
    if (!ReadLittleInt(f, end, length)) return kDemoBlockEnd;
    for (int i = 0; i < 3; i++)
        if (!ReadLittleFloat(f, end, &angles[i])) return kDemoBlockEnd;
    if (*length > kDemoMaxMessage) Con_Write("Demo message (%d) > MAX_MSGLEN (%d)\n", *length, kDemoMaxMessage);
    if (*length < 0 || *length > capacity) return kDemoBlockTooLong;
    if (*length > 0 && !ReadBytes(f, end, message, static_cast<size_t>(*length))) return kDemoBlockEnd;
    return kDemoBlockRead;
}

void CL_SetDemoStream(FILE* f, int64_t end) {
    client_static.demo_file = f;
    demo_end = end;
}

int CL_DemoRewindDepth() { return static_cast<int>(demo_rewind_stack.size()); }
bool CL_DemoRewindAtStart() { return demo_rewind_at_start; }
bool CL_DemoUnpackerRunning() { return unpack_process != 0; }
const char* CL_UnpackedDemoPath() { return unpacked_demo_path; }

static void CL_PushDemoPosition(int64_t position) {
    if (demo_rewind_stack.empty()) demo_rewind_at_start = false;
    demo_rewind_stack.push_back(position);
}

// ---------------------------------------------------------------- recording

static void PutLittle(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; i++) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void CL_WriteDemoBlock() {
    if (Cvar_ValueOf("demopause") != 0 || !client_static.demo_file) return;
    uint8_t head[16];
    PutLittle(head, static_cast<uint32_t>(NetMessage.cursize));
    for (int i = 0; i < 3; i++) {
        uint32_t bits;
        memcpy(&bits, &client_state.view_angles[i], sizeof bits);
        PutLittle(head + 4 + 4 * i, bits);
    }
    FILE* f = client_static.demo_file;
    fwrite(head, 1, sizeof head, f);
    if (NetMessage.cursize > 0) fwrite(NetMessage.data, 1, static_cast<size_t>(NetMessage.cursize), f);
    fflush(f);
}

// A name from the console or a script: inside the game directory, and short enough for the
// path buffers.
static bool CL_DemoNameUsable(const char* name, const char* who) {
    if (!COM_CheckRelativeName(name, who)) return false;
    if (strlen(name) + 5 >= kDemoNameSize || strlen(name) + strlen(COM_GameDir) + 6 >= kDemoNameSize * 2) {
        Con_Write("%s: the name is too long\n", who);
        return false;
    }
    return true;
}

void CL_StartRecording_f() {
    if (CommandSource != kCmdSourceLocal) return;
    int c = Cmd_ArgCount();
    if (c != 2 && c != 3 && c != 4) {
        Con_Write("record <demoname> [<map> [cd track]]\n");
        return;
    }
    const char* name = Cmd_Arg(1);
    if (strstr(name, "..")) {
        Con_Write("Relative pathnames are not allowed.\n");
        return;
    }
    if (!CL_DemoNameUsable(name, "record")) return;
    if (c == 2 && client_static.connection_state == ca_connected) {
        Con_Write("Can not record - already connected to server\n"
                  "Client demo recording must be started before connecting\n");
        return;
    }
    int track = -1;
    if (c == 4) {
        track = COM_Atoi(Cmd_Arg(3));
        Con_Write("Forcing CD track to %i\n", track);
    }
    char path[kDemoPathSize];
    snprintf(path, sizeof path, "%s/%s", COM_GameDir, name);

    if (c > 2) {
        // The map name goes into a command line: quoted, and refused when quoting cannot hold it.
        const char* map = Cmd_Arg(2);
        for (const char* p = map; *p; p++)
            if (*p == '"' || static_cast<unsigned char>(*p) < 32) {
                Con_Write("record: refused map name\n");
                return;
            }
        char line[400];
        if (snprintf(line, sizeof line, "map \"%s\"", map) >= static_cast<int>(sizeof line)) {
            Con_Write("record: refused map name\n");
            return;
        }
        Cmd_RunLine(line, kCmdSourceLocal);
    }
    // Playback and recording share the demo stream.
    if (client_static.playing_demo) {
        Con_Write("Can not record while a demo plays\n");
        return;
    }

    COM_AddMissingExtension(path, sizeof path, ".dem");
    Con_Write("recording to %s.\n", path);
    // The game directory that takes what the engine writes may not exist yet on a fresh base.
    COM_MakeDirectories(path);
    FILE* f = fopen(path, "wb");
    if (!f) {
        Con_Write("ERROR: couldn't open.\n");
        return;
    }
    // A recording under way ends here; its file keeps every block written so far.
    if (client_static.recording_demo && client_static.demo_file) fclose(client_static.demo_file);
    client_static.demo_file = f;
    client_static.forced_cd_track = track;
    fprintf(f, "%i\n", track);
    fflush(f);
    client_static.recording_demo = 1;
}

void CL_StopRecording_f() {
    if (CommandSource != kCmdSourceLocal) return;
    CL_StopRecording();
}

void CL_StopRecording() {
    if (!client_static.recording_demo) {
        Con_Write("Not recording a demo.\n");
        return;
    }
    SZ_Reset(&NetMessage);
    MSG_PutByte(&NetMessage, svc_disconnect);
    CL_WriteDemoBlock();
    if (client_static.demo_file) fclose(client_static.demo_file);
    client_static.demo_file = nullptr;
    client_static.recording_demo = 0;
    Con_Write("Completed demo\n");
}

// ---------------------------------------------------------------- playback

void CL_BeginDemoPlayback() {
    client_static.playing_demo = 1;
    client_static.connection_state = ca_connected;
    client_static.forced_cd_track = 0;
    client_static.forced_cd_track = CL_ReadDemoHeader(client_static.demo_file, demo_end);
}

// Opens a file of the game directory as the playing stream, to its end.
static bool CL_OpenDemoPath(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    CL_SetDemoStream(f, -1);
    return true;
}

// True when `path` lies inside a folder of the game's search path or the game directory: a
// pack, a downloaded mod or a game program's file builtins can put files there.
static bool CL_InGameFolders(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path file = fs::weakly_canonical(path, ec);
    if (ec) return true;
    std::vector<std::string> dirs = {COM_GameDir, COM_CacheDir};
    for (SearchPath* s = com_searchpaths; s; s = s->next) {
        if (!s->pack) dirs.push_back(s->filename);
        else if (!s->pack->memdata) dirs.push_back(fs::path(s->pack->filename).parent_path().string());
    }
    std::string whole = file.string();
    for (const std::string& d : dirs) {
        if (d.empty()) continue;
        std::string dir = fs::weakly_canonical(d, ec).string();
        if (ec) continue;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        if (whole.compare(0, dir.size(), dir) == 0 && (dir == "/" || whole.size() == dir.size() || whole[dir.size()] == '/'))
            return true;
    }
    return false;
}

static bool CL_IsProgramFile(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    return !ec && fs::is_regular_file(st) &&
           (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
               fs::perms::none;
}

// The unpacker is a program the player installed: the one "-unpacker" names on the command
// line, else "dzip" found through the system's PATH (absolute folders only). Never one from the
// game's own folders, where a game program or a pack could have put it.
static bool CL_FindUnpacker(char* out, size_t size) {
    namespace fs = std::filesystem;
    int at = COM_FindArg("-unpacker");
    const char* chosen = at > 0 ? COM_Arg(at + 1) : nullptr;
    if (chosen && chosen[0]) {
        fs::path program = chosen;
        // The child starts in the game directory, so a relative program path is made whole first.
        char cwd[kDemoPathSize];
        if (program.is_relative() && Plat_WorkingDirectory(cwd, sizeof cwd)) program = fs::path(cwd) / program;
        if (CL_InGameFolders(program)) {
            Con_Write("Couldn't execute %s: an unpacker in the game's folders is never run\n", chosen);
            return false;
        }
        if (snprintf(out, size, "%s", program.c_str()) >= static_cast<int>(size)) {
            Con_Write("Couldn't execute %s: the path is too long\n", chosen);
            return false;
        }
        return true;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        fs::path dir = dirs.substr(start, end - start);
        start = end + 1;
        if (!dir.is_absolute()) continue;
        for (const char* name : {"dzip", "dzip.exe"}) {
            fs::path candidate = dir / name;
            if (!CL_IsProgramFile(candidate) || CL_InGameFolders(candidate)) continue;
            if (snprintf(out, size, "%s", candidate.c_str()) >= static_cast<int>(size)) continue;
            return true;
        }
    }
    Con_Write("Couldn't execute dzip: none on the system's PATH\n");
    return false;
}

static void CL_PlayDzipDemo(const char* given) {
    // An unpacker that has ended since the last frame is reaped first, so it is not taken for
    // one still running.
    CL_PollDemoUnpacker();
    if (unpack_process) {
        Con_Write("Cannot unpack -- DZip is still running!\n");
        return;
    }
    const char* name = given;
    if (name[0] == '.' && name[1] == '.') {
        const char* slash = strrchr(name, '/');
        if (slash) name = slash + 1;
    }
    if (!CL_DemoNameUsable(name, "playdemo")) {
        client_static.next_demo_index = -1;
        return;
    }
    char source[kDemoPathSize];
    snprintf(source, sizeof source, "%s/%s", COM_GameDir, name);
    if (Sys_FileExists(source) != 1) {
        Con_Write("ERROR: couldn't open %s\n", name);
        return;
    }
    // The unpacked demo stands under the compressed file's name with ".dem" in place of its
    // extension.
    char stem[kDemoPathSize];
    snprintf(stem, sizeof stem, "%s", source);
    char* slash = strrchr(stem, '/');
    char* dot = strrchr(slash ? slash : stem, '.');
    if (dot) *dot = 0;
    if (snprintf(unpacked_demo_path, sizeof unpacked_demo_path, "%s.dem", stem) >=
        static_cast<int>(sizeof unpacked_demo_path)) {
        unpacked_demo_path[0] = 0;
        Con_Write("playdemo: the name is too long\n");
        return;
    }

    if (CL_OpenDemoPath(unpacked_demo_path)) {
        // Unpacked earlier: played at once and kept.
        Con_Write("Playing demo from %s.\n", unpacked_demo_path);
        unpacked_demo_path[0] = 0;
        CL_BeginDemoPlayback();
        return;
    }

    char notice[128];
    snprintf(notice, sizeof notice, "\nUnpacking demo. Please wait.\n\n");
    for (char* p = notice; *p; p++)
        if (*p != '\n') *p = static_cast<char>(*p | 0x80);
    Con_Write("%s", notice);
    key_dest = key_game;

    char whole[kDemoPathSize * 2];
    if (!CL_FindUnpacker(whole, sizeof whole)) {
        unpacked_demo_path[0] = 0;
        return;
    }
    const char* argv[] = {whole, "-x", "-f", "-c", name, nullptr};
    ProcHandle p = Proc_Start(whole, argv, COM_GameDir);
    if (!p) {
        Con_Write("Couldn't execute %s\n", whole);
        unpacked_demo_path[0] = 0;
        return;
    }
    unpack_process = p;
    unpack_waiting = 1;
    unpack_temp_owned = 1;
    client_static.playing_demo = 1;
    client_static.demo_file = nullptr;
    client_static.connection_state = ca_connected;
}

void CL_RemoveUnpackedDemo() {
    if (!unpack_process && unpacked_demo_path[0]) {
        if (std::remove(unpacked_demo_path) != 0) Con_Write("Couldn't delete %s\n", unpacked_demo_path);
        unpacked_demo_path[0] = 0;
    }
    unpack_temp_owned = 0;
}

void CL_PollDemoUnpacker() {
    if (!unpack_process) return;
    int code = Proc_Poll(unpack_process);
    if (code == kProcQueryFailed) {
        Con_Write("WARNING: GetExitCodeProcess failed\n");
        unpack_process = 0;
        unpack_waiting = 0;
        unpack_temp_owned = 0;
        client_static.playing_demo = 0;
        CL_RemoveUnpackedDemo();
        return;
    }
    if (code == kProcRunning) return;
    unpack_process = 0;
    if (!unpack_waiting || !client_static.playing_demo) {
        unpack_waiting = 0;
        CL_RemoveUnpackedDemo();
        return;
    }
    unpack_waiting = 0;
    if (!CL_OpenDemoPath(unpacked_demo_path)) {
        Con_Write("ERROR: couldn't open %s\n", unpacked_demo_path);
        unpack_temp_owned = 0;
        client_static.playing_demo = 0;
        client_static.next_demo_index = -1;
        return;
    }
    CL_BeginDemoPlayback();
}

void CL_PlayDemoFile_f() {
    if (CommandSource != kCmdSourceLocal) return;
    if (Cmd_ArgCount() < 2) {
        Con_Write("playdemo <demoname> : plays a demo\n");
        return;
    }
    CL_DropConnection();
    if (dem_rewind.value != 0) {
        Con_Write("ERROR: rewind is on\n");
        client_static.next_demo_index = -1;
        return;
    }
    const char* given = Cmd_Arg(1);
    size_t len = strlen(given);
    if (len > 3 && !COM_StrCaseCmp(given + len - 3, ".dz")) {
        CL_PlayDzipDemo(given);
        return;
    }
    if (!CL_DemoNameUsable(given, "playdemo")) {
        client_static.next_demo_index = -1;
        return;
    }
    char name[kDemoNameSize];
    snprintf(name, sizeof name, "%s", given);
    COM_AddMissingExtension(name, sizeof name, ".dem");
    Con_Write("Playing demo from %s.\n", name);
    FILE* f = nullptr;
    int length = COM_OpenStream(name, &f);
    if (!f || length < 0) {
        if (f) fclose(f);
        Con_Write("ERROR: couldn't open.\n");
        client_static.next_demo_index = -1;
        return;
    }
    off_t first = ftello(f);
    if (first < 0) first = 0;
    CL_SetDemoStream(f, static_cast<int64_t>(first) + length);
    CL_BeginDemoPlayback();
}

void CL_EndDemoPlayback() {
    if (!client_static.playing_demo) return;
    if (client_static.demo_file) fclose(client_static.demo_file);
    client_static.demo_file = nullptr;
    demo_end = -1;
    client_static.playing_demo = 0;
    client_static.connection_state = ca_disconnected;
    // Playback given up while the unpacker runs: its file goes when it ends, and the reader
    // no longer waits for it.
    unpack_waiting = 0;
    if (unpack_temp_owned) CL_RemoveUnpackedDemo();
    if (client_static.timing_demo) CL_ReportTimeDemo();
    Capture_DemoFinished();
}

// ---------------------------------------------------------------- timedemo

void CL_TimeDemoRun_f() {
    if (CommandSource != kCmdSourceLocal) return;
    if (Cmd_ArgCount() < 2) {
        Con_Write("timedemo <demoname> : gets demo speeds\n");
        Con_Write("timedemo <demoname> <profile>: gets demo speeds, setting fps_<profile> var to frames\n");
        return;
    }
    Cvar_Set("timedemo_profile", Cmd_ArgCount() > 2 ? Cmd_Arg(2) : "");
    CL_PlayDemoFile_f();
    client_static.timing_demo = 1;
    client_static.timing_start_frame = host_frames_run;
    client_static.timing_last_frame = -1;
}

static bool ProfileUsable(const char* profile) {
    for (const char* p = profile; *p; p++)
        if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '_'))
            return false;
    return strlen(profile) < 64;
}

void CL_ReportTimeDemo() {
    client_static.timing_demo = 0;
    int frames = host_frames_run - client_static.timing_start_frame - 1;
    double seconds = host_wall_seconds - static_cast<double>(client_static.timing_start_time);
    if (seconds == 0) seconds = 1;
    double fps = frames / seconds;
    // The result goes straight into the variable: the profile is text a server may have set,
    // so it never becomes part of a command line.
    const char* profile = timedemo_profile.string ? timedemo_profile.string : "";
    if (ProfileUsable(profile)) {
        char var[80], value[64];
        snprintf(var, sizeof var, "fps_%s", profile);
        snprintf(value, sizeof value, "%5.7f", fps);
        Cvar_SetOrCreate(var, value);
    } else {
        Con_Write("timedemo_profile \"%s\" refused: letters, digits and '_' only\n", profile);
    }
    Cbuf_AddText("OnTimedemoEnd\n");
    Con_Write("%i frames %5.7f seconds %5.7f fps\n", frames, seconds, fps);
}

// ---------------------------------------------------------------- the reader of the frame

static int CL_ReadDemoMessage() {
    ClientState& cl = client_state;
    if (demo_rewind_at_start && dem_rewind.value != 0) return 0;
    if (client_static.signon_stage < 4) {
        demo_rewind_stack.clear();
    } else {
        if (Cvar_ValueOf("demopause") != 0) return 0;
        if (client_static.timing_demo) {
            if (host_frames_run == client_static.timing_last_frame) return 0;
            client_static.timing_last_frame = host_frames_run;
            if (host_frames_run == client_static.timing_start_frame + 1)
                client_static.timing_start_time = static_cast<float>(host_wall_seconds);
        } else if (dem_rewind.value == 0) {
            if (cl.client_time <= cl.server_times[0]) return 0;
        } else {
            if (cl.client_time >= cl.server_times[0]) return 0;
        }
        if (dem_rewind.value == 0) {
            off_t at = ftello(client_static.demo_file);
            if (at >= 0) CL_PushDemoPosition(at);
        }
    }

    memcpy(cl.demo_view_angles[1], cl.demo_view_angles[0], sizeof cl.demo_view_angles[0]);
    int32_t length = 0;
    float angles[3] = {0, 0, 0};
    DemoBlockResult r =
        CL_ReadDemoBlock(client_static.demo_file, demo_end, &length, angles, NetMessage.data, NetMessage.maxsize);
    if (r != kDemoBlockRead) {
        CL_EndDemoPlayback();
        return 0;
    }
    memcpy(cl.demo_view_angles[0], angles, sizeof angles);
    NetMessage.cursize = length;

    if (dem_rewind.value != 0) {
        if (!demo_rewind_stack.empty()) {
            fseeko(client_static.demo_file, static_cast<off_t>(demo_rewind_stack.back()), SEEK_SET);
            demo_rewind_stack.pop_back();
        }
        if (demo_rewind_stack.empty()) demo_rewind_at_start = true;
    }
    return 1;
}

int CL_GetMessage() {
    if (client_state.server_paused & 2) return 0;
    CL_PollDemoUnpacker();
    if (unpack_waiting) return 0;
    if (client_static.playing_demo) {
        if (!client_static.demo_file) return 0;
        return CL_ReadDemoMessage();
    }
    // A bounded number of keepalives is skipped in one call; the next frame reads on.
    for (int i = 0; i < 4096; i++) {
        int r = NET_GetMessage(client_static.connection);
        if (r != 1 && r != 2) return r;
        if (NetMessage.cursize == 1 && NetMessage.data[0] == svc_nop) {
            Con_Write("<-- server to client keepalive\n");
            continue;
        }
        if (client_static.recording_demo) CL_WriteDemoBlock();
        return r;
    }
    return 0;
}

void CL_DemoStartup() {
    Cmd_AddCommand("record", CL_StartRecording_f);
    Cmd_AddCommand("stop", CL_StopRecording_f);
    Cmd_AddCommand("playdemo", CL_PlayDemoFile_f);
    Cmd_AddCommand("timedemo", CL_TimeDemoRun_f);
}
