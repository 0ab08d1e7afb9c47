// Game programs: the program file format, program sets, the globals block the
// engine shares with compiled programs, the interpreter's interface, and the
// engine-string table through which 32-bit string values reach engine text.
// Needs: the hunk (program images live in level memory), the file system, the
// console and Host_Error for refusals.
#pragma once

#include <cstddef>
#include <cstdint>

struct edict;

// ---------------------------------------------------------------- file format

constexpr int PROG_VERSION = 6;
constexpr int PROGHEADER_CRC = 5927;          // the standard layout of system globals and fields
constexpr int PROGHEADER_CRC_ENHANCED = 65093;
constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;
constexpr int MAX_PARMS = 8;
constexpr int MAX_BUILTINS = 440;
constexpr int PR_SELF_CALL = -120;            // function value: the engine's native behaviour

enum etype_t : int {
    ev_void = 0, ev_string, ev_float, ev_vector, ev_entity, ev_field, ev_function, ev_pointer
};

// Opcodes, in file order.
enum ProgsOpcode : uint16_t {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV, OP_ADD_F, OP_ADD_V, OP_SUB_F, OP_SUB_V,
    OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC,
    OP_LE, OP_GE, OP_LT, OP_GT,
    OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S, OP_INDIRECT_ENT, OP_INDIRECT_FLD, OP_INDIRECT_FNC, OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_COUNT  // 66: first opcode that is not an instruction
};

struct ProgsStatement {
    uint16_t op;
    int16_t a, b, c;
};

struct ProgsDef {
    uint16_t type;   // bit 15: DEF_SAVEGLOBAL
    uint16_t ofs;    // word offset into the globals or into an edict's game fields
    int32_t s_name;
};

struct ProgsFunction {
    int32_t first_statement;  // -n: builtin n
    int32_t parm_start;
    int32_t locals;
    int32_t profile;
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[MAX_PARMS];
};

struct ProgsHeader {
    int32_t version, crc;
    int32_t ofs_statements, numstatements;
    int32_t ofs_globaldefs, numglobaldefs;
    int32_t ofs_fielddefs, numfielddefs;
    int32_t ofs_functions, numfunctions;
    int32_t ofs_strings, numstrings;
    int32_t ofs_globals, numglobals;
    int32_t entityfields;
};

// One program word: the interpreter reads a float or an integer out of the same word.
union ProgsWord {
    float f;
    int32_t i;
};

// ---------------------------------------------------------------- program sets

// One loaded program. Its tables live in level memory; the record itself is static.
struct Progset {
    int loaded;                 // 1 while the tables below hold a program
    ProgsHeader header;
    ProgsStatement* statements; // numstatements + 1: a sentinel ends the code
    ProgsFunction* functions;
    ProgsDef* globaldefs;
    ProgsDef* fielddefs;
    char* strings;              // numstrings + 1 bytes: always zero-terminated
    int strings_size;
    ProgsWord* globals;         // globals_count words
    int globals_count;          // the file's count, raised to cover the engine's fixed words
    int file_size;
    char cached_name[80];       // one-entry cache of the last function looked up by name
    int cached_function;        // its index, 0 when empty
};

// The server's three sets.
extern Progset pr_clogic_set;   // "clogic.dat"
extern Progset pr_svhud_set;    // "svhud.dat"
extern Progset pr_game_set;     // "progs.dat"

// The current set and its tables (repointed by PR_SwitchProgset).
extern Progset* pr_current;
extern ProgsStatement* pr_statements;
extern ProgsFunction* pr_functions;
extern int pr_numfunctions;
extern int pr_numstatements;
extern char* pr_strings;
extern int pr_strings_size;
extern ProgsDef* pr_globaldefs;
extern int pr_numglobaldefs;
extern ProgsDef* pr_fielddefs;
extern int pr_numfielddefs;
extern ProgsWord* pr_globals;
extern int pr_numglobals;

extern int pr_edict_size;      // bytes per edict of the server (header + game fields)
extern int pr_edict_fields;    // game field words per edict of the server
extern uint16_t pr_crc;        // CRC-16 of the last program file loaded
extern int old_progsdat;       // 1 for a standard-layout mod, 0 otherwise

// Edict size a set of `entityfields` game words implies (the header plus the fields,
// at least the engine's fixed field block, rounded to keep edicts aligned).
int PR_EdictSizeFor(int entityfields);

void PR_Startup();
int PR_LoadProgset(const char* path, Progset* set, int expected_crc);
// The loader's second half, for an image already in memory (also used by tests and fuzzing).
int PR_LoadProgsetFromMemory(const char* path, const uint8_t* data, int size, Progset* set,
                             int expected_crc);
int PR_SwitchProgset(Progset* set);
void PR_LoadGameProgsets();
// Forgets the server's sets and the engine strings: their memory is level memory, so
// whoever frees the level calls this first (no table may point into freed memory).
void PR_ReleaseLevelSets();

// ---------------------------------------------------------------- globals block

// Fixed word indexes of the globals block (the layout behind header CRC 5927).
enum ProgsGlobals : int {
    PG_return = 1,
    PG_parm0 = 4,
    PG_acting_edict = 28,
    PG_other_edict = 29,
    PG_level_time = 31,
    PG_frame_seconds = 32,
    PG_retouch_frames = 33,
    PG_map_basename = 34,
    PG_dm_setting = 35,
    PG_coop_setting = 36,
    PG_carry_flags = 38,
    PG_secrets_total = 39,
    PG_monsters_total = 40,
    PG_secrets_found = 41,
    PG_monsters_killed = 42,
    PG_carry_parm1 = 43,       // .. 58
    PG_axis_forward = 59,
    PG_axis_up = 62,
    PG_axis_right = 65,
    PG_tr_all_solid = 68,
    PG_tr_start_solid = 69,
    PG_tr_fraction = 70,
    PG_tr_end = 71,
    PG_tr_normal = 74,
    PG_tr_plane_dist = 77,
    PG_tr_hit_edict = 78,
    PG_tr_in_open = 79,
    PG_tr_in_water = 80,
    PG_message_edict = 81,
    PG_entry_frame_start = 83,
    PG_entry_player_pre = 84,
    PG_entry_player_post = 85,
    PG_entry_client_kill = 86,
    PG_entry_client_connect = 87,
    PG_entry_client_spawn = 88,
    PG_entry_client_disconnect = 89,
    PG_entry_new_parms = 90,
    PG_entry_change_parms = 91,
    PG_RESERVED = 92           // words the engine may touch; every loaded set has at least these
};

inline float& G_FLOAT(int w) { return pr_globals[w].f; }
inline int32_t& G_INT(int w) { return pr_globals[w].i; }
inline float* G_VECTOR(int w) { return &pr_globals[w].f; }
inline int PR_ParmWord(int n) { return PG_parm0 + 3 * n; }

// ---------------------------------------------------------------- strings

// A string value: >= 0 an offset into the current set's string lump, < 0 an
// engine-string handle. Both ways are checked; a bad value is a run-time error.
const char* PR_GetString(int value);
// The value under which the engine hands `text` to programs. The same pointer
// gives the same handle until the table is cleared at the next level.
int PR_SetEngineString(const char* text);
void PR_ClearEngineStrings();
// True when `value` names a string (no error raised).
bool PR_IsValidString(int value);

// ---------------------------------------------------------------- interpreter

extern int pr_argc;        // argument count of the latest call
extern int pr_trace;       // statement tracing
extern int pr_xfunction;   // index of the current function, 0 when none

void PR_ExecuteProgram(int fnum);
[[noreturn]] void PR_RuntimeError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PR_DumpStatement(const ProgsStatement* s);
void PR_PrintCallStack();
void PR_ShowProfile_f();
// Empties both stacks; the host calls it after any abort that may have left a program run.
void PR_ResetStacks();
int PR_CallDepth();
