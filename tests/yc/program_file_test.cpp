// Tests of the program file yc writes (header, lumps, the system words the
// engine reads), of --dump on damaged files, and of the yc command line.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "support/subprocess.h"
#include "yc/yc.h"

namespace {

using namespace yc;

// Builds the word byte by byte, low byte first, so the result does not depend on the host's byte
// order or on alignment. The bytes 0x27 0x17 0 0 give 39 + 5888 = 5927. Nothing checks the index:
// b must hold at least at + 4 bytes. The widening to uint32_t keeps the shift by 24 out of a
// signed int's sign bit.
int32_t RawWord(const std::vector<uint8_t>& b, size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}

// The checks below depend on this text: health is the one field added to the system's own, kills
// and greeting have initial values that the dump must show, and LIMIT is const so that it carries
// no save flag. Only two entry functions are defined, so that the rest can be tested as undefined.
const char* const kGame =
    ".float health;\n"
    "float kills = 2;\n"
    "const float LIMIT = 10;\n"
    "string greeting = \"hello\";\n"
    "void dprint(string s, ...) = #25;\n"
    "void entry_frame_start() { kills = kills + 1; if (kills > LIMIT) dprint(greeting); }\n"
    "void entry_new_parms() { carry_parm1 = 50; }\n";

TEST(YcProgramFile, HeaderAndLumpsFollowTheLayout) {
    CompileResult r = compile_with_defs(kGame);
    ASSERT_TRUE(r.ok) << r.errors;
    const std::vector<uint8_t>& b = r.bytes;
    // Fatal on failure, because RawWord indexes the header without a check.
    ASSERT_GE(b.size(), HEADER_SIZE);
    EXPECT_EQ(RawWord(b, 0), 6);     // version
    EXPECT_EQ(RawWord(b, 4), 5927);  // the layout number the engine accepts
    // Lumps follow the header back to back: statements, global defs, field
    // defs, functions, strings, globals; the globals end the file.
    int32_t at = int32_t(HEADER_SIZE);
    // Bytes per element in lump order. Strings are counted in bytes, hence 1, and globals in
    // four-byte words.
    const size_t rec[] = {STATEMENT_SIZE, DEF_SIZE, DEF_SIZE, FUNCTION_SIZE, 1, 4};
    for (int lump = 0; lump < 6; ++lump) {
        SCOPED_TRACE(lump);
        // Each lump has an offset word and a count word, starting at byte 8. Lump 0 uses bytes 8
        // and 12, lump 5 uses 48 and 52, which leaves byte 56 for the entity field count checked
        // below.
        int32_t ofs = RawWord(b, 8 + 8 * size_t(lump)), count = RawWord(b, 12 + 8 * size_t(lump));
        EXPECT_EQ(ofs, at);
        EXPECT_GT(count, 0);
        // The running end of the lumps; comparing it with the next offset rules out both gaps and
        // overlaps, so added padding would fail here.
        at += count * int32_t(rec[lump]);
    }
    EXPECT_EQ(size_t(at), b.size());
    EXPECT_EQ(RawWord(b, 56), 113);  // 112 system and engine-read field words + health

    Program p = read_program(b);
    ASSERT_TRUE(p.complete());
    // Entry 0 of each table is a reserved blank, which leaves function number 0 free to mean "no
    // function" in the entry words.
    EXPECT_EQ(p.statements[0].op, OP_DONE);
    EXPECT_EQ(p.functions[0].first_statement, 0);
    EXPECT_EQ(p.functions[0].name, 0);
    EXPECT_EQ(p.globaldefs[0].name, 0);
    EXPECT_EQ(p.fielddefs[0].name, 0);  // the engine skips the first field definition
    EXPECT_EQ(p.strings[0], '\0');
    EXPECT_EQ(p.string_at(p.functions[size_t(p.function_index("entry_frame_start"))].file), "test.yc");

    // Initial values and save flags.
    const Def* kills = p.global_def("kills");
    ASSERT_NE(kills, nullptr);
    // The whole type word is compared, so the flag counts too: kills must have the save bit, while
    // LIMIT, dprint and health must not.
    EXPECT_EQ(kills->type, TYPE_FLOAT | DEF_SAVEGLOBAL);
    EXPECT_EQ(p.global_float(kills->ofs), 2.0f);
    EXPECT_EQ(p.global_def("LIMIT")->type, TYPE_FLOAT);
    EXPECT_EQ(p.global_def("dprint")->type, TYPE_FUNCTION);
    EXPECT_EQ(p.global_def("health")->type, TYPE_FIELD);
    const Def* greeting = p.global_def("greeting");
    // A string global holds an offset into the string lump, not the text, so the value takes two
    // lookups.
    EXPECT_EQ(p.string_at(int32_t(p.globals[greeting->ofs])), "hello");
    for (const Def& d : p.fielddefs) EXPECT_EQ(d.type & DEF_SAVEGLOBAL, 0);

    // Every operand (other than branch distances) names a word of the block,
    // with room for three words.
    for (const Statement& s : p.statements) {
        int ops[3] = {s.a, s.b, s.c};
        // A goto starts at 3 and checks nothing, a conditional branch checks only its condition a,
        // and other statements check all three operands.
        int first = s.op == OP_GOTO ? 3 : 0, last = (s.op == OP_IF || s.op == OP_IFNOT) ? 1 : 3;
        for (int k = first; k < last; ++k) {
            EXPECT_GE(ops[k], 0);
            // A vector operand covers three words in a row, so with N globals the highest operand
            // allowed is N - 3.
            EXPECT_LE(size_t(ops[k]) + 3, p.globals.size());
        }
    }
    for (size_t i = 1; i < p.functions.size(); ++i) {
        const Function& f = p.functions[i];
        // The sum is one past the function's last local, so it may equal the size of the block.
        EXPECT_LE(size_t(f.parm_start + f.locals), p.globals.size());
        // The size is cast to a signed type so that a negative first_statement compares as small
        // instead of wrapping to a huge value.
        EXPECT_LT(f.first_statement, int32_t(p.statements.size()));
    }
}

TEST(YcProgramFile, SystemWordsAreWhereTheEngineReadsThem) {
    CompileResult r = compile_with_defs(kGame);
    ASSERT_TRUE(r.ok) << r.errors;
    Program p = read_program(r.bytes);
    // Word numbers are part of the contract with the engine, so a moved definition fails here. The
    // ends of a run pin its middle: carry_parm1 at 43 and carry_parm16 at 58 leave room for
    // exactly sixteen words.
    const std::pair<const char*, int> globals[] = {
        {"acting_edict", 28}, {"other_edict", 29}, {"level_time", 31}, {"frame_seconds", 32},
        {"retouch_frames", 33}, {"map_basename", 34}, {"dm_setting", 35}, {"coop_setting", 36},
        {"carry_flags", 38}, {"secrets_total", 39}, {"monsters_total", 40}, {"secrets_found", 41},
        {"monsters_killed", 42}, {"carry_parm1", 43}, {"carry_parm16", 58}, {"axis_forward", 59},
        {"axis_up", 62}, {"axis_right", 65}, {"tr_all_solid", 68}, {"tr_start_solid", 69},
        {"tr_fraction", 70}, {"tr_end", 71}, {"tr_normal", 74}, {"tr_plane_dist", 77},
        {"tr_hit_edict", 78}, {"tr_in_open", 79}, {"tr_in_water", 80}, {"message_edict", 81},
        {"entry_frame_start", 83}, {"entry_player_pre", 84}, {"entry_player_post", 85},
        {"entry_client_kill", 86}, {"entry_client_connect", 87}, {"entry_client_spawn", 88},
        {"entry_client_disconnect", 89}, {"entry_new_parms", 90}, {"entry_change_parms", 91},
    };
    for (auto [name, word] : globals) {
        const Def* d = p.global_def(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->ofs, word) << name;
    }
    // Offsets count words inside an entity, and a vector takes three: origin at 10 puts
    // last_position at 13. The last one, 111, ends the 112 system words that the header test
    // counts.
    const std::pair<const char*, int> fields[] = {
        {"model_slot", 0}, {"world_min", 1}, {"world_max", 4}, {"push_clock", 7}, {"move_kind", 8},
        {"solid_kind", 9}, {"origin", 10}, {"last_position", 13}, {"speed_vector", 16}, {"angles", 19},
        {"spin_speed", 22}, {"view_kick", 25}, {"classname", 28}, {"model", 29}, {"anim_frame", 30},
        {"skin_number", 31}, {"effect_bits", 32}, {"box_min", 33}, {"box_max", 36}, {"box_size", 39},
        {"touch", 42}, {"use", 43}, {"think", 44}, {"blocked", 45}, {"think_time", 46},
        {"ground_edict", 47}, {"hit_points", 48}, {"frag_count", 49}, {"weapon_kind", 50},
        {"weapon_model_path", 51}, {"weapon_frame_number", 52}, {"shown_ammo", 53}, {"ammo_count1", 54},
        {"ammo_count4", 57}, {"item_bits", 58}, {"damage_mode", 59}, {"chain_edict", 60},
        {"eye_offset", 62}, {"button0", 65}, {"button2", 67}, {"impulse_code", 68}, {"fix_view", 69},
        {"view_angles", 70}, {"ideal_view_pitch", 73}, {"player_name", 74}, {"enemy_edict", 75},
        {"edict_flags", 76}, {"colour_map", 77}, {"team_number", 78}, {"teleport_until", 80},
        {"armour_points", 82}, {"water_depth", 83}, {"water_kind", 84}, {"wanted_yaw", 85},
        {"turn_speed", 86}, {"aim_edict", 87}, {"goal_edict", 88}, {"spawn_bits", 89},
        {"damage_taken", 92}, {"damage_saved", 93}, {"damage_source", 94}, {"owner_edict", 95},
        {"move_dir", 96}, {"message", 99}, {"sounds", 100}, {"noise_path", 101},
        {"fade_kind", 110}, {"steer_factor", 111},
    };
    for (auto [name, ofs] : fields) {
        const Def* d = p.field_def(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->ofs, ofs) << name;
    }
    EXPECT_EQ(p.field_def("origin")->type, TYPE_VECTOR);
    EXPECT_EQ(p.field_def("think")->type, TYPE_FUNCTION);
    EXPECT_EQ(p.field_def("classname")->type, TYPE_STRING);
    EXPECT_EQ(p.field_def("ground_edict")->type, TYPE_ENTITY);

    // Defined entry functions are found through their words; the others stay 0.
    EXPECT_EQ(p.globals[83], uint32_t(p.function_index("entry_frame_start")));
    EXPECT_EQ(p.globals[90], uint32_t(p.function_index("entry_new_parms")));
    // The equality for this word would also hold if both sides were 0, so this shows that a real
    // function was found.
    EXPECT_GT(p.globals[83], 0u);
    EXPECT_EQ(p.globals[84], 0u);
    // The name has a word among the globals but no function record, and the lookup reports that as
    // -1, not 0.
    EXPECT_EQ(p.function_index("entry_player_pre"), -1);
}

TEST(YcDump, ListsDefinitionsFunctionsAndStatements) {
    CompileResult r = compile_with_defs(kGame);
    ASSERT_TRUE(r.ok) << r.errors;
    std::string d = dump(r.bytes);
    // CALL1 and GT come from the one-argument call and the comparison in entry_frame_start; the
    // last two strings show that operands are listed with their names.
    for (const char* want : {"version 6, crc 5927", "entry_frame_start (test.yc)", "dprint (test.yc): builtin #25",
                             "health", "kills (saved) = 2", "greeting (saved) = \"hello\"", "CALL1", "GT",
                             "(kills), ", "(LIMIT), "})
        EXPECT_NE(d.find(want), std::string::npos) << want << "\n" << d;
    EXPECT_EQ(d.find("problem:"), std::string::npos);
}

TEST(YcDump, DamagedFilesAreListedWithoutCrashing) {
    CompileResult r = compile_with_defs(kGame);
    ASSERT_TRUE(r.ok) << r.errors;
    const std::vector<uint8_t>& good = r.bytes;

    // Every truncation loses at least the globals at the end of the file.
    for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 13)) {
        std::string d = dump(good.data(), n);
        EXPECT_NE(d.find("problem:"), std::string::npos) << n;
    }
    EXPECT_NE(dump(nullptr, 0).find("problem:"), std::string::npos);

    // Header words set to extreme values, one at a time.
    const int32_t extremes[] = {-1, 0x7fffffff, int32_t(0x80000000), int32_t(good.size()), int32_t(good.size()) - 3};
    // Fifteen words: version, layout number, six pairs of offset and count, and the field word
    // count.
    for (size_t word = 0; word < 15; ++word) {
        for (int32_t v : extremes) {
            std::vector<uint8_t> bad = good;
            for (int k = 0; k < 4; ++k) bad[word * 4 + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
            Program p = read_program(bad);
            (void)dump(bad);
            // A huge count in the header must not yield a table larger than the file could hold.
            EXPECT_LE(p.statements.size() * STATEMENT_SIZE, bad.size());
            EXPECT_LE(p.globals.size() * 4, bad.size());
        }
    }

    // Random damage to the body: names and operands point anywhere.
    std::mt19937 rng(1234);
    // The seed is fixed, so a failing round comes back on the next run. No text is expected, since
    // the damage may hit harmless bytes; returning at all is the test.
    for (int round = 0; round < 200; ++round) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 16; ++k) bad[HEADER_SIZE + rng() % (bad.size() - HEADER_SIZE)] = uint8_t(rng());
        (void)dump(bad);
    }
}

std::string WriteFile(const std::string& dir, const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // child process opens the path.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(YcCommandLine, CompilesDumpsAndReportsErrors) {
    std::string dir = FreshDir("yc_cli");
    std::string defs = std::string(SOURCE_DIR) + "/tools/yc/defs.yc";
    std::string game = WriteFile(dir, "game.yc", kGame);
    ChildResult ok = RunChild(YC_EXE, {"-o", dir + "/progs.dat", defs, game}, dir, "");
    ASSERT_EQ(ok.exit_code, 0) << ok.all();
    std::ifstream in(dir + "/progs.dat", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file on disk is the in-memory result: defs.yc by path equals the embedded text.
    EXPECT_EQ(bytes, compile({{defs, std::string(defs_text())}, {game, kGame}}).bytes);
    EXPECT_EQ(RawWord(bytes, 4), 5927);

    ChildResult d = RunChild(YC_EXE, {"--dump", dir + "/progs.dat"}, dir, "");
    EXPECT_EQ(d.exit_code, 0);
    EXPECT_NE(d.out.find("entry_frame_start"), std::string::npos) << d.all();

    std::string bad = WriteFile(dir, "bad.yc", "void f() {\n  nothing();\n}\n");
    ChildResult e = RunChild(YC_EXE, {"-o", dir + "/bad.dat", defs, bad}, dir, "");
    EXPECT_EQ(e.exit_code, 1);
    EXPECT_NE(e.err.find("bad.yc:2: error: unknown name 'nothing'"), std::string::npos) << e.all();
    // A failed compile must leave no output file behind.
    EXPECT_FALSE(FileExists(dir + "/bad.dat"));

    // Wrong usage exits with 2, apart from the 1 of a source error.
    EXPECT_EQ(RunChild(YC_EXE, {"-o"}, dir, "").exit_code, 2);
}

}  // namespace
