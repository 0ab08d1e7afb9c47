// Reading and listing program files. Every field is read through one
// bounds-checked little-endian cursor, so a truncated or damaged file gives a
// partial Program with its problems named, never an out-of-bounds read.
#include "yc/yc.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

namespace yc {

namespace {

// Indexed by opcode value, so the order must follow the Opcode enum exactly. The six INDIRECT
// entries stand for the six typed variants, which a listing therefore doesn't tell apart. A name
// left out would shift the later ones and leave a null pointer at the end.
const char* const kOpcodeNames[OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV", "ADD_F", "ADD_V",
    "SUB_F", "SUB_V", "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC", "NE_F",
    "NE_V", "NE_S", "NE_E", "NE_FNC", "LE", "GE", "LT", "GT",
    "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN", "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC", "IF", "IFNOT",
    "CALL0", "CALL1", "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8",
    "STATE", "GOTO", "AND", "OR", "BITAND", "BITOR",
};

// Little-endian cursor over [base, base + size); reads past the end yield 0
// and set `bad`.
struct Reader {
    const uint8_t* base;
    size_t size;
    size_t pos;
    bool bad = false;
    // Compares against what is left instead of computing pos + n, which could wrap. Testing pos <=
    // size first keeps the subtraction from wrapping too. With size 10 and pos 8, two bytes are
    // left, so has(2) holds and has(4) doesn't.
    bool has(size_t n) const { return pos <= size && size - pos >= n; }
    // Builds the value from single bytes, so neither the host's byte order nor the alignment of
    // `base` matters: 06 00 00 00 gives 6. A failed read leaves `pos` where it was.
    uint32_t u32() {
        if (!has(4)) { bad = true; return 0; }
        const uint8_t* p = base + pos;
        pos += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    uint16_t u16() {
        if (!has(2)) { bad = true; return 0; }
        const uint8_t* p = base + pos;
        pos += 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    // Reinterprets the 16 bits as signed, so FF FF becomes -1; statement operands are read this
    // way.
    int16_t i16() { return int16_t(u16()); }
    uint8_t u8() {
        if (!has(1)) { bad = true; return 0; }
        return base[pos++];
    }
};

// Checks that `count` records of `rec` bytes at `ofs` lie inside the file.
bool LumpFits(const char* what, int32_t ofs, int32_t count, size_t rec, size_t file_size,
              std::vector<std::string>& problems) {
    // An empty lump passes whatever its offset says, so a caller must not form a pointer from the
    // offset without checking the count itself.
    if (count == 0) return true;
    // The order matters: the sign and offset tests come first, so the casts and the subtraction
    // can't wrap, and the product is taken in 64 bits. In a 100-byte file, 8-byte records at
    // offset 60 have 40 bytes left: 5 records fit, 6 need 48 and are refused.
    if (ofs < 0 || count < 0 || size_t(ofs) > file_size ||
        uint64_t(count) * rec > uint64_t(file_size - size_t(ofs))) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s lump (offset %d, count %d) lies outside the file of %zu bytes",
                      what, ofs, count, file_size);
        problems.push_back(buf);
        return false;
    }
    return true;
}

// The attribute lets the compiler check the arguments against the format string, as it does for
// printf.
void Appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, not what it stored. One call
    // therefore adds at most 1023 characters: a result of 2000 appends the 1023 that fit, without
    // the terminator.
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

// Expects the type with DEF_SAVEGLOBAL already masked off; with the flag still set, the value is
// far above 7 and gives "?".
const char* TypeName(unsigned type) {
    static const char* const names[] = {"void", "string", "float", "vector",
                                        "entity", "field", "function", "pointer"};
    return type < 8 ? names[type] : "?";
}

}  // namespace

// The opcode comes straight from the file in dump(), so values from OP_COUNT up must be caught
// before the table is indexed.
const char* opcode_name(unsigned op) { return op < OP_COUNT ? kOpcodeNames[op] : "?"; }

std::string Program::string_at(int32_t ofs) const {
    if (ofs < 0 || size_t(ofs) >= strings.size()) return "";
    const char* p = strings.data() + ofs;
    // strnlen stops at the end of the lump, so a last string without a terminator ends there
    // instead of running on.
    return std::string(p, strnlen(p, strings.size() - size_t(ofs)));
}

// Linear search in file order, so the first of several definitions with the same name wins. The
// pointer refers into `globaldefs` and is good only while that vector lives unchanged.
const Def* Program::global_def(std::string_view name) const {
    for (const Def& d : globaldefs)
        if (string_at(d.name) == name) return &d;
    return nullptr;
}

const Def* Program::field_def(std::string_view name) const {
    for (const Def& d : fielddefs)
        if (string_at(d.name) == name) return &d;
    return nullptr;
}

// The search includes function 0, which dump() treats as the null function, so 0 is a possible
// match and only -1 means absent.
int Program::function_index(std::string_view name) const {
    for (size_t i = 0; i < functions.size(); ++i)
        if (string_at(functions[i].name) == name) return int(i);
    return -1;
}

float Program::global_float(int word) const {
    if (word < 0 || size_t(word) >= globals.size()) return 0.0f;
    float f;
    // Copies the bits instead of converting the integer: the word 0x3F800000 gives 1.0, not
    // 1065353216.
    std::memcpy(&f, &globals[size_t(word)], 4);
    return f;
}

Program read_program(const uint8_t* data, size_t size) {
    Program p;
    // A null pointer is given size 0, so it takes the short-file path below and is never
    // dereferenced.
    Reader r{data, data ? size : 0, 0};
    if (!r.has(HEADER_SIZE)) {
        p.problems.push_back("file of " + std::to_string(size) + " bytes is shorter than the 60-byte header");
        return p;
    }
    Header& H = p.header;
    // These reads must keep the file's field order, as the cursor just moves on. Fifteen fields of
    // 4 bytes make up the 60 checked above, so none of them can fail.
    H.version = r.i32();
    H.crc = r.i32();
    H.ofs_statements = r.i32();
    H.num_statements = r.i32();
    H.ofs_globaldefs = r.i32();
    H.num_globaldefs = r.i32();
    H.ofs_fielddefs = r.i32();
    H.num_fielddefs = r.i32();
    H.ofs_functions = r.i32();
    H.num_functions = r.i32();
    H.ofs_strings = r.i32();
    H.num_strings = r.i32();
    H.ofs_globals = r.i32();
    H.num_globals = r.i32();
    H.entity_fields = r.i32();
    // Only noted: reading goes on with the version 6 layout, so a listing still shows what can be
    // made out.
    if (H.version != 6) p.problems.push_back("version " + std::to_string(H.version) + " (expected 6)");

    // The check must come before the resize. It limits the count to what the file can hold, so a
    // damaged count can't ask for a huge allocation.
    if (LumpFits("statement", H.ofs_statements, H.num_statements, STATEMENT_SIZE, r.size, p.problems)) {
        r.pos = size_t(H.ofs_statements);
        p.statements.resize(size_t(H.num_statements));
        for (Statement& s : p.statements) {
            s.op = r.u16(); s.a = r.i16(); s.b = r.i16(); s.c = r.i16();
        }
    }
    // Global and field definitions share one record layout, so one reader serves both; `what` only
    // names the lump in a problem message.
    auto read_defs = [&](const char* what, int32_t ofs, int32_t n, std::vector<Def>& out) {
        if (!LumpFits(what, ofs, n, DEF_SIZE, r.size, p.problems)) return;
        r.pos = size_t(ofs);
        out.resize(size_t(n));
        for (Def& d : out) { d.type = r.u16(); d.ofs = r.u16(); d.name = r.i32(); }
    };
    read_defs("global definition", H.ofs_globaldefs, H.num_globaldefs, p.globaldefs);
    read_defs("field definition", H.ofs_fielddefs, H.num_fielddefs, p.fielddefs);
    if (LumpFits("function", H.ofs_functions, H.num_functions, FUNCTION_SIZE, r.size, p.problems)) {
        r.pos = size_t(H.ofs_functions);
        p.functions.resize(size_t(H.num_functions));
        for (Function& f : p.functions) {
            f.first_statement = r.i32(); f.parm_start = r.i32(); f.locals = r.i32();
            f.profile = r.i32(); f.name = r.i32(); f.file = r.i32(); f.num_parms = r.i32();
            // Seven 4-byte fields and these eight bytes make the 36 of FUNCTION_SIZE; the two must
            // change together, or later records are read from the wrong place.
            for (uint8_t& s : f.parm_size) s = r.u8();
        }
    }
    // The extra count test is needed because LumpFits accepts an empty lump at any offset, even a
    // negative one, and this branch does pointer arithmetic with it.
    if (LumpFits("string", H.ofs_strings, H.num_strings, 1, r.size, p.problems) && H.num_strings > 0)
        p.strings.assign(data + H.ofs_strings, data + H.ofs_strings + H.num_strings);
    if (LumpFits("globals", H.ofs_globals, H.num_globals, 4, r.size, p.problems)) {
        r.pos = size_t(H.ofs_globals);
        p.globals.resize(size_t(H.num_globals));
        for (uint32_t& g : p.globals) g = r.u32();
    }
    // A backstop: the lump checks already cover each read, so this can fire only if a record size
    // constant falls out of step with the fields read for it.
    if (r.bad) p.problems.push_back("read past the end of the file");
    return p;
}

namespace {

// "word(name)" for an operand, naming the first global definition at that word.
std::string OperandName(const Program& p, const std::map<int, int32_t>& names, int word) {
    std::string s = std::to_string(word);
    auto it = names.find(word);
    // A word without a definition stays a bare number, while word 40 defined as `foo` reads
    // "40(foo)".
    if (it != names.end()) s += "(" + p.string_at(it->second) + ")";
    return s;
}

std::string ValueText(const Program& p, unsigned type, int word) {
    if (word < 0 || size_t(word) >= p.globals.size()) return "<outside globals>";
    char buf[128];
    auto f = [&](int w) { return p.global_float(w); };
    switch (type) {
    case TYPE_FLOAT: std::snprintf(buf, sizeof buf, "%g", double(f(word))); return buf;
    case TYPE_VECTOR:
        // A vector takes three words, so the first test isn't enough: with 100 globals, word 97 is
        // the last that fits.
        if (size_t(word) + 3 > p.globals.size()) return "<outside globals>";
        std::snprintf(buf, sizeof buf, "'%g %g %g'", double(f(word)), double(f(word + 1)), double(f(word + 2)));
        return buf;
    // A string global holds an offset into the string lump, not the text itself.
    case TYPE_STRING: return "\"" + p.string_at(int32_t(p.globals[size_t(word)])) + "\"";
    default: return std::to_string(int32_t(p.globals[size_t(word)]));
    }
}

}  // namespace

std::string dump(const uint8_t* data, size_t size) {
    Program p = read_program(data, size);
    std::string out;
    const Header& H = p.header;
    Appendf(out, "file: %zu bytes\n", size);
    Appendf(out, "version %d, crc %d, entity fields %d\n", H.version, H.crc, H.entity_fields);
    // Counts and offsets are printed as the header states them. For a refused lump they differ
    // from the tables below, which are then empty.
    Appendf(out, "statements %d at %d; globaldefs %d at %d; fielddefs %d at %d\n", H.num_statements,
            H.ofs_statements, H.num_globaldefs, H.ofs_globaldefs, H.num_fielddefs, H.ofs_fielddefs);
    Appendf(out, "functions %d at %d; strings %d bytes at %d; globals %d at %d\n", H.num_functions,
            H.ofs_functions, H.num_strings, H.ofs_strings, H.num_globals, H.ofs_globals);
    for (const std::string& s : p.problems) Appendf(out, "problem: %s\n", s.c_str());

    Appendf(out, "\nglobal definitions:\n");
    for (const Def& d : p.globaldefs) {
        // The save flag shares the word with the type and has to come off first: 0x8002 is type 2,
        // a float, listed with "(saved)".
        unsigned t = d.type & ~DEF_SAVEGLOBAL;
        Appendf(out, "  %5u %-8s %s%s = %s\n", d.ofs, TypeName(t), p.string_at(d.name).c_str(),
                (d.type & DEF_SAVEGLOBAL) ? " (saved)" : "", ValueText(p, t, d.ofs).c_str());
    }
    Appendf(out, "\nfield definitions:\n");
    for (const Def& d : p.fielddefs)
        Appendf(out, "  %5u %-8s %s%s\n", d.ofs, TypeName(d.type & ~DEF_SAVEGLOBAL),
                p.string_at(d.name).c_str(), (d.type & DEF_SAVEGLOBAL) ? " (save flag!)" : "");

    Appendf(out, "\nfunctions:\n");
    for (size_t i = 0; i < p.functions.size(); ++i) {
        const Function& f = p.functions[i];
        Appendf(out, "  %zu %s (%s): ", i, p.string_at(f.name).c_str(), p.string_at(f.file).c_str());
        // A negative first statement marks a builtin and carries its number: -12 is listed as
        // builtin #12.
        if (f.first_statement < 0)
            Appendf(out, "builtin #%d", -f.first_statement);
        else
            Appendf(out, "first %d", f.first_statement);
        Appendf(out, ", parms %d [", f.num_parms);
        // num_parms comes from the file and may be larger than the eight sizes stored, so the loop
        // has both limits.
        for (int k = 0; k < 8 && k < f.num_parms; ++k) Appendf(out, "%s%u", k ? " " : "", f.parm_size[k]);
        Appendf(out, "] at %d, locals %d\n", f.parm_start, f.locals);
    }

    std::map<int, int32_t> names;  // word -> name of the first definition there
    // emplace leaves an existing key alone, which is what makes the first definition at a word
    // win; assigning through [] would keep the last.
    for (const Def& d : p.globaldefs) names.emplace(d.ofs, d.name);
    // A multimap, because several functions may start at the same statement; each then gets its
    // own label line. Builtins have no statements and are left out.
    std::multimap<int32_t, int32_t> starts;  // first statement -> function name
    for (size_t i = 1; i < p.functions.size(); ++i)  // function 0 is the null function
        if (p.functions[i].first_statement >= 0) starts.emplace(p.functions[i].first_statement, p.functions[i].name);

    Appendf(out, "\nstatements:\n");
    // Each function's statements run from its first statement to the next
    // function's first statement (or the end); label each run with its name.
    for (size_t i = 0; i < p.statements.size(); ++i) {
        auto [lo, hi] = starts.equal_range(int32_t(i));
        for (auto it = lo; it != hi; ++it) Appendf(out, "%s:\n", p.string_at(it->second).c_str());
        const Statement& s = p.statements[i];
        Appendf(out, "  %5zu %-10s", i, opcode_name(s.op));
        // Branches are shown as the signed number stored in the statement, not as a target index.
        // IF and IFNOT keep theirs in `b`, with the tested word in `a`; GOTO has its branch in
        // `a`. Passing these through OperandName would wrongly attach a global's name to a
        // distance.
        if (s.op == OP_IF || s.op == OP_IFNOT)
            Appendf(out, " %s, branch %d", OperandName(p, names, s.a).c_str(), s.b);
        else if (s.op == OP_GOTO)
            Appendf(out, " branch %d", s.a);
        else
            Appendf(out, " %s, %s, %s", OperandName(p, names, s.a).c_str(), OperandName(p, names, s.b).c_str(),
                    OperandName(p, names, s.c).c_str());
        Appendf(out, "\n");
    }
    return out;
}

}  // namespace yc
