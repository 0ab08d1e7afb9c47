// The builtin catalogue that "yc --builtins" prints and tools/yc/README.md shows lists
// exactly the builtins the engine's table fills, once each, and every declaration in it
// compiles as written.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "server/pr_builtin_catalog.h"
#include "server/pr_builtins_table.h"
#include "support/subprocess.h"
#include "yc/yc.h"

namespace {

// Two checks tie the catalogue, the engine's table and the README together. The first collects
// every number that the catalogue's ranges cover and compares that set with the table slots that
// differ from PF_unimplemented, in both directions. The second turns the prototypes into one
// program for the compiler, then looks in the README for the exact output of the tool.
TEST(BuiltinCatalog, ListsExactlyTheFilledEntriesOfTheEngineTable) {
    std::set<int> listed;
    for (const builtin_catalog::Entry& e : builtin_catalog::kEntries) {
        ASSERT_LE(e.first, e.last) << e.prototype;
        for (int n = e.first; n <= e.last; n++) EXPECT_TRUE(listed.insert(n).second) << "listed twice: " << n;
    }
    for (int n = 0; n < MAX_BUILTINS; n++) {
        const bool filled = pr_builtins[static_cast<size_t>(n)] != PF_unimplemented;
        EXPECT_EQ(filled, listed.count(n) == 1) << "builtin " << n << (filled ? " is missing from" : " is not in the engine but in")
                                               << " the catalogue";
    }
}

TEST(BuiltinCatalog, DeclarationsCompileAndTheReadmeShowsTheTable) {
    std::string program;
    // Only the first number of a range is declared, so an entry that covers several numbers still
    // adds a single declaration.
    for (const builtin_catalog::Entry& e : builtin_catalog::kEntries)
        program += std::string(e.prototype) + " = #" + std::to_string(e.first) + ";\n";
    const yc::CompileResult r = yc::compile_with_defs(program, "builtins.yc");
    EXPECT_TRUE(r.ok) << r.errors;

    const ChildResult out = RunChild(YC_EXE, {"--builtins"}, TEST_BUILD_DIR, "", 30);
    ASSERT_EQ(out.exit_code, 0) << out.all();
    const std::string readme = ReadTextFile(std::string(SOURCE_DIR) + "/tools/yc/README.md");
    // The output must stand in the README as one unbroken run of text, so even changed spacing
    // fails.
    EXPECT_NE(readme.find(out.out), std::string::npos)
        << "tools/yc/README.md must hold the table \"yc --builtins\" prints:\n" << out.out;
}

}  // namespace
