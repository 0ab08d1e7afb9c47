// Test support: child processes over fork/exec with pipes, and base directories.
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef DKIT_EXE
#include "kit/kit.h"
#endif

namespace fs = std::filesystem;

namespace {

// Starts `program` with `args` in `workdir` (when not empty) on new pipes: `in` for its
// standard input, `out` for its standard output and `err` for its standard error (`out` too
// when `err` is null). It runs in a process group of its own, so that ending the group also
// ends what the child started (xvfb-run's virtual display and the engine under it). The ends
// the child uses are closed here. The pid, or -1 with every pipe closed.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& workdir,
            int in[2], int out[2], int err[2]) {
    int* pipes[3] = {in, out, err};
    int made = 0;
    for (int* p : pipes) {
        if (!p) break;
        if (pipe(p) != 0) {
            // Only the pipes made so far are open, so only those are closed.
            for (int j = 0; j < made; j++) close(pipes[j][0]), close(pipes[j][1]);
            return -1;
        }
        made++;
    }
    std::vector<std::string> words;
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must stay unchanged from here until execv.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err ? err[1] : out[1], 2);
        // The copies on 0, 1 and 2 stay open. If the child kept the write end of its own input, it
        // would never see the end of that input.
        for (int j = 0; j < made; j++) close(pipes[j][0]), close(pipes[j][1]);
        // _exit leaves without flushing stdio buffers copied from the parent. The parent sees 126
        // for a failed chdir and 127 for a failed execv.
        if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(126);
        setenv("DRAVENHO_NO_DIALOGS", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent keeps the write end of the first pipe and the read ends of the others. Holding a
    // write end of an output pipe would keep its reads from ever reaching end of file.
    for (int j = 0; j < made; j++) close(pipes[j][j == 0 ? 0 : 1]);
    if (pid < 0) {
        for (int j = 0; j < made; j++) close(pipes[j][j == 0 ? 1 : 0]);
        return -1;
    }
    // Set on both sides of the fork, so the group exists before the parent goes on, whichever
    // process runs first.
    setpgid(pid, pid);
    return pid;
}

}  // namespace

// One poll loop feeds the input and empties both outputs, so neither side gets stuck with the
// child blocked on a full output pipe while the parent is still writing. The loop ends when both
// outputs reach end of file, not at the child's exit: a descendant that holds them open keeps it
// going until the deadline.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workdir, const std::string& input, double timeout_seconds,
                     bool keep_input_open) {
    ChildResult result;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    pid_t pid = Spawn(program, args, workdir, in_pipe, out_pipe, err_pipe);
    if (pid < 0) return result;

    // A child may end before reading all its input; the write then fails with an error instead of
    // a signal that would end the test program. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
    // Poll may report room for less than the whole input, and a blocking write would then stall
    // the loop. Partial writes are counted in written.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int in_fd = in_pipe[1];
    int held_fd = -1;  // standard input kept open without anything left to write
    // With nothing to write, closing at once gives the child end of file.
    if (input.empty()) {
        if (keep_input_open) held_fd = in_fd;
        else close(in_fd);
        in_fd = -1;
    }
    int out_fd = out_pipe[0], err_fd = err_pipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);

    while (out_fd >= 0 || err_fd >= 0) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // The negative pid addresses the whole process group.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        // The cast drops fractions, so 1 is added: with 0.4 ms left the wait is 1 ms rather than
        // 0, which would spin.
        int wait_ms = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
        pollfd fds[3];
        int n = 0;
        // Slots are packed, so a stream's index changes as others close: once out is closed, err
        // takes slot 0. An index of -1 means the stream is not polled this round.
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (out_fd >= 0) { idx_out = n; fds[n++] = {out_fd, POLLIN, 0}; }
        if (err_fd >= 0) { idx_err = n; fds[n++] = {err_fd, POLLIN, 0}; }
        if (in_fd >= 0) { idx_in = n; fds[n++] = {in_fd, POLLOUT, 0}; }
        int r = poll(fds, n, wait_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        char buf[4096];
        auto drain = [&](int idx, int& fd, std::string& into) {
            // A hang-up also leads to a read, since the pipe may still hold data. Each round reads
            // one buffer at most and the next poll reports the rest; end of file or a real error
            // sets the descriptor to -1.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = read(fd, buf, sizeof buf);
            if (got > 0) {
                into.append(buf, (size_t)got);
            } else if (got == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        };
        drain(idx_out, out_fd, result.out);
        drain(idx_err, err_fd, result.err);
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t put = write(in_fd, input.data() + written, input.size() - written);
            if (put > 0) written += (size_t)put;
            // Any other error, such as the child having closed its input, counts as all written,
            // so the input is retired below while output is still collected.
            if (put < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written >= input.size()) {
                // Moving the descriptor to held_fd takes it out of the poll set but leaves the
                // pipe open.
                if (keep_input_open) held_fd = in_fd;
                else close(in_fd);
                in_fd = -1;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    // Closed before the wait below, so that a child waiting for the end of its input can finish.
    if (held_fd >= 0) close(held_fd);
    if (out_fd >= 0) close(out_fd);
    if (err_fd >= 0) close(err_fd);

    // Collects the child so that no zombie stays behind. One ended by a signal, or timed out,
    // keeps the exit code -1.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

std::vector<std::string> WithOwnPort(const std::vector<std::string>& args) {
    bool listens = false, chosen = false, has_ip = false;
    for (const std::string& a : args) {
        if (a == "-dedicated" || a == "-listen") listens = true;
        if (a == "-port" || a == "-udpport" || a == "-ipxport" || a == "-nolan") chosen = true;
        if (a == "-ip") has_ip = true;
    }
    if (!listens || chosen) return args;
    // Port 0: the system gives the accept socket a free port when it binds. A port picked here
    // and handed over could be taken by another test before the engine binds it.
    std::vector<std::string> out = args;
    out.insert(out.end(), {"-port", "0"});
    if (!has_ip) out.insert(out.end(), {"-ip", "127.0.0.1"});
    return out;
}

ChildResult RunDravenho(const std::vector<std::string>& args, const std::string& workdir,
                        const std::string& input, double timeout_seconds, bool keep_input_open) {
    return RunChild(DRAVENHO_EXE, WithOwnPort(args), workdir, input, timeout_seconds, keep_input_open);
}

bool RunningChild::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir) {
    // The object can be started again: an earlier child is ended and its pipes are closed before
    // the members are overwritten.
    Kill();
    int in[2], out[2];
    pid_t pid = Spawn(program, args, workdir, in, out, nullptr);
    if (pid < 0) return false;
    signal(SIGPIPE, SIG_IGN);
    pid_ = pid;
    in_ = in[1];
    out_ = out[0];
    exited_ = false;
    exit_code_ = -1;
    output_.clear();
    // Lets Output return when nothing is waiting. The input pipe stays blocking, so Send may wait
    // for the child to read.
    fcntl(out_, F_SETFL, O_NONBLOCK);
    return true;
}

// Partial writes are continued, for at most 1000 attempts. A child that no longer reads ends the
// loop quietly, and the caller is not told.
void RunningChild::Send(const std::string& text) {
    size_t done = 0;
    for (int i = 0; i < 1000 && in_ >= 0 && done < text.size(); i++) {
        ssize_t n = write(in_, text.data() + done, text.size() - done);
        if (n > 0) done += (size_t)n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    }
}

// Stops at an empty pipe, at end of file or on an error. The reference is to the growing buffer
// itself, so later calls change what it shows.
const std::string& RunningChild::Output() {
    char buf[4096];
    for (int i = 0; i < 10000 && out_ >= 0; i++) {
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, (size_t)n);
    }
    return output_;
}

bool RunningChild::Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    // The system hands out an exit status only once, so it is stored here for Wait, and exited_
    // keeps later calls from asking again.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }
    return true;
}

// Waits for output (or the end) at most `ms` milliseconds.
static void WaitForOutput(int fd, int ms) {
    if (fd < 0) return;
    pollfd p = {fd, POLLIN, 0};
    poll(&p, 1, ms);
}

int RunningChild::Wait(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < 1000000 && Running() && std::chrono::steady_clock::now() < end; i++) {
        WaitForOutput(out_, 20);
        // Emptied on every turn, because a child blocked on a full pipe would never end.
        Output();
    }
    // Picks up what the child wrote between the last read and its end.
    Output();
    return exited_ ? exit_code_ : -1;
}

bool RunningChild::WaitFor(const std::string& text, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < 1000000 && std::chrono::steady_clock::now() < end; i++) {
        if (Output().find(text) != std::string::npos) return true;
        if (!Running()) break;
        WaitForOutput(out_, 20);
    }
    // The child may have written the text just before it ended, after the search in the loop, so
    // the output is read once more.
    return Output().find(text) != std::string::npos;
}

void RunningChild::Kill() {
    if (pid_ > 0) {
        // Done even when the child itself has already ended, since others in its group can outlive
        // it.
        kill(-pid_, SIGKILL);  // what the child started goes too
        if (!exited_) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            exited_ = true;
        }
        // Makes a second call, such as the destructor's after Stop, leave the process part alone.
        pid_ = -1;
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
}

void RunningChild::Stop(const std::string& exe) {
    if (pid_ <= 0) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        // Entries of /proc that are processes have names made of digits alone.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t p = (pid_t)std::atoi(name.c_str());
        // For a process that has gone meanwhile getpgid gives -1, which never equals the positive
        // pid_.
        if (getpgid(p) != pid_) continue;
        std::error_code e2;
        // The exe link holds the resolved path of the running program, so exe must be given in
        // that form. The wrapper's own link differs, so it gets no signal here.
        if (fs::read_symlink(entry.path() / "exe", e2) == fs::path(exe)) kill(p, SIGTERM);
    }
    // Allows ten seconds for an orderly end; Kill then takes whatever is left and closes the
    // pipes.
    Wait(10.0);
    Kill();
}

bool StartDravenho(RunningChild& child, const std::vector<std::string>& args, const std::string& workdir) {
    return child.Start(DRAVENHO_EXE, WithOwnPort(args), workdir);
}

std::string FreshDir(const std::string& name) {
    fs::path dir = fs::path(TEST_BUILD_DIR) / "fixtures" / name;
    std::error_code ec;
    // An error in removing is ignored, whereas create_directories throws when it fails.
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir.string();
}

std::string MakeBaseDir(const std::string& name, const std::string& startup_script) {
    std::string dir = FreshDir(name);
#ifdef DKIT_EXE
    kit::BaseDirOptions opts;
    opts.startup_script = startup_script;
    kit::write_basedir(dir, opts);
#else
    // Without the kit only the start-up script can be written; the program then
    // starts without "gfx.wad".
    fs::create_directories(fs::path(dir) / "zu1");
    std::ofstream rc(fs::path(dir) / "zu1" / "yarvo.rc", std::ios::binary);
    rc << (startup_script.empty() ? std::string("exec config.cfg\nstuffcmds\n") : startup_script);
#endif
    return dir;
}

std::string ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string& path) { return fs::exists(path); }

std::string FindOnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string p = path;
    size_t start = 0;
    // For "/usr/bin:/bin" start goes 0, 9, 14 and stops past the length 13. The <= also admits an
    // empty last entry, which gives the bare name, looked up in the current directory.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path cand = fs::path(p.substr(start, end - start)) / name;
        std::error_code ec;
        if (!cand.empty() && fs::is_regular_file(cand, ec)) return cand.string();
        start = end + 1;
    }
    return {};
}
