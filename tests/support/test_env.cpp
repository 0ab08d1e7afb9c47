// Set-up pieces the area fixtures share (see test_env.h).
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/filesys.h"
#include "core/zone.h"
#include "host/hooks.h"
#include "models/gl_textures.h"
#include "models/model.h"
#include "platform/glfuncs.h"
#include "render/r_mapsupport.h"
#include "server/edict.h"
#include "server/server.h"

namespace test_env {

namespace fs = std::filesystem;

// The command and alias lists are dropped by clearing their heads; their entries are neither
// walked nor freed here.
void ForgetPoolRecords() {
    cmd_commands = nullptr;
    cmd_aliases = nullptr;
    Cvar_ForgetAll();
}

void FreshPool(uint8_t* pool, int size, int argc, const char* const* argv) {
    // Comes before Memory_Init takes the pool, so that no list head from an earlier test is
    // carried into the new set-up.
    ForgetPoolRecords();
    COM_SetArgs(argc, argv);
    Host_InstallHooks();
    Memory_Init(pool, size);
}

void StartConsole() {
    Host_InstallHooks();
    Cbuf_Startup();
    Cmd_Startup();
    Con_Startup();
}

// Taken before the action under test and passed to LinesFrom or CollapsedFrom later; both include
// the marked line itself.
int Mark() { return con.current_line; }

static std::string Row(int line) {
    int row = line % con.line_count;
    std::string s(con.text + static_cast<size_t>(row) * con.line_width, static_cast<size_t>(con.line_width));
    // Clearing the high bit lets marked characters compare as plain text.
    for (char& c : s) c = static_cast<char>(c & 0x7f);
    return s;
}

std::string RingLine(int line) {
    std::string s = Row(line);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string LinesFrom(int first) {
    std::string out;
    for (int i = first; i <= con.current_line; i++) out += RingLine(i) + "\n";
    return out;
}

// Newlines count as spaces and each run of spaces becomes one, so "a \n b" gives "a b". A single
// space at either end stays.
std::string Collapse(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

std::string CollapsedFrom(int first) {
    std::string out;
    // Whole rows are joined with nothing between them, so a word broken at the right edge becomes
    // whole again; the padding of short rows shrinks to one space in Collapse.
    for (int line = first; line <= con.current_line; line++) out += Row(line);
    return Collapse(out);
}

// The list lasts as long as the program, so a test that counts entries must clear it first.
std::vector<std::string>& Recorded() {
    static std::vector<std::string> lines;
    return lines;
}

// Joins the words with bars, so that their boundaries can be checked: the command "say a b" is
// recorded as "say|a|b".
void Record_f() {
    std::string line;
    for (int i = 0; i < Cmd_ArgCount(); i++) {
        if (i) line += '|';
        line += Cmd_Arg(i);
    }
    Recorded().push_back(line);
}

fs::path GameDir(const char* area) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "_" + info->name() : "none";
    // Parameterized tests have slashes in their names; replacing them keeps each test's directory
    // a single level.
    for (char& c : name)
        if (c == '/') c = '_';
    return fs::path(TEST_BUILD_DIR) / (std::string(area) + "_fixtures") / name;
}

void UseFreshGameDir(const fs::path& dir, const char* sub) {
    fs::remove_all(dir);
    fs::create_directories(sub ? dir / sub : dir);
    // Drops the search paths of earlier tests before the new directory is added.
    com_searchpaths = nullptr;
    COM_AddGameDir(dir.string().c_str());
}

void StartModelCache() {
    Mod_ResetForTests();
    GL_ResetTexturesForTests();
    GL_InstallRecorder();
    Mod_InitCache();
    R_CreateNoTexture();
}

// Zeroes the server state and the three program sets in place, then deselects the current set, so
// that a test does not start with an earlier test's program selected.
void ResetPrograms() {
    memset(&sv, 0, sizeof sv);
    memset(&svs, 0, sizeof svs);
    memset(&pr_game_set, 0, sizeof pr_game_set);
    memset(&pr_clogic_set, 0, sizeof pr_clogic_set);
    memset(&pr_svhud_set, 0, sizeof pr_svhud_set);
    pr_current = nullptr;
    PR_SwitchProgset(nullptr);
    PR_ResetStacks();
    PR_ClearEngineStrings();
    pr_edict_size = pr_edict_fields = 0;
}

int FunctionNumber(const std::string& name) {
    const ProgsFunction* f = ED_FunctionByName(name.c_str());
    // A missing name fails the test but does not stop it, so each of these lookups also needs a
    // fallback value to return.
    EXPECT_NE(f, nullptr) << name;
    // The number is the function's position in the table, found by pointer difference.
    return f ? int(f - pr_functions) : 0;
}

const ProgsDef* GlobalDef(const std::string& name) {
    const ProgsDef* d = ED_GlobalDefByName(name.c_str());
    EXPECT_NE(d, nullptr) << name;
    return d;
}

float GlobalFloat(const std::string& name) {
    const ProgsDef* d = GlobalDef(name);
    return d ? G_FLOAT(d->ofs) : -12345.0f;
}

const float* GlobalVector(const std::string& name) {
    // Static because its address is returned.
    static const float none[3] = {-1, -1, -1};
    const ProgsDef* d = GlobalDef(name);
    return d ? G_VECTOR(d->ofs) : none;
}

int GlobalInt(const std::string& name) {
    const ProgsDef* d = GlobalDef(name);
    return d ? G_INT(d->ofs) : -12345;
}

std::string GlobalString(const std::string& name) {
    const ProgsDef* d = GlobalDef(name);
    // A string global holds a number, which PR_GetString turns into text.
    return d ? PR_GetString(G_INT(d->ofs)) : "<none>";
}

int FieldOffset(const std::string& name) {
    const ProgsDef* d = ED_FieldDefByName(name.c_str());
    EXPECT_NE(d, nullptr) << name;
    return d ? d->ofs : -1;
}

}  // namespace test_env
