// Chat tools for multiplayer: triggers that run the player's alias when a printed server text
// holds a given text, the "f_death", "f_respawn" and "f_mapend" event aliases, the say macros
// that put health, weapon and place into a chat line, the map location files that name the
// places, and "sv2cl_settings". Location files are outside input: numbers, names and the
// number of entries are bounded, and a bad line is reported and skipped.
// Needs the client records, the command buffer and aliases, variables, the file system, the
// server's client slots (for "sv2cl_settings") and the hull trace.
#include "client/cl_chat.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/host_state.h"
#include "core/mathlib.h"
#include "models/model.h"
#include "server/services.h"

// Matches printed server text against the msg_trigger list and runs or queues the name of the
// matching trigger, and turns changes of health into event aliases and a record of the last death.
// In the other direction, CL_ParseMacroString replaces codes in a text with values read from
// client_state, the place table and that death record. CL_LoadLocFile fills the place table in one
// go, and until it holds an entry the lookups answer "somewhere". CL_ChatToolsStartup has to run
// before host_initialized is set, because it adds the macros and Cmd_AddMacro is fatal after that
// point.
cvar cl_parsesay = {"cl_parsesay", "0"};
cvar cl_loadlocs = {"cl_loadlocs", "0"};
cvar sv_triggers = {"sv_triggers", "0"};
cvar cl_triggers = {"cl_triggers", "0", 1};
cvar cl_autoswitch = {"cl_autoswitch", "0"};

// ---------------------------------------------------------------- triggers

struct ChatTrigger {
    char name[32];
    char text[64];
};
static std::vector<ChatTrigger> chat_triggers;  // newest last
// True only while CL_MsgTrigger_f prints its list. MatchingTrigger then returns null, so the
// trigger texts in the list's own output cannot set off the triggers they belong to.
static bool chat_listing;

// The argument count, which includes the command's own name, picks the action: 1 lists the
// triggers newest first, 2 shows one, 3 defines or changes one. Names over 31 characters and texts
// over 63 are refused rather than cut, so the later snprintf copies are exact.
static void CL_MsgTrigger_f() {
    int c = Cmd_ArgCount();
    if (c > 3) {
        Con_Write("msg_trigger <alias name> \"string\"\n");
        return;
    }
    if (c == 1) {
        chat_listing = true;
        if (chat_triggers.empty()) Con_Write("no triggers defined\n");
        for (auto it = chat_triggers.rbegin(); it != chat_triggers.rend(); ++it)
            Con_Write("%s : \"%s\"\n", it->name, it->text);
        chat_listing = false;
        return;
    }
    const char* name = Cmd_Arg(1);
    if (strlen(name) >= sizeof(ChatTrigger::name)) {
        Con_Write("trigger name too long\n");
        return;
    }
    ChatTrigger* found = nullptr;
    for (ChatTrigger& t : chat_triggers)
        if (!strcmp(t.name, name)) found = &t;
    if (c == 2) {
        if (found) Con_Write("%s: \"%s\"\n", found->name, found->text);
        else Con_Write("trigger \"%s\" not found\n", name);
        return;
    }
    const char* text = Cmd_Arg(2);
    if (strlen(text) >= sizeof(ChatTrigger::text)) {
        Con_Write("trigger string too long\n");
        return;
    }
    // A known name keeps its place in the list and only its text changes, so redefining a trigger
    // does not make it the newest. This also keeps names unique. The pointer is taken after
    // push_back, which may move the elements.
    if (!found) {
        chat_triggers.push_back({});
        found = &chat_triggers.back();
        snprintf(found->name, sizeof found->name, "%s", name);
    }
    snprintf(found->text, sizeof found->text, "%s", text);
}

// The newest trigger whose text the printed text holds, or null.
static const char* MatchingTrigger(const char* text) {
    if (sv_triggers.value == 0 || cl_triggers.value == 0 || chat_listing || !text) return nullptr;
    for (auto it = chat_triggers.rbegin(); it != chat_triggers.rend(); ++it)
        if (it->text[0] && strstr(text, it->text)) return it->name;
    return nullptr;
}

// Runs the match at once, unlike CL_LocalServerPrint, which queues it. The 40-byte line has room
// for the longest name: 31 characters, the newline and the terminator.
void CL_MatchTriggers(const char* text) {
    const char* name = MatchingTrigger(text);
    if (!name) return;
    // The name is the player's own alias: it runs with the player's rights.
    char line[40];
    snprintf(line, sizeof line, "%s\n", name);
    Cmd_RunLine(line, kCmdSourceLocal);
}

// Prints the text before matching it, so the player sees the message ahead of anything the alias
// does.
void CL_LocalServerPrint(const char* text) {
    if (!text) return;
    Con_Write("%s", text);
    const char* name = MatchingTrigger(text);
    if (!name) return;
    // Running the alias here would run it inside the server's frame (a "map" in it would end
    // the level under the game logic); it runs at the command buffer's next pass instead.
    char line[40];
    snprintf(line, sizeof line, "%s\n", name);
    Cbuf_AddText(line);
}

// ---------------------------------------------------------------- events

static int last_health;
// Whole wall-clock second of the last death; 0 means no death yet, and the %L and %d codes test
// for that.
static int death_second;
static char death_location[32];

// Looks the name up first and queues it only when the player has defined such an alias; otherwise
// nothing happens and no unknown command reaches the buffer. Demo playback is excluded, since its
// health changes belong to a recording.
void CL_RunEventAlias(const char* name) {
    if (cl_triggers.value == 0 || client_static.playing_demo) return;
    for (CommandAlias* a = cmd_aliases; a; a = a->next) {
        if (strcmp(a->name, name)) continue;
        char line[40];
        snprintf(line, sizeof line, "%s\n", name);
        Cbuf_AddText(line);
        return;
    }
}

// Acts only when health crosses zero. For the sequence 0, 100, -5, -20 it runs f_respawn at 100
// and f_death at -5, and -20 does nothing because last_health is already below 1.
void CL_HealthEvent(int health) {
    if (health > 0 && last_health <= 0) CL_RunEventAlias("f_respawn");
    if (health <= 0 && last_health > 0) {
        double now = host_wall_seconds;
        // The range test comes before the cast because converting a double that is not finite or
        // does not fit an int is undefined. Such a time becomes 1, and so does 0.4, which would
        // truncate to the reserved 0.
        death_second = std::isfinite(now) && now < INT_MAX && now > 0 ? static_cast<int>(now) : 1;
        if (death_second == 0) death_second = 1;
        if (Cvar_ValueOf("cl_locfiles") != 0) snprintf(death_location, sizeof death_location, "%s", CL_NearestLocation());
        CL_RunEventAlias("f_death");
    }
    last_health = health;
}

void CL_ResetHealthEvent() { last_health = 0; }

// ---------------------------------------------------------------- locations

static ChatLocation chat_locations[kMaxLocations];
static int chat_location_count;

int CL_LocationCount() { return chat_location_count; }
const ChatLocation* CL_Location(int i) { return i >= 0 && i < chat_location_count ? &chat_locations[i] : nullptr; }

// A line is three whole numbers, each followed by a space or tab, and then the name. "-160 80 24
// quad" gives xyz -160, 80, 24, which is -20, 10, 3 in world units, with the name "quad". The
// array at out needs room for kMaxLocations entries, as parsing stops only when that many are
// stored.
int CL_ParseLocText(const char* text, size_t length, ChatLocation* out) {
    int count = 0;
    int line_number = 0;
    size_t i = 0;
    while (i < length && count < kMaxLocations) {
        line_number++;
        size_t eol = i;
        while (eol < length && text[eol] != '\n') eol++;
        size_t p = i;
        // Moved to the next line before any parsing, so each continue below skips the rest of the
        // current line. Blank and // lines have already been counted, which keeps the number in
        // the error message equal to the line's place in the file.
        i = eol + 1;
        while (p < eol && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) p++;
        if (p == eol || (p + 1 < eol && text[p] == '/' && text[p + 1] == '/')) continue;

        bool bad = false;
        int64_t value[3] = {0, 0, 0};
        for (int k = 0; k < 3 && !bad; k++) {
            bool negative = false;
            int64_t n = 0;
            for (;;) {
                // The third number needs a blank after it too: "1 2 3" ending right there is bad,
                // while "1 2 3 " is accepted with an empty name.
                if (p >= eol) {
                    bad = true;  // the line ends inside the numbers
                    break;
                }
                char ch = text[p];
                if (ch == ' ' || ch == '\t') {
                    while (p < eol && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) p++;
                    break;
                }
                p++;
                // A minus sign is accepted only while the value is still 0, so "12-3" is a bad
                // number.
                if (ch == '-' && n == 0) {
                    negative = true;
                } else if (ch >= '0' && ch <= '9') {
                    n = n * 10 + (ch - '0');
                    // Checked after every digit. The previous n was at most INT_MAX, so n * 10 + 9
                    // still fits the 64-bit value and the sum cannot overflow before it is
                    // rejected.
                    if (n > INT_MAX) bad = true;
                } else {
                    bad = true;
                }
                if (bad) break;
            }
            value[k] = negative ? -n : n;
        }
        if (bad) {
            Con_Write("Error in loc file on line #%i\n", line_number);
            continue;
        }
        ChatLocation& loc = out[count++];
        for (int k = 0; k < 3; k++) loc.xyz[k] = static_cast<float>(value[k]);
        int n = 0;
        // Carriage returns are dropped so that files with CRLF line ends give clean names.
        // Characters after the 31st are read but not stored, which leaves the last byte for the
        // terminator.
        for (; p < eol; p++) {
            if (text[p] == '\r') continue;
            if (n < 31) loc.name[n++] = text[p];
        }
        loc.name[n] = 0;
    }
    return count;
}

// Does nothing while cl_loadlocs is 0. When the file cannot be opened the current table stays as
// it is; a successful load replaces it, even with an empty one.
void CL_LoadLocFile(const char* name, bool quiet) {
    if (!name || !name[0] || cl_loadlocs.value == 0) return;
    // 6 and 5 leave room for the folder prefix, the extension and the terminator. A name of 501
    // characters still passes (501 + 11 = 512) and 502 is refused, so the 528-byte path is never
    // cut.
    if (strlen(name) + 6 + 5 > 512) {
        Con_Write("CL_LoadLocFile: path name > MAX_OSPATH\n");
        return;
    }
    char path[528];
    snprintf(path, sizeof path, "locs/%s", name);
    // The extension is added only when there is no dot anywhere in the path: "dm3" becomes
    // "locs/dm3.loc", while "dm3.txt" is left alone.
    if (!strchr(path, '.')) snprintf(path + strlen(path), sizeof path - strlen(path), ".loc");
    FILE* f = nullptr;
    int length = -1;
    if (COM_CheckRelativeName(path, "loadloc")) length = COM_OpenStream(path, &f);
    if (!f || length < 0) {
        if (f) fclose(f);
        if (!quiet) Con_Write("Could not load %s\n", path);
        return;
    }
    // At most 1024 lines are kept; a few kilobytes per line is more than any name needs.
    size_t cap = static_cast<size_t>(length) < (8u << 20) ? static_cast<size_t>(length) : (8u << 20);
    std::vector<char> text(cap);
    size_t got = cap ? fread(text.data(), 1, cap, f) : 0;
    fclose(f);
    chat_location_count = CL_ParseLocText(text.data(), got, chat_locations);
    Con_Write("Loaded %s (%i locations)\n", path, chat_location_count);
}

void CL_LoadMapLocations(const char* model_name) {
    if (cl_loadlocs.value == 0) return;
    // Emptied before the name is checked and the file is tried, so a map without a location file
    // does not keep the places of the map before it. The load is quiet because a missing file is
    // normal here.
    chat_location_count = 0;
    if (strncmp(model_name, "maps/", 5)) return;
    char base[64];
    COM_BaseName(model_name, base, sizeof base);
    char name[80];
    snprintf(name, sizeof name, "%s.loc", base);
    CL_LoadLocFile(name, true);
}

static void CL_LoadLoc_f() {
    if (Cmd_ArgCount() != 2) {
        Con_Write("loadloc <filename> : load a loc file\n");
        return;
    }
    // CL_LoadLocFile returns at once while this variable is 0, so asking for a file by hand turns
    // the feature on.
    if (cl_loadlocs.value == 0) Cvar_Set("cl_loadlocs", "1");
    CL_LoadLocFile(Cmd_Arg(1), false);
}

// Scales the point by 8 to match the eighths stored in the table: x = 100 is compared as 800.
// Squared distances are enough to find the smallest, and on a tie the earlier entry stays. The
// callers check first that the table is not empty, because with no entries this would return the
// name in slot 0.
static const char* CL_LocationNearest(const float point[3]) {
    const float p[3] = {point[0] * 8, point[1] * 8, point[2] * 8};
    int best = 0;
    double best_d = INFINITY;
    for (int i = 0; i < chat_location_count; i++) {
        double d = 0;
        for (int k = 0; k < 3; k++) {
            double e = static_cast<double>(chat_locations[i].xyz[k]) - p[k];
            d += e * e;
        }
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return chat_locations[best].name;
}

// An entity number outside the array falls back to entity 0, so the result is never null.
static const ClientEntity* CL_ViewEntity() {
    int n = client_state.view_entity_number;
    return n >= 0 && n < MAX_CL_ENTITIES ? &net_entities[n] : &net_entities[0];
}

const char* CL_NearestLocation() {
    if (chat_location_count == 0 || client_static.connection_state != ca_connected) return "somewhere";
    return CL_LocationNearest(CL_ViewEntity()->origin);
}

// Names the place nearest to where the player's line of sight ends, not nearest to the player. The
// line starts 22 units above the entity's origin, runs up to 2000 units and is traced against the
// world's hull only, so doors and other brush entities do not stop it.
static const char* CL_LookedAtLocation() {
    Model* world = client_state.world_model;
    if (chat_location_count == 0 || client_static.connection_state != ca_connected || !world) return "somewhere";
    float eye[3];
    Vec_Copy(CL_ViewEntity()->origin, eye);
    eye[2] += 22;
    const float angles[3] = {client_state.view_angles[0], client_state.view_angles[1], 0};
    float forward[3], right[3], up[3];
    Vec_AnglesToAxes(angles, forward, right, up);
    float far[3];
    Vec_MA(eye, 2000, forward, far);
    TraceResult trace;
    SV_BeginTrace(&trace, far);
    if (world->type == kModBrush && world->hulls[0].clipnodes) {
        const Hull* hull = &world->hulls[0];
        SV_RecursiveHullCheck(hull, hull->firstclipnode, 0, 1, eye, far, &trace);
    }
    return CL_LocationNearest(trace.endpos);
}

// ---------------------------------------------------------------- macros

struct ChatMacro {
    const char* name;
    MacroFunc value;
};
static ChatMacro chat_macros[32];
static int chat_macro_count;  // searched from the newest

// Stores the name pointer without copying it, so the string must live as long as the table; the
// literals in CL_RegisterMacros do. A name already used by a variable with a non-empty value, or
// by another macro, is reported and refused. A 33rd macro is fatal.
void Cmd_AddMacro(const char* name, MacroFunc value) {
    if (host_initialized) Sys_Fatal("Cmd_AddMacro after host_initialized");
    cvar* v = Cvar_Lookup(name);
    if (v && v->string && v->string[0]) {
        Con_Write("Cmd_AddMacro: %s already defined as a var\n", name);
        return;
    }
    for (int i = 0; i < chat_macro_count; i++)
        if (!strcmp(chat_macros[i].name, name)) {
            Con_Write("Cmd_AddMacro: %s already defined\n", name);
            return;
        }
    if (chat_macro_count == static_cast<int>(sizeof chat_macros / sizeof chat_macros[0]))
        Sys_Fatal("Cmd_AddMacro: too many macros");
    chat_macros[chat_macro_count++] = {name, value};
}

// Shared by Stat and M_Powerups: each call overwrites the last result. A caller must copy the
// value before asking for another, as CL_ParseMacroString does.
static char macro_value[64];

static const char* Stat(int index) {
    snprintf(macro_value, sizeof macro_value, "%i", client_state.player_stats[index]);
    return macro_value;
}

static bool Has(int bit) { return (static_cast<unsigned>(client_state.item_bits) >> bit) & 1u; }

static const char* WeaponName(int weapon) {
    switch (weapon) {
    case 1: return "sg";
    case 2: return "ssg";
    case 4: return "ng";
    case 8: return "sng";
    case 16: return "gl";
    case 32: return "rl";
    case 64: return "lg";
    case 4096: return "axe";
    default: return "something";
    }
}

// Later lines overwrite earlier ones, so the order of the tests is the ranking from worst to best,
// and 32 is tested after 64 to win over it. With bits 0, 5 and 6 set, 10 shells, 3 rockets and 50
// cells, best goes 1, 64, 32: WeaponName gives "rl" and M_BestAmmo gives "3".
static int BestWeapon() {
    const int* s = client_state.player_stats;
    int best = Has(12) ? 4096 : 0;
    if (Has(0) && s[6] >= 1) best = 1;
    if (Has(1) && s[6] >= 2) best = 2;
    if (Has(2) && s[7] >= 1) best = 4;
    if (Has(3) && s[7] >= 2) best = 8;
    if (Has(4) && s[8] >= 1) best = 16;
    if (Has(6) && s[9] >= 1) best = 64;
    if (Has(5) && s[8] >= 1) best = 32;
    return best;
}

static const char* M_Health() { return Stat(STAT_HEALTH); }
// The first bit found decides, and with none set the text is empty rather than a word.
static const char* M_ArmorType() { return Has(13) ? "ga" : Has(14) ? "ya" : Has(15) ? "ra" : ""; }
static const char* M_Armor() { return Stat(STAT_ARMOR); }
static const char* M_Shells() { return Stat(6); }
static const char* M_Nails() { return Stat(7); }
static const char* M_Rockets() { return Stat(8); }
static const char* M_Cells() { return Stat(9); }
static const char* M_Weapon() { return WeaponName(client_state.player_stats[STAT_ACTIVEWEAPON]); }
static const char* M_Ammo() { return Stat(STAT_AMMO); }
static const char* M_BestWeapon() { return WeaponName(BestWeapon()); }
static const char* M_BestAmmo() {
    switch (BestWeapon()) {
    case 1:
    case 2: return Stat(6);
    case 4:
    case 8: return Stat(7);
    case 16:
    case 32: return Stat(8);
    case 64: return Stat(9);
    default: return "0";
    }
}
// Builds the list in the shared buffer, with a slash only between names. The longest result,
// "quad/pent/ring", is 14 characters, so the strcat calls stay well inside the 64 bytes.
static const char* M_Powerups() {
    macro_value[0] = 0;
    const struct {
        int bit;
        const char* name;
    } powers[] = {{22, "quad"}, {20, "pent"}, {19, "ring"}};
    for (const auto& p : powers) {
        if (!Has(p.bit)) continue;
        if (macro_value[0]) strcat(macro_value, "/");
        strcat(macro_value, p.name);
    }
    return macro_value;
}
static const char* M_Location() { return CL_NearestLocation(); }

static void CL_RegisterMacros() {
    // Starting from zero keeps a repeated start-up from being refused as duplicate names.
    chat_macro_count = 0;
    Cmd_AddMacro("health", M_Health);
    Cmd_AddMacro("armortype", M_ArmorType);
    Cmd_AddMacro("armor", M_Armor);
    Cmd_AddMacro("shells", M_Shells);
    Cmd_AddMacro("nails", M_Nails);
    Cmd_AddMacro("rockets", M_Rockets);
    Cmd_AddMacro("cells", M_Cells);
    Cmd_AddMacro("weapon", M_Weapon);
    Cmd_AddMacro("ammo", M_Ammo);
    Cmd_AddMacro("bestweapon", M_BestWeapon);
    Cmd_AddMacro("bestammo", M_BestAmmo);
    Cmd_AddMacro("powerups", M_Powerups);
    Cmd_AddMacro("location", M_Location);
}

// Returns null for a letter that is not a code, which makes CL_ParseMacroString copy the percent
// sign as ordinary text.
static const char* PercentCode(char code) {
    switch (code) {
    case 'a': return M_Armor();
    case 'A': return M_ArmorType();
    case 'h': return M_Health();
    case 's': return M_Shells();
    case 'n': return M_Nails();
    case 'r': return M_Rockets();
    case 'c': return M_Cells();
    case 'W': return M_Ammo();
    case 'w': return M_Weapon();
    case 'p':
    case 'P': return M_Powerups();
    case 'l': return CL_NearestLocation();
    case 'L': {
        // Measured from the whole second stored at death: a death at 100.7 is kept as 100, so the
        // death place is given up to 105.0. A negative difference, from a clock behind the stored
        // second, counts as no recent death.
        double since = host_wall_seconds - death_second;
        return death_second && since >= 0 && since <= 5 ? death_location : CL_NearestLocation();
    }
    case 'd': return death_second ? death_location : "somewhere";
    case 'x': return "something";
    case 'y': return CL_LookedAtLocation();
    default: return nullptr;
    }
}

// The "%L" place: where the player died during the five seconds after, else the nearest one.
const char* CL_DeathOrNearestLocation() { return PercentCode('L'); }

// The console font's characters that "$" followed by a sign stands for; 0 for none.
static int DollarEscape(char c) {
    if (c >= '0' && c <= '9') return c - '0' + 18;
    switch (c) {
    case '$': return '$';
    case '(': return 128;
    case ')': return 130;
    case ',': return 28;
    case '-': return 30;
    case '.': return 156;
    case ':': return 10;
    case '<': return 29;
    case '=': return 129;
    case '>': return 31;
    case 'B': return 137;
    case 'G': return 134;
    case 'R': return 135;
    case 'W': return 132;
    case 'Y': return 136;
    case '[': return 16;
    case '\\': return 13;
    case ']': return 17;
    case 'a': return 131;
    case 'b': return 139;
    case 'c': return 140;
    case 'd': return 141;
    default: return 0;
    }
}

// With health 75, "hp %h!" becomes "hp 75!". Inserted values are not scanned again, so a percent
// sign in a place name stays as it is. The result is either the argument itself, when cl_parsesay
// is 0 or the text is null, or a static buffer that the next call overwrites; that buffer must not
// be passed back in as the text.
const char* CL_ParseMacroString(const char* text) {
    if (!text || cl_parsesay.value == 0) return text;
    static char out[kMacroStringSize];
    // One byte is held back, so n is at most 1023 and the terminator always fits.
    constexpr int kLimit = kMacroStringSize - 1;
    int n = 0;
    // Values that would not fit are cut at the buffer's end; the rest of the text is dropped.
    auto put = [&](const char* s) {
        while (*s && n < kLimit) out[n++] = *s++;
    };
    const char* s = text;
    while (*s && n < kLimit) {
        if (s[0] == '%' && s[1]) {
            if (const char* v = PercentCode(s[1])) {
                put(v);
                s += 2;
                continue;
            }
        }
        if (s[0] == '$') {
            if (int e = s[1] ? DollarEscape(s[1]) : 0) {
                out[n++] = static_cast<char>(e);
                s += 2;
                continue;
            }
            const ChatMacro* m = nullptr;
            for (int i = chat_macro_count - 1; i >= 0 && !m; i--)
                if (!strncmp(s + 1, chat_macros[i].name, strlen(chat_macros[i].name))) m = &chat_macros[i];
            if (m) {
                s += 1 + strlen(m->name);
                put(m->value());
                continue;
            }
            // No escape or macro matched, so the dollar sign and the letters after it are left
            // out: "$foo 1" becomes " 1".
            s++;
            while ((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) s++;
            continue;
        }
        out[n++] = *s++;
    }
    out[n] = 0;
    return out;
}

// ---------------------------------------------------------------- server settings

static void CL_SendSettings_f() {
    // There is no slot array to walk until a server has been set up.
    if (!svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* c = &svs.clients[i];
        if (!c->active || !c->spawned) continue;
        for (cvar* v = cvar_vars; v; v = v->next) {
            // Sends variables flagged as server ones and, in addition, those with "sv_" anywhere
            // in their name, not just at the start.
            if (!v->server && !strstr(v->name, "sv_")) continue;
            const char* value = v->string ? v->string : "";
            // A value that cannot be quoted would add its own command on every client.
            if (!Cvar_CanQuote(v->name, value)) continue;
            char line[kMsgStringSize];
            // snprintf returns the length it needed, so a line that would be cut is skipped whole;
            // a cut one would lose its closing quote and newline.
            if (snprintf(line, sizeof line, "%s \"%s\"\n", v->name, value) >= static_cast<int>(sizeof line)) continue;
            MSG_PutByte(&c->message, svc_stufftext);
            MSG_PutString(&c->message, line);
        }
    }
}

// ---------------------------------------------------------------- start-up

void CL_ChatToolsStartup() {
    for (cvar* v : {&cl_parsesay, &cl_loadlocs, &sv_triggers, &cl_triggers, &cl_autoswitch}) Cvar_RegisterVariable(v);
    CL_RegisterMacros();
    chat_triggers.clear();
    chat_location_count = 0;
    death_second = 0;
    death_location[0] = 0;
    last_health = 0;
    Cmd_AddCommand("loadloc", CL_LoadLoc_f);
    Cmd_AddCommand("msg_trigger", CL_MsgTrigger_f);
    // The server's own command: a dedicated server, which knows the client's names only as
    // stand-ins, pushes its settings with it too.
    const bool stand_ins = Cmd_StandInsOn();
    Cmd_SetStandIns(false);
    Cmd_AddCommand("sv2cl_settings", CL_SendSettings_f);
    Cmd_SetStandIns(stand_ins);
}
