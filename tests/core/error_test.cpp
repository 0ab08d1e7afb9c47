// Game and fatal errors: what core does itself, and when it calls the hooks of the layers above.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/error.h"
#include "core_env.h"

namespace {

using core_test::FreshCore;
using core_test::Mark;
using core_test::Since;

// The hooks the host installed, put back after a test that replaces them.
struct SavedHooks {
    ErrorHooks saved = error_hooks;
    ~SavedHooks() { error_hooks = saved; }
};

struct Seen {
    int mark = 0;
    std::vector<std::string> calls;  // "begins" / "ends", each with the console lines so far
    std::string text;
    bool end_game = false;
};

Seen& Log() {
    static Seen seen;
    return seen;
}

void Begins() { Log().calls.push_back("begins|" + Since(Log().mark)); }

void Ends(const char* text, bool end_game) {
    Log().calls.push_back("ends|" + Since(Log().mark));
    Log().text = text;
    Log().end_game = end_game;
}

TEST(ErrorHooks, GameErrorsCallTheHooksAroundTheirLineAndThrow) {
    struct Case {
        bool end_game;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // The plaque hook runs before the line (hiding it clears the recent lines).
        {false, {"begins|", "ends|Host_Error: lost 3\n"}},
        {true, {"ends|"}},  // a quiet end: no line unless "developer" is set, no begins
    };
    for (const Case& c : cases) {
        FreshCore();
        SavedHooks keep;
        error_hooks = {Begins, Ends, nullptr};
        Log() = Seen{};
        Log().mark = Mark();
        bool thrown_end_game = !c.end_game;
        try {
            if (c.end_game) Host_EndGame("lost %d", 3);
            else Host_Error("lost %d", 3);
        } catch (const HostAbort& abort) {
            thrown_end_game = abort.end_game;
        }
        EXPECT_EQ(thrown_end_game, c.end_game);
        EXPECT_EQ(Log().calls, c.calls) << c.end_game;
        EXPECT_EQ(Log().text, "lost 3");
        EXPECT_EQ(Log().end_game, c.end_game);
        EXPECT_STREQ(host_error_text, "lost 3");
    }
}

TEST(ErrorHooks, WithoutHooksAGameErrorPrintsAndThrowsEveryTime) {
    FreshCore();
    SavedHooks keep;
    error_hooks = {};
    int m = Mark();
    for (int i = 0; i < 2; i++) {  // the second one is not "recursively entered"
        EXPECT_THROW(Host_Error("plain %d", i), HostAbort);
    }
    EXPECT_EQ(Since(m), "Host_Error: plain 0\nHost_Error: plain 1\n");
}

TEST(ErrorHooksDeathTest, FatalErrorsEndTheProgramWithOne) {
    // Without a hook the terminal gets the text.
    EXPECT_EXIT(
        {
            error_hooks = {};
            Sys_Fatal("no timer %d", 7);
        },
        testing::ExitedWithCode(1), "ERROR: no timer 7");
    // The hook hears the depth; a fatal error inside it still ends, and so does a hook that returns.
    EXPECT_EXIT(
        {
            error_hooks = {};
            error_hooks.fatal = [](const char* text, int depth) {
                fprintf(stderr, "hook %d %s\n", depth, text);
                if (depth == 1) Sys_Fatal("again");
            };
            Sys_Fatal("first");
        },
        testing::ExitedWithCode(1), "hook 1 first.*hook 2 again");
    // A game error raised while one is being handled is fatal.
    EXPECT_EXIT(
        {
            FreshCore();
            error_hooks = {};
            error_hooks.game_error_ends = [](const char*, bool) { Host_Error("inner"); };
            Host_Error("outer");
        },
        testing::ExitedWithCode(1), "ERROR: Host_Error: recursively entered");
}

}  // namespace
