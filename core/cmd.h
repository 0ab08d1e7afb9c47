// Command buffer, commands and aliases.
// All console input, scripts, bindings and stuffed text pass through one text buffer that is run
// once per frame: it is cut into lines at ';' and newlines outside quotes, and each line runs as a
// registered command, an alias or a console variable. Needs the hunk and zone (core/zone.h), the
// tokenizer (core/common.h), the file system (core/filesys.h) and the console variables.
#pragma once

#include <cstdint>

using CommandFunc = void (*)();

// Registered command: allocated on the low hunk, never freed; the name is the caller's text.
struct CommandRecord {
    CommandRecord* next;
    const char* name;
    CommandFunc function;
    bool remote_ok;  // a remote server's text may run it (see Cmd_AllowRemote)
};

// Alias: a name and the text (ending in a newline) that replaces it in the buffer.
struct CommandAlias {
    CommandAlias* next;
    char name[32];
    char* value;  // zone text
    bool remote;  // defined by remote text: its text keeps remote rights wherever it runs
};

// Where the line being run came from (`CommandSource`).
enum : int {
    kCmdSourceClient = 0,  // a client's string command on the server
    kCmdSourceLocal = 1,   // the local buffer or console
};

constexpr int kCbufSize = 32768;
constexpr int kCmdMaxArgs = 80;
constexpr int kCmdLineSize = 1024;     // line buffer of the buffer runner
constexpr int kCmdFullLineSize = 2000;  // cmd_full_line keeps lines shorter than this
// Alias expansions allowed in one run of the buffer before it drops the pending text, so that
// "alias a a" ends.
constexpr int kCmdMaxAliasExpansions = 4096;

// Aliases that remote text defines (a server's text, or a script it ran): a bound on their count
// and on the bytes of their values, so that a server cannot fill the zone. They are not dropped
// when the connection ends: a player's script run at a server's request defines them too.
constexpr int kCmdMaxRemoteAliases = 256;
constexpr int kCmdMaxRemoteAliasBytes = 65536;

extern int CommandSource;
extern char cmd_full_line[kCmdFullLineSize];
extern CommandRecord* cmd_commands;  // newest first
extern CommandAlias* cmd_aliases;    // newest first

// Rights of text: text a remote (not loopback) server sent, and everything that text defines to
// run later (aliases, bindings, variables), runs with remote rights. Every byte of the buffer
// carries the rights of whoever put it there; a line holding any remote byte runs with remote
// rights, and under them only the commands marked remote_ok run (the check sees argument 0 as the
// tokenizer split it, after alias expansion). Text added while a line runs takes that line's rights.
void Cbuf_Startup();
void Cbuf_AddText(const char* text);
void Cbuf_PrependText(const char* text);
void Cbuf_AddTextFrom(const char* text, bool remote);
void Cbuf_PrependTextFrom(const char* text, bool remote);
// True while a line with remote rights runs.
bool Cmd_RemoteRights();
// Runs one line at once with remote rights (a server's "run this now" text).
void Cmd_RunRemoteLine(const char* text);
// Lets remote text run a registered command (the engine's own list is applied at registration).
void Cmd_AllowRemote(const char* name);
// Whether remote text may run the command of that name (case-insensitive, as lines find it).
bool Cmd_RemoteMayRun(const char* name);
void Cbuf_RunLines();
// Bytes of pending text (for tests and the host).
int Cbuf_PendingSize();

void Cmd_Startup();
void Cmd_AddCommand(const char* name, CommandFunc function);
// While on, Cmd_AddCommand registers each name with a function that does nothing: a dedicated
// server knows the client's commands, so the scripts a client wrote run there without errors.
void Cmd_SetStandIns(bool on);
bool Cmd_StandInsOn();
int Cmd_IsCommand(const char* name);
int Cmd_ArgCount();
const char* Cmd_Arg(int n);
const char* Cmd_ArgText();  // may be null
void Cmd_SplitLine(const char* text);
void Cmd_RunLine(const char* text, int source);
// "cmd" and the host's forwarding commands: the client's hook, else "not connected".
void Cmd_SendToServer();

// What the commands need of the client above core; null while no client runs (as on a dedicated
// server).
struct CmdHooks {
    // Appends the line being run to the client's reliable message (or says it cannot).
    void (*forward_to_server)();
    // "echo"'s macro expansion while "cl_parsesay" is set: the expanded text.
    const char* (*expand_macros)(const char* text);
};
extern CmdHooks cmd_hooks;

// Console completion (case-sensitive prefix; null or 0 for an empty prefix).
const char* Cmd_FirstMatch(const char* prefix);
int Cmd_CountMatches(const char* prefix);
void Cmd_ListMatches(const char* prefix);
const char* Cmd_FirstAliasMatch(const char* prefix);
int Cmd_CountAliasMatches(const char* prefix);
void Cmd_ListAliasMatches(const char* prefix);

// Lays names out in columns fitted to the screen (shared with the variable completion).
void Cmd_PrintColumns(const char* const* names, int count);
