// Command buffer, commands and aliases.
// The buffer is one 32 KB sizebuf on the low hunk; commands are hunk records that live for the
// whole run, aliases zone records. Each line is split into zone copies of its tokens and runs as a
// command, an alias (its text goes in front of the pending text) or a console variable.
// Needs core/zone.h, core/common.h, core/sizebuf.h, core/cvar.h, core/console.h, core/filesys.h,
// and the screen's update hold; forwarding to the server and macro expansion are the client's
// (cmd_hooks).
#include "core/cmd.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/sizebuf.h"
#include "core/zone.h"

int CommandSource = kCmdSourceLocal;
char cmd_full_line[kCmdFullLineSize];
CommandRecord* cmd_commands = nullptr;
CommandAlias* cmd_aliases = nullptr;

namespace {

sizebuf cmd_text;
int cmd_wait = 0;
int cmd_wait_count = 0;

int cmd_argc = 0;
char* cmd_argv[kCmdMaxArgs];
const char* cmd_args = nullptr;  // points into cmd_line_copy
char* cmd_line_copy = nullptr;   // zone copy of the line being run

// Alias expansions since the buffer run began; a self-referring alias would never end otherwise.
int cmd_alias_expansions = 0;

// Per byte of cmd_text: 1 when remote text put it there.
uint8_t cmd_text_remote[kCbufSize];
// Rights of the line running now.
bool cmd_remote = false;

// Restores the rights when a line ends, a game error included.
struct RightsScope {
    bool saved;
    explicit RightsScope(bool remote) : saved(cmd_remote) { cmd_remote = remote; }
    ~RightsScope() { cmd_remote = saved; }
};

// What a remote server may run: what the connection and the signon need, what game logic
// stuffs to drive the player's view, sound, input and settings, and commands that only forward
// to the server. Every other command is refused, among them those that write or delete files,
// start a process, query other addresses, start or end a local game, or end the program; so is
// any command not named here, whoever registers it later.
const char* const kRemoteCommands[] = {
    // connection and signon
    "connect", "reconnect", "disconnect", "cmd", "upgrade", "prespawn", "spawn", "begin",
    // scripts (what they queue keeps remote rights)
    "echo", "wait", "alias", "unalias", "exec", "menu", "#", "//", "decho", "eval",
    // variables (variables holding commands refuse remote changes themselves)
    "set", "inc", "dec", "mov", "add", "mul", "bound", "concat", "showvar", "link", "accum", "reset",
    "toggle", "toggletext", "slider", "combobox",
    // keys (a binding made by remote text keeps remote rights)
    "bind", "unbind", "bindefault",
    // player commands sent on to the server
    "name", "color", "say", "say_team", "tell", "kill", "pause", "ping", "status", "god", "notarget",
    "fly", "noclip", "give", "impulse", "i",
    // input buttons
    "+klook", "-klook", "+moveup", "-moveup", "+movedown", "-movedown", "+left", "-left", "+right",
    "-right", "+forward", "-forward", "+back", "-back", "+lookup", "-lookup", "+lookdown", "-lookdown",
    "+moveleft", "-moveleft", "+moveright", "-moveright", "+speed", "-speed", "+strafe", "-strafe",
    "+attack", "-attack", "+use", "-use", "+jump", "-jump", "+button3", "-button3", "+button4",
    "-button4", "+button5", "-button5", "+button6", "-button6", "+button7", "-button7", "+button8",
    "-button8", "+mlook", "-mlook",
    // view, screen and console
    "bf", "v_cshift", "centerview", "force_centerview", "toggleviewmode", "sizeup", "sizedown", "fog",
    "toggleconsole", "messagemode", "messagemode2", "messagemode3", "clear", "stopdemo",
    // sound and music
    "play", "play2", "playvol", "stopsound", "playmod", "stopmod", "resetmod", "setmodvolume",
    // quick menus (an item a remote server set keeps its rights when it runs)
    "menu_up", "menu_down", "menu_big", "menu_small", "menu_exec", "menu_clear", "additem", "ymodal",
    "ymenumode", "yclose", "ymenu",
    // classic menus that only show and change settings, or let the player pick a class; the
    // load, save, quit, editor and network menus stay local
    "togglemenu", "menu_main", "menu_singleplayer", "menu_options", "menu_controls", "menu_keys",
    "menu_sound", "menu_video", "menu_misc", "menu_misc2", "help",
    // listings that only print (a player's own OnConnect script may use them)
    "entities", "mapname", "version", "cmdlist", "cvarlist", "bindlist", "cl_messages", "soundlist",
    "soundinfo", "net_stats", "vid_nummodes", "vid_describecurrentmode", "vid_describemode",
    "vid_describemodes",
};

bool InRemoteTable(const char* name) {
    for (const char* n : kRemoteCommands)
        if (!std::strcmp(n, name)) return true;
    return false;
}

bool IsLocalSource() { return CommandSource == kCmdSourceLocal; }

// A cut file name would name another file: longer names are refused.
bool CopyFileName(char* dest, size_t size, const char* name, const char* who) {
    if (std::strlen(name) >= size) {
        Con_Write("%s: file name too long\n", who);
        return false;
    }
    std::strcpy(dest, name);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- buffer

void Cbuf_Startup() {
    SZ_Create(&cmd_text, kCbufSize);
    cmd_wait = 0;
    cmd_wait_count = 0;
    cmd_remote = false;
}

int Cbuf_PendingSize() { return cmd_text.data ? cmd_text.cursize : 0; }

bool Cmd_RemoteRights() { return cmd_remote; }

void Cbuf_AddText(const char* text) { Cbuf_AddTextFrom(text, cmd_remote); }

void Cbuf_PrependText(const char* text) { Cbuf_PrependTextFrom(text, cmd_remote); }

void Cbuf_AddTextFrom(const char* text, bool remote) {
    if (!text || !cmd_text.data) return;
    size_t len = std::strlen(text);
    if (static_cast<size_t>(cmd_text.cursize) + len >= static_cast<size_t>(cmd_text.maxsize)) {
        Con_Write("Cbuf_AddText: overflow\n");
        return;
    }
    int at = cmd_text.cursize;
    SZ_Append(&cmd_text, text, static_cast<int>(len));
    std::memset(cmd_text_remote + at, remote ? 1 : 0, len);
}

void Cbuf_PrependTextFrom(const char* text, bool remote) {
    if (!text || !cmd_text.data) return;
    size_t len = std::strlen(text);
    // The pending text must survive: when both do not fit, the new text is dropped instead of
    // overflowing the buffer (which would end the program on a line typed or stuffed from outside).
    if (static_cast<size_t>(cmd_text.cursize) + len >= static_cast<size_t>(cmd_text.maxsize)) {
        Con_Write("Cbuf_AddText: overflow\n");
        return;
    }
    // The pending text moves back behind the new text, and its rights with it.
    int saved_size = cmd_text.cursize;
    if (saved_size) {
        std::memmove(cmd_text.data + len, cmd_text.data, static_cast<size_t>(saved_size));
        std::memmove(cmd_text_remote + len, cmd_text_remote, static_cast<size_t>(saved_size));
    }
    std::memcpy(cmd_text.data, text, len);
    std::memset(cmd_text_remote, remote ? 1 : 0, len);
    cmd_text.cursize = saved_size + static_cast<int>(len);
}

void Cbuf_RunLines() {
    if (!cmd_text.data) return;
    cmd_alias_expansions = 0;
    char line[kCmdLineSize];
    while (cmd_text.cursize) {
        char* text = reinterpret_cast<char*>(cmd_text.data);
        int dq = 0, sq = 0;
        int i = 0;
        bool remote = cmd_remote;
        for (; i < cmd_text.cursize; i++) {
            char c = text[i];
            if (c == '"' && sq == 0) dq++;
            else if (c == '\'' && dq == 0) sq++;
            bool even = !(dq & 1) && !(sq & 1);
            if (c == ';' && even) break;
            if (c == '\n') {
                if (even) break;
                text[i] = ' ';  // a newline inside quotes joins the lines
            }
            if (cmd_text_remote[i]) remote = true;
        }
        // Over-long lines are cut to the line buffer; the rest of the line is dropped with it.
        int copy = i < kCmdLineSize - 1 ? i : kCmdLineSize - 1;
        std::memcpy(line, text, copy);
        line[copy] = 0;

        if (i == cmd_text.cursize) {
            cmd_text.cursize = 0;
        } else {
            i++;  // the terminator goes too
            cmd_text.cursize -= i;
            std::memmove(text, text + i, cmd_text.cursize);
            std::memmove(cmd_text_remote, cmd_text_remote + i, static_cast<size_t>(cmd_text.cursize));
        }

        {
            RightsScope rights(remote);
            Cmd_RunLine(line, kCmdSourceLocal);
        }

        if (cmd_alias_expansions > kCmdMaxAliasExpansions) {
            Con_Write("Cbuf_RunLines: aliases expanded more than %d times, pending commands dropped\n",
                      kCmdMaxAliasExpansions);
            cmd_text.cursize = 0;
            break;
        }
        if (cmd_wait) {
            if (--cmd_wait_count <= 0) cmd_wait = 0;
            break;
        }
    }
}

static void Cbuf_Wait_f() {
    cmd_wait = 1;
    cmd_wait_count = 1;
    if (Cmd_ArgCount() > 1) {
        int n = COM_DecimalInt(Cmd_Arg(1));
        if (n > 0) cmd_wait_count = n;
    }
}

// ---------------------------------------------------------------- line splitting

int Cmd_ArgCount() { return cmd_argc; }

const char* Cmd_Arg(int n) {
    if (n < 0 || n >= cmd_argc) return "";
    return cmd_argv[n];
}

const char* Cmd_ArgText() { return cmd_args; }

void Cmd_SplitLine(const char* text) {
    for (int i = 0; i < cmd_argc; i++) Z_Free(cmd_argv[i]);
    cmd_argc = 0;
    cmd_args = nullptr;
    if (cmd_line_copy) {
        Z_Free(cmd_line_copy);
        cmd_line_copy = nullptr;
    }
    if (!text) return;
    if (std::strlen(text) < static_cast<size_t>(kCmdFullLineSize)) {
        std::strcpy(cmd_full_line, text);
    }
    // The argument text must outlive the caller's buffer, so the line is copied first.
    cmd_line_copy = Z_StrDup(text);
    const char* p = cmd_line_copy;
    int inquote = 0, single = 0;
    for (;;) {
        while (*p && *p != '\n' &&
               (static_cast<unsigned char>(*p) <= 32 || static_cast<unsigned char>(*p) >= 128))
            p++;
        if (*p == '"') {
            if (!inquote) {
                inquote = 1;
                single = 0;
            } else if (!single) {
                inquote = 0;
            }
        } else if (*p == '\'') {
            if (!inquote) {
                inquote = 1;
                single = 1;
            } else if (single) {
                inquote = 0;
                single = 0;
            }
        }
        if (*p == '\n' && !(inquote && single)) return;
        if (!*p) return;
        if (cmd_argc == 1) cmd_args = p;
        p = COM_NextToken(p);
        if (!p) return;
        if (cmd_argc < kCmdMaxArgs) cmd_argv[cmd_argc++] = Z_StrDup(COM_TokenBuffer);
    }
}

// ---------------------------------------------------------------- running a line

void Cmd_RunLine(const char* text, int source) {
    CommandSource = source;
    Cmd_SplitLine(text);
    if (!cmd_argc) return;

    for (CommandRecord* c = cmd_commands; c; c = c->next) {
        if (!COM_StrCaseCmp(cmd_argv[0], c->name)) {
            // The word checked is the word that finds the command, so no spelling of a line
            // reaches a command the check did not see.
            if (cmd_remote && source == kCmdSourceLocal && !c->remote_ok) {
                Con_Write("Refused server command \"%s\": a remote server may not run it\n", c->name);
                return;
            }
            c->function();
            return;
        }
    }
    // A client's string command runs only as a registered command, never as an alias or a
    // variable of the server's console.
    if (source != kCmdSourceLocal) {
        Con_Write("Unknown command \"%s\"\n", cmd_argv[0]);
        return;
    }
    for (CommandAlias* a = cmd_aliases; a; a = a->next) {
        if (!COM_StrCaseCmp(cmd_argv[0], a->name)) {
            cmd_alias_expansions++;
            Cbuf_PrependTextFrom(a->value, a->remote || cmd_remote);
            return;
        }
    }
    if (Cvar_OfferLine()) return;
    if (!std::strcmp(cmd_argv[0], "OnConnect"))
        Con_DevWrite("%s alias not set\n", cmd_argv[0]);
    else
        Con_Write("Unknown command \"%s\"\n", cmd_argv[0]);
}

void Cmd_RunRemoteLine(const char* text) {
    RightsScope rights(true);
    Cmd_RunLine(text, kCmdSourceLocal);
}

bool Cmd_RemoteMayRun(const char* name) {
    if (!name) return false;
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (!COM_StrCaseCmp(name, c->name)) return c->remote_ok;
    return false;
}

void Cmd_AllowRemote(const char* name) {
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (name && !std::strcmp(name, c->name)) c->remote_ok = true;
}

// ---------------------------------------------------------------- registration

static bool cmd_stand_ins;

static void Cmd_StandIn_f() {}

void Cmd_SetStandIns(bool on) { cmd_stand_ins = on; }
bool Cmd_StandInsOn() { return cmd_stand_ins; }

void Cmd_AddCommand(const char* name, CommandFunc function) {
    if (host_initialized) Sys_Fatal("Cmd_AddCommand after host_initialized");
    if (cmd_stand_ins) function = Cmd_StandIn_f;
    const char* var = Cvar_StringOf(name);
    if (var[0]) {
        Con_Write("Cmd_AddCommand: %s already defined as a var\n", name);
        return;
    }
    if (Cmd_IsCommand(name)) {
        Con_Write("Cmd_AddCommand: %s already defined\n", name);
        return;
    }
    CommandRecord* c =
        static_cast<CommandRecord*>(Hunk_AllocName(static_cast<int>(sizeof(CommandRecord)), "unknown"));
    c->name = name;
    c->function = function;
    c->remote_ok = InRemoteTable(name);
    c->next = cmd_commands;
    cmd_commands = c;
}

int Cmd_IsCommand(const char* name) {
    if (!name) return 0;
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (!std::strcmp(name, c->name)) return 1;
    return 0;
}

// ---------------------------------------------------------------- forwarding

CmdHooks cmd_hooks;

void Cmd_SendToServer() {
    if (cmd_hooks.forward_to_server) {
        cmd_hooks.forward_to_server();
        return;
    }
    Con_Write("Can't \"%s\", not connected\n", Cmd_Arg(0));
}

// ---------------------------------------------------------------- aliases

// Whether a remote alias of `len` bytes fits what remote servers may keep, `existing` (if any)
// being replaced. The zone is small and shared: a server must not be able to fill it.
static bool RemoteAliasFits(const CommandAlias* existing, size_t len) {
    int count = 0;
    size_t bytes = 0;
    for (const CommandAlias* a = cmd_aliases; a; a = a->next) {
        if (!a->remote || a == existing) continue;
        count++;
        bytes += std::strlen(a->value);
    }
    return count < kCmdMaxRemoteAliases && bytes + len <= static_cast<size_t>(kCmdMaxRemoteAliasBytes);
}

static void Cmd_DefineAlias_f() {
    if (Cmd_ArgCount() == 1) {
        Con_Write("Current alias commands:\n");
        for (CommandAlias* a = cmd_aliases; a; a = a->next) Con_Write("%s : %s\n", a->name, a->value);
        return;
    }
    const char* name = Cmd_Arg(1);
    if (std::strlen(name) >= sizeof(CommandAlias::name)) {
        Con_Write("Alias name is too long\n");
        return;
    }
    // The value holds at most 1023 characters, its newline included.
    char value[1024];
    size_t len = 0;
    int c = Cmd_ArgCount();
    for (int i = 2; i < c; i++) {
        const char* word = Cmd_Arg(i);
        if (i > 2 && len < sizeof(value) - 2) value[len++] = ' ';
        for (const char* w = word; *w && len < sizeof(value) - 2; w++) value[len++] = *w;
    }
    value[len++] = '\n';
    value[len] = 0;

    CommandAlias* a = cmd_aliases;
    for (; a; a = a->next)
        if (!std::strcmp(name, a->name)) break;
    if (cmd_remote && !RemoteAliasFits(a, len)) {
        Con_Write("Refused server alias \"%s\": a remote server may keep at most %d aliases of %d bytes\n", name,
                  kCmdMaxRemoteAliases, kCmdMaxRemoteAliasBytes);
        return;
    }
    if (a) {
        Z_Free(a->value);
    } else {
        a = static_cast<CommandAlias*>(Z_Malloc(static_cast<int>(sizeof(CommandAlias))));
        std::strcpy(a->name, name);
        a->next = cmd_aliases;
        cmd_aliases = a;
    }
    a->value = Z_StrDup(value);
    a->remote = cmd_remote;
}

static void Cmd_DeleteAlias_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("unalias <name> : delete alias\n");
        return;
    }
    const char* name = Cmd_Arg(1);
    for (CommandAlias** link = &cmd_aliases; *link; link = &(*link)->next) {
        CommandAlias* a = *link;
        if (!std::strcmp(a->name, name)) {
            *link = a->next;
            Z_Free(a->value);
            Z_Free(a);
            return;
        }
    }
}

static void Cmd_DeleteAllAliases_f() {
    CommandAlias* a = cmd_aliases;
    while (a) {
        CommandAlias* next = a->next;
        Z_Free(a->value);
        Z_Free(a);
        a = next;
    }
    cmd_aliases = nullptr;
}

// ---------------------------------------------------------------- scripts and text

static void Cmd_CommandLineText_f() {
    if (Cmd_ArgCount() != 1) {
        Con_Write("stuffcmds : execute command line parameters\n");
        return;
    }
    std::string joined;
    for (int i = 1; i < com_argc; i++) {
        if (i > 1) joined += ' ';
        joined += COM_Arg(i);
    }
    std::string result;
    size_t n = joined.size();
    size_t i = 0;
    while (i < n) {
        if (joined[i] != '+') {
            i++;
            continue;
        }
        size_t start = ++i;
        while (i < n && joined[i] != '+' && joined[i] != '-') i++;
        result.append(joined, start, i - start);
        result += '\n';
    }
    if (!result.empty()) Cbuf_PrependText(result.c_str());
}

static void Cmd_RunScript_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("exec <filename> : execute a script file\n");
        Con_Write("%d ,exec <%s>\n", Cmd_ArgCount(), Cmd_Arg(1));
        return;
    }
    char name[264];  // room for ".cfg"
    if (!CopyFileName(name, 256, Cmd_Arg(1), "exec")) return;
    if (!COM_CheckRelativeName(name, "exec")) return;

    int mark = Hunk_CurrentLowMark();
    uint8_t* f = COM_LoadToHunk(name);
    if (!f && !std::strchr(name, '.')) {
        std::strcat(name, ".cfg");
        f = COM_LoadToHunk(name);
    }
    if (!f) {
        Con_Write("couldn't exec %s\n", name);
        return;
    }
    Cbuf_PrependText(reinterpret_cast<const char*>(f));
    Hunk_FreeToLowMark(mark);
}

static void Cmd_Menu_f() {
    char arg[256];
    if (!CopyFileName(arg, sizeof(arg), Cmd_Arg(1), "menu")) return;
    if (!COM_CheckRelativeName(arg, "menu")) return;

    // Both forms are looked up along the search path, which already holds the game directory.
    char path[1024];
    int mark = Hunk_CurrentLowMark();
    std::snprintf(path, sizeof(path), "%s.menu.txt", arg);
    uint8_t* f = COM_LoadToHunk(path);
    if (!f) {
        std::snprintf(path, sizeof(path), "menu/%s.menu.txt", arg);
        f = COM_LoadToHunk(path);
    }
    if (!f) {
        Con_Write("no.. %s file\n", path);
        Con_DevWrite("couldn't exec %s\n", path);
        return;
    }
    Cvar_Set("menu_mode", "1");
    Cbuf_PrependText(reinterpret_cast<const char*>(f));
    Hunk_FreeToLowMark(mark);
}

static void Cmd_PrintLine_f() {
    bool expand = Cvar_ValueOf("cl_parsesay") != 0;
    for (int i = 1; i < Cmd_ArgCount(); i++) {
        const char* word = Cmd_Arg(i);
        if (expand && cmd_hooks.expand_macros) word = cmd_hooks.expand_macros(word);
        Con_Write("%s ", word);
    }
    Con_Write("\n");
}

static void Cmd_PrintTxt_f() {
    if (!IsLocalSource()) return;
    if (Cmd_ArgCount() != 2) {
        Con_Write("printtxt <txtfile> : prints a text file\n");
        return;
    }
    char name[256];
    if (!CopyFileName(name, sizeof(name) - 4, Cmd_Arg(1), "printtxt")) return;
    COM_AddMissingExtension(name, sizeof(name), ".txt");
    if (!COM_CheckRelativeName(name, "printtxt")) return;
    char path[1024];
    std::snprintf(path, sizeof(path), "%s/%s", COM_GameDir, name);
    FILE* f = std::fopen(path, "r");
    if (!f) {
        Con_Write("ERROR: couldn't open %s\n", name);
        return;
    }
    Con_Write("\n");
    char buf[256];
    int column = 0;
    while (std::fgets(buf, sizeof(buf), f)) {
        // Tab stops every 8 columns; a piece of a long line continues the same column.
        std::string out;
        for (const char* p = buf; *p; p++) {
            if (*p == '\t') {
                do {
                    out += ' ';
                    column++;
                } while (column % 8);
            } else {
                out += *p;
                column = (*p == '\n') ? 0 : column + 1;
            }
        }
        Con_Write("%s", out.c_str());
    }
    std::fclose(f);
    Con_Write("\n\n");
}

// ---------------------------------------------------------------- listings and completion

static void Cmd_ListCommands_f() {
    int saved = scr_hold_updates;
    scr_hold_updates = 1;
    const char* prefix = Cmd_ArgCount() > 1 ? Cmd_Arg(1) : nullptr;
    size_t n = prefix ? std::strlen(prefix) : 0;
    int count = 0;
    for (CommandRecord* c = cmd_commands; c; c = c->next) {
        if (prefix && std::strncmp(c->name, prefix, n)) continue;
        Con_Write("   %s\n", c->name);
        count++;
    }
    Con_Write("%i commands", count);
    if (prefix) Con_Write(" beginning with \"%s\"", prefix);
    Con_Write("\n");
    scr_hold_updates = saved;
}

void Cmd_PrintColumns(const char* const* names, int count) {
    int width = static_cast<int>(vid_screen_width / 8) - 3;
    // The listing holds at most 2047 characters; names longer than 31 are cut.
    char out[2048];
    size_t len = 0;
    auto put = [&](char ch) {
        if (len < sizeof(out) - 1) out[len++] = ch;
    };
    int column = 0;
    for (int k = 0; k < count; k++) {
        char name[32];
        std::snprintf(name, sizeof(name), "%s", names[k]);
        int nlen = static_cast<int>(std::strlen(name));
        column += nlen;
        for (int i = 0; i < nlen; i++) put(name[i]);
        for (int i = nlen; i < 20; i++) {
            if (column < width) put(' ');
            column++;
        }
        if (column > width - 24) {
            while (column < width) {
                put(' ');
                column++;
            }
        }
        if (column >= width) column = 0;
    }
    out[len] = 0;
    Con_Write("%s\n\n", out);
}

const char* Cmd_FirstMatch(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return nullptr;
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (!std::strncmp(prefix, c->name, n)) return c->name;
    return nullptr;
}

int Cmd_CountMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return 0;
    int count = 0;
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (!std::strncmp(prefix, c->name, n)) count++;
    return count;
}

void Cmd_ListMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return;
    std::vector<const char*> names;
    for (CommandRecord* c = cmd_commands; c; c = c->next)
        if (!std::strncmp(prefix, c->name, n)) names.push_back(c->name);
    Cmd_PrintColumns(names.data(), static_cast<int>(names.size()));
}

const char* Cmd_FirstAliasMatch(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return nullptr;
    for (CommandAlias* a = cmd_aliases; a; a = a->next)
        if (!std::strncmp(prefix, a->name, n)) return a->name;
    return nullptr;
}

int Cmd_CountAliasMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return 0;
    int count = 0;
    for (CommandAlias* a = cmd_aliases; a; a = a->next)
        if (!std::strncmp(prefix, a->name, n)) count++;
    return count;
}

void Cmd_ListAliasMatches(const char* prefix) {
    size_t n = prefix ? std::strlen(prefix) : 0;
    if (!n) return;
    std::vector<const char*> names;
    for (CommandAlias* a = cmd_aliases; a; a = a->next)
        if (!std::strncmp(prefix, a->name, n)) names.push_back(a->name);
    Cmd_PrintColumns(names.data(), static_cast<int>(names.size()));
}

// ---------------------------------------------------------------- start-up

void Cmd_Startup() {
    // The split line of an earlier pool is gone with it (the memory start-up registers "flush"
    // before this runs, so the command list itself is kept).
    cmd_argc = 0;
    cmd_args = nullptr;
    cmd_line_copy = nullptr;
    CommandSource = kCmdSourceLocal;

    Cmd_AddCommand("cmdlist", Cmd_ListCommands_f);
    Cmd_AddCommand("unalias", Cmd_DeleteAlias_f);
    Cmd_AddCommand("unaliasall", Cmd_DeleteAllAliases_f);
    Cmd_AddCommand("stuffcmds", Cmd_CommandLineText_f);
    Cmd_AddCommand("exec", Cmd_RunScript_f);
    Cmd_AddCommand("menu", Cmd_Menu_f);
    Cmd_AddCommand("echo", Cmd_PrintLine_f);
    Cmd_AddCommand("alias", Cmd_DefineAlias_f);
    Cmd_AddCommand("cmd", Cmd_SendToServer);
    Cmd_AddCommand("wait", Cbuf_Wait_f);
    Cmd_AddCommand("printtxt", Cmd_PrintTxt_f);
}
