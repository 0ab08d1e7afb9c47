// Texture and model scripts: parsing small script files, lookups and set-up (stage chains
// included), animation and coordinate transforms, the scripted quad, and the copy of model
// scripts into the model records that the loaders make.
#include <string>

#include "alias_env.h"
#include "render/draw.h"

using namespace alias_test;

namespace {

// Parses straight from memory, with the length passed separately, so no script file is needed.
// Blocks take slots in the order they stand in the text, starting at 1, which is why the tests can
// read `rs_scripts[1]` without a lookup.
void ParseTextures(const std::string& text) { RS_ParseTextureScripts(text.data(), static_cast<int>(text.size())); }
void ParseModels(const std::string& text) { MS_ParseModelScripts(text.data(), static_cast<int>(text.size())); }

}  // namespace

TEST(TextureScripts, KeywordsFillTheirFields) {
    Fresh();
    // Some lines hold more than their field takes: "turbvert 3 9 9 9" keeps only the 3, and 2.9
    // and 3.7 are cut to 2 and 3 for integer fields. "bogus" is no keyword; "stage Other" after it
    // must still be read, so an unknown word may not end the block.
    ParseTextures(kit::script_file({
        {"Water1",
         {"map textures/water", "scroll 0.1 0", "turb 2 4", "turbvert 3 9 9 9", "set alpha 0.5", "set blendfunc 2.9",
          "set animtime 0.25", "anim 3 a b c", "detail gfx/detail 8", "grass progs/grx_a.mdl 6", "smokefire 3.7 2",
          "water", "islava", "bogus", "stage Other"}},
        {"Other", {"iswater", "set envmap 1"}},
    }));
    const TextureScript& t = rs_scripts[1];
    EXPECT_STREQ(t.name, "Water1");
    EXPECT_STREQ(t.map, "textures/water");
    EXPECT_EQ(t.mapflag, 1);
    EXPECT_FLOAT_EQ(t.scrolls, 0.1f);
    EXPECT_EQ(t.scrollflag, 1);
    EXPECT_FLOAT_EQ(t.turba, 2);
    EXPECT_FLOAT_EQ(t.turbb, 4);
    EXPECT_FLOAT_EQ(t.turbvert, 3);
    EXPECT_FLOAT_EQ(t.alpha, 0.5f);
    EXPECT_EQ(t.blendfunc, 2);
    EXPECT_FLOAT_EQ(t.animtime, 0.25f);
    // No line sets this one, so it shows the default a block starts with, as does the alpha of 1
    // in the second block.
    EXPECT_FLOAT_EQ(t.texscale, 1);
    EXPECT_EQ(t.framecount, 3);
    EXPECT_STREQ(t.framenames[2], "c");
    EXPECT_STREQ(t.detailimage, "gfx/detail");
    EXPECT_FLOAT_EQ(t.detailscale, 8);
    EXPECT_STREQ(t.grassmodel, "progs/grx_a.mdl");
    EXPECT_EQ(t.smokefirecount, 3);
    EXPECT_EQ(t.water, 1);
    EXPECT_EQ(t.liquid, 1);
    EXPECT_STREQ(t.stage, "Other");
    const TextureScript& o = rs_scripts[2];
    EXPECT_STREQ(o.name, "Other");
    EXPECT_EQ(o.liquid, 1);  // "iswater" and "islava" share the flag
    EXPECT_EQ(o.envmap, 1);
    EXPECT_FLOAT_EQ(o.alpha, 1);
    // The file ends with "}" and a line end: that word is read once more and names slot 3.
    EXPECT_STREQ(rs_scripts[3].name, "}");
    EXPECT_EQ(rs_scripts[4].name[0], 0);
}

// Feeds words, a frame list and a block count that all exceed their storage, and checks that each
// is cut at its limit while parsing stays in step with the text.
TEST(TextureScripts, OversizeInputStaysInsideItsFields) {
    Fresh();
    const std::string longword(3000, 'x');
    // "anim 25" announces more names than a script holds. The names past the limit must not upset
    // what follows: the "stage" after them is still recognised.
    std::string text = longword + " { map " + longword + " anim 25";
    for (int i = 0; i < 25; i++) text += " f" + std::to_string(i);
    text += " stage " + longword + " }";
    // The long-named block has slot 1, so s0 gets slot 2 and s509 gets 511. From s510 on there is
    // no slot left.
    for (int i = 0; i < 600; i++) text += " s" + std::to_string(i) + " { }";
    ParseTextures(text);
    EXPECT_EQ(std::string(rs_scripts[1].name), std::string(kScriptNameSize - 1, 'x'));
    EXPECT_EQ(std::string(rs_scripts[1].map).size(), static_cast<size_t>(kScriptNameSize - 1));
    EXPECT_EQ(rs_scripts[1].framecount, kScriptMaxFrames);
    EXPECT_STREQ(rs_scripts[1].framenames[19], "f19");
    EXPECT_EQ(std::string(rs_scripts[1].stage).size(), 59u);
    // More blocks than slots: the table ends at slot 511.
    EXPECT_STREQ(rs_scripts[511].name, "s509");
    EXPECT_EQ(RS_FindScript("s510"), 0);
    // The upper-case spelling finds the block written as "s509": lookups ignore case.
    EXPECT_EQ(RS_FindScript("S509"), 511);
}

// Stage links are resolved by RS_FindScript, not by the parser, so each group of expectations
// holds only after the lookup above it.
TEST(TextureScripts, SetupFindsStagesWithoutLooping) {
    Fresh();
    WriteFile("textures/first.tga", kit::tga(kit::test_image(4, 4, true)));
    ParseTextures(kit::script_file({
        {"first", {"stage second"}},
        {"second", {"stage first", "map nosuch"}},
        {"self", {"stage SELF"}},
    }));
    EXPECT_EQ(RS_FindScript("FIRST"), 1);
    EXPECT_EQ(rs_scripts[1].nextstage, 2);
    EXPECT_EQ(rs_scripts[2].nextstage, 0);  // back into the chain: cut
    EXPECT_STREQ(rs_scripts[1].map, "first");  // no "map": the script's own name
    EXPECT_NE(rs_scripts[1].maptexture, 0);
    EXPECT_EQ(rs_scripts[2].maptexture, 0);
    // A lookup that starts at the other end resolves the loop afresh: now second leads to first,
    // and the link from first, set to 2 a moment ago, becomes 0.
    EXPECT_EQ(RS_FindScript("second"), 2);
    EXPECT_EQ(rs_scripts[2].nextstage, 1);
    EXPECT_EQ(rs_scripts[1].nextstage, 0);
    // The shortest loop: a script naming itself, in other case, gets no next stage.
    EXPECT_EQ(RS_FindScript("self"), 3);
    EXPECT_EQ(rs_scripts[3].nextstage, 0);
    EXPECT_EQ(RS_FindScript("none"), 0);
}

TEST(TextureScripts, AnimationAndCoordinates) {
    Fresh();
    ParseTextures(kit::script_file({{"anim", {"anim 3 a b c", "set animtime 0.5"}},
                                    {"scroll", {"scroll 0.1 0"}},
                                    {"empty", {"anim 0"}}}));
    TextureScript& t = rs_scripts[1];
    // The texture numbers are put in by hand because a, b and c have no image files. With the
    // clock at 10.2 only 0.2 of the 0.5 second interval has passed, so the first frame stays.
    t.frametextures[0] = 11;
    t.frametextures[1] = 12;
    t.frametextures[2] = 13;
    t.frametime = 10;
    host_play_seconds = 10.2;
    EXPECT_EQ(RS_AnimFrame(1), 11);
    // After a pause of 2 seconds: 4 frames on (one, modulo 3), frametime moves on by 0.5 only.
    host_play_seconds = 12.0;
    EXPECT_EQ(RS_AnimFrame(1), 12);
    EXPECT_DOUBLE_EQ(t.frametime, 10.5);
    // Each call measures the delay again from the advanced frametime. At 10.5 it is 1.5 seconds, 3
    // frames, which modulo 3 is no change; at 11.0 it is 2 frames, from index 1 round to 0. At
    // 11.5 exactly one interval remains, which is not yet enough to advance.
    EXPECT_EQ(RS_AnimFrame(1), 12);
    EXPECT_EQ(RS_AnimFrame(1), 11);
    EXPECT_EQ(RS_AnimFrame(1), 11);
    EXPECT_DOUBLE_EQ(t.frametime, 11.5);
    // Time going back restarts the frame clock.
    host_play_seconds = 1.0;
    // Were frametime left at 11.5, the animation would stand still until play time had passed 12.0
    // again.
    RS_AnimFrame(1);
    EXPECT_DOUBLE_EQ(t.frametime, 0.5);
    EXPECT_EQ(RS_AnimFrame(3), 0);  // no frames to show

    // Scrolling follows the wall clock, not the play clock: 0.25 + 10 * 0.1 = 1.25. Slot 0 and a
    // number past the table leave the coordinate as it was.
    host_wall_seconds = 10;
    EXPECT_FLOAT_EQ(RS_ScriptS(0.25f, 2), 1.25f);
    EXPECT_FLOAT_EQ(RS_ScriptT(0.25f, 2), 0.25f);
    EXPECT_FLOAT_EQ(RS_ScriptS(0.25f, 0), 0.25f);
    EXPECT_FLOAT_EQ(RS_ScriptS(0.25f, kMaxScripts), 0.25f);
}

namespace {

// Kept at file scope because the GL table holds plain function pointers, which cannot carry a
// reference to a test's local data.
struct QuadLog {
    int quads = 0;
    std::vector<unsigned> binds;
    std::vector<float> env;
} quad_log;

void LogBind(GLenum, GLuint t) { quad_log.binds.push_back(t); }
void LogBegin(GLenum) { quad_log.quads++; }
// The empty functions fill entries whose calls are of no interest here; an entry left out of the
// table would be null.
void Nothing() {}
void Nothing2f(GLfloat, GLfloat) {}
void Nothing4f(GLfloat, GLfloat, GLfloat, GLfloat) {}
void LogEnv(GLenum, GLenum, GLfloat v) { quad_log.env.push_back(v); }

}  // namespace

TEST(TextureScripts, ScriptedQuadDrawsEveryStage) {
    Fresh();
    ParseTextures(kit::script_file({{"conback", {"stage layer", "set blendfunc 1"}}, {"layer", {"stage conback"}}}));
    ASSERT_EQ(RS_FindScript("conback"), 1);
    // Set after the lookup, which has linked the stages; "layer" has no image file of its own to
    // supply a number.
    rs_scripts[2].maptexture = 42;
    GLFuncs table{};
    table.BindTexture = LogBind;
    table.Begin = LogBegin;
    table.End = Nothing;
    table.TexCoord2f = Nothing2f;
    table.Vertex2f = Nothing2f;
    table.Color4f = Nothing4f;
    table.TexEnvf = LogEnv;
    GL_InstallFunctions(table);
    PicHeader pic{16, 8, 5, 0, 0, 1, 1};
    quad_log = {};
    // The two scripts name each other, yet two quads are drawn: the loop is cut after "layer". The
    // first binds the picture's own texture 5, the second the 42 set above.
    RS_DrawScriptedQuad(0, 0, &pic, 1);
    EXPECT_EQ(quad_log.quads, 2);
    EXPECT_EQ(quad_log.binds, (std::vector<unsigned>{5, 42}));
    EXPECT_EQ(quad_log.env, (std::vector<float>{static_cast<float>(GL_MODULATE), static_cast<float>(GL_REPLACE)}));
    quad_log = {};
    // Script 0 means no script: a single quad.
    RS_DrawScriptedQuad(0, 0, &pic, 0);
    EXPECT_EQ(quad_log.quads, 1);
    // The table above covers only a few calls, so the recorder goes back in for whatever test runs
    // next.
    GL_InstallRecorder();
}

TEST(ModelScripts, SwitchesReachTheModelRecord) {
    Fresh();
    ParseModels(kit::script_file({
        {"progs/tri.mdl",
         {"use_MISSILE", "use_SPIKE", "glow 1 0.5 0 40", "use_FLIES1", "use_FOOTSOUND", "flags 1", "flags 4",
          "effects 1 2 3.5", "effects 4 0 0", "corona 12", "fullbright", "noshadown"}},
        {"progs/plain.mdl", {"flags 0"}},
        {"PROGS/FIRE.MDL", {"use_FIRE2"}},
    }));
    const ModelScript& s = ms_scripts[1];
    EXPECT_EQ(s.use[2], 1);
    EXPECT_EQ(s.use[17], 1);
    EXPECT_EQ(s.use[18], 1);
    EXPECT_EQ(s.glowradius, 40);
    EXPECT_EQ(s.footsound, 1);
    // Repeated lines combine instead of replacing each other: flags 1 and 4 give 5, and so do the
    // first numbers of the two "effects" lines.
    EXPECT_EQ(s.flags, 5);
    EXPECT_FLOAT_EQ(s.effects[0], 5);
    EXPECT_FLOAT_EQ(s.effects[2], 0);

    kit::Y1Model km = kit::y1_triangle_model();
    // The file's own flags differ from the script's so that replacing shows: merging 2 with 5
    // would give 7.
    km.flags = 2;
    Model* m = Load("progs/tri.mdl", kit::y1_model(km));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 5);  // the script's flags replace the file's
    EXPECT_EQ(m->scriptuse[2], 1);
    EXPECT_EQ(m->scriptuse[17], 1);
    EXPECT_EQ(m->scriptuse[18], 1);
    EXPECT_EQ(m->scriptuse[30], 1);
    EXPECT_EQ(m->scriptuse[28], 1);
    EXPECT_EQ(m->scripteffects[0], 5);
    EXPECT_EQ(m->scripteffects[1], 2);
    EXPECT_EQ(m->effectvalue, 12);
    EXPECT_EQ(m->fullbright, 1);
    EXPECT_EQ(m->noshadow, 1);
    EXPECT_EQ(m->effectkind, 29);
    EXPECT_FLOAT_EQ(m->glowradius, 0);  // a script's glow is not copied

    km.flags = 2;
    Model* plain = Load("progs/plain.mdl", kit::y1_model(km));
    ASSERT_NE(plain, nullptr);
    // "flags 0" does not clear anything; the value from the file stays.
    EXPECT_EQ(plain->flags, 2);
    EXPECT_EQ(plain->scriptuse[28], 0);

    // A named effect kind survives a matching script.
    Model* fire = Load("progs/fire.mdl", kit::y1_model(km));
    // The script's name is in upper case and the model's in lower, so the match ignores case.
    ASSERT_NE(fire, nullptr);
    EXPECT_EQ(fire->effectkind, 2);
    EXPECT_EQ(fire->scriptuse[2], 1);

    const int mark = Mark();
    // With no model to fill in, the call still returns 1 for the matching name and reports the
    // problem on the console.
    EXPECT_EQ(MS_ApplyModelScript("progs/tri.mdl", nullptr), 1);
    EXPECT_TRUE(Printed(mark, "model not loaded while triing to setup!"));
}

// Missing script files only print a message, and a later load in the same session picks them up
// once they exist.
TEST(ModelScripts, FilesLoadFromTheGameDirectory) {
    Fresh();
    int mark = Mark();
    RS_LoadTextureScripts();
    MS_LoadModelScripts();
    EXPECT_TRUE(Printed(mark, " &f9000 *Failed to load Rscript &r"));
    EXPECT_TRUE(Printed(mark, "*Failed to load mscript"));
    EXPECT_EQ(RS_FindScript("conback"), 0);

    WriteText("scripts/textures.txt", kit::script_file({{"conback", {"scroll 1 1"}}}));
    WriteText("scripts/models.txt", kit::script_file({{"progs/a.mdl", {"flags 8"}}}));
    // A new mark, so that the checks below see only what the second attempt prints.
    mark = Mark();
    RS_LoadTextureScripts();
    MS_LoadModelScripts();
    EXPECT_TRUE(Printed(mark, " *Loaded Rscript"));
    EXPECT_TRUE(Printed(mark, " *Loaded mscript"));
    EXPECT_EQ(RS_FindScript("conback"), 1);
    EXPECT_EQ(ms_scripts[1].flags, 8);
}
