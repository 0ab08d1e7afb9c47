// Program sets: loading a program file into a set, switching the current set,
// the three sets of a server spawn, and the interpreter's commands and variables.
// Every lump, operand, range and offset of a file is checked here, once, so the
// interpreter's statement loop only checks what can change while it runs.
// Needs: the file system and hunk (images live in level memory), CRC-16, the
// bounds-checked reader, commands, console variables, the console, Host_Error.
#include <cstdio>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/crc.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/filesys.h"
#include "core/reader.h"
#include "core/zone.h"
#include "server/edict.h"
#include "server/progs.h"
#include "server/server.h"

// These records hold pointers and counts, while the tables themselves sit in level memory. An
// empty set is all zero bytes, and its zero loaded member is what makes PR_SwitchProgset refuse
// it.
Progset pr_clogic_set;
Progset pr_svhud_set;
Progset pr_game_set;

// Copies of the current set's members, which PR_SetCurrentTables writes together. Changing a table
// pointer inside the current set does not reach them until that function runs again.
Progset* pr_current;
ProgsStatement* pr_statements;
ProgsFunction* pr_functions;
int pr_numfunctions;
int pr_numstatements;
char* pr_strings;
int pr_strings_size;
ProgsDef* pr_globaldefs;
int pr_numglobaldefs;
ProgsDef* pr_fielddefs;
int pr_numfielddefs;
ProgsWord* pr_globals;
int pr_numglobals;

// Taken from progs.dat at server spawn and left alone by a set switch, so edicts keep the game's
// layout while another set is current.
int pr_edict_size;
int pr_edict_fields;
// Stays 0xFFFF until a load has passed every check. It covers the bytes of the whole file, unlike
// the crc word in the header, which is compared with the accepted layouts.
uint16_t pr_crc = 0xFFFF;
// Kept in a variable record that is never registered, so no console line can reach it.
static cvar old_progsdat_var = {"old_progsdat", "0", 0, 0, 0, nullptr, 0, nullptr};
int old_progsdat;

static cvar nomonsters = {"nomonsters", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar gamecfg = {"gamecfg", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar scratch1 = {"scratch1", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar scratch2 = {"scratch2", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar scratch3 = {"scratch3", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar scratch4 = {"scratch4", "0", 0, 0, 0, nullptr, 0, nullptr};
static cvar savedgamecfg = {"savedgamecfg", "0", 1, 0, 0, nullptr, 0, nullptr};
static cvar saved1 = {"saved1", "0", 1, 0, 0, nullptr, 0, nullptr};
static cvar saved2 = {"saved2", "0", 1, 0, 0, nullptr, 0, nullptr};
static cvar saved3 = {"saved3", "0", 1, 0, 0, nullptr, 0, nullptr};
static cvar saved4 = {"saved4", "0", 1, 0, 0, nullptr, 0, nullptr};

// Record sizes in the file, used to step through its bytes so that the in-memory structs may have
// a different size or padding.
constexpr int kStatementSize = 8;
constexpr int kDefSize = 8;
constexpr int kFunctionSize = 36;
constexpr int kMaxFieldWords = 65535;  // field offsets are 16-bit
constexpr uint16_t kSentinelOp = 0xFFFF;

// Rounding up to a multiple of 8 can add padding: a raw size of 1004 becomes (1004 + 7) & ~7 =
// 1008. Code that derives a field count back from this size counts that padding as field words.
int PR_EdictSizeFor(int entityfields) {
    int words = entityfields < FLD_RESERVED ? FLD_RESERVED : entityfields;
    int size = int(sizeof(edict)) + 4 * words;
    return (size + 7) & ~7;  // keeps the header's links aligned in every edict
}

static void PR_SetCurrentTables(Progset* set) {
    pr_current = set;
    if (!set) {
        pr_statements = nullptr;
        pr_functions = nullptr;
        pr_numfunctions = pr_numstatements = 0;
        pr_strings = nullptr;
        pr_strings_size = 0;
        pr_globaldefs = pr_fielddefs = nullptr;
        pr_numglobaldefs = pr_numfielddefs = 0;
        pr_globals = nullptr;
        pr_numglobals = 0;
    } else {
        pr_statements = set->statements;
        pr_numstatements = set->header.numstatements;
        pr_functions = set->functions;
        pr_numfunctions = set->header.numfunctions;
        pr_strings = set->strings;
        pr_strings_size = set->strings_size;
        pr_globaldefs = set->globaldefs;
        pr_numglobaldefs = set->header.numglobaldefs;
        pr_fielddefs = set->fielddefs;
        pr_numfielddefs = set->header.numfielddefs;
        pr_globals = set->globals;
        // Uses the allocated count, not header.numglobals: the block has at least PG_RESERVED
        // words even when the file supplies fewer.
        pr_numglobals = set->globals_count;
    }
    // Lookups remembered from the previous set do not hold for the new one, because each program
    // has its own definitions and offsets.
    ED_ClearLookupCaches();
}

// Zeroes the record without freeing the tables it pointed to. If the set was current, the global
// table pointers are dropped too, so they cannot outlive the record they were copied from.
static void PR_EmptySet(Progset* set) {
    bool was_current = (pr_current == set);
    memset(set, 0, sizeof *set);
    if (was_current) PR_SetCurrentTables(nullptr);
}

void PR_Startup() {
    PR_EmptySet(&pr_clogic_set);
    PR_EmptySet(&pr_svhud_set);
    PR_EmptySet(&pr_game_set);
    PR_SetCurrentTables(nullptr);
    Cmd_AddCommand("edict", ED_Edict_f);
    Cmd_AddCommand("edicts", ED_Edicts_f);
    Cmd_AddCommand("edictcount", ED_EdictCount_f);
    Cmd_AddCommand("profile", PR_ShowProfile_f);
    cvar* vars[] = {&nomonsters, &gamecfg, &scratch1, &scratch2, &scratch3, &scratch4,
                    &savedgamecfg, &saved1, &saved2, &saved3, &saved4};
    for (cvar* v : vars) Cvar_RegisterVariable(v);
}

// A null or unloaded set gives 0 and leaves the current set as it was, so callers can use the call
// as a test, as PF_SelfCall does with the optional clogic set. Switching to the set already
// current keeps the lookup caches and still returns the nonzero edict size.
int PR_SwitchProgset(Progset* set) {
    if (!set || !set->loaded) return 0;
    if (pr_current != set) PR_SetCurrentTables(set);
    return PR_EdictSizeFor(set->header.entityfields);
}

namespace {

// Which operands of an opcode are global words (and how many words), or branches.
enum OperandKind : uint8_t { kNone = 0, kG1 = 1, kG3 = 3, kBranch = 4 };
// The kG1 and kG3 values double as word counts, which OperandOk adds to the operand, so their
// numbers matter.
struct OperandShape {
    uint8_t a, b, c;
};

// Gives the widest access each operand may make, so that one load-time check covers it. Mixed
// cases follow the data: OP_STOREP_V reads a three-word vector from a, but b is a single word
// holding the destination pointer.
constexpr OperandShape OpShape(int op) {
    switch (op) {
    case OP_DONE: case OP_RETURN: return {kG3, kNone, kNone};
    case OP_MUL_F: case OP_DIV: case OP_ADD_F: case OP_SUB_F:
    case OP_EQ_F: case OP_EQ_S: case OP_EQ_E: case OP_EQ_FNC:
    case OP_NE_F: case OP_NE_S: case OP_NE_E: case OP_NE_FNC:
    case OP_LE: case OP_GE: case OP_LT: case OP_GT:
    case OP_INDIRECT_F: case OP_INDIRECT_S: case OP_INDIRECT_ENT: case OP_INDIRECT_FLD:
    case OP_INDIRECT_FNC: case OP_ADDRESS:
    case OP_AND: case OP_OR: case OP_BITAND: case OP_BITOR:
        return {kG1, kG1, kG1};
    case OP_MUL_V: case OP_EQ_V: case OP_NE_V: return {kG3, kG3, kG1};
    case OP_MUL_FV: return {kG1, kG3, kG3};
    case OP_MUL_VF: return {kG3, kG1, kG3};
    case OP_ADD_V: case OP_SUB_V: return {kG3, kG3, kG3};
    case OP_INDIRECT_V: return {kG1, kG1, kG3};
    case OP_STORE_F: case OP_STORE_S: case OP_STORE_ENT: case OP_STORE_FLD: case OP_STORE_FNC:
    case OP_STOREP_F: case OP_STOREP_S: case OP_STOREP_ENT: case OP_STOREP_FLD: case OP_STOREP_FNC:
    case OP_STATE:
        return {kG1, kG1, kNone};
    case OP_STORE_V: return {kG3, kG3, kNone};
    case OP_STOREP_V: return {kG3, kG1, kNone};
    case OP_NOT_F: case OP_NOT_S: case OP_NOT_ENT: case OP_NOT_FNC: return {kG1, kNone, kG1};
    case OP_NOT_V: return {kG3, kNone, kG1};
    case OP_IF: case OP_IFNOT: return {kG1, kBranch, kNone};
    case OP_CALL0: case OP_CALL1: case OP_CALL2: case OP_CALL3: case OP_CALL4:
    case OP_CALL5: case OP_CALL6: case OP_CALL7: case OP_CALL8:
        return {kG1, kNone, kNone};
    case OP_GOTO: return {kBranch, kNone, kNone};
    default: return {kNone, kNone, kNone};  // refused when it runs
    }
}

// The save flag shares the type word and must be masked off first, otherwise a saved vector would
// count as one word instead of three.
int TypeSize(int type) { return (type & ~DEF_SAVEGLOBAL) == ev_vector ? 3 : 1; }

// Limits shared by the table checks. Fail does not return, so code after a failed check may rely
// on the value being in range.
struct LoadCheck {
    const char* path;
    int globals_count;
    int numstatements;
    int strings_size;

    [[noreturn]] void Fail(const char* what, int index) const {
        Host_Error("PR_LoadProgset: %s is damaged (%s %i)", path, what, index);
    }
    // An offset equal to the lump size is allowed because the copy has one added zero byte: with a
    // 100-byte lump, offset 100 is an empty string and 101 is refused.
    bool StringOk(int32_t ofs) const { return ofs >= 0 && ofs < strings_size + 1; }
    bool OperandOk(int16_t raw, uint8_t kind, int stmt) const {
        if (kind == kNone) return true;
        if (kind == kBranch) {
            // Branches are relative to their own statement: an operand of -4 in statement 10 leads
            // to statement 6. The sentinel's index, numstatements, is not a valid target.
            int64_t target = int64_t(stmt) + raw;
            return target >= 0 && target < numstatements;
        }
        // Global operands are read as unsigned, so a stored -1 means word 65535. A vector there
        // needs 65535 + 3 = 65538 globals to pass.
        return int(uint16_t(raw)) + kind <= globals_count;
    }
};

}  // namespace

// Builds every table in local pointers and fills the set only after the last check. A refused file
// therefore leaves the set empty and unloaded, never half filled. On success the set also becomes
// the current one.
int PR_LoadProgsetFromMemory(const char* path, const uint8_t* data, int size, Progset* set,
                             int expected_crc) {
    PR_EmptySet(set);
    pr_crc = 0xFFFF;
    const uint16_t crc = CRC_OfBlock(data, size);

    Reader r = Reader_Make(data, size_t(size), "PR_LoadProgset", path);
    ProgsHeader h;
    // Reads the header as 15 consecutive 32-bit words starting at version, so the members of
    // ProgsHeader must keep the file's order and width.
    int32_t* hw = &h.version;
    for (int i = 0; i < 15; i++) hw[i] = Reader_I32(r);

    if (h.version != PROG_VERSION)
        Host_Error("%s has wrong version number (%i should be %i)", path, h.version, PROG_VERSION);
    if (h.crc != expected_crc && h.crc != PROGHEADER_CRC && h.crc != PROGHEADER_CRC_ENHANCED)
        Host_Error("Unknowm mod.");

    // The loops below read straight from data without further bounds checks, so these range checks
    // must come before them.
    Reader_CheckRange(r, h.ofs_statements, h.numstatements, kStatementSize, "bad statement lump");
    Reader_CheckRange(r, h.ofs_globaldefs, h.numglobaldefs, kDefSize, "bad global definition lump");
    Reader_CheckRange(r, h.ofs_fielddefs, h.numfielddefs, kDefSize, "bad field definition lump");
    Reader_CheckRange(r, h.ofs_functions, h.numfunctions, kFunctionSize, "bad function lump");
    Reader_CheckRange(r, h.ofs_strings, h.numstrings, 1, "bad string lump");
    Reader_CheckRange(r, h.ofs_globals, h.numglobals, 4, "bad globals lump");
    if (h.entityfields < 0 || h.entityfields > kMaxFieldWords)
        Host_Error("PR_LoadProgset: %s is damaged (entity field count %i)", path, h.entityfields);

    // The checks use the padded global count that is allocated later, not the file's own count, so
    // operands may refer to the reserved words even in a program with a short globals lump.
    LoadCheck chk{path, h.numglobals < PG_RESERVED ? int(PG_RESERVED) : h.numglobals,
                  h.numstatements, h.numstrings};
    // Derived from the rounded edict size, so a field definition may lie in the engine's fixed
    // block or the padding even when entityfields is smaller.
    int field_words = (PR_EdictSizeFor(h.entityfields) - int(sizeof(edict))) / 4;

    // Strings first: every name below is checked against them.
    char* strings = static_cast<char*>(Hunk_AllocName(h.numstrings + 1, "strings"));
    memcpy(strings, data + h.ofs_strings, size_t(h.numstrings));
    strings[h.numstrings] = 0;

    auto* statements = static_cast<ProgsStatement*>(
        Hunk_AllocName(int(sizeof(ProgsStatement)) * (h.numstatements + 1), "statemnt"));
    for (int i = 0; i < h.numstatements; i++) {
        const uint8_t* p = data + h.ofs_statements + int64_t(i) * kStatementSize;
        ProgsStatement& s = statements[i];
        s.op = LE_U16(p);
        s.a = LE_I16(p + 2);
        s.b = LE_I16(p + 4);
        s.c = LE_I16(p + 6);
        OperandShape shape = OpShape(s.op);
        if (!chk.OperandOk(s.a, shape.a, i) || !chk.OperandOk(s.b, shape.b, i) ||
            !chk.OperandOk(s.c, shape.c, i))
            chk.Fail("operand out of range in statement", i);
    }
    // Running past the last statement meets this and stops with an error.
    statements[h.numstatements] = ProgsStatement{kSentinelOp, 0, 0, 0};

    // Asks for at least one record, so an empty table still gets an allocation.
    auto* functions = static_cast<ProgsFunction*>(
        Hunk_AllocName(int(sizeof(ProgsFunction)) * (h.numfunctions > 0 ? h.numfunctions : 1), "function"));
    for (int i = 0; i < h.numfunctions; i++) {
        const uint8_t* p = data + h.ofs_functions + int64_t(i) * kFunctionSize;
        ProgsFunction& f = functions[i];
        // A negative value is kept, since it marks a builtin by its negated number: -120 is
        // builtin #120. The range check below therefore applies only to values from zero up.
        f.first_statement = LE_I32(p);
        f.parm_start = LE_I32(p + 4);
        f.locals = LE_I32(p + 8);
        // The file's word at offset 12 is skipped, so the run-time counter starts at zero.
        f.profile = 0;
        f.s_name = LE_I32(p + 16);
        f.s_file = LE_I32(p + 20);
        f.numparms = LE_I32(p + 24);
        memcpy(f.parm_size, p + 28, MAX_PARMS);
        // Function 0 is never entered (a zero function value is refused), so its start is free.
        if (i > 0 && f.first_statement >= 0 && f.first_statement >= h.numstatements)
            chk.Fail("first statement out of range in function", i);
        // The sum is made in 64 bits, because two large 32-bit values could overflow and appear to
        // be in range.
        if (f.parm_start < 0 || f.locals < 0 || int64_t(f.parm_start) + f.locals > chk.globals_count)
            chk.Fail("locals out of range in function", i);
        if (f.numparms < 0 || f.numparms > MAX_PARMS) chk.Fail("parameter count in function", i);
        int64_t parm_words = 0;
        for (int k = 0; k < f.numparms; k++) {
            if (f.parm_size[k] > 3) chk.Fail("parameter size in function", i);
            parm_words += f.parm_size[k];
        }
        // Checked apart from locals, since the parameter sizes may add up to more than that count.
        // With parm_start 100 and parameters of 3 and 1 words, at least 104 globals are needed.
        if (int64_t(f.parm_start) + parm_words > chk.globals_count)
            chk.Fail("parameters out of range in function", i);
        if (!chk.StringOk(f.s_name) || !chk.StringOk(f.s_file)) chk.Fail("bad name in function", i);
    }

    // Only decodes the records. Each caller checks its own table, because globals and fields have
    // different limits and only globals may carry the save flag.
    auto read_defs = [&](int ofs, int count, const char* name) {
        auto* defs = static_cast<ProgsDef*>(Hunk_AllocName(int(sizeof(ProgsDef)) * (count > 0 ? count : 1), name));
        for (int i = 0; i < count; i++) {
            const uint8_t* p = data + ofs + int64_t(i) * kDefSize;
            defs[i].type = LE_U16(p);
            defs[i].ofs = LE_U16(p + 2);
            defs[i].s_name = LE_I32(p + 4);
        }
        return defs;
    };
    ProgsDef* globaldefs = read_defs(h.ofs_globaldefs, h.numglobaldefs, "globdefs");
    for (int i = 0; i < h.numglobaldefs; i++) {
        const ProgsDef& d = globaldefs[i];
        // The whole value must fit: a vector at offset 90 in a block of 92 globals ends at 93 and
        // is refused.
        if (d.ofs + TypeSize(d.type) > chk.globals_count) chk.Fail("global definition out of range", i);
        if (!chk.StringOk(d.s_name)) chk.Fail("bad name in global definition", i);
    }
    ProgsDef* fielddefs = read_defs(h.ofs_fielddefs, h.numfielddefs, "flddefs");
    for (int i = 0; i < h.numfielddefs; i++) {
        const ProgsDef& d = fielddefs[i];
        // Must be tested separately, as TypeSize masks the flag and would let such a definition
        // through.
        if (d.type & DEF_SAVEGLOBAL) Host_Error("PR_LoadProgset: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        if (d.ofs + TypeSize(d.type) > field_words) chk.Fail("field definition out of range", i);
        if (!chk.StringOk(d.s_name)) chk.Fail("bad name in field definition", i);
    }

    auto* globals = static_cast<ProgsWord*>(Hunk_AllocName(4 * chk.globals_count, "globals"));
    for (int i = 0; i < h.numglobals; i++) globals[i].i = LE_I32(data + h.ofs_globals + int64_t(i) * 4);

    // Classification messages come once the file is known to be sound.
    if (h.crc == expected_crc) {
        Con_Write(" *Loaded %s occupy %iK.\n", path, size / 1024);
    } else if (h.crc == PROGHEADER_CRC) {
        old_progsdat = 1;
        old_progsdat_var.value = 1;
        Con_Write("BrellYarvo or Standard Yarvo Compatible Mod. CRC is %i\n", h.crc);
    } else {
        old_progsdat = 0;
        old_progsdat_var.value = 0;
        Con_Write("Enhanced Dravenho Mod found. CRC is %i.\n", h.crc);
    }

    set->header = h;
    set->statements = statements;
    set->functions = functions;
    set->globaldefs = globaldefs;
    set->fielddefs = fielddefs;
    set->strings = strings;
    set->strings_size = h.numstrings;
    set->globals = globals;
    set->globals_count = chk.globals_count;
    set->file_size = size;
    set->cached_name[0] = 0;
    set->cached_function = 0;
    set->bad_ops = nullptr;
    set->loaded = 1;
    // Works on the set's own members, so it has to follow the assignments above.
    PR_PrepareStatements(set);
    pr_crc = crc;
    PR_SetCurrentTables(set);
    return PR_EdictSizeFor(h.entityfields);
}

int PR_LoadProgset(const char* path, Progset* set, int expected_crc) {
    // Done here as well as in the second half, because a missing file returns early and must not
    // leave the previous program loaded.
    PR_EmptySet(set);
    pr_crc = 0xFFFF;
    uint8_t* data = COM_LoadToHunk(path);
    if (!data) {
        Con_Write("Can't load %s gamelogic\n", path);
        return 0;
    }
    // COM_FileSize belongs to the file just read, so no other file may be loaded between the two
    // calls.
    return PR_LoadProgsetFromMemory(path, data, COM_FileSize, set, expected_crc);
}

void PR_ReleaseLevelSets() {
    PR_EmptySet(&pr_clogic_set);
    PR_EmptySet(&pr_svhud_set);
    PR_EmptySet(&pr_game_set);
    // Also covers a current set that is none of the three, which the calls above would leave in
    // place.
    PR_SetCurrentTables(nullptr);
    PR_ClearEngineStrings();
}

// The first two programs are optional, and a missing one just leaves its set unloaded. The game
// program is required and loads last, so pr_crc and the current set end up as its own.
void PR_LoadGameProgsets() {
    PR_ClearEngineStrings();
    if (!PR_LoadProgset("clogic.dat", &pr_clogic_set, PROGHEADER_CRC))
        Con_DevWrite("Can't load clogic.dat file!\n");
    if (!PR_LoadProgset("svhud.dat", &pr_svhud_set, PROGHEADER_CRC))
        Con_DevWrite("Can't load svhud.dat file!\n");
    int size = PR_LoadProgset("progs.dat", &pr_game_set, PROGHEADER_CRC);
    if (!size) Host_Error("PR_LoadProgset: couldn't load progs.dat");
    pr_edict_size = size;
    // Counts the reserved block and any padding as well as the program's own fields, because it is
    // worked out from the rounded size.
    pr_edict_fields = (size - int(sizeof(edict))) / 4;
    PR_SwitchProgset(&pr_game_set);
    // Needs the game set to be current: the offsets found are for edicts laid out by progs.dat.
    ED_ResolveOptionalFields();
}
