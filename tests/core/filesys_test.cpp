// The search path with pack files: order of game directories and packs, the switches that shape
// it, damaged pack directories, names from outside, loads into each kind of storage, the cache
// directory and in-memory packs.
#include <fstream>
#include <sstream>

#include "core_env.h"
#include "kit/kit.h"

using namespace core_test;

namespace {

kit::Bytes Text(const std::string& s) { return kit::Bytes(s.begin(), s.end()); }

kit::Bytes Pack(std::vector<std::pair<std::string, std::string>> files) {
    std::vector<kit::PackEntry> entries;
    for (auto& f : files) entries.push_back({f.first, Text(f.second)});
    return kit::pack_file(entries);
}

// What a lookup through a handle reads.
std::string Lookup(const char* name) {
    int h = -1;
    int len = COM_OpenHandle(name, &h);
    if (h == -1) return "<missing>";
    std::string data(static_cast<size_t>(len), '\0');
    if (h == 0) {
        std::memcpy(data.data(), COM_MemFileData, static_cast<size_t>(len));
    } else {
        Sys_ReadHandle(h, data.data(), len);
        COM_CloseHandle(h);
    }
    return data;
}

// The same through a stream.
std::string LookupStream(const char* name) {
    FILE* f = nullptr;
    int len = COM_OpenStream(name, &f);
    if (!f) return "<missing>";
    std::string data(static_cast<size_t>(len), '\0');
    size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    data.resize(got);
    return data;
}

std::vector<std::string> SearchOrder() {
    std::vector<std::string> out;
    for (SearchPath* s = com_searchpaths; s; s = s->next) {
        std::string n = s->pack ? s->pack->filename : s->filename;
        size_t cut = n.find("/fs_");
        if (cut != std::string::npos) n = n.substr(n.find('/', cut + 1) + 1);
        out.push_back(n);
    }
    return out;
}

class FileSysTest : public CoreTest {
protected:
    std::string base;
    std::vector<std::string> args_storage;
    std::vector<const char*> args;

    void Mount(const std::string& name, std::vector<std::string> extra = {}) {
        base = TempDir("fs_" + name);
        extra_ = std::move(extra);
    }
    // Builds the search path with the given command line (after the files are written).
    void Init() {
        args_storage = {""};
        for (auto& e : extra_) args_storage.push_back(e);
        args.clear();
        for (auto& a : args_storage) args.push_back(a.c_str());
        FreshCore(args);
        vid_screen_width = 8 * 400;  // wide console lines, so long paths do not wrap in messages
        Con_AdaptWidth();
        host_start_block.basedir = base.c_str();
        host_start_block.cachedir = nullptr;
        COM_InitSearchPath();
    }
    void Write(const std::string& rel, const kit::Bytes& data) { kit::write_file(base + "/" + rel, data); }

private:
    std::vector<std::string> extra_;
};

TEST_F(FileSysTest, SearchOrderOfDirectoriesAndPacks) {
    Mount("order", {"-game", "mod", "-data", "d1", "-data", "d2"});
    Write("zu1/pak0.pak", Pack({{"a.txt", "zu1 pak0"}, {"b.txt", "zu1 pak0"}, {"only0.txt", "0"}}));
    Write("zu1/pak1.pak", Pack({{"a.txt", "zu1 pak1"}}));
    Write("zu1/extra.dpak", Pack({{"d.txt", "dpak"}}));
    Write("zu1/b.txt", Text("zu1 loose"));
    Write("zu1/d.txt", Text("zu1 loose d"));
    Write("zu1/.hidden.pak", Pack({{"a.txt", "hidden"}}));
    Write("dravenho/b.txt", Text("dravenho loose"));
    Write("d2/a.txt", Text("d2"));
    Write("mod/pak0.pak", Pack({{"maps/start.bsp", "mod map"}}));
    Init();

    EXPECT_EQ(SearchOrder(), (std::vector<std::string>{"mod/pak0.pak", "mod", "d2", "d1", "dravenho",
                                                        "zu1/extra.dpak", "zu1/pak1.pak", "zu1/pak0.pak",
                                                        "zu1"}));
    EXPECT_EQ(Lookup("a.txt"), "d2");
    EXPECT_EQ(Lookup("b.txt"), "dravenho loose");  // a loose file of dravenho beats a pack of zu1
    EXPECT_EQ(Lookup("d.txt"), "dpak");            // a pack beats a loose file of its own directory
    EXPECT_EQ(Lookup("only0.txt"), "0");
    EXPECT_EQ(Lookup("maps/start.bsp"), "mod map");
    EXPECT_EQ(Lookup("Maps/Start.bsp"), "<missing>");  // pack names match exactly
    EXPECT_EQ(LookupStream("maps/start.bsp"), "mod map");
    EXPECT_EQ(COM_FileSize, 7);
    EXPECT_EQ(Lookup("nothing.txt"), "<missing>");
    EXPECT_EQ(COM_FileSize, -1);
    EXPECT_EQ(std::string(COM_GameDir), base + "/mod");
    EXPECT_STREQ(COM_GameName, "mod");

    int m = Mark();
    COM_Path_f();
    std::string out = Since(m);
    EXPECT_NE(out.find("Current search path:"), std::string::npos);
    EXPECT_NE(out.find("zu1/pak0.pak (3 files)"), std::string::npos) << out;
}

TEST_F(FileSysTest, ProghackSkipsTheFirstElementForProgsOnly) {
    Mount("proghack", {"-game", "mod", "-proghack"});
    Write("zu1/progs.dat", Text("base progs"));
    Write("mod/progs.dat", Text("mod progs"));
    Write("mod/other.dat", Text("mod other"));
    Init();
    EXPECT_EQ(Lookup("progs.dat"), "base progs");
    EXPECT_EQ(Lookup("other.dat"), "mod other");
}

TEST_F(FileSysTest, PathSwitchReplacesTheSearchPath) {
    Mount("path");
    std::string pak = TempDir("fs_path_extra") + "/my.pak";
    kit::write_file(pak, Pack({{"p.txt", "from pak"}}));
    std::string dir = TempDir("fs_path_dir");
    kit::write_text_file(dir + "/p.txt", "from dir");
    Mount("path", {"-path", pak, dir, "+map", "x"});
    Write("zu1/p.txt", Text("zu1"));
    Init();
    ASSERT_EQ(SearchOrder().size(), 2u);
    EXPECT_EQ(std::string(com_searchpaths->filename), dir);
    EXPECT_EQ(Lookup("p.txt"), "from dir");
    EXPECT_EQ(std::string(COM_GameDir), base + "/dravenho");
}

TEST_F(FileSysTest, BaseAndCacheDirectorySwitches) {
    Mount("cache");
    std::string cache = TempDir("fs_cache_store");
    Write("zu1/maps/x.bsp", Text("first"));
    std::string with_slash = base + "/";
    Mount("cache", {"-basedir", with_slash, "-cachedir", cache});
    Write("zu1/maps/x.bsp", Text("first"));
    Init();
    EXPECT_EQ(std::string(COM_GameDir), base + "/dravenho");  // the trailing '/' is gone
    EXPECT_EQ(Lookup("maps/x.bsp"), "first");
    std::string copy = cache + base + "/zu1/maps/x.bsp";
    EXPECT_TRUE(std::filesystem::exists(copy));
    Write("zu1/maps/x.bsp", Text("second"));
    EXPECT_EQ(Lookup("maps/x.bsp"), "first");  // the copy is read from now on

    Mount("nocache", {"-cachedir", "-nothing"});
    Init();
    EXPECT_STREQ(COM_CacheDir, "");
}

struct DamagedPack {
    const char* what;
    kit::Bytes bytes;
    const char* message;
};

TEST_F(FileSysTest, DamagedPackDirectoriesAreRefused) {
    kit::Bytes good = Pack({{"x.txt", "xx"}, {"y.txt", "yyyy"}});
    std::vector<DamagedPack> cases = {
        {"magic", kit::pack_bad_magic(good), "is not a packfile"},
        {"short header", kit::truncated(good, 6), "is not a packfile"},
        {"directory offset", kit::pack_bad_directory_offset(good), "has a damaged directory"},
        {"negative offset", kit::with_i32(good, 4, -64), "has a damaged directory"},
        {"negative count", kit::pack_negative_count(good), "has a damaged directory"},
        {"directory past end", kit::pack_directory_length(good, 64 * 40), "has a damaged directory"},
        {"entry past end", kit::pack_entry_past_end(good, 1), "has a damaged directory"},
        {"too many files", kit::pack_with_count(2049), "has 2049 files"},
    };
    for (const DamagedPack& c : cases) {
        Mount("damaged");
        Write("zu1/pak0.pak", c.bytes);
        Write("zu1/x.txt", Text("loose"));
        Write("dravenho/pak0.pak", Pack({{"z.txt", "fine"}}));
        Init();
        // The messages were printed during the start-up: look at the whole ring.
        std::string all = Since(con.current_line - con.line_count);
        EXPECT_NE(all.find(c.message), std::string::npos) << c.what << "\n" << all;
        for (const std::string& e : SearchOrder()) EXPECT_NE(e, "zu1/pak0.pak") << c.what;
        EXPECT_EQ(Lookup("x.txt"), "loose") << c.what;
        EXPECT_EQ(Lookup("z.txt"), "fine") << c.what;
    }
}

TEST_F(FileSysTest, PackDirectoryLengthCountsWholeEntries) {
    kit::Bytes good = Pack({{"one.txt", "1"}, {"two.txt", "22"}});
    Mount("dirlen");
    Write("zu1/pak0.pak", kit::pack_directory_length(good, 100));
    Write("dravenho/pak0.pak", kit::pack_directory_length(good, 0));
    Init();
    ASSERT_NE(com_searchpaths->pack, nullptr);
    EXPECT_EQ(com_searchpaths->pack->numfiles, 0);  // dravenho/pak0.pak
    EXPECT_EQ(Lookup("one.txt"), "1");
    EXPECT_EQ(Lookup("two.txt"), "<missing>");
    Mount("max");
    Write("zu1/pak0.pak", kit::pack_with_count(2048));
    Init();
    ASSERT_NE(com_searchpaths->next->pack, nullptr);
    EXPECT_EQ(com_searchpaths->next->pack->numfiles, 2048);
}

TEST_F(FileSysTest, NamesFromOutsideStayInTheGameDirectory) {
    Mount("names");
    Write("zu1/in.txt", Text("inside"));
    Write("secret.txt", Text("secret"));
    Init();
    std::string abs = base + "/secret.txt";
    const char* bad[] = {"../secret.txt", "/etc/passwd", abs.c_str(), "zu1\\..\\secret.txt", "c:/secret.txt",
                         "sub/../../secret.txt", ".."};
    for (const char* n : bad) {
        EXPECT_EQ(Lookup(n), "<missing>") << n;
        EXPECT_EQ(COM_LoadToHunk(n), nullptr) << n;
        EXPECT_FALSE(COM_CheckRelativeName(n, "test")) << n;
    }
    EXPECT_TRUE(COM_CheckRelativeName("maps/..x/a..b.txt", "test"));
    EXPECT_EQ(Lookup("in.txt"), "inside");

    int m = Mark();
    COM_WriteFile("../escape.txt", "x", 1);
    EXPECT_NE(Since(m).find("COM_WriteFile: refused file name"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(base + "/escape.txt"));
    COM_WriteFile("saves/deep/s1.sav", "save", 4);
    std::ifstream f(base + "/dravenho/saves/deep/s1.sav");
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "save");
}

TEST_F(FileSysTest, LoadsGiveTheFileAndATerminatingZero) {
    Mount("load");
    Write("zu1/ten.bin", Text("0123456789"));
    Write("zu1/k1023.bin", kit::Bytes(1023, 'a'));
    Write("zu1/k1024.bin", kit::Bytes(1024, 'b'));
    Write("zu1/pak0.pak", Pack({{"packed.txt", "in pack"}}));
    Init();

    int low = Hunk_CurrentLowMark();
    uint8_t* h = COM_LoadToHunk("ten.bin");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h), 11), std::string("0123456789\0", 11));
    EXPECT_GT(Hunk_CurrentLowMark(), low);

    uint8_t* z = COM_LoadFile("packed.txt", kLoadZone);
    ASSERT_NE(z, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(z), "in pack");
    Z_Free(z);

    uint8_t buf[1024];
    EXPECT_EQ(COM_LoadToBuffer("k1023.bin", buf, sizeof buf), buf);
    EXPECT_EQ(buf[1023], 0);
    uint8_t* t = COM_LoadToBuffer("k1024.bin", buf, sizeof buf);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, buf);
    EXPECT_EQ(t[1023], 'b');
    EXPECT_EQ(t[1024], 0);

    CacheUser cu{nullptr};
    uint8_t* c = COM_LoadToCache("ten.bin", &cu);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cu.data, c);
    EXPECT_EQ(c[10], 0);

    EXPECT_EQ(COM_LoadToTemp("nothing"), nullptr);
}

TEST_F(FileSysTest, FilesTooLargeForTheirStorageAreAGameError) {
    Mount("big");
    Write("zu1/big.bin", kit::Bytes(3 << 20, 'q'));
    Init();
    // The default zone is 1 MB: a 3 MB file cannot go there.
    EXPECT_THROW(COM_LoadFile("big.bin", kLoadZone), HostAbort);
    EXPECT_NE(COM_LoadToHunk("big.bin"), nullptr);
}

TEST_F(FileSysTest, InMemoryPacksServeHandlesButNotStreams) {
    Mount("mem");
    Write("zu1/shared.txt", Text("from disk"));
    Init();
    std::vector<kit::PackEntry> entries{{"shared.txt", Text("from memory")}, {"own.txt", Text("own")}};
    kit::Bytes inner = kit::pack_file(entries);
    // The header sits after a 4-byte prefix; positions still count from the start of the data.
    kit::Bytes data = Text("MAP!");
    kit::Bytes header(inner.begin(), inner.begin() + 12);
    kit::Bytes body(inner.begin() + 12, inner.end());
    kit::put_bytes(data, header);
    kit::put_bytes(data, body);
    int32_t dirofs = kit::get_i32(inner, 4) + 4;
    kit::set_i32(data, 8, dirofs);
    for (size_t i = 0; i < 2; i++) {
        size_t at = static_cast<size_t>(dirofs) + i * 64 + 56;
        kit::set_i32(data, at, kit::get_i32(data, at) + 4);
    }
    PackRecord* p = COM_OpenMemoryPack("maps/test.bsp", data.data(), static_cast<int>(data.size()), 4);
    ASSERT_NE(p, nullptr);
    COM_AddPackToSearchPath(p);
    EXPECT_EQ(Lookup("shared.txt"), "from memory");
    EXPECT_EQ(LookupStream("shared.txt"), "from disk");
    EXPECT_EQ(LookupStream("own.txt"), "<missing>");
    uint8_t* own = COM_LoadToHunk("own.txt");
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(own), "own");
    COM_RemoveMemoryPacks();
    EXPECT_EQ(Lookup("shared.txt"), "from disk");

    // An in-memory directory or entry outside the data is refused.
    EXPECT_EQ(COM_OpenMemoryPack("m", data.data(), 20, 4), nullptr);
    kit::Bytes bad = data;
    kit::set_i32(bad, static_cast<size_t>(dirofs) + 60, 1 << 20);
    EXPECT_EQ(COM_OpenMemoryPack("m", bad.data(), static_cast<int>(bad.size()), 4), nullptr);
    EXPECT_EQ(COM_OpenMemoryPack("m", data.data(), static_cast<int>(data.size()), -1), nullptr);
}

// A pack's entries out of name order, one name twice and names that share beginnings: each look-up
// finds the first entry of its name, exactly, as a scan in pack order would.
TEST_F(FileSysTest, PackLookupsFindTheFirstEntryOfAName) {
    Mount("packorder");
    Write("zu1/pak0.pak", Pack({{"maps/b.bsp", "b"},
                                {"a.txt", "first a"},
                                {"maps/a.bsp", "a"},
                                {"a.txt", "second a"},
                                {"a.txt.bak", "bak"},
                                {"A.txt", "capital"},
                                {"z", "z"}}));
    Init();
    const struct {
        const char* name;
        const char* want;
    } cases[] = {{"a.txt", "first a"}, {"A.txt", "capital"},  {"a.txt.bak", "bak"},       {"maps/a.bsp", "a"},
                 {"maps/b.bsp", "b"},  {"z", "z"},            {"a.tx", "<missing>"},     {"maps/c.bsp", "<missing>"},
                 {"0", "<missing>"},   {"zz", "<missing>"},   {"maps", "<missing>"}};
    for (const auto& c : cases) EXPECT_EQ(Lookup(c.name), c.want) << c.name;
}

// While a load's look-ups are remembered, a folder or file found missing stays missing without
// asking the system again, a folder the engine makes or a file it opens for writing is seen at
// once, and after the load what someone else made is seen too.
TEST_F(FileSysTest, LoadLookupsRememberMissingNamesOnlyForTheLoad) {
    Mount("loadmemo");
    Write("zu1/pak0.pak", Pack({{"textures/in_pak.tga", "pak"}}));
    Write("zu1/progs/here.mdl", Text("loose"));
    Init();
    {
        COM_LoadLookups load;
        EXPECT_EQ(Lookup("textures/a/b.tga"), "<missing>");
        EXPECT_EQ(Lookup("textures/in_pak.tga"), "pak");  // the pack still answers below a missing folder
        EXPECT_EQ(Lookup("progs/here.mdl"), "loose");
        EXPECT_EQ(Lookup("progs/gone.mdl"), "<missing>");
        // Made behind the engine's back during the load: not looked for again until it ends.
        Write("zu1/textures/a/b.tga", Text("late"));
        Write("zu1/progs/gone.mdl", Text("late too"));
        EXPECT_EQ(Lookup("textures/a/b.tga"), "<missing>");
        EXPECT_EQ(Lookup("progs/gone.mdl"), "<missing>");
        // A folder the engine makes forgets what was remembered.
        COM_MakeDirectories((base + "/zu1/textures/c/").c_str());
        EXPECT_EQ(Lookup("textures/a/b.tga"), "late");
        EXPECT_EQ(Lookup("progs/gone.mdl"), "late too");
        {
            COM_LoadLookups inner;  // nested loads share the memory
            EXPECT_EQ(Lookup("progs/new.mdl"), "<missing>");
        }
        Write("zu1/progs/new.mdl", Text("new"));
        EXPECT_EQ(Lookup("progs/new.mdl"), "<missing>");
        // So does a file the engine opens for writing.
        const int h = Sys_OpenForWrite((base + "/zu1/progs/written.mdl").c_str());
        Sys_CloseHandle(h);
        EXPECT_EQ(Lookup("progs/new.mdl"), "new");
    }
    Write("zu1/sound/s.wav", Text("s"));
    EXPECT_EQ(Lookup("sound/s.wav"), "s");
    {
        COM_LoadLookups load;
        EXPECT_EQ(Lookup("music/m.ogg"), "<missing>");
        EXPECT_EQ(Lookup("top.cfg"), "<missing>");
    }
    Write("zu1/music/m.ogg", Text("m"));
    Write("zu1/top.cfg", Text("t"));
    EXPECT_EQ(Lookup("music/m.ogg"), "m");  // the memory went with the load
    EXPECT_EQ(Lookup("top.cfg"), "t");
}

}  // namespace

namespace {

// Inside a load, where folders' listings answer most misses, every name finds the same copy (or
// none) as the plain search outside one, asked once or again, by handle or stream: loose files
// at several depths in several folders, packs above and below them, misses at every depth, a
// folder named like a file, names differing only in case, doubled slashes and "." parts, and a
// search-path folder that does not exist ("dravenho").
TEST_F(FileSysTest, LoadLookupsFindWhatThePlainSearchFinds) {
    Mount("listed", {"-game", "mod", "-data", "d1"});
    Write("zu1/pak0.pak", Pack({{"textures/p.tga", "zu1 pak"}, {"a.txt", "zu1 pak a"}, {"sound/x.wav", "pak x"}}));
    Write("zu1/a.txt", Text("zu1 a"));
    Write("zu1/b.txt", Text("zu1 b"));
    Write("zu1/Case.TGA", Text("zu1 Case"));
    Write("zu1/textures/start/progs/wall.tga", Text("zu1 deep wall"));
    Write("zu1/textures/wall.jpg", Text("zu1 wall jpg"));
    Write("zu1/folder.tga/inner.tga", Text("inside a folder named like a file"));
    Write("d1/textures/wall.tga", Text("d1 wall"));
    Write("d1/sound/x.wav", Text("d1 x"));
    Write("mod/pak0.pak", Pack({{"b.txt", "mod pak b"}, {"textures/start/progs/wall.tga", "mod pak wall"}}));
    Write("mod/maps/start.bsp", Text("mod map"));
    Write("mod/MAPS/upper.bsp", Text("mod upper"));
    Init();
    ASSERT_FALSE(std::filesystem::exists(base + "/dravenho"));
    const char* const names[] = {
        "a.txt", "b.txt", "c.txt", "Case.TGA", "case.tga", "CASE.TGA", "textures/p.tga", "textures/P.tga",
        "textures/start/progs/wall.tga", "textures/start/progs/wall.jpg", "textures/start/wall.tga",
        "textures/wall.tga", "textures/wall.jpg", "Textures/wall.jpg", "textures/wall.png", "textures",
        "textures/start", "folder.tga", "folder.tga/inner.tga", "folder.tga/outer.tga", "sound/x.wav",
        "sound/y.wav", "maps/start.bsp", "maps/upper.bsp", "MAPS/upper.bsp", "Maps/upper.bsp", "maps//start.bsp",
        "./a.txt", "maps/./start.bsp", "textures/./wall.jpg", "nowhere/at/all.tga", "a.txt/x", "pak0.pak",
        "mod/maps/start.bsp",
    };
    std::vector<std::string> plain, plain_stream;
    for (const char* n : names) {
        plain.push_back(Lookup(n));
        plain_stream.push_back(LookupStream(n));
    }
    EXPECT_EQ(plain[0], "zu1 pak a");
    EXPECT_EQ(plain[8], "mod pak wall");
    EXPECT_EQ(plain[11], "d1 wall");
    EXPECT_EQ(plain[18], "inside a folder named like a file");
    EXPECT_EQ(plain[23], "<missing>");
    EXPECT_EQ(plain[24], "mod upper");
    for (int pass = 0; pass < 2; pass++) {
        COM_LoadLookups load;
        for (size_t i = 0; i < std::size(names); i++) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(Lookup(names[i]), plain[i]) << pass;
            EXPECT_EQ(LookupStream(names[i]), plain_stream[i]) << pass;
            EXPECT_EQ(Lookup(names[i]), plain[i]) << pass;
        }
    }
}

}  // namespace
