// The command buffer, search path and logs inside the running dedicated program.
#include <gtest/gtest.h>

#include "kit/kit.h"
#include "support/subprocess.h"

namespace {

TEST(DedicatedCore, SelfReferringAliasEndsAndTheConsoleGoesOn) {
    // The alias expands to itself without end, so a limit has to stop it. The rest of that text is
    // thrown away, including the echo after it.
    std::string dir = MakeBaseDir("coreb_alias", "alias a a\na\necho dropped\n");
    std::string script = "echo frompak\n";
    kit::write_file(dir + "/zu1/pak0.pak", kit::pack_file({{"scripts/s.cfg", kit::Bytes(script.begin(), script.end())}}));
    // These lines must still run after the alias was stopped; the final "quit" gives the exit code
    // 0.
    ChildResult r = RunDravenho({"-dedicated", "-condebug"}, dir,
                                "echo survived\nexec scripts/s.cfg\nexec ../outside.cfg\npath\nquit\n", 30);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.all();
    std::string out = r.all();
    EXPECT_NE(out.find("aliases expanded more than"), std::string::npos) << out;
    // The blank and line end belong to echo's output, so the word alone elsewhere does not count.
    EXPECT_EQ(out.find("dropped \n"), std::string::npos) << out;
    EXPECT_NE(out.find("survived"), std::string::npos) << out;
    EXPECT_NE(out.find("frompak"), std::string::npos) << out;
    EXPECT_NE(out.find("exec: refused file name \"../outside.cfg\""), std::string::npos) << out;
    EXPECT_NE(out.find("/zu1/pak0.pak (1 files)"), std::string::npos) << out;
    std::string log = ReadTextFile(dir + "/dravenho/dravenho_server.log");
    EXPECT_NE(log.find("survived"), std::string::npos) << log;
}

}  // namespace
