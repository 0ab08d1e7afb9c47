// Extension builtins of files and text through one compiled program: writing,
// appending and reading text files in the game directory, refused names, a
// create that fails, the sectioned key lookup, and the text buffer's search.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gamelogic_env.h"

namespace {

// The program's functions open, write, read and search text files, and the tests compare the
// handles and strings they leave in globals with the files on disk. Mode 0 of fopen reads, 1
// appends and 2 writes anew; a usable handle is above 0 and a refused or missing file gives -1.
// Input files are put in the game directory after Setup and before Run. A refused name lets the
// program go on, while a create that fails stops it, so the tests tell the two apart by the result
// of Run.
const char* kProgram = R"(
float fopen(string name, float mode) = #86;
void fclose(float h) = #87;
string fgets(float h) = #88;
void fputs(float h, string s, ...) = #89;
string ini_value(string file, string section, string key) = #112;
void load_text(string file) = #114;
string find_text(string text) = #115;

float h1, h2, h3;
string s1, s2, s3, s4;

void write_then_append() {
    h1 = fopen("out.txt", 2);
    fputs(h1, "0123456789");
    fputs(h1, "");
    fclose(h1);
    h2 = fopen("out.txt", 1);
    fputs(h2, "ab", "c");
    fclose(h2);
    h3 = fopen("new.txt", 1);
    fputs(h3, "fresh");
    fclose(h3);
}

void read_lines() {
    h1 = fopen("lines.txt", 0);
    s1 = fgets(h1);
    s2 = fgets(h1);
    s3 = fgets(h1);
    fclose(h1);
    h2 = fopen("missing.txt", 0);
}

void refused() {
    h1 = fopen("../escape.txt", 2);
    h2 = fopen("/tmp/escape.txt", 2);
}

void failed_create() { h1 = fopen("no_such_dir/x.txt", 2); }

void ini() {
    s1 = ini_value("keys.ini", "[b]", "k");
    s2 = ini_value("keys.ini", "[a]", "nokey");
    s3 = ini_value("nofile.ini", "[a]", "k");
}

void search_end() {
    load_text("big.txt");
    s1 = find_text("xyz");
    s2 = find_text("xyzw");
}

void search() {
    load_text("words.txt");
    s1 = find_text("world");
    s2 = find_text("absent");
    s3 = find_text("d!");
}
)";

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so comparing with a non-empty text also proves that the file exists.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The path is relative to the game directory. The bytes are written exactly as given, with no
// terminator or line end added.
void Put(const std::string& rel, const std::string& text) {
    models_test::WriteFile(rel, std::vector<uint8_t>(text.begin(), text.end()));
}

class ExtFilesTest : public GameLogicEnv {};

TEST_F(ExtFilesTest, WriteAppendAndCreate) {
    ASSERT_TRUE(Setup(kProgram));
    ASSERT_TRUE(Run("write_then_append"));
    EXPECT_GT(GlobalFloat("h1"), 0);
    // The empty fputs adds nothing, and the append joins its two arguments, "ab" and "c", after
    // the ten digits.
    EXPECT_EQ(ReadAll(models_test::GameDir() / "out.txt"), "0123456789abc");
    // Append mode creates the file when there is none.
    EXPECT_EQ(ReadAll(models_test::GameDir() / "new.txt"), "fresh");
}

TEST_F(ExtFilesTest, ReadLinesDropsCarriageReturns) {
    ASSERT_TRUE(Setup(kProgram));
    Put("lines.txt", "ab\r\ncd");
    ASSERT_TRUE(Run("read_lines"));
    EXPECT_EQ(GlobalString("s1"), "ab");
    EXPECT_EQ(GlobalString("s2"), "cd");
    // End of file has to differ from an empty line, so the test looks at the raw string offset: 0
    // is the null string, whereas GlobalString would only give text. The last line, "cd", is still
    // returned without a newline after it.
    EXPECT_EQ(G_INT(ED_GlobalDefByName("s3")->ofs), 0);  // the null string
    EXPECT_EQ(GlobalFloat("h2"), -1);
}

TEST_F(ExtFilesTest, NamesOutsideTheGameDirectoryAreRefused) {
    ASSERT_TRUE(Setup(kProgram));
    std::string out;
    ASSERT_TRUE(Run("refused", &out));
    EXPECT_EQ(GlobalFloat("h1"), -1);
    EXPECT_EQ(GlobalFloat("h2"), -1);
    EXPECT_NE(out.find("refused file name"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(models_test::GameDir().parent_path() / "escape.txt"));
}

TEST_F(ExtFilesTest, FailedCreateIsAProgramError) {
    ASSERT_TRUE(Setup(kProgram));
    std::string out;
    // Mode 2 does not create the missing folder no_such_dir, and the failure ends the run instead
    // of giving the program a -1.
    EXPECT_FALSE(Run("failed_create", &out));
    EXPECT_NE(out.find("cannot create"), std::string::npos) << out;
}

TEST_F(ExtFilesTest, SectionedKeys) {
    ASSERT_TRUE(Setup(kProgram));
    Put("keys.ini", "[a]\nk 1\n[EndSection]\n[b]\nk 2\n[EndSection]\n");
    ASSERT_TRUE(Run("ini"));
    // Both sections hold the key k, so a lookup that ignored the section would give 1. The section
    // name is passed with its brackets.
    EXPECT_EQ(GlobalString("s1"), "2");
    // A missing key and a missing file both come back as the text "error", not as a null string.
    EXPECT_EQ(GlobalString("s2"), "error");
    EXPECT_EQ(GlobalString("s3"), "error");
}

TEST_F(ExtFilesTest, TextBufferSearch) {
    ASSERT_TRUE(Setup(kProgram));
    Put("words.txt", "hello world!");
    std::string out;
    ASSERT_TRUE(Run("search", &out));
    // The result is the rest of the buffer from the match on, not just the text that was asked
    // for.
    EXPECT_EQ(GlobalString("s1"), "world!");
    EXPECT_EQ(G_INT(ED_GlobalDefByName("s2")->ofs), 0);
    EXPECT_EQ(GlobalString("s3"), "d!");
    EXPECT_NE(out.find("12 : words.txt"), std::string::npos) << out;
    // The number printed is the offset of the match: "world" starts at 6 in "hello world!", whose
    // length is the 12 in the line above.
    EXPECT_NE(out.find("Lo he encontrado?.. 6"), std::string::npos) << out;
}

// Whatever the engine runs or loads at a later start is out of a game program's reach, in
// every write mode and letter case; a plain file of its own is written as before.
TEST_F(ExtFilesTest, FilesTheEngineRunsOrLoadsAreNeverWritten) {
    // A name to open and whether a game program may write it; each one is tried in both write
    // modes.
    struct Case {
        const char* name;
        bool writable;
    };
    // The variants matter as much as the extensions: upper case, a trailing dot and a leading "./"
    // must not change the answer. The .txt names show that the extension alone does not decide,
    // since scores.txt is writable but scripts/startup.txt and new.menu.txt are not.
    const Case cases[] = {
        {"yarvo.rc", false},          {"autoexec.cfg", false},       {"CONFIG.CFG", false},
        {"x.cfg.", false},            {"./default.cfg", false},      {"s0.sav", false},
        {"demo1.dem", false},         {"x.dz", false},               {"pak1.pak", false},
        {"progs.dat", false},         {"maps/e1m1.bsp", false},      {"maps/e1m1.lit", false},
        {"progs/player.mdl", false},  {"progs/s.spr", false},        {"gfx/conback.lmp", false},
        {"gfx.wad", false},           {"sound/x.wav", false},        {"textures/w.tga", false},
        {"textures/w.png", false},    {"dzip.exe", false},           {"run.sh", false},
        {"scripts/startup.txt", false}, {"menu/main.menu.txt", false}, {"new.menu.txt", false},
        {"soundtrack/song.uni", false}, {"locs/e1m1.loc", false},    {"tool", false},
        {"out/escape.txt", false},    {"scores.txt", true},          {"notes.ini", true},
        {"plain", true},
    };
    std::string program = "float fopen(string name, float mode) = #86;\n"
                          "void fclose(float h) = #87;\n"
                          "void fputs(float h, string s, ...) = #89;\n";
    std::string body;
    // Every case gets two globals, w and a with its index, and two rounds of open, write and
    // close. For case 0 that is w0 with mode 2, then a0 with mode 1. The write and close also run
    // on a handle of -1, and they must not stop the program, or the later cases would never be
    // tried.
    for (size_t i = 0; i < std::size(cases); i++) {
        program += "float w" + std::to_string(i) + ", a" + std::to_string(i) + ";\n";
        for (const char* v : {"w", "a"}) {
            std::string var = v + std::to_string(i);
            body += "    " + var + " = fopen(\"" + cases[i].name + "\", " + (v[0] == 'w' ? "2" : "1") +
                    ");\n    fputs(" + var + ", \"x\");\n    fclose(" + var + ");\n";
        }
    }
    program += "void try_all() {\n" + body + "}\n";
    ASSERT_TRUE(Setup(program.c_str()));
    // A folder link inside the game directory that leads out of it.
    std::filesystem::path outside = models_test::GameDir().string() + "_outside";
    // Leftovers of an earlier run are removed so that the folder behind the link starts empty.
    std::filesystem::remove_all(outside);
    std::filesystem::create_directories(outside);
    std::filesystem::create_directory_symlink(outside, models_test::GameDir() / "out");
    // The files exist with known content before the program runs, so a refused write can be told
    // from one that emptied or extended the file. The link is made first, so out/escape.txt really
    // lands in the outside folder.
    for (const Case& c : cases) {
        std::filesystem::create_directories((models_test::GameDir() / c.name).parent_path());
        Put(c.name, "old");
    }
    // A program the player keeps in the game folder.
    chmod((models_test::GameDir() / "tool").c_str(), 0755);
    std::string out;
    ASSERT_TRUE(Run("try_all", &out));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        for (const char* v : {"w", "a"}) {
            float h = GlobalFloat(v + std::to_string(i));
            if (c.writable) EXPECT_GT(h, 0) << v;
            else EXPECT_EQ(h, -1) << v;
        }
        // A writable file is cut and gets one x in mode 2, then a second in mode 1, giving "xx". A
        // refused file must still hold "old" after both tries.
        EXPECT_EQ(ReadAll(models_test::GameDir() / c.name), c.writable ? "xx" : "old");
    }
    EXPECT_NE(out.find("refused to write"), std::string::npos) << out;
}

// A text at the very end of a full buffer is found; a longer one is not, and
// the search never compares past the buffer.
TEST_F(ExtFilesTest, TextBufferSearchStopsAtItsEnd) {
    ASSERT_TRUE(Setup(kProgram));
    // The dots and "xyz" together make exactly 529152 characters, so the tail is the first text
    // that no longer fits.
    std::string big(529152 - 3, '.');
    Put("big.txt", big + "xyz" + "tail beyond the buffer");
    ASSERT_TRUE(Run("search_end"));
    // Getting "xyz" alone also shows that the tail is not part of the returned text. For "xyzw" a
    // fourth character would have to lie past the end, so the result is null.
    EXPECT_EQ(GlobalString("s1"), "xyz");
    EXPECT_EQ(G_INT(ED_GlobalDefByName("s2")->ofs), 0);
}

}  // namespace
