/*
 * Counts registered tests by suite name, and runs the current test binary a second time under a
 * virtual display. The variable named by child_flag separates the two roles: the parent sets it
 * around the run, and the child skips on finding it, so no further child is started.
 */
#include "display_child.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "subprocess.h"

int TestCountOfSuites(std::initializer_list<const char*> suites) {
    int n = 0;
    const ::testing::UnitTest* u = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < u->total_test_suite_count(); i++) {
        const ::testing::TestSuite* s = u->GetTestSuite(i);
        for (const char* name : suites)
            if (std::string(s->name()) == name) n += s->total_test_count();
    }
    return n;
}

void ExpectChildPassesUnderDisplay(const char* child_flag, const std::string& gtest_filter, int display_seed,
                                   const std::string& passed_line) {
    if (std::getenv(child_flag)) GTEST_SKIP() << "already the child";
    std::string xvfb = FindOnPath("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "no xvfb-run";
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept back for it.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    setenv(child_flag, "1", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);  // the display libraries keep a few blocks
    // A seed of 850 starts the search at display 150; seeds from 0 up stay within 100 to 899.
    int first = 100 + display_seed % 800;
    ChildResult r = RunChild(xvfb, {"-a", "-n", std::to_string(first), "-s", "-screen 0 640x480x24", self,
                                    "--gtest_filter=" + gtest_filter},
                             TEST_BUILD_DIR, "", 120.0);
    unsetenv(child_flag);
    std::string all = r.all();
    // Checked before the exit code, so that a machine without a display skips the test instead of
    // failing it.
    if (all.find("xvfb-run: error") != std::string::npos || all.find("no GL window") != std::string::npos)
        GTEST_SKIP() << "no virtual display";
    EXPECT_EQ(r.exit_code, 0) << all;
    EXPECT_NE(all.find(passed_line), std::string::npos) << all;
}
