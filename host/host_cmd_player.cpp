// Host commands of the players: names, colours, chat, suicide, pause, kick,
// items, and the three signon answers "prespawn", "spawn" and "begin" by which
// a connecting client reaches the game. Typed locally most of them go to the
// server as string commands; run for a client they act on host_current_slot.
// Needs the command registry, the server state, the message writers, the
// program globals and edict fields, the client's name and colour variables and
// the terrain loader.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/mathlib.h"
#include "host/host.h"
#include "host/sys.h"
#include "net/net.h"
#include "render/terrain.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_msg.h"
#include "server/sv_send.h"

// The slot of the client whose string command runs, when the server can act on it.
static ClientSlot* Host_ClientSlot() {
    // Callers use slot->edict and the program globals without testing them again, so all four
    // conditions are checked here. A null result means the command is quietly ignored.
    if (!sv.active || !pr_globals || !host_current_slot || !host_current_slot->edict) return nullptr;
    return host_current_slot;
}

// Counts from 0 and is valid only for a pointer into svs.clients. The player's edict number is one
// higher: slot 0 owns edict 1.
static int Host_SlotNumber(const ClientSlot* slot) { return (int)(slot - svs.clients); }

// With no program loaded the answer is false, so callers that need a running game have to check
// for it separately.
static bool Host_Deathmatch() { return pr_globals && G_FLOAT(PG_dm_setting) != 0.0f; }

// The argument text without the line break a string command may end with.
static void Host_ArgTextCopy(char* out, size_t size) {
    // The text can be null when the command has no arguments; the copy is then empty. Longer text
    // is cut to the buffer and still terminated, so the strlen below is valid.
    const char* text = Cmd_ArgText();
    snprintf(out, size, "%s", text ? text : "");
    size_t n = strlen(out);
    while (n && (out[n - 1] == '\n' || out[n - 1] == '\r')) out[--n] = 0;
}

// A chat text: a leading double quote and the last character go.
static void Host_StripQuotes(char* text) {
    if (text[0] != '"') return;
    size_t n = strlen(text);
    // Source and target overlap, hence memmove. For "hello" in quotes n is 7: after the move six
    // characters remain, and the zero at index 5 removes the closing quote. A lone quote has n = 1
    // and becomes empty; the test keeps the index from going below 0.
    memmove(text, text + 1, n);  // with the terminator
    if (n > 1) text[n - 2] = 0;
}

// Runs on both sides. Typed locally it stores the name in _cl_name and forwards the line; run for
// a client it updates the slot, the edict and the other players' view of the name.
void Host_NameCommand_f() {
    Con_DevWrite("\"name\" is \"%s\"\n", _cl_name.string);
    if (Cmd_ArgCount() == 1) {
        Con_Write("\"name\" is \"%s\"\n", _cl_name.string);
        return;
    }
    char text[1024];
    // A single word is taken from the tokenizer, which has already removed its quotes. With
    // several words the rest of the line is used, so name Big Bob gives "Big Bob".
    if (Cmd_ArgCount() == 2) snprintf(text, sizeof text, "%s", Cmd_Arg(1));
    else Host_ArgTextCopy(text, sizeof text);
    char name[16];
    // For a shorter text this zero lands behind its terminator and changes nothing. Either way
    // strlen is at most 15, so the copy with its terminator fits the 16 bytes of name.
    text[15] = 0;  // names keep 15 characters
    memcpy(name, text, strlen(text) + 1);

    if (CommandSource == kCmdSourceLocal) {
        // An unchanged name is neither stored nor sent again.
        if (!strcmp(_cl_name.string, name)) return;
        Cvar_Set("_cl_name", name);
        if (client_static.state == ca_connected) Cmd_SendToServer();
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    Con_DevWrite("host_client->name is '%s'\n", slot->name);
    // A slot that is still empty or holds "unconnected" is getting its first name, which is not
    // announced as a renaming.
    if (slot->name[0] && strcmp(slot->name, "unconnected") && strcmp(slot->name, name))
        Con_Write("%s renamed to %s\n", slot->name, name);
    snprintf(slot->name, sizeof slot->name, "%s", name);
    // Game code refers to strings by number, so the edict gets a number standing for the slot's
    // own name buffer. "pause" reads the name back through this field.
    E_INT(slot->edict, FLD_player_name) = PR_SetEngineString(slot->name);
    Con_DevWrite("Sending new name to server...\n");
    // Goes into the server's shared reliable buffer, not one slot's message, because the other
    // players' score lists show the name too.
    SVC_UpdateName(&sv.reliable_datagram, Host_SlotNumber(slot), slot->name);
}

void Host_VersionCommand_f() {
    // "status" prints the same 1.09 from its own literal, so a change here has to be repeated
    // there.
    Con_Write("Version %4.2f\n", 1.09);
    Con_Write("Exe: 13:43:12 Dec 21 2003\n");
}

// Serves "say" and "say_team". A normal client forwards its line to the server; a dedicated server
// speaks under its host name; a line from a client is spoken under the slot's name. The finished
// line goes to each spawned player who qualifies and once to the system console.
static void Host_SayToClients(bool team_only) {
    bool from_server = false;
    if (CommandSource == kCmdSourceLocal) {
        if (client_static.state != ca_dedicated) {
            Cmd_SendToServer();
            return;
        }
        from_server = true;
        // The server console has no speaker slot, so the team branch below, which reads
        // speaker->edict, must not run for it.
        team_only = false;
    }
    if (Cmd_ArgCount() < 2) return;
    ClientSlot* speaker = host_current_slot;
    if (!from_server && (!sv.active || !speaker)) return;

    char message[1024];
    Host_ArgTextCopy(message, sizeof message);
    Host_StripQuotes(message);
    char line[256];
    // The line begins with a byte of value 1 for the clients; the console copy at the end starts
    // one character later to leave it out.
    if (from_server) snprintf(line, sizeof line, "%c<%s> ", 1, net_hostname.string ? net_hostname.string : "");
    else snprintf(line, sizeof line, "%c%s: ", 1, speaker->name);
    // With the speaker "Bob" the prefix takes 6 characters including the leading byte, so up to
    // 247 of the message follow, and the line break makes 254.
    size_t used = strlen(line);
    // At most 254 characters, the line break included.
    snprintf(line + used, sizeof line - used, "%.*s\n", used < 253 ? (int)(253 - used) : 0, message);

    float team = 0;
    if (team_only && speaker->edict && pr_globals) team = E_FLOAT(speaker->edict, FLD_team_number);
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        // Slots still in the signon are passed over; "begin" is what sets spawned.
        if (!slot->active || !slot->spawned) continue;
        // The team filter needs the teamplay variable as well. With teamplay off, "say_team"
        // reaches everyone, just like "say".
        if (teamplay.value != 0.0f && team_only && (!slot->edict || E_FLOAT(slot->edict, FLD_team_number) != team))
            continue;
        // Host_PrintToClient has no slot parameter and writes to host_current_slot, so the loop
        // points that at each receiver. It must be put back afterwards, or the rest of the command
        // processing would act for the wrong client.
        host_current_slot = slot;
        Host_PrintToClient("%s", line);
    }
    host_current_slot = speaker;
    Sys_ConsoleWrite("%s", line + 1);
}

void Host_SayCommand_f() { Host_SayToClients(false); }

void Host_SayTeamCommand_f() { Host_SayToClients(true); }

void Host_TellCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* speaker = Host_ClientSlot();
    if (!speaker || Cmd_ArgCount() < 3) return;
    char message[1024];
    Host_ArgTextCopy(message, sizeof message);
    Host_StripQuotes(message);
    char line[1024];
    snprintf(line, sizeof line, "%s: ", speaker->name);
    size_t used = strlen(line);
    // The prefix and message together stay within 1021 characters, leaving room for the line break
    // and terminator. After "Bob: ", which is 5 characters, up to 1016 of the message fit.
    snprintf(line + used, sizeof line - used, "%.*s\n", used < 1021 ? (int)(1021 - used) : 0, message);
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* slot = &svs.clients[i];
        if (!slot->active || !slot->spawned) continue;
        // Names are compared without regard to case and the first match ends the loop, so of two
        // players with the same name only the one in the lower slot is told. No match gives no
        // reply.
        if (COM_StrCaseCmp(slot->name, Cmd_Arg(1))) continue;
        host_current_slot = slot;
        Host_PrintToClient("%s", line);
        break;
    }
    host_current_slot = speaker;
}

void Host_ColorCommand_f() {
    if (Cmd_ArgCount() == 1) {
        // Both colours share one number, the upper one in the high four bits. A value of 59 prints
        // as "3 11", since 3 * 16 + 11 = 59.
        int value = TruncToInt(_cl_color.value);
        Con_Write("\"color\" is \"%i %i\"\n", value >> 4, value & 15);
        Con_Write("color <0-13> [0-13]\n");
        return;
    }
    int top = COM_DecimalInt(Cmd_Arg(1));
    // A single number colours both halves.
    int bottom = Cmd_ArgCount() == 2 ? top : COM_DecimalInt(Cmd_Arg(2));
    // Masking comes before the limit, so negative and large numbers also end up in 0 to 13: -1
    // becomes 15 and then 13, while 20 becomes 4. The packed result is at most 13 * 16 + 13 = 221.
    top &= 15;
    bottom &= 15;
    if (top > 13) top = 13;
    if (bottom > 13) bottom = 13;
    int colors = top * 16 + bottom;

    if (CommandSource == kCmdSourceLocal) {
        Cvar_SetNumber("_cl_color", (float)colors);
        if (client_static.state == ca_connected) Cmd_SendToServer();
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    slot->colors = colors;
    // The team follows from the lower colour, plus one, giving 1 to 14. "spawn" uses the same
    // formula after clearing the edict, and "say_team" compares this field, so the two places have
    // to agree.
    E_FLOAT(slot->edict, FLD_team_number) = (float)(bottom + 1);
    SVC_UpdateColors(&sv.reliable_datagram, Host_SlotNumber(slot), colors);
}

void Host_KillCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    // A dead player is refused, so the kill function is not run a second time on the same death.
    if (E_FLOAT(slot->edict, FLD_hit_points) <= 0.0f) {
        Host_PrintToClient("Can't suicide -- allready dead!\n");
        return;
    }
    // The program takes its time and acting entity from globals, so both are set before each call
    // from the engine. PG_entry_client_kill is the global holding the number of the function to
    // run, not the function itself.
    G_FLOAT(PG_level_time) = (float)sv.time;
    G_INT(PG_acting_edict) = EDICT_TO_PROG(slot->edict);
    PR_ExecuteProgram(G_INT(PG_entry_client_kill));
}

void Host_PauseCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    if (pausable.value == 0.0f) {
        Host_PrintToClient("Pause not allowed.\n");
        return;
    }
    // One flag for the whole server: any player's "pause" undoes another's. Everyone is told in
    // text, and the reliable message carries the new state to the clients.
    sv.paused = !sv.paused;
    const char* who = PR_GetString(E_INT(slot->edict, FLD_player_name));
    Host_BroadcastPrint(sv.paused ? "%s paused the game\n" : "%s unpaused the game\n", who);
    SVC_SetPause(&sv.reliable_datagram, sv.paused ? 1 : 0);
}

void Host_PrespawnCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Con_Write("prespawn is not valid from the console\n");
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    if (slot->spawned) {
        Con_Write("prespawn not valid -- allready spawned\n");
        return;
    }
    // The level's prepared signon data has to come before the step number, since the client reads
    // the buffer in order and takes the number as the end of that step. "prespawn" closes step 2,
    // "spawn" step 3.
    SZ_Append(&slot->message, sv.signon.data, sv.signon.cursize);
    SVC_SignonNum(&slot->message, 2);
    slot->sendsignon = 1;
}

// Names pasted into a command line as bare words (map names in the connect
// script, demo names of the demo loop): nothing that could end a word, a
// command or the line, or start a comment.
bool Host_IsPlainName(const char* name) {
    // An empty name is refused because it would leave a gap in the command. "e1m1" passes;
    // "e1m1;quit" fails at the semicolon.
    if (!name[0]) return false;
    for (const char* p = name; *p; p++) {
        // As unsigned values, characters above 127 fall outside every range and are refused
        // whatever the sign of char.
        unsigned char c = (unsigned char)*p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     strchr("_-+./", c);
        if (!plain) return false;
        // A single slash or dot is allowed for paths and extensions. Two slashes would start a
        // comment in the command line, and two dots could lead to a parent directory.
        if (c == '/' && p[1] == '/') return false;
        if (c == '.' && p[1] == '.') return false;
    }
    return true;
}

// The two texts stuffed after the signon: the aim mode and the map's own scripts.
static void Host_WriteSpawnScripts(sizebuf* msg) {
    if (impaim.value == 0.0f) SVC_StuffText(msg, "echo improved aim disabled\n");
    else SVC_StuffText(msg, "impaim 1;echo improved aim enabled\n");

    // The name is pasted into commands the client will execute, so an unsuitable one leaves out
    // the map scripts altogether. The aim text above has been written by then and still goes out.
    if (!Host_IsPlainName(sv.name)) {
        Con_Write("Map name \"%s\" not passed to the client's scripts\n", sv.name);
        return;
    }
    char text[512];
    if (env_engine.value == 0.0f) {
        // For the map e1m1 the client receives OnConnect;set level e1m1;exec maps/cfgs/e1m1.cfg;
        // and runs it as if typed.
        snprintf(text, sizeof text, "OnConnect;set level %s;exec maps/cfgs/%s.cfg;\n", sv.name, sv.name);
        SVC_StuffText(msg, text);
        return;
    }
    snprintf(text, sizeof text, "OnConnect;set level %s;exec maps/cfgs/%s.cfg; loadenv maps/%s.raw\n", sv.name,
             sv.name, sv.name);
    SVC_StuffText(msg, text);
    char path[128];
    snprintf(path, sizeof path, "maps/%s.raw", sv.name);
    // The client is told to load the .raw file with "loadenv", and this process loads the same
    // file itself.
    Env_LoadFile(path);
}

// Puts the player into the level and writes a full picture of the game for that client. A new game
// builds the edict and runs the connect and spawn functions; a loaded game keeps the edict as
// restored. Both then send the same state and signon step 3.
void Host_SpawnCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Con_Write("spawn is not valid from the console\n");
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    if (slot->spawned) {
        Con_Write("Spawn not valid -- allready spawned\n");
        return;
    }
    edict* ent = slot->edict;
    // Whatever the buffer still holds is discarded, so the state below starts in an empty message.
    SZ_Reset(&slot->message);

    if (sv.loadgame) {
        sv.paused = 0;
    } else {
        // The fields lie behind the edict header, so only pr_edict_size minus the header is
        // cleared. This must precede the assignments below, which would otherwise be wiped.
        memset(ED_Fields(ent), 0, (size_t)(pr_edict_size - (int)sizeof(edict)));
        E_FLOAT(ent, FLD_colour_map) = (float)NUM_FOR_EDICT(ent);
        E_FLOAT(ent, FLD_team_number) = (float)((slot->colors & 15) + 1);
        E_INT(ent, FLD_player_name) = PR_SetEngineString(slot->name);
        // The values carried over from the previous level go into consecutive globals, and have to
        // be there before the connect and spawn functions read them.
        for (int i = 0; i < NUM_SPAWN_PARMS; i++) G_FLOAT(PG_carry_parm1 + i) = slot->spawn_parms[i];
        G_FLOAT(PG_level_time) = (float)sv.time;
        G_INT(PG_acting_edict) = EDICT_TO_PROG(ent);
        PR_ExecuteProgram(G_INT(PG_entry_client_connect));
        // Compares the length of the connection with the age of the level. Connected for 5 seconds
        // on a level 60 seconds old, the player is announced; connected for 300, they came along
        // from an earlier level and are not.
        if (slot->socket && Sys_Time() - slot->socket->connectedAt <= sv.time)
            Sys_ConsoleWrite("%s entered the game\n", slot->name);
        PR_ExecuteProgram(G_INT(PG_entry_client_spawn));
    }

    sizebuf* msg = &slot->message;
    SVC_Time(msg, (float)sv.time);
    // Unused slots are sent as well, so the client's table matches the server's for every number
    // up to maxclients.
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* other = &svs.clients[i];
        SVC_UpdateName(msg, i, other->name);
        SVC_UpdateFrags(msg, i, other->old_frags);
        SVC_UpdateColors(msg, i, other->colors);
    }
    for (int i = 0; i < MAX_LIGHTSTYLES; i++)
        if (sv.lightstyles[i]) SVC_LightStyle(msg, i, sv.lightstyles[i]);
    // Stats 11 to 14 carry the two totals first and then the two found counts. The program keeps
    // them as floats; the message takes whole numbers.
    SVC_UpdateStat(msg, 11, TruncToInt(G_FLOAT(PG_secrets_total)));
    SVC_UpdateStat(msg, 12, TruncToInt(G_FLOAT(PG_monsters_total)));
    SVC_UpdateStat(msg, 13, TruncToInt(G_FLOAT(PG_secrets_found)));
    SVC_UpdateStat(msg, 14, TruncToInt(G_FLOAT(PG_monsters_killed)));

    const float* angles = E_VECTOR(EDICT_NUM(Host_SlotNumber(slot) + 1), FLD_angles);
    // The third angle is sent as 0 so that the player does not start with a tilted view.
    float view[3] = {angles[0], angles[1], 0};
    SVC_SetAngle(msg, view);
    SV_WritePlayerData(ent, msg);
    SVC_SignonNum(msg, 3);
    slot->sendsignon = 1;
    Host_WriteSpawnScripts(msg);
}

void Host_BeginCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Con_Write("begin is not valid from the console\n");
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot) return;
    Con_DevWrite("Begin a game\n");
    // Completes the signon: from here on chat reaches this slot, and a further "prespawn" or
    // "spawn" is refused.
    slot->spawned = 1;
}

void Host_KickCommand_f() {
    bool local = CommandSource == kCmdSourceLocal;
    if (local) {
        if (!sv.active) {
            Cmd_SendToServer();
            return;
        }
    } else if (!Host_ClientSlot() || Host_Deathmatch()) {
        // A player may kick only while a game runs and outside deathmatch. The local console is
        // not bound by the deathmatch rule.
        return;
    }
    ClientSlot* saved = host_current_slot;
    // The form by number needs the # as a word of its own, as in kick # 2.
    bool by_number = Cmd_ArgCount() > 2 && !strcmp(Cmd_Arg(1), "#");
    ClientSlot* target = nullptr;
    if (by_number) {
        // Players are numbered from 1, as "status" lists them, so 3 means slot 2. An input of 0
        // gives -1 and is rejected before it can be used as an index.
        int n = TruncToInt(COM_Atof(Cmd_Arg(2)) - 1);
        if (n < 0 || n >= svs.maxclients || !svs.clients[n].active) return;
        target = &svs.clients[n];
    } else {
        for (int i = 0; i < svs.maxclients && !target; i++)
            if (svs.clients[i].active && !COM_StrCaseCmp(svs.clients[i].name, Cmd_Arg(1))) target = &svs.clients[i];
        if (!target) return;
    }
    const char* who;
    if (!local) who = saved->name;
    else if (client_static.state == ca_dedicated) who = "Console";
    else who = _cl_name.string;
    // A client cannot kick itself.
    if (!local && target == saved) return;

    char message[1024];
    bool has_message = Cmd_ArgCount() > 2;
    if (has_message) {
        Host_ArgTextCopy(message, sizeof message);
        // Steps over the first word, the name or the #. In "# 2 bye" the lines below then pass the
        // blank and the 2, leaving "bye". The skip is limited to the remaining length, so p never
        // passes the terminator.
        const char* p = COM_NextToken(message);
        if (!p) p = message + strlen(message);
        if (by_number) {
            if (*p) p++;
            while (*p == ' ') p++;
            size_t skip = strlen(Cmd_Arg(2));
            size_t left = strlen(p);
            p += skip < left ? skip : left;
        }
        while (*p == ' ') p++;
        memmove(message, p, strlen(p) + 1);
    }
    // Print before the drop: the name goes with the slot.
    char kicker[64];
    snprintf(kicker, sizeof kicker, "%s", who);
    // Both the message and the drop act on host_current_slot, so it names the target for these
    // calls and returns to the caller's slot afterwards.
    host_current_slot = target;
    if (has_message) Host_PrintToClient("Kicked by %s: %s\n", kicker, message);
    else Host_PrintToClient("Kicked by %s\n", kicker);
    Host_DropClient(false);
    host_current_slot = saved;
}

// An item's effect on the player, by the first character of its name.
static void Host_GiveItem(edict* e, const char* item, int value) {
    // Item bits are stored in a float field, so they are read as a whole number, combined and
    // written back. Items already held stay.
    auto add_item = [e](int bit) { E_FLOAT(e, FLD_item_bits) = (float)(E_WHOLE(e, FLD_item_bits) | bit); };
    // A field offset of 0 means the loaded program has no such field, and nothing is written.
    auto set_optional = [e, value](int field) {
        if (field) E_FLOAT(e, field) = (float)value;
    };
    bool tarvel = com_tarvel != 0;
    // Two kinds of ammunition share one live counter under tarvel. This decides which kind the
    // weapon in hand uses, and so whether a gift changes the live counter or only the stored
    // amount.
    bool classic_weapon = E_FLOAT(e, FLD_weapon_kind) <= 64.0f;
    char c = item[0];
    // These digits have their own meaning here and must be caught before the general digit rule.
    // The other digits fall through to it.
    if (com_sembrix && (c == '6' || c == '9' || c == '0')) {
        if (c == '6') add_item(item[1] == 'a' ? 65536 : 16);
        else if (c == '9') add_item(8388608);
        else add_item(128);
        return;
    }
    if (c >= '2' && c <= '9') {
        // Each digit is one bit, starting at 2: "2" gives 1, "7" gives 32 and "9" gives 128. The
        // amount is not used.
        add_item(1 << (c - '2'));
        return;
    }
    switch (c) {
    case 'h': E_FLOAT(e, FLD_hit_points) = (float)value; break;
    case 's':
        if (tarvel) set_optional(pr_optional.ammo_shells1);
        E_FLOAT(e, FLD_ammo_count1) = (float)value;
        break;
    case 'n':
        if (!tarvel) {
            E_FLOAT(e, FLD_ammo_count2) = (float)value;
        } else {
            // The nail amount is always stored, but the live counter changes only with a classic
            // weapon in hand. The 'l' case is the opposite half for the same counter; 'r' with 'm'
            // and 'c' with 'p' pair up in the same way.
            set_optional(pr_optional.ammo_nails1);
            if (classic_weapon) E_FLOAT(e, FLD_ammo_count2) = (float)value;
        }
        break;
    case 'l':
        if (!tarvel) break;
        set_optional(pr_optional.ammo_lava_nails);
        if (!classic_weapon) E_FLOAT(e, FLD_ammo_count2) = (float)value;
        break;
    case 'r':
        if (!tarvel) {
            E_FLOAT(e, FLD_ammo_count3) = (float)value;
        } else {
            set_optional(pr_optional.ammo_rockets1);
            if (classic_weapon) E_FLOAT(e, FLD_ammo_count3) = (float)value;
        }
        break;
    case 'm':
        if (!tarvel) break;
        set_optional(pr_optional.ammo_multi_rockets);
        if (!classic_weapon) E_FLOAT(e, FLD_ammo_count3) = (float)value;
        break;
    case 'c':
        if (!tarvel) {
            E_FLOAT(e, FLD_ammo_count4) = (float)value;
        } else {
            set_optional(pr_optional.ammo_cells1);
            if (classic_weapon) E_FLOAT(e, FLD_ammo_count4) = (float)value;
        }
        break;
    case 'p':
        if (!tarvel) break;
        set_optional(pr_optional.ammo_plasma);
        if (!classic_weapon) E_FLOAT(e, FLD_ammo_count4) = (float)value;
        break;
    default: break;
    }
}

void Host_GiveCommand_f() {
    if (CommandSource == kCmdSourceLocal) {
        Cmd_SendToServer();
        return;
    }
    ClientSlot* slot = Host_ClientSlot();
    if (!slot || Host_Deathmatch()) return;
    // For give h 200 the item is "h" and the value 200, which sets the health to 200 rather than
    // adding to it.
    Host_GiveItem(slot->edict, Cmd_Arg(1), COM_DecimalInt(Cmd_Arg(2)));
}
