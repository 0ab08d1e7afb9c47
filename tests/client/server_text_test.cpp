// Text a remote server stuffs runs with remote rights: the commands it may not run (files,
// processes, other addresses) are refused however the text is spelled, and what it leaves behind
// to run later (bindings, aliases, variables holding commands, "config.cfg") keeps those rights.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/keys.h"
#include "client_env.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "host/cvar_script.h"
#include "net/net.h"
#include "render/render.h"
#include "render/screen.h"
#include "sound/capture.h"

namespace {

// Commands a remote server may not run. Those this fixture registers get their handler replaced
// by a recorder; the others are registered as recorders under their own names, so a line that
// reaches any of them shows.
const char* const kRefused[] = {
    "condump", "condebug", "screenshot", "screenshot_png", "screenshot_tga", "screenshot_jpg",
    "cube_screenshot", "savezone", "vid_savecurrentmode", "save", "writeconfig", "record", "saveloc",
    "savemenucfg", "savemapcfg", "capture_start", "capturedemo", "playdemo", "timedemo", "test",
    "test2", "quit", "stuffcmds", "setcrono", "map", "listen", "unbindall",
};

std::vector<std::string> trapped;
void Trap_f() {
    std::string line;
    for (int i = 0; i < Cmd_ArgCount(); i++) line += (i ? "|" : "") + std::string(Cmd_Arg(i));
    trapped.push_back(line);
}

std::vector<std::string> plus_ran;
void Plus_f() { plus_ran.push_back(Cmd_Arg(0)); }

class ServerTextTest : public ClientEnv {
protected:
    void SetUp() override {
        ClientEnv::SetUp();
        StartRest();
    }

    // What a client start adds to the fixture: keys, the timed command, the script commands.
    void StartRest() {
        Keys_Startup();
        R_InitCrono();
        Cvar_ScriptStartup();
        key_dest = key_game;
        scr_console_forced = 0;
        trapped.clear();
        plus_ran.clear();
        for (const char* name : kRefused) {
            CommandRecord* found = nullptr;
            for (CommandRecord* c = cmd_commands; c; c = c->next)
                if (!std::strcmp(c->name, name)) found = c;
            if (found) found->function = Trap_f;
            else Cmd_AddCommand(name, Trap_f);
        }
    }

    // Text as a remote server sends it, then the buffer run as the frame runs it.
    void Stuff(const std::string& text) {
        TestMsg m;
        ASSERT_TRUE(SVC_StuffText(&m, text.c_str()));
        Parse(m);
        RunBuffer();
    }
    void Rexec(const std::string& text) {
        TestMsg m;
        ASSERT_TRUE(SVC_Rexec(&m, text.c_str()));
        Parse(m);
        RunBuffer();
    }
    static void RunBuffer() {
        for (int i = 0; i < 8 && Cbuf_PendingSize(); i++) Cbuf_RunLines();
    }
    static void Press(int key) {
        Keys_HandleKey(key, 1);
        Keys_HandleKey(key, 0);
        RunBuffer();
    }
    // The timed command's frames, each far enough on for it to be due.
    static void RunTimedCommand(int frames) {
        for (int i = 0; i < frames; i++) {
            client_state.time += 10;
            R_RunTimedCommand();
            RunBuffer();
        }
    }

    std::string ReadGameFile(const char* name) {
        std::ifstream in(models_test::GameDir() / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Each spelling ran its command through the old word filter; the tokenizer makes '{', '}', '(',
// ')', '\'' and ':' words of their own and takes bytes from 128 up for blanks.
struct Repro {
    const char* text;
    bool rexec;
};

const Repro kRepros[] = {
    {"condump:x\n", false},
    {"screenshot(\n", false},
    {"condebug:\n", false},
    {"\xA0save\xA0 s0\n", false},
    {"echo a;\xA0save\xA0\n", false},
    {"condump'\n", false},
    {"Condump:\n", false},
    {"savemapcfg\n", false},
    {"test 127.0.0.1\n", false},
    {"test2 127.0.0.1\n", false},
    {"alias t_x condump:\nt_x\n", false},
    {"alias t_y \"echo a;screenshot(\"\nt_y\n", false},
    {"stuffcmds\n", false},
    {"condump:x", true},
    {"\xA0save\xA0", true},
    {"screenshot(", true},
};

TEST_F(ServerTextTest, RefusedCommandsDoNotRunHoweverSpelled) {
    for (const Repro& r : kRepros) {
        SCOPED_TRACE(r.text);
        trapped.clear();
        int mark = models_test::Mark();
        if (r.rexec) Rexec(r.text);
        else Stuff(r.text);
        EXPECT_TRUE(trapped.empty()) << trapped.front();
        EXPECT_TRUE(models_test::Printed(mark, "Refused server command"));
    }
}

TEST_F(ServerTextTest, AliasesKeepTheRightsOfWhoeverDefinedThem) {
    // Defined remotely, run by a local line later.
    Stuff("alias t_late condump:\n");
    Cbuf_AddText("t_late\n");
    RunBuffer();
    EXPECT_TRUE(trapped.empty());
    // Defined locally, run by remote text: the expansion is checked too.
    Cmd_RunLine("alias t_mine condump", kCmdSourceLocal);
    Stuff("t_mine\n");
    EXPECT_TRUE(trapped.empty());
    // The player's own line keeps full rights.
    Cbuf_AddText("t_mine\n");
    RunBuffer();
    EXPECT_EQ(trapped, (std::vector<std::string>{"condump"}));
}

TEST_F(ServerTextTest, BindingsMadeRemotelyRunWithRemoteRights) {
    Cmd_AddCommand("+t_fire", Plus_f);
    Cmd_AddCommand("-t_fire", Plus_f);
    Cmd_AllowRemote("+t_fire");
    Cmd_AllowRemote("-t_fire");
    Cmd_RunLine("bind F2 \"echo mine\"", kCmdSourceLocal);
    Stuff("bind F1 \"condump'\"\nbind F2 \"screenshot(\"\nbind F3 +t_fire\n");
    EXPECT_STREQ(Keys_BindingOf(K_F1), "condump'");
    Press(K_F1);
    Press(K_F1 + 1);
    EXPECT_TRUE(trapped.empty());
    // What the server may do, its bindings still do.
    Press(K_F1 + 2);
    EXPECT_EQ(plus_ran, (std::vector<std::string>{"+t_fire", "-t_fire"}));
    // "config.cfg" keeps the player's own bindings, none of the server's.
    FILE* f = std::fopen((models_test::GameDir() / "binds.cfg").string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    Keys_SaveBindings(f);
    std::fclose(f);
    std::string saved = ReadGameFile("binds.cfg");
    EXPECT_EQ(saved.find("condump"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("t_fire"), std::string::npos) << saved;
    EXPECT_NE(saved.find("bind F2 \"echo mine\""), std::string::npos) << saved;
    // A binding the player makes afterwards is the player's again.
    Cmd_RunLine("bind F1 condump", kCmdSourceLocal);
    Press(K_F1);
    EXPECT_EQ(trapped, (std::vector<std::string>{"condump"}));
}

// Ways remote text could put a refused command into the timed command's text or start it.
const char* const kTimedCommandRepros[] = {
    "cronocmd condump:x\ncrono -1\ncronostep 0.1\n",
    "set cronocmd \"condump'\"\nset crono -1 a\n",
    "setcrono 0.1 \"condump'\" -1\n",
    "set t_a cond\nconcat t_a ump\nlink t_a cronocmd\nlink t_a\ncrono -1\n",
    "set t_b \"condump'\"\ncombobox cronocmd t_b 0\nset t_c 1\nmov crono t_c\ntoggle crono\n",
};

TEST_F(ServerTextTest, TimedCommandRunsNothingRemoteTextPutThere) {
    for (const char* text : kTimedCommandRepros) {
        SCOPED_TRACE(text);
        trapped.clear();
        Stuff(text);
        RunTimedCommand(3);
        EXPECT_TRUE(trapped.empty()) << trapped.front();
        EXPECT_STREQ(Cvar_StringOf("cronocmd"), "0");
    }
    EXPECT_TRUE(PrintedSince("Refused server change of \"cronocmd\""));
    // The player's own timed command runs.
    Cbuf_AddText("cronocmd condump;crono 1\n");
    RunBuffer();
    RunTimedCommand(2);
    EXPECT_EQ(trapped, (std::vector<std::string>{"condump"}));
}

TEST_F(ServerTextTest, ConfigWrittenAfterARemoteServerRunsNothingRefusedLater) {
    Cmd_RunLine("bind F1 \"echo mine\"", kCmdSourceLocal);
    Cmd_RunLine("set t_mine 1", kCmdSourceLocal);
    Stuff("cronocmd condump:x\ncronostep 2\ncrono -1\ncronotime 0\nbind F1 \"condump'\"\n"
          "alias t_q condump\nset t_srv \"condump'\" a\nset t_mine 2\nquit\n");
    EXPECT_TRUE(trapped.empty());
    FILE* f = std::fopen((models_test::GameDir() / "config.cfg").string().c_str(), "w");
    ASSERT_NE(f, nullptr);
    Keys_SaveBindings(f);
    Cvar_WriteArchived(f);
    std::fclose(f);

    // A later start with no server in sight: the written settings run with the player's rights.
    std::string config = ReadGameFile("config.cfg");
    // Variables the server made are not kept; the player's own are.
    EXPECT_EQ(config.find("t_srv"), std::string::npos) << config;
    EXPECT_NE(config.find("set t_mine \"2\""), std::string::npos) << config;
    ClientEnv::TearDown();
    ClientEnv::SetUp();
    StartRest();
    std::ofstream(models_test::GameDir() / "config.cfg") << config;
    Cbuf_AddText("exec config.cfg\n");
    RunBuffer();
    RunTimedCommand(5);
    Press(K_F1);
    EXPECT_TRUE(trapped.empty()) << trapped.front() << "\n" << config;
    EXPECT_STREQ(Keys_BindingOf(K_F1), "echo mine");
}

TEST_F(ServerTextTest, RemoteScriptsAndExecutedFilesKeepRemoteRights) {
    std::filesystem::create_directories(models_test::GameDir() / "maps" / "cfgs");
    std::ofstream(models_test::GameDir() / "maps" / "cfgs" / "t1.cfg") << "r_t 1\ncondump\n";
    Cvar_SetOrCreate("r_t", "0");
    Cvar_SetOrCreate("impaim", "0");
    // What the server sends at every signon still works: variables, the map's script, echo.
    Stuff("impaim 1;echo ->Client; Upgrade to Impaim.\nOnConnect;set level t1;exec maps/cfgs/t1.cfg;\n");
    EXPECT_STREQ(Cvar_StringOf("impaim"), "1");
    EXPECT_STREQ(Cvar_StringOf("level"), "t1");
    EXPECT_STREQ(Cvar_StringOf("r_t"), "1");
    EXPECT_TRUE(PrintedSince("->Client"));
    // The script's own refused line is refused: it runs as the server's text.
    EXPECT_TRUE(trapped.empty());
    EXPECT_TRUE(PrintedSince("Refused server command \"condump\""));
    // "bindefault" queues text with the server's rights as well.
    Stuff("bindefault menu\n");
    EXPECT_STREQ(Keys_BindingOf('['), "menu_up");
}

TEST_F(ServerTextTest, LoopbackKeepsFullRightsAndDemoTextCountsAsRemote) {
    static ysocket loop{};
    loop.driver = NET_LOOPBACK;
    client_static.connection = &loop;
    Stuff("condump:x\n");
    EXPECT_EQ(trapped, (std::vector<std::string>{"condump|:|x"}));
    trapped.clear();
    client_static.playing_demo = 1;
    Stuff("condump:x\n");
    Rexec("screenshot(");
    EXPECT_TRUE(trapped.empty());
    client_static.playing_demo = 0;
    client_static.connection = nullptr;
}

cvar t_local{"t_local", "1"};
cvar t_saved{"t_saved", "1", 1};

void RegisterOnce(cvar* v) {
    if (!Cvar_Lookup(v->name)) Cvar_RegisterVariable(v);
}

int RemoteAliasCount() {
    int n = 0;
    for (CommandAlias* a = cmd_aliases; a; a = a->next) n += a->remote;
    return n;
}

TEST_F(ServerTextTest, RemoteTextSetsValuesButNeverFlags) {
    RegisterOnce(&t_local);
    Cmd_RunLine("set t_user 1", kCmdSourceLocal);
    Stuff("set t_local 2 a\nset t_user 3 a\nset t_local2 4 s\nset t_made 5 a\n");
    EXPECT_STREQ(Cvar_StringOf("t_local"), "2");
    EXPECT_STREQ(Cvar_StringOf("t_user"), "3");
    EXPECT_STREQ(Cvar_StringOf("t_made"), "5");
    for (const char* name : {"t_local", "t_user", "t_local2", "t_made"}) {
        SCOPED_TRACE(name);
        cvar* v = Cvar_Lookup(name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->archive, 0);
        EXPECT_EQ(v->server, 0);
    }
    EXPECT_EQ(t_local.user, 0);
    EXPECT_TRUE(PrintedSince("Refused server flags of \"t_local\""));
    // The player's own line may still archive it.
    Cmd_RunLine("set t_local 6 a", kCmdSourceLocal);
    EXPECT_EQ(t_local.archive, 1);
    t_local.archive = 0;
}

TEST_F(ServerTextTest, RemoteAliasNamedLikeAVariableLeavesItSaved) {
    RegisterOnce(&t_saved);
    Cmd_RunLine("t_saved 7", kCmdSourceLocal);
    Stuff("alias t_saved echo hidden\n");
    std::string path = (models_test::GameDir() / "vars.cfg").string();
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    Cvar_WriteArchived(f);
    std::fclose(f);
    std::string saved = ReadGameFile("vars.cfg");
    EXPECT_NE(saved.find("t_saved \"7\""), std::string::npos) << saved;
    // The player's own alias of that name still keeps the variable out: the line would run it.
    Cmd_RunLine("alias t_saved echo mine", kCmdSourceLocal);
    f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    Cvar_WriteArchived(f);
    std::fclose(f);
    EXPECT_EQ(ReadGameFile("vars.cfg").find("t_saved \""), std::string::npos);
}

const char* AliasValue(const char* name) {
    for (CommandAlias* a = cmd_aliases; a; a = a->next)
        if (!std::strcmp(a->name, name)) return a->value;
    return nullptr;
}

TEST_F(ServerTextTest, RemoteAliasesAreBoundedInCountAndSize) {
    const std::string big(1000, 'y');
    struct Case {
        const char* label;
        std::string value;
        int defined;
    } cases[] = {
        {"many small", "echo x", kCmdMaxRemoteAliases},
        {"fewer large", "echo " + big, kCmdMaxRemoteAliasBytes / int(big.size() + 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Cmd_RunLine("unaliasall", kCmdSourceLocal);
        Cmd_RunLine("alias t_mine echo mine", kCmdSourceLocal);
        for (int i = 0; i < kCmdMaxRemoteAliases + 20; i++) Stuff("alias t_n" + std::to_string(i) + " " + c.value + "\n");
        EXPECT_EQ(RemoteAliasCount(), c.defined);
        EXPECT_TRUE(PrintedSince("Refused server alias \"t_n" + std::to_string(c.defined) + "\""));
        // A server's own alias may still be redefined, and the player's stay the player's.
        Stuff("alias t_n0 echo again\n");
        EXPECT_STREQ(AliasValue("t_n0"), "echo again\n");
        Cmd_RunLine("alias t_mine echo still mine", kCmdSourceLocal);
        EXPECT_STREQ(AliasValue("t_mine"), "echo still mine\n");
    }
}

TEST_F(ServerTextTest, CaptureSettingsAreRefusedFromRemoteText) {
    for (cvar* v : {&capture_fps, &capture_codec, &capture_dir}) RegisterOnce(v);
    struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"capture_fps", "0.0001"},
        {"capture_codec", "evil"},
        {"capture_dir", "/tmp/elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before = Cvar_StringOf(c.name);
        Stuff(std::string(c.name) + " " + c.text + "\nset " + c.name + " " + c.text + "\n");
        EXPECT_EQ(std::string(Cvar_StringOf(c.name)), before);
        EXPECT_TRUE(PrintedSince(std::string("Refused server change of \"") + c.name + "\""));
    }
}

TEST_F(ServerTextTest, RemoteMayRunOnlyWhatTheProtocolAndGameNeed) {
    for (const char* name : kRefused) EXPECT_FALSE(Cmd_RemoteMayRun(name)) << name;
    for (const char* name : {"disconnect", "cmd", "exec", "set", "concat", "alias", "bind", "echo", "+attack", "impulse"})
        EXPECT_TRUE(Cmd_RemoteMayRun(name)) << name;
}

}  // namespace
