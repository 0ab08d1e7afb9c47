// Fuzz target for map entity spawning: any bytes are spawned as a map's entity
// text against a small program made here (the system fields and no spawn
// functions), so the entity-text reader, inhibition and the native classnames
// (static entities, static sounds, native objects) meet whatever the text holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "host/host.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_spawn.h"
#include "server/world.h"

namespace {

void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Writes the low byte first. The cast to unsigned gives negative values a plain bit pattern to
// shift: -2 becomes FE FF FF FF.
void PutI32(std::vector<uint8_t>& b, int32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

// A version-6 program with the system field block and one empty function.
std::vector<uint8_t> MakeProgram() {
    struct Field {
        const char* name;
        int type;
        int ofs;
    };
    // Entry 0 is a blank definition with type, offset and name all empty; the real fields start at
    // index 1. The table's length sets nfields, and with it every later offset.
    const Field fields[] = {
        {"", 0, 0},
        {"model_slot", ev_float, FLD_model_slot},   {"origin", ev_vector, FLD_position},
        {"angles", ev_vector, FLD_angles},          {"classname", ev_string, FLD_classname},
        {"model", ev_string, FLD_model_path},  {"solid_kind", ev_float, FLD_solid_kind},
        {"move_kind", ev_float, FLD_move_kind},     {"spawn_bits", ev_float, FLD_spawn_bits},
        {"message", ev_string, FLD_message_text}, {"noise_path", ev_string, FLD_noise_path},
        {"hit_points", ev_float, FLD_hit_points},   {"touch", ev_function, FLD_touch},
        {"think", ev_function, FLD_think},          {"owner_edict", ev_entity, FLD_owner_edict},
        {"skin_number", ev_float, FLD_skin_number}, {"weapon_kind", ev_float, FLD_weapon_kind},
    };
    // The leading zero byte makes string offset 0 an empty string. The blank field's name
    // therefore sits at 1, "model_slot" at 2 and, eleven bytes later, "origin" at 13.
    std::string strings(1, '\0');
    std::vector<int> name_ofs;
    for (const Field& f : fields) {
        name_ofs.push_back(int(strings.size()));
        strings += f.name;
        strings += '\0';
    }
    const int nfields = int(sizeof fields / sizeof fields[0]);
    // The sizes used here must match what is written below: 15 header words are 60 bytes, a
    // statement is four 16-bit values, a field definition is 2 + 2 + 4 bytes and a function is
    // nine words. With 17 fields the definitions start at 68, the function at 204 and the strings
    // at 240.
    const int header = 60, statements = 1, functions = 1, globals = PG_RESERVED;
    int ofs_statements = header;
    int ofs_fielddefs = ofs_statements + statements * 8;
    int ofs_functions = ofs_fielddefs + nfields * 8;
    int ofs_strings = ofs_functions + functions * 36;
    int ofs_globals = ofs_strings + int(strings.size());
    std::vector<uint8_t> b;
    // Offsets and counts come in pairs. The pair with count 0 describes an empty table, so it can
    // share the offset of the field definitions.
    int32_t h[15] = {PROG_VERSION, PROGHEADER_CRC, ofs_statements, statements, ofs_fielddefs, 0,
                     ofs_fielddefs, nfields, ofs_functions, functions, ofs_strings, int32_t(strings.size()),
                     ofs_globals, globals, FLD_RESERVED};
    for (int32_t v : h) PutI32(b, v);
    for (int i = 0; i < 4; i++) PutU16(b, 0);  // one DONE statement
    for (int i = 0; i < nfields; i++) {
        PutU16(b, uint32_t(fields[i].type));
        PutU16(b, uint32_t(fields[i].ofs));
        PutI32(b, name_ofs[size_t(i)]);
    }
    for (int i = 0; i < 9; i++) PutI32(b, 0);  // function 0
    // The sections are appended in the order their offsets were computed; moving one would make
    // the header point at the wrong data.
    b.insert(b.end(), strings.begin(), strings.end());
    for (int i = 0; i < globals; i++) PutI32(b, 0);
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> pool(96 << 20);
    static std::vector<uint8_t> program = MakeProgram();
    // Runs once, after the pool above exists. The mark is taken after the start-ups, so freeing
    // back to it keeps their hunk memory and drops only what an input allocated.
    static int mark = [] {
        Host_InstallHooks();
        Memory_Init(pool.data(), int(pool.size()));
        Cbuf_Startup();
        Cmd_Startup();
        client_static.state = ca_disconnected;  // game errors return instead of ending the run
        return Hunk_CurrentLowMark();
    }();
    if (size > (1u << 20)) return 0;
    Hunk_FreeToLowMark(mark);
    // The last input left pointers into the hunk memory just freed, such as sv.edicts, so these
    // records are cleared before anything reads them.
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    PR_SwitchProgset(nullptr);
    PR_ResetStacks();
    PR_ClearEngineStrings();
    // The copy supplies the terminating zero that raw input lacks. Because it is passed on as a C
    // string, a zero byte inside the input ends the text early.
    std::string text(reinterpret_cast<const char*>(data), size);
    try {
        int esize = PR_LoadProgsetFromMemory("progs.dat", program.data(), int(program.size()), &pr_game_set,
                                             PROGHEADER_CRC);
        if (!esize) return 0;
        pr_edict_size = esize;
        // Counts the 4-byte slots that follow the fixed edict header: 400 bytes beyond it would
        // give 100.
        pr_edict_fields = (esize - int(sizeof(edict))) / 4;
        svs.maxclients = 1;
        sv.max_edicts = MAX_EDICTS;
        // The block holds MAX_EDICTS records of esize bytes, the same limit as sv.max_edicts. The
        // stride is the size the loader returned, not sizeof(edict).
        sv.edicts = static_cast<edict*>(Hunk_AllocName(MAX_EDICTS * esize, "edicts"));
        // Edict 0 and the single client's edict are already in use before the text is spawned.
        sv.num_edicts = 2;
        SZ_Init(&sv.signon, sv.signon_buf, MAX_SIGNON);
        SZ_Init(&sv.datagram, sv.datagram_buf, MAX_DATAGRAM);
        // The clearing above left null pointers here; slot 0 of both tables gets an empty name
        // instead.
        sv.model_precache[0] = "";
        sv.sound_precache[0] = "";
        SV_ResetWorld();
        ED_LoadFromFile(text.c_str());
    } catch (const HostAbort&) {
    }
    return 0;
}
