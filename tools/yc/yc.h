// yc: the game-logic compiler of the content kit.
// Compiles source texts of our small C-like game language into the bytes of a
// version-6 program file, and lists (dumps) any program file, damaged ones too.
// Needs only the C++ standard library; it does not link the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace yc {

// ---- Compiling -------------------------------------------------------------

struct Source {
    std::string name;  // shown in error messages and stored as each function's file
    std::string text;
};

struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> bytes;  // the program file, empty when !ok
    std::string errors;          // one "file:line: error: ..." line per fault, empty when ok
};

// Compiles the sources as one program, in order (declarations of earlier texts
// are visible to later ones; functions may be used before their definition).
CompileResult compile(const std::vector<Source>& sources);

// The definitions source (defs.yc) built into the library: system globals and
// fields at the words the engine reads, the entry functions and the layout CRC.
std::string_view defs_text();

// compile({{"defs.yc", defs_text()}, {name, text}}): the usual way tests build a program.
CompileResult compile_with_defs(std::string_view text, std::string_view name = "test.yc");

// ---- Reading and dumping ---------------------------------------------------

enum Type : uint16_t {
    TYPE_VOID = 0, TYPE_STRING = 1, TYPE_FLOAT = 2, TYPE_VECTOR = 3,
    TYPE_ENTITY = 4, TYPE_FIELD = 5, TYPE_FUNCTION = 6, TYPE_POINTER = 7,
};
constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;

enum Opcode : uint16_t {
    OP_DONE, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV, OP_ADD_F, OP_ADD_V,
    OP_SUB_F, OP_SUB_V, OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_F,
    OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC, OP_LE, OP_GE, OP_LT, OP_GT,
    OP_INDIRECT_F, OP_INDIRECT_V, OP_INDIRECT_S, OP_INDIRECT_ENT, OP_INDIRECT_FLD, OP_INDIRECT_FNC,
    OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN, OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC, OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO, OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_COUNT  // 66: first opcode the engine refuses
};
const char* opcode_name(unsigned op);  // "MUL_F"...; "?" beyond the table

// Fixed global words shared with the engine.
constexpr int OFS_RETURN = 1;                      // 3 words
constexpr int OFS_PARM0 = 4;                       // parameter n at OFS_PARM0 + 3n
constexpr int RESERVED_GLOBALS = 28;               // words 0..27: null, return, parameters

struct Header {
    int32_t version, crc;
    int32_t ofs_statements, num_statements;
    int32_t ofs_globaldefs, num_globaldefs;
    int32_t ofs_fielddefs, num_fielddefs;
    int32_t ofs_functions, num_functions;
    int32_t ofs_strings, num_strings;
    int32_t ofs_globals, num_globals;
    int32_t entity_fields;
};
constexpr size_t HEADER_SIZE = 60, STATEMENT_SIZE = 8, DEF_SIZE = 8, FUNCTION_SIZE = 36;

struct Statement { uint16_t op; int16_t a, b, c; };
struct Def { uint16_t type; uint16_t ofs; int32_t name; };  // type may carry DEF_SAVEGLOBAL
struct Function {
    int32_t first_statement, parm_start, locals, profile, name, file, num_parms;
    uint8_t parm_size[8];
};

// A program file read field by field. Lumps that do not fit the file are left
// empty and named in `problems`; reading never fails outright.
struct Program {
    Header header{};
    std::vector<Statement> statements;
    std::vector<Def> globaldefs, fielddefs;
    std::vector<Function> functions;
    std::vector<char> strings;        // the string lump as stored
    std::vector<uint32_t> globals;    // raw words
    std::vector<std::string> problems;
    bool complete() const { return problems.empty(); }
    std::string string_at(int32_t ofs) const;      // "" when outside the lump
    const Def* global_def(std::string_view name) const;
    const Def* field_def(std::string_view name) const;
    int function_index(std::string_view name) const;  // -1 when absent
    float global_float(int word) const;               // 0 outside the block
};

Program read_program(const uint8_t* data, size_t size);
inline Program read_program(const std::vector<uint8_t>& bytes) {
    return read_program(bytes.data(), bytes.size());
}

// Text listing: header, problems, global and field defs, functions, and each
// function's statements with operand names. Safe on any input.
std::string dump(const uint8_t* data, size_t size);
inline std::string dump(const std::vector<uint8_t>& bytes) { return dump(bytes.data(), bytes.size()); }

}  // namespace yc
