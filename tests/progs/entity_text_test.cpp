// Entity text: blocks written by the engine read back to the same values; the
// read conventions of map text; bounded copies and damaged text.
#include <cstdio>
#include <cstring>

#include "core/cvar.h"
#include "progs_env.h"

namespace {

// Edicts and globals are written to text in memory, read back and compared, and hand-made texts
// try the conventions and the errors of the reader. WriteEdict collects what ED_Write prints,
// while Parse takes the opening brace itself and passes the rest to ED_ParseEdictReset, because
// the readers start behind the brace. The loaded program declares fields of several types and
// globals to save, and the one client gives entity values a valid target. Game errors arrive as
// HostAbort, which Parse turns into the captured text.
class EntityTextTest : public ProgsEnv {
protected:
    void SetUp() override {
        ProgsEnv::SetUp();
        ASSERT_TRUE(Load(R"(
            .float light_lev; .string note; .void() callback; .float chat_time;
            .entity buddy; .vector velocityish;
            float saved_score = 0; string saved_name; entity saved_hero; vector not_saved_v;
            void think_fn() {}
            void t() {}
        )"));
        MakeEdicts(1);
    }
    std::string WriteEdict(edict* e) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* f = open_memstream(&buf, &len);
        ED_Write(f, e);
        // The stream sets buf and len for good when it is closed, so the string may only be built
        // afterwards. The buffer comes from malloc and belongs to the caller.
        fclose(f);
        std::string s(buf, len);
        free(buf);
        return s;
    }
    // Parses one block (the caller's text starts with "{"); returns the abort text or "".
    std::string Parse(const std::string& text, edict* e) {
        testing::internal::CaptureStdout();
        std::string err;
        try {
            const char* p = COM_NextToken(text.c_str());
            EXPECT_STREQ(COM_TokenBuffer, "{");
            ED_ParseEdictReset(p, e);
        } catch (const HostAbort&) {
            err = "aborted";
        }
        std::string out = testing::internal::GetCapturedStdout();
        // Output from a block that was read to its end is dropped, so a mere warning does not
        // count as a failure.
        return err.empty() ? "" : out;
    }
    std::string Str(edict* e, const char* field) { return PR_GetString(E_INT(e, FieldOffset(field))); }
};

TEST_F(EntityTextTest, WrittenEdictReadsBackTheSame) {
    edict* a = ED_Alloc();
    E_INT(a, FLD_classname) = ED_AllocString("monster_test");
    // Holds a real line end as well as a backslash followed by n, which the writer must keep apart
    // for the reader.
    const std::string tricky = "back\\slash \"quoted\"\nsecond line \\n literal";
    E_INT(a, FieldOffset("note")) = PR_SetEngineString(tricky.c_str());
    E_FLOAT(a, FLD_hit_points) = 3.14159f;
    E_VECTOR(a, FLD_position)[0] = -12.5f;
    E_VECTOR(a, FLD_position)[2] = 1024;
    E_INT(a, FieldOffset("callback")) = FunctionNumber("think_fn");
    E_INT(a, FLD_think) = PR_SELF_CALL;
    E_INT(a, FieldOffset("buddy")) = EDICT_TO_PROG(EDICT_NUM(1));
    E_FLOAT(a, FieldOffset("light_lev")) = 300;

    std::string text = WriteEdict(a);
    // The components of a vector have field names of their own; writing those too would store the
    // same values twice.
    EXPECT_EQ(text.find("\"origin_x\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"hit_points\" \"3.141590\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"think\" \"_SelfCall_\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\"angles\""), std::string::npos) << text;  // all zero: not written

    edict* b = ED_Alloc();
    EXPECT_EQ(Parse(text, b), "");
    EXPECT_FALSE(b->free);
    EXPECT_EQ(Str(b, "classname"), "monster_test");
    // A double quote cannot live in a quoted token; it comes back as an apostrophe.
    std::string expect = tricky;
    for (char& ch : expect)
        if (ch == '"') ch = '\'';
    EXPECT_EQ(Str(b, "note"), expect);
    EXPECT_FLOAT_EQ(E_FLOAT(b, FLD_hit_points), 3.14159f);
    EXPECT_EQ(E_VECTOR(b, FLD_position)[0], -12.5f);
    EXPECT_EQ(E_VECTOR(b, FLD_position)[1], 0);
    EXPECT_EQ(E_VECTOR(b, FLD_position)[2], 1024);
    EXPECT_EQ(E_INT(b, FieldOffset("callback")), FunctionNumber("think_fn"));
    EXPECT_EQ(E_INT(b, FLD_think), PR_SELF_CALL);
    EXPECT_EQ(E_INT(b, FieldOffset("buddy")), EDICT_TO_PROG(EDICT_NUM(1)));
    // The text is the same although the note in b now has apostrophes, which can only be if the
    // writer already puts an apostrophe for each double quote.
    EXPECT_EQ(WriteEdict(b), text);
}

TEST_F(EntityTextTest, FreeEdictIsAnEmptyBlock) {
    edict* a = ED_Alloc();
    ED_Release(a);
    // An empty block frees the edict it is read into, so a free slot stays free through writing
    // and reading.
    EXPECT_EQ(WriteEdict(a), "{\n}\n");
}

TEST_F(EntityTextTest, MapConventions) {
    edict* e = ED_Alloc();
    // One block mixes the conventions: a single angle, a light key for the field light_lev, an
    // origin with two numbers, a key with a leading underscore and a second classname.
    EXPECT_EQ(Parse("{ \"classname\" \"light\" \"angle\" \"90\" \"light\" \"300\" \"origin\" \"1 2\" "
                    "\"_editor_key\" \"whatever\" \"classname\" \"second\" \"note\" \"a\\nb\\tc\\\" }",
                    e),
              "");
    EXPECT_EQ(Str(e, "classname"), "light");  // the first classname counts
    EXPECT_EQ(E_VECTOR(e, FLD_angles)[0], 0);
    // The single angle goes into the second component and the other two become 0.
    EXPECT_EQ(E_VECTOR(e, FLD_angles)[1], 90);
    EXPECT_EQ(E_VECTOR(e, FLD_angles)[2], 0);
    EXPECT_EQ(E_FLOAT(e, FieldOffset("light_lev")), 300);
    EXPECT_EQ(E_VECTOR(e, FLD_position)[0], 1);
    EXPECT_EQ(E_VECTOR(e, FLD_position)[1], 2);
    // The text gives no third number, so the component is 0.
    EXPECT_EQ(E_VECTOR(e, FLD_position)[2], 0);
    // "\n" is a line end; a backslash and another character is one backslash; a trailing
    // backslash stays.
    EXPECT_EQ(Str(e, "note"), "a\nb\\c\\");
}

TEST_F(EntityTextTest, EmptyBlockFreesTheEdictPrivateKeysDoNot) {
    edict* a = ED_Alloc();
    EXPECT_EQ(Parse("{ }", a), "");
    EXPECT_TRUE(a->free);
    edict* b = ED_Alloc();
    // The key is skipped without being stored, yet it counts as data, so the block is not an empty
    // one.
    EXPECT_EQ(Parse("{ \"_private\" \"1\" }", b), "");
    EXPECT_FALSE(b->free);
}

TEST_F(EntityTextTest, SelfCallIntoStringFieldKeepsTheText) {
    edict* a = ED_Alloc();
    EXPECT_EQ(Parse("{ \"note\" \"_SelfCall_\" \"think\" \"_SelfCall_\" }", a), "");
    // The word has its special meaning only where a function is expected; in a string field it is
    // ordinary text.
    EXPECT_EQ(Str(a, "note"), "_SelfCall_");
    EXPECT_EQ(E_INT(a, FLD_think), PR_SELF_CALL);
}

TEST_F(EntityTextTest, LongKeysAndValuesAreCut) {
    edict* a = ED_Alloc();
    std::string longkey(300, 'k');
    std::string longval(3000, 'v');
    std::string longvec = "1 2 " + std::string(200, '3');
    // All the long parts share one block, so cutting one of them must not disturb the reading of
    // those after it.
    EXPECT_EQ(Parse("{ \"" + longkey + "\" \"1\" \"note\" \"" + longval + "\" \"angle\" \"" + std::string(100, '4') +
                        "\" \"origin\" \"" + longvec + "\" }",
                    a),
              "");
    EXPECT_EQ(Str(a, "note"), std::string(1023, 'v'));  // tokens hold 1023 characters
    // The first two numbers stand before the long one, so they survive the cut.
    EXPECT_EQ(E_VECTOR(a, FLD_position)[1], 2);
}

TEST_F(EntityTextTest, DamagedTextIsAGameError) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"{ \"classname\" \"x\"", "ED_ParseEntity: EOF without closing brace"},
        {"{ \"classname\" ", "ED_ParseEntity: EOF without closing brace"},
        {"{ \"classname\" }", "ED_ParseEntity: closing brace without data"},
        {"{ \"callback\" \"no_such_function\" }", "Can't find function no_such_function"},
        {"{ \"buddy\" \"5000\" }", "EDICT_NUM: bad number 5000"},
    };
    for (auto& c : cases) {
        // A new edict for each case, so that nothing read before an abort carries over into the
        // next.
        edict* e = ED_Alloc();
        std::string out = Parse(c.text, e);
        EXPECT_NE(out.find(c.message), std::string::npos) << c.text << " -> " << out;
    }
}

// A program may declare a value of another type over a word the engine runs by number;
// what the text leaves there must still be no function, the native value or a function.
TEST_F(EntityTextTest, ValuesOverEngineFunctionWordsMustNameFunctions) {
    ProgsDef* think = const_cast<ProgsDef*>(ED_FieldDefByName("think"));
    ProgsDef* entry = const_cast<ProgsDef*>(ED_GlobalDefByName("entry_frame_start"));
    ASSERT_TRUE(think && entry);
    // The types are changed in place, as if the program had declared these words as floats. Float
    // 3 has the bits 0x40400000, which read as a function number is 1077936128, far more than this
    // program has; float 0 has all bits zero, which means no function.
    think->type = ev_float;
    entry->type = ev_float;
    struct {
        const char* text;
        bool globals;
        const char* refusal;  // null: read
    } cases[] = {
        {"{ \"think\" \"3\" }", false, "ED_ParseEdict: parse error"},
        {"{ \"think\" \"-1e30\" }", false, "ED_ParseEdict: parse error"},
        {"{ \"think\" \"0\" }", false, nullptr},
        {"{ \"think\" \"_SelfCall_\" }", false, nullptr},
        {"{ \"entry_frame_start\" \"3\" }", true, "ED_ParseGlobals: parse error"},
        {"{ \"entry_frame_start\" \"0\" }", true, nullptr},
    };
    for (auto& c : cases) {
        std::string out;
        if (c.globals) {
            testing::internal::CaptureStdout();
            try {
                // Parse handles only edict blocks, so the globals get their own capture here,
                // again starting behind the brace.
                ED_ParseGlobals(COM_NextToken(c.text));
            } catch (const HostAbort&) {
                out = "aborted";
            }
            out += testing::internal::GetCapturedStdout();
            // Without the abort marker the text was accepted. Clearing the output makes "" mean
            // success in both branches.
            if (out.find("aborted") == std::string::npos) out.clear();
        } else {
            out = Parse(c.text, ED_Alloc());
        }
        if (c.refusal) {
            EXPECT_NE(out.find(c.refusal), std::string::npos) << c.text << " -> " << out;
        } else {
            EXPECT_EQ(out, "") << c.text;
        }
    }
    // The definitions describe function words again before the fixture is torn down.
    think->type = ev_function;
    entry->type = ev_function;
}

TEST_F(EntityTextTest, GlobalsRoundTrip) {
    const ProgsDef* score = ED_GlobalDefByName("saved_score");
    const ProgsDef* name = ED_GlobalDefByName("saved_name");
    const ProgsDef* hero = ED_GlobalDefByName("saved_hero");
    ASSERT_TRUE(score && name && hero);
    ASSERT_TRUE(score->type & DEF_SAVEGLOBAL);
    G_FLOAT(score->ofs) = 77.5f;
    // A single backslash in the text would swallow the character after it, so this path comes back
    // whole only if the writer has doubled its backslashes.
    G_INT(name->ofs) = PR_SetEngineString("C:\\path\\file");
    G_INT(hero->ofs) = EDICT_TO_PROG(EDICT_NUM(1));

    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    ED_SaveGlobals(f);
    fclose(f);
    std::string text(buf, len);
    free(buf);
    // not_saved_v is declared in the same way as saved_name and saved_hero, but as a vector, and
    // does not reach the text.
    EXPECT_EQ(text.find("not_saved_v"), std::string::npos) << text;

    // Cleared first, so that the values checked below can only come from the text.
    G_FLOAT(score->ofs) = 0;
    G_INT(name->ofs) = 0;
    G_INT(hero->ofs) = 0;
    const char* p = COM_NextToken(text.c_str());
    ASSERT_STREQ(COM_TokenBuffer, "{");
    testing::internal::CaptureStdout();
    ED_ParseGlobals(p);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(G_FLOAT(score->ofs), 77.5f);
    EXPECT_STREQ(PR_GetString(G_INT(name->ofs)), "C:\\path\\file");
    EXPECT_EQ(G_INT(hero->ofs), EDICT_TO_PROG(EDICT_NUM(1)));

    testing::internal::CaptureStdout();
    // An unknown global is reported and skipped with its value; unlike damaged text it does not
    // abort.
    ED_ParseGlobals("\"nonexistent\" \"1\" }");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "'nonexistent' is not a global\n");
}

}  // namespace
