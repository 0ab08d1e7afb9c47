// Test support: runs the dravenho program as a child process with arguments,
// text on its standard input and a time limit, and makes fresh base directories
// in the build tree for it to run in.
#pragma once

#include <string>
#include <vector>

struct ChildResult {
    int exit_code = -1;      // the child's exit code; -1 when it was killed or did not start
    bool timed_out = false;  // killed after the time limit
    std::string out;         // standard output
    std::string err;         // standard error
    std::string all() const { return out + err; }
};

// Runs `program` with `args` in directory `workdir`, writes `input` to its
// standard input and then closes it (unless `keep_input_open`: then it stays
// open until the child ends), and collects its output until it ends or
// `timeout_seconds` pass (then it is killed). DRAVENHO_NO_DIALOGS is set.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workdir, const std::string& input, double timeout_seconds = 30.0,
                     bool keep_input_open = false);

// RunChild of the dravenho program built with these tests.
ChildResult RunDravenho(const std::vector<std::string>& args, const std::string& workdir,
                        const std::string& input, double timeout_seconds = 30.0, bool keep_input_open = false);

// A fresh, empty directory TEST_BUILD_DIR/fixtures/<name> (removed first when present).
std::string FreshDir(const std::string& name);

// A fresh base directory with a minimal "zu1" game directory made by the
// content kit; `startup_script` replaces the default "yarvo.rc" when not empty.
std::string MakeBaseDir(const std::string& name, const std::string& startup_script = "");

// The whole file as text; empty when it cannot be read.
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// The full path of a program found along PATH, or empty when there is none.
std::string FindOnPath(const char* name);
