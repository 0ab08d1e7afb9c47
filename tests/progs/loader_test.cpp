// Program loading: the classification lines, the CRC, and refusal of damaged
// files with a game error instead of a crash or a read outside the image.
#include <cstring>
#include <functional>

#include "core/crc.h"
#include "core/cvar.h"
#include "core/filesys.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include "progs_env.h"

namespace {

// Compiles a small program to bytes, edits a copy and loads it, checking what is printed and which
// program state remains. Put32, Put16 and Get32 treat the image as little-endian numbers at byte
// offsets, and a header index times 4 gives such an offset. LoaderTest keeps the undamaged image
// and finds statements and functions in it, so edits to a copy must leave the layout in place.
// DamageTest applies one table row per test and expects a refusal. The later tests load from disk,
// run patched statements and shrink the header's counts.
void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}
// Negative values are stored in two's complement, which the backward branch row relies on: -30000
// becomes 0x8AD0, written as D0 then 8A.
void Put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(unsigned(v) >> 8);
}
// The bytes are widened to uint32_t before shifting, because a plain byte promotes to int and a
// top byte of 0x80 or more would be shifted into its sign bit.
int32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// Header words by index.
enum { kVersion, kCrc, kOfsStatements, kNumStatements, kOfsGlobaldefs, kNumGlobaldefs, kOfsFielddefs,
       // The values count words, not bytes: kNumFielddefs is 7, so its word starts at byte 28.
       // Callers multiply by 4.
       kNumFielddefs, kOfsFunctions, kNumFunctions, kOfsStrings, kNumStrings, kOfsGlobals, kNumGlobals,
       kEntityFields };

// The members are public because the lambdas in kDamage are not members and reach H, StatementAt
// and FunctionAt through a pointer.
class LoaderTest : public ProgsEnv {
public:
    void SetUp() override {
        ProgsEnv::SetUp();
        // The damage rows depend on this text: add supplies the ADD_F they look for, the if in t
        // supplies the IFNOT, and t must stay the last function with add just before it.
        bytes_ = CompileOrDie(R"(
            float a; float b;
            float add(float x, float y) { return x + y; }
            void t() { if (a) b = add(a, 2); }
        )");
        // A fatal failure in SetUp keeps the test body from running, so H does not index an empty
        // vector.
        ASSERT_FALSE(bytes_.empty());
    }
    // Reads the header of bytes_, not of the copy being damaged, so the offsets stay right after
    // the copy's header has been changed.
    int32_t H(int word) const { return Get32(bytes_, size_t(word) * 4); }
    // Loads `b` and returns everything printed; `size` gets the result (0 on refusal).
    std::string LoadPrint(const std::vector<uint8_t>& b, int* size) {
        // The capture is closed even on a refusal, because LoadBytes catches HostAbort and returns
        // 0.
        testing::internal::CaptureStdout();
        *size = LoadBytes(b);
        return testing::internal::GetCapturedStdout();
    }
    // Returns the byte offset of the first statement with this opcode. A statement takes 8 bytes,
    // with the opcode in the first two and operands at +2 and +4. 0 means not found, since offset
    // 0 belongs to the header.
    size_t StatementAt(int op) const {
        for (int i = 0; i < H(kNumStatements); i++) {
            size_t at = size_t(H(kOfsStatements)) + size_t(i) * 8;
            if ((bytes_[at] | bytes_[at + 1] << 8) == op) return at;
        }
        return 0;
    }
    // A function record takes 36 bytes. The rows below edit its first statement at +0, parameter
    // start at +4, locals at +8, name at +16, parameter count at +24 and parameter sizes from +28.
    size_t FunctionAt(int n) const { return size_t(H(kOfsFunctions)) + size_t(n) * 36; }
    std::vector<uint8_t> bytes_;
};

TEST_F(LoaderTest, LoadsAndReportsSizeAndCrc) {
    std::vector<uint8_t> b = bytes_;
    // The next multiple of 1024 above the image size. For 3000 bytes k is 3072: the copy is first
    // cut to 3071 and reports 2K, then one more byte makes it 3072 and reports 3K, which shows the
    // size is rounded down.
    size_t k = (b.size() / 1024 + 1) * 1024;
    b.resize(k - 1);  // trailing bytes past the lumps are allowed
    int size = 0;
    std::string out = LoadPrint(b, &size);
    EXPECT_GT(size, 0);
    EXPECT_EQ(out, " *Loaded progs.dat occupy " + std::to_string(k / 1024 - 1) + "K.\n");
    // The CRC covers the whole block handed in, including the zero bytes appended after the lumps.
    EXPECT_EQ(pr_crc, CRC_OfBlock(b.data(), int(b.size())));
    b.push_back(0);
    out = LoadPrint(b, &size);
    EXPECT_EQ(out, " *Loaded progs.dat occupy " + std::to_string(k / 1024) + "K.\n");

    // The enhanced layout is accepted as a mod and clears the standard-layout flag.
    old_progsdat = 1;
    // Byte 4 is the kCrc word. The expected text is the entire output, so a mod prints this line
    // in place of the size report.
    Put32(b, 4, 65093);
    out = LoadPrint(b, &size);
    EXPECT_GT(size, 0);
    EXPECT_EQ(out, "Enhanced Dravenho Mod found. CRC is 65093.\n");
    // The flag was set to 1 before the load, so a 0 here can only come from the load itself.
    EXPECT_EQ(old_progsdat, 0);
}

// One way to break an image: apply edits the copy, using the fixture to find offsets, and message
// is a part of the text the refusal must print.
struct Damage {
    const char* name;
    std::function<void(LoaderTest*, std::vector<uint8_t>&)> apply;
    const char* message;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the raw
// bytes of the struct. It must stay in the namespace of Damage.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }


class DamageTest : public LoaderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamageTest, IsRefusedWithAMessage) {
    std::vector<uint8_t> b = bytes_;
    GetParam().apply(this, b);
    // Starts at 1 so that the 0 expected below has to come from the load.
    int size = 1;
    std::string out = LoadPrint(b, &size);
    EXPECT_EQ(size, 0);
    EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
    // A refusal must also leave no half-loaded set behind: the set is not marked loaded and pr_crc
    // holds 0xFFFF, the same value MissingFiles expects when no program was found.
    EXPECT_FALSE(pr_game_set.loaded);
    EXPECT_EQ(pr_crc, 0xFFFF);
}

// Each row makes one edit, so the message shows which check refused it. The limits are chosen
// closely: a statement lump at size - 4 leaves room for half a statement, and 0x7FFFFFFF
// statements of 8 bytes would wrap to -8 in 32 bits, so a range test on the wrapped product would
// miss it. Names become test names, so they must be unique and use only letters, digits and
// underscores.
const Damage kDamage[] = {
    {"short_header", [](LoaderTest*, std::vector<uint8_t>& b) { b.resize(40); }, "unexpected end of data"},
    {"version", [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, 0, 7); },
     "progs.dat has wrong version number (7 should be 6)"},
    {"unknown_crc", [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, 4, 1234); }, "Unknowm mod."},
    {"statements_past_end",
     [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kOfsStatements * 4, int32_t(b.size()) - 4); },
     "bad statement lump"},
    {"statement_count_overflow",
     [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kNumStatements * 4, 0x7FFFFFFF); }, "bad statement lump"},
    {"negative_count", [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kNumFunctions * 4, -1); },
     "bad function lump"},
    {"strings_past_end",
     [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kNumStrings * 4, int32_t(b.size())); }, "bad string lump"},
    {"globals_past_end", [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kNumGlobals * 4, 1 << 28); },
     "bad globals lump"},
    {"entity_fields", [](LoaderTest*, std::vector<uint8_t>& b) { Put32(b, kEntityFields * 4, 70000); },
     "entity field count"},
    {"operand_out_of_range",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put16(b, t->StatementAt(6 /* ADD_F */) + 2, 0xFFFF); },
     "operand out of range"},
    {"branch_out_of_range",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put16(b, t->StatementAt(50 /* IFNOT */) + 4, 0x7000); },
     "operand out of range"},
    {"branch_before_start",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put16(b, t->StatementAt(50) + 4, -30000); },
     "operand out of range"},
    {"first_statement",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put32(b, t->FunctionAt(t->H(kNumFunctions) - 1), 1 << 20); },
     "first statement out of range"},
    {"locals_range",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put32(b, t->FunctionAt(t->H(kNumFunctions) - 1) + 8, 1 << 20); },
     "locals out of range"},
    {"negative_parm_start",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put32(b, t->FunctionAt(t->H(kNumFunctions) - 1) + 4, -5); },
     "locals out of range"},
    {"parm_count",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put32(b, t->FunctionAt(t->H(kNumFunctions) - 1) + 24, 9); },
     "parameter count"},
    {"parm_size",
     [](LoaderTest* t, std::vector<uint8_t>& b) {
         // The last function, t, takes no parameters, so this row needs the one before it.
         size_t f = t->FunctionAt(t->H(kNumFunctions) - 2);  // add(x, y)
         // Parameter sizes are single bytes, so this changes the size of x alone.
         b[f + 28] = 200;
     },
     "parameter size"},
    {"function_name",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put32(b, t->FunctionAt(1) + 16, -8); }, "bad name in function"},
    {"global_def_offset",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put16(b, size_t(t->H(kOfsGlobaldefs)) + 8 * 3 + 2, 0xFFFF); },
     "global definition out of range"},
    {"field_def_saveglobal",
     [](LoaderTest* t, std::vector<uint8_t>& b) {
         size_t d = size_t(t->H(kOfsFielddefs)) + 8 * 2;
         // Sets the top bit of the 16-bit type and keeps the rest, so a type of 2 would become
         // 0x8002 and only the flag can cause the refusal.
         Put16(b, d, (b[d] | b[d + 1] << 8) | 0x8000);
     },
     "PR_LoadProgset: pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
    {"field_def_offset",
     [](LoaderTest* t, std::vector<uint8_t>& b) { Put16(b, size_t(t->H(kOfsFielddefs)) + 8 * 2 + 2, 0xFFF0); },
     "field definition out of range"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// SetUp clears the search path, so neither file can be found. A missing clogic.dat only returns 0
// with a message, while a missing progs.dat aborts.
TEST_F(LoaderTest, MissingFiles) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(PR_LoadProgset("clogic.dat", &pr_clogic_set, PROGHEADER_CRC), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't load clogic.dat gamelogic\n");
    EXPECT_EQ(pr_crc, 0xFFFF);
    testing::internal::CaptureStdout();
    EXPECT_THROW(PR_LoadGameProgsets(), HostAbort);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("PR_LoadProgset: couldn't load progs.dat"), std::string::npos) << out;
}

TEST_F(LoaderTest, GameSetsFromTheSearchPath) {
    std::vector<uint8_t> game = CompileOrDie(R"(
        .float alpha; .float button5; .float target3; .string targetname;
        void t() {}
    )");
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/progs_loaderXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/progs.dat";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(game.data(), 1, game.size(), f);
    fclose(f);
    COM_AddGameDir(dir);

    testing::internal::CaptureStdout();
    PR_LoadGameProgsets();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Can't load clogic.dat gamelogic\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Can't load svhud.dat gamelogic\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" *Loaded progs.dat occupy"), std::string::npos) << out;
    // The game set must be the current one afterwards, even though the loader also tried the two
    // others.
    EXPECT_EQ(pr_current, &pr_game_set);
    EXPECT_FALSE(pr_clogic_set.loaded);
    EXPECT_EQ(pr_crc, CRC_OfBlock(game.data(), int(game.size())));
    EXPECT_EQ(pr_edict_size, PR_EdictSizeFor(pr_game_set.header.entityfields));
    EXPECT_EQ(pr_optional.alpha, ED_FieldByteOffset("alpha"));
    EXPECT_GT(pr_optional.alpha, 0);
    EXPECT_GT(pr_optional.button5, 0);
    EXPECT_GT(pr_optional.targetname, 0);
    // An offset of 0 means the program does not declare the field, which is why the declared ones
    // are tested for being above 0.
    EXPECT_EQ(pr_optional.scale, 0);
    // The index counts from zero, so target3 is entry 2.
    EXPECT_GT(pr_field_target[2], 0);
    EXPECT_EQ(pr_field_chat_time, 0);
    // The file goes first because rmdir removes only an empty directory.
    unlink(path.c_str());
    rmdir(dir);
}

TEST_F(LoaderTest, BadOpcodesAndRunningOffTheEndStopAtRunTime) {
    // t's statements: find its last one (the closing DONE) and replace opcodes in a copy.
    std::vector<uint8_t> b = bytes_;
    // t is compiled last, so the program's last statement is also the end of t and running t
    // reaches it.
    int last = H(kNumStatements) - 1;
    size_t at = size_t(H(kOfsStatements)) + size_t(last) * 8;
    ASSERT_EQ(b[at], 0);  // DONE
    int size = 0;
    std::string out;
    // The first numbers past the instructions, those the interpreter keeps for its own use
    // when it runs statements in pairs, the one it renumbers those to, and the largest.
    for (int op : {66, 100, 300, 65534, 65533}) {
        Put16(b, at, op);
        LoadPrint(b, &size);  // loads: an unknown opcode is refused only when it runs
        ASSERT_GT(size, 0);
        MakeEdicts();
        // With a at 0 the if in t is not taken, and control goes straight to the patched
        // statement. This must follow the load, which sets up the globals being written.
        G_FLOAT(ED_GlobalDefByName("a")->ofs) = 0;
        out = Run("t");
        EXPECT_NE(out.find("Bad opcode " + std::to_string(op) + "\n"), std::string::npos) << op << ": " << out;
    }

    // Copying a onto itself changes nothing and falls through, so the next statement would lie
    // past the end of the lump.
    Put16(b, at, 31);  // STORE_F a -> a: no branch, no return
    Put16(b, at + 2, ED_GlobalDefByName("a")->ofs);
    Put16(b, at + 4, ED_GlobalDefByName("a")->ofs);
    LoadPrint(b, &size);
    ASSERT_GT(size, 0);
    MakeEdicts();
    out = Run("t");
    EXPECT_NE(out.find("execution ran past the last statement"), std::string::npos) << out;
}

TEST_F(LoaderTest, SmallGlobalsAndFieldsArePaddedForTheEngine) {
    // A program may declare fewer globals and fields than the engine's fixed words; the
    // engine still reads and writes those words, so they exist in every loaded set.
    std::vector<uint8_t> b = bytes_;
    // Only counts change and the lumps stay where they are. Definitions and statements drop to
    // zero because those left over could refer to globals or fields beyond the new counts and be
    // refused. One function record is kept.
    Put32(b, kNumGlobals * 4, 10);
    Put32(b, kEntityFields * 4, 3);
    Put32(b, kNumGlobaldefs * 4, 0);
    Put32(b, kNumFielddefs * 4, 0);
    Put32(b, kNumStatements * 4, 0);
    Put32(b, kNumFunctions * 4, 1);
    int size = 0;
    LoadPrint(b, &size);
    // The edict size follows the engine's reserved field count, not the 3 fields the header
    // declares.
    EXPECT_EQ(size, PR_EdictSizeFor(FLD_RESERVED));
    EXPECT_GE(pr_numglobals, int(PG_RESERVED));
    G_INT(PG_entry_change_parms) = 0;  // in range
}

}  // namespace
