// Builtins that serve the engine's own structures: argument and string helpers,
// precaching, the raw message writers, static entities and sounds, prints,
// console variables and commands, light styles, the level change, errors and
// debugging, and the extension-name query.
// Game logic hands these names and texts: nothing it passes may add a console
// command (the level change quotes its map name and refuses what cannot be quoted).
// Needs: the interpreter, edicts, the server state and client slots, the model
// cache, the command buffer, console variables, the console, the screen's
// centre text.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "client/services.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/sizebuf.h"
#include "core/zone.h"
#include "host/services.h"
#include "models/model.h"
#include "render/services.h"
#include "server/edict.h"
#include "server/pr_builtins.h"
#include "server/protocol.h"
#include "server/sv_msg.h"
#include "server/server.h"
#include "server/sv_send.h"
#include "server/sv_spawn.h"

namespace {

// Each builtin here takes no C++ arguments: it reads the parameter slots through PF_Int, PF_Float,
// PF_String and PF_Edict, acts on server state, and leaves any result in PG_return. Entity values
// meant as clients pass through ClientNumber first, and the raw message writers share WriteDest to
// pick their buffer. Texts built from several arguments go through PF_JoinArgs, whose static
// buffer is overwritten by the next call. Temporary strings, light style texts and precached names
// have storage of their own, because pointers to them are used after the builtin returns.
char pf_temp_strings[PF_TEMP_STRINGS][PF_TEMP_STRING_SIZE];
int pf_temp_next;
// sv.lightstyles points into these rows, so they must be static. A row holds 67 characters and the
// terminator.
char pf_lightstyle_text[MAX_LIGHTSTYLES][68];

// Float to integer by truncation toward zero; values beyond the range saturate.
int TruncInt(float f) {
    // Only NaN differs from itself. It must be caught here because it would fail both range tests
    // below and reach a cast that is undefined for it.
    if (f != f) return 0;
    // The bound is 2 to the power 31, which a float holds exactly; INT32_MAX itself would round up
    // to it. So 3e9 gives INT32_MAX, and -2.7 gives -2.
    if (f >= 2147483648.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int(f);
}

// The edict number of a client named by an entity value, 0 when it names no client.
int ClientNumber(int32_t value) {
    // An entity value is a byte offset into the edicts, so a valid one is a multiple of the edict
    // size. With a size of 1000, 3000 names edict 3, while 3004 is rejected. Offset 0 is edict 0,
    // which is never a client.
    if (pr_edict_size <= 0 || value <= 0 || value % pr_edict_size) return 0;
    int n = value / pr_edict_size;
    // Clients hold edicts 1 to maxclients, so callers use slot n - 1 in svs.clients.
    return n >= 1 && n <= svs.maxclients && n < sv.num_edicts ? n : 0;
}

// A hunk copy: names kept in the precache lists must outlive the text they came from.
const char* LevelCopy(const char* s) {
    size_t l = strlen(s) + 1;
    char* copy = static_cast<char*>(Hunk_AllocName(int(l), "precache"));
    memcpy(copy, s, l);
    return copy;
}

// The list is packed from the front, so the first null entry ends the search.
bool InModelList(const char* name) {
    for (int i = 0; i < MAX_MODELS && sv.model_precache[i]; i++)
        if (!strcmp(sv.model_precache[i], name)) return true;
    return false;
}

// Parameter 0 of each raw writer picks the buffer. Destination 1 goes to the client named by the
// global PG_message_edict, which the program must set before it writes. A bad number or a
// non-client raises a run-time error, so no caller tests the result for null.
sizebuf* WriteDest() {
    int dest = TruncInt(PF_Float(0));
    switch (dest) {
    case 0: return &sv.datagram;
    case 1: {
        int n = ClientNumber(G_INT(PG_message_edict));
        if (!n || !svs.clients) PR_RuntimeError("WriteDest: not a client");
        return &svs.clients[n - 1].message;
    }
    case 2: return &sv.reliable_datagram;
    case 3: return &sv.signon;
    default: PR_RuntimeError("WriteDest: bad destination");
    }
}

// The range test lets the error builtins print a header even when no valid function is running;
// the name is then empty.
const char* CurrentFunctionName() {
    if (pr_xfunction > 0 && pr_xfunction < pr_numfunctions) return pr_strings + pr_functions[pr_xfunction].s_name;
    return "";
}

}  // namespace

// Names are separated by single blanks, and each literal must end in one, or its last name would
// merge with the first name of the next. A name listed twice does no harm, since the search stops
// at its first match.
const char* const pf_extension_names =
    "BY_DLIGHTS BY_RAIN BY_SNOW BY_RAILTRAIL BY_PLASMA BY_SLOWMO DP_ENT_ALPHA DP_ENT_SCALE DP_ENT_GLOW "
    "DP_GFX_FOG DP_MONSTERWALK DP_MOVETYPEBOUNCEMISSILE DP_MOVETYPEFOLLOW DP_INPUTBUTTONS DP_REGISTERCVAR "
    "DP_SOLIDCORPSE DP_YARVO2_MODEL DP_HALFLIFE_MAP DP_SV_DRAWONLYTOCLIENT DP_SV_NODRAWTOCLIENT DP_SV_SLOWMO "
    "DP_YC_FINDCHAIN DP_YC_FINDCHAINFLOAT DP_YC_VECTORVECTORS DP_CL_LOADSKY DP_GFX_SKYBOX "
    "DP_GFX_EXTERNALTEXTURES DP_YARVO2_MODEL DP_YARVO3_MODEL DP_SV_SLOWMO TW_SV_STEPCONTROL NEH_RESTOREGAME "
    "ZOV_MD3_MODEL ZOV_EF_EXTRA ZOV_EF2_EXTRA ZOV_EF3_EXTRA ZOV_MOVMAGNETIC ZOV_MOVMAGNETICFOLLOW "
    "ZOV_MOVRELATIVESTATIC ZOV_MOD_PROGS ZOV_AUTORAIN ZOV_AUTOZING ZOV_AUTOSNOW ZOV_AUTOLIGHTDAY ZOV_AUTOLAVA "
    "ZOV_AUTOFLUOR ZOV_AUTOFOGWATER ZOV_AUTOFOOT ZOV_BOB2 ZOV_STATICFX ZOV_MODPREDATOR ZOV_DPAKLOAD "
    "ZOV_MAPMODELS ZOV_THEMEFOLDER ZOV_SVSKY ZOV_MENU_MISC2 ZOV_STEPSIZE ZOV_AUTOANIMATION ZOV_AUTOVANISH "
    "ZOV_TE_PARTICLEBLAST ZOV_TE_IMPLOSIONFX ZOV_TE_STATICFOG ZOV_TE_LIGHTNINGX ZOV_TE_LIGHTNING4 "
    "ZOV_TE_TRAILS ZOV_TE_ALIENEXPLOSION ZOV_TE_EXPLOSIONSMALL3 ZOV_TE_EXPLOSIONSMALL2 "
    "ZOV_TE_EXPLOSIONSMALL ZOV_TE_CUSTOMFX ZOV_SHOWLMP2 ZOV_SHOWLMP3 ZOV_STATCOUNT ZOV_HUDMANAGER "
    "ZOV_ZONEFOGS ZOV_LOCALMENUS1 ZOV_LOCALMENUS2 ZOV_SUN ";

// Compares without regard to case and accepts a prefix: "dp_ent" matches DP_ENT_ALPHA, but
// "ENT_ALPHA" matches nothing because comparison starts at the beginning of each entry. An empty
// name matches the first entry.
bool PF_FindExtension(const char* name) {
    size_t len = strlen(name);
    for (const char* p = pf_extension_names; *p;) {
        const char* end = strchr(p, ' ');
        size_t elen = end ? size_t(end - p) : strlen(p);
        if (len <= elen) {
            size_t i = 0;
            // The casts to unsigned char are needed because tolower is undefined for negative
            // values other than EOF.
            while (i < len && tolower(static_cast<unsigned char>(p[i])) == tolower(static_cast<unsigned char>(name[i])))
                i++;
            if (i == len) return true;
        }
        if (!end) break;
        // After the last name this steps past the trailing blank onto the terminator, which ends
        // the loop.
        p = end + 1;
    }
    return false;
}

// ---------------------------------------------------------------- arguments and strings

const char* PF_String(int n) { return PR_GetString(PF_Int(n)); }
edict* PF_Edict(int n) { return PROG_TO_EDICT(PF_Int(n)); }

void PF_ReturnVector(const float v[3]) {
    float* r = G_VECTOR(PG_return);
    r[0] = v[0];
    r[1] = v[1];
    r[2] = v[2];
}

void PF_ReturnEdict(edict* e) { G_INT(PG_return) = EDICT_TO_PROG(e); }
void PF_ReturnString(const char* engine_text) { G_INT(PG_return) = PR_SetEngineString(engine_text); }

// A returned buffer stays intact for the next 15 calls; the 16th after it hands out the same one
// again, emptied.
char* PF_TempString() {
    char* s = pf_temp_strings[pf_temp_next];
    pf_temp_next = (pf_temp_next + 1) % PF_TEMP_STRINGS;
    s[0] = 0;
    return s;
}

void PF_JoinArgsBounded(int first, char* buffer, int size) {
    if (size <= 0) return;
    int used = 0;
    buffer[0] = 0;
    // pr_argc is the argument count of the current call. When first is not below it, the result is
    // an empty string.
    for (int i = first; i < pr_argc && i < MAX_PARMS; i++) {
        const char* s = PF_String(i);
        while (*s && used < size - 1) buffer[used++] = *s++;
        buffer[used] = 0;
    }
}

// The result is valid only until the next call, so a caller that needs two joined texts at once
// must use PF_JoinArgsBounded with its own buffer.
const char* PF_JoinArgs(int first) {
    static char out[256];
    PF_JoinArgsBounded(first, out, sizeof out);
    return out;
}

void PF_RequireText(const char* text) {
    // The terminator is 0, so an empty text fails as well. Without the cast, bytes of 128 and
    // above would be negative where char is signed, and would be refused too.
    if (static_cast<unsigned char>(text[0]) <= ' ') PR_RuntimeError("Bad string");
}

// ---------------------------------------------------------------- errors and debugging

void PF_BreakStatement() {
    // A marker for debugging only: the program goes on.
    Con_Write("break statement\n");
}

void PF_ServerError() {
    Con_Write("======SERVER ERROR in %s:\n%s\n", CurrentFunctionName(), PF_JoinArgs(0));
    ED_Dump(PROG_TO_EDICT(G_INT(PG_acting_edict)));
    Host_Error("Program error");
}

void PF_ObjectError() {
    Con_Write("======OBJECT ERROR in %s:\n%s\n", CurrentFunctionName(), PF_JoinArgs(0));
    edict* ed = PROG_TO_EDICT(G_INT(PG_acting_edict));
    // The dump has to come before the release, while the edict still holds the fields worth
    // printing. Host_Error comes last because it ends the program's run.
    ED_Dump(ed);
    ED_Release(ed);
    Host_Error("Program error");
}

void PF_DumpAllEdicts() { ED_Edicts_f(); }
void PF_TraceOn() { pr_trace = 1; }
void PF_TraceOff() { pr_trace = 0; }
void PF_DumpEdict() { ED_DumpNum(NUM_FOR_EDICT(PF_Edict(0))); }

// ---------------------------------------------------------------- precaching

const char* PF_FireModelName(const char* name) {
    // With the variable at 0 the name passes through unchanged. Otherwise a flame model is swapped
    // only if its replacement is already in the precache list, so the returned name never depends
    // on a model the level did not load.
    if (Cvar_ValueOf("gl_particle_fire") == 0) return name;
    if (!strcmp(name, "progs/flame.mdl") && InModelList("progs/fire.mdl")) return "progs/fire.mdl";
    if ((!strcmp(name, "progs/flame2.mdl") || !strcmp(name, "progs/flame3.mdl")) && InModelList("progs/fire2.mdl"))
        return "progs/fire2.mdl";
    return name;
}

void PF_precache_sound() {
    if (sv.state != ss_loading) PR_RuntimeError("PF_Precache_*: Precache can only be done in spawn functions");
    // The result is the program's own string value, set before the search so that both the new and
    // the already listed case return it.
    G_INT(PG_return) = PF_Int(0);
    const char* s = PF_String(0);
    PF_RequireText(s);
    for (int i = 0; i < MAX_SOUNDS; i++) {
        if (!sv.sound_precache[i]) {
            sv.sound_precache[i] = LevelCopy(s);
            return;
        }
        // A repeated name uses no second slot. The error below is reached only when all MAX_SOUNDS
        // slots hold other names.
        if (!strcmp(sv.sound_precache[i], s)) return;
    }
    PR_RuntimeError("PF_precache_sound: overflow");
}

void PF_precache_model() {
    if (sv.state != ss_loading) PR_RuntimeError("PF_Precache_*: Precache can only be done in spawn functions");
    G_INT(PG_return) = PF_Int(0);
    const char* s = PF_String(0);
    PF_RequireText(s);
    // The swap comes before the search, so the list holds the replacement name, while the program
    // still gets back the name it passed.
    s = PF_FireModelName(s);
    for (int i = 0; i < MAX_MODELS; i++) {
        if (!sv.model_precache[i]) {
            sv.model_precache[i] = LevelCopy(s);
            // models and model_precache share the index: slot i of one must always describe slot i
            // of the other.
            sv.models[i] = Mod_FindAndLoad(s, 1);
            return;
        }
        if (!strcmp(sv.model_precache[i], s)) return;
    }
    PR_RuntimeError("PF_precache_model: overflow");
}

void PF_KeepFileName() { G_INT(PG_return) = PF_Int(0); }

// ---------------------------------------------------------------- prints and client text

void PF_ClientCommand() {
    int n = ClientNumber(PF_Int(0));
    if (!n || !svs.clients) PR_RuntimeError("Parm 0 not a client");
    const char* text = PF_String(1);
    ClientSlot* saved = host_current_slot;
    // Host_StuffClientText takes no client argument and works on host_current_slot, so the slot is
    // switched for the call and then restored for the code that was using it.
    host_current_slot = &svs.clients[n - 1];
    // The text is passed as an argument to "%s", never as the format, so percent signs in program
    // text are not interpreted.
    Host_StuffClientText("%s", text);
    host_current_slot = saved;
}

void PF_PrintAll() { Host_BroadcastPrint("%s", PF_JoinArgs(0)); }

void PF_PrintClient() {
    int n = ClientNumber(PF_Int(0));
    const char* text = PF_JoinArgs(1);
    // Unlike PF_ClientCommand, a wrong entity here only leaves a console note and the program
    // continues.
    if (!n || !svs.clients) {
        Con_Write("tried to sprint to a non-client\n");
        return;
    }
    ClientSlot* client = &svs.clients[n - 1];
    if (!client->socket) return;
    // In a network game the text is queued in the client's message; otherwise it is handed
    // straight to the client in this process.
    if (SV_IsNetworkGame()) {
        SVC_Print(&client->message, text);
    } else {
        CL_LocalServerPrint(text);
    }
}

void PF_DevPrint() { Con_DevWrite("%s", PF_JoinArgs(0)); }

void PF_CenterText() {
    int n = ClientNumber(PF_Int(0));
    const char* text = PF_JoinArgs(1);
    if (!n || !svs.clients) {
        Con_Write("tried to sprint to a non-client\n");
        return;
    }
    if (SV_IsNetworkGame()) {
        ClientSlot* client = &svs.clients[n - 1];
        SVC_CenterPrint(&client->message, text);
    } else {
        SCR_SetCenterText(text);
    }
}

// ---------------------------------------------------------------- light styles

void PF_SetLightStyle() {
    int style = TruncInt(PF_Float(0));
    const char* pattern = PF_String(1);
    // The server keeps 255 styles; another number names none.
    if (style < 0 || style >= MAX_LIGHTSTYLES) PR_RuntimeError("PF_SetLightStyle: bad style %i", style);
    // The pattern is copied, and cut at 67 characters, so that the style does not depend on the
    // program's string staying unchanged.
    snprintf(pf_lightstyle_text[style], sizeof pf_lightstyle_text[style], "%s", pattern);
    sv.lightstyles[style] = pf_lightstyle_text[style];
    // Before the server is active the style is only recorded; there are no clients to update.
    if (!sv.active || !svs.clients) return;
    for (int i = 0; i < svs.maxclients; i++) {
        ClientSlot* client = &svs.clients[i];
        if (!client->active && !client->spawned) continue;
        SVC_LightStyle(&client->message, style, pf_lightstyle_text[style]);
    }
}

// ---------------------------------------------------------------- variables and commands

void PF_VariableValue() { PF_ReturnFloat(Cvar_ValueOf(PF_String(0))); }

void PF_VariableText() {
    char* s = PF_TempString();
    const cvar* var = Cvar_Lookup(PF_String(0));
    // An unknown variable gives an empty string. Copying the value means that a later change of
    // the variable does not alter the text already returned.
    snprintf(s, PF_TEMP_STRING_SIZE, "%s", var && var->string ? var->string : "");
    PF_ReturnString(s);
}

void PF_SetVariable() { Cvar_Set(PF_String(0), PF_String(1)); }

void PF_AddCommandText() { Cbuf_AddText(PF_String(0)); }

void PF_QueueLevelChange() {
    // Only the first request counts until the flag is cleared elsewhere. A refused name returns
    // before the flag is set, so a later call with a usable name still works.
    if (svs.changelevel_issued) return;
    const char* name = PF_String(0);
    // The name goes into a command line: inside quotes nothing can end the command, so a
    // name that cannot sit inside quotes is refused.
    for (const char* p = name; *p; p++) {
        // As unsigned char, bytes above 127 stay positive and pass; as negative values they would
        // fall under the control character test.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == '"') {
            Con_Write("PF_QueueLevelChange: refused map name with a quote or control character\n");
            return;
        }
    }
    svs.changelevel_issued = 1;
    char line[1200];
    snprintf(line, sizeof line, "changelevel \"%s\"\n", name);
    Cbuf_AddText(line);
}

// ---------------------------------------------------------------- raw message writers

void PF_PutByte() { MSG_PutByte(WriteDest(), TruncInt(PF_Float(1))); }
// The writers share one layout: parameter 0 is the destination and parameter 1 the value. Integer
// kinds go through TruncInt, so 3.9 is written as 3.
void PF_PutChar() { MSG_PutChar(WriteDest(), TruncInt(PF_Float(1))); }
void PF_PutShort() { MSG_PutShort(WriteDest(), TruncInt(PF_Float(1))); }
void PF_PutLong() { MSG_PutLong(WriteDest(), TruncInt(PF_Float(1))); }
void PF_PutCoord() { MSG_PutCoord(WriteDest(), PF_Float(1)); }
void PF_PutAngle() { MSG_PutAngle(WriteDest(), PF_Float(1)); }
void PF_PutString() {
    sizebuf* msg = WriteDest();
    MSG_PutString(msg, PF_String(1));
}
void PF_PutEntity() {
    sizebuf* msg = WriteDest();
    // An entity travels as its edict number in a short, not as the byte offset that programs use.
    MSG_PutShort(msg, NUM_FOR_EDICT(PF_Edict(1)));
}

// ---------------------------------------------------------------- statics and spawn parameters

void PF_FreezeStatic() {
    edict* ent = PF_Edict(0);
    // The index is looked up by the entity's model path, and the entity is written out before
    // ED_Release, since its fields are needed for the message.
    int index = SV_ModelIndex(PR_GetString(E_INT(ent, FLD_model_path)));
    ED_WriteStaticEntity(ent, svc_spawnstatic, index);
    ED_Release(ent);
}

void PF_StaticSoundAt() {
    ED_StaticSound(PF_Vector(0), PF_String(1), PF_Float(2), PF_Float(3));
}

void PF_LoadSpawnParms() {
    int n = ClientNumber(PF_Int(0));
    if (!n || !svs.clients) PR_RuntimeError("Entity is not a client");
    ClientSlot* client = &svs.clients[n - 1];
    // Relies on the carry parameters being consecutive globals: spawn_parms[3] lands in the word
    // at PG_carry_parm1 + 3.
    for (int i = 0; i < NUM_SPAWN_PARMS; i++) G_FLOAT(PG_carry_parm1 + i) = client->spawn_parms[i];
}

void PF_ObsoleteClientCall() {
    if (!ClientNumber(PF_Int(0))) PR_RuntimeError("Parm 0 not a client");
    Host_ObsoleteBuiltin("%s", PF_String(1));
}

void PF_HasExtension() {
    const char* name = PF_String(0);
    Con_Write("Client check for extension: %s\n", name);
    // The program gets 1 or 0 as a float, with the prefix matching of PF_FindExtension.
    PF_ReturnFloat(PF_FindExtension(name) ? 1 : 0);
}
