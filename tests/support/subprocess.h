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

// The words of an engine that listens (a dedicated server or "-listen") and names neither a port
// nor "-nolan", with "-port 0" (its accept socket takes whatever free port the system gives)
// and, unless "-ip" is given, "-ip 127.0.0.1" added: tests running side by side never contend
// for the default port, which an engine must be able to bind at start-up. Other words come
// back unchanged.
std::vector<std::string> WithOwnPort(const std::vector<std::string>& args);

// RunChild of the dravenho program built with these tests (through WithOwnPort).
ChildResult RunDravenho(const std::vector<std::string>& args, const std::string& workdir,
                        const std::string& input, double timeout_seconds = 30.0, bool keep_input_open = false);

// A child the test talks to while it runs: its standard input is a pipe the test writes to,
// its standard output and error are collected together. It runs in a process group of its
// own, which is killed when the object goes.
class RunningChild {
public:
    RunningChild() = default;
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;
    ~RunningChild() { Kill(); }
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& workdir);
    void Send(const std::string& text);
    // Everything the child wrote so far (what is waiting is read first).
    const std::string& Output();
    // Waits at most `seconds` for the child to end: its exit code, or -1 while it runs.
    int Wait(double seconds);
    // Waits at most `seconds` until the output holds `text`.
    bool WaitFor(const std::string& text, double seconds);
    bool Running();
    void Kill();
    // Ends the program `exe` inside the child's group first, so that a wrapper (the display's
    // starter) sees its child end and cleans up after itself; then the whole group.
    void Stop(const std::string& exe);

private:
    int pid_ = -1, in_ = -1, out_ = -1;
    bool exited_ = false;
    int exit_code_ = -1;
    std::string output_;
};

// Starts the dravenho program built with these tests (through WithOwnPort).
bool StartDravenho(RunningChild& child, const std::vector<std::string>& args, const std::string& workdir);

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
