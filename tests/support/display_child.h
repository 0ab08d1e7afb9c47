// Test support for pixel tests that need a real GL window: the test program runs itself again
// under xvfb-run with a flag in its environment, and only that child draws.
#pragma once

#include <initializer_list>
#include <string>

// The number of tests in the named suites of this program.
int TestCountOfSuites(std::initializer_list<const char*> suites);

// Runs this program again under xvfb-run with `gtest_filter`, `child_flag` set in the child's
// environment and display numbers from 100 + `display_seed` % 800 on, and checks that it ended
// well and printed `passed_line`. The calling test is skipped in the child itself, without
// xvfb-run, and when the child could get no display or no GL window.
void ExpectChildPassesUnderDisplay(const char* child_flag, const std::string& gtest_filter, int display_seed,
                                   const std::string& passed_line);
