// "slist" from this process finds a dedicated server process bound to 127.0.0.1 with "-ip", the
// way the README runs one: a search of a loopback engine must reach servers bound to its
// address, not only those bound to any address. Both engines stay on 127.0.0.1; every wait is
// bounded, and the server process is ended at the end.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net_env.h"
#include "support/subprocess.h"

namespace {

using namespace net_test;

// A dravenho child with its standard input on a pipe and its output collected.
class ServerProcess {
public:
    bool Start(const std::vector<std::string>& args, const std::string& workdir) {
        int in[2], out[2];
        if (pipe(in) != 0) return false;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        std::vector<std::string> words = {DRAVENHO_EXE};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            if (chdir(workdir.c_str()) != 0) _exit(126);
            setenv("DRAVENHO_NO_DIALOGS", "1", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        if (pid_ < 0) return false;
        fcntl(out_, F_SETFL, O_NONBLOCK);
        signal(SIGPIPE, SIG_IGN);
        return true;
    }
    ~ServerProcess() { Stop(); }
    const std::string& Output() {
        char buf[4096];
        for (int i = 0; i < 1000 && out_ >= 0; i++) {
            ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, size_t(n));
        }
        return output_;
    }
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }
    // Waits at most `seconds` for `text` in the output.
    bool WaitFor(const std::string& text, double seconds) {
        double end = Now() + seconds;
        for (int i = 0; i < 100000 && Now() < end; i++) {
            if (Output().find(text) != std::string::npos) return true;
            if (!Running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Output().find(text) != std::string::npos;
    }
    // Asks the server to quit, then kills it when it has not ended within a bounded time.
    void Stop() {
        if (in_ >= 0 && write(in_, "quit\n", 5) < 0) {
        }
        for (int i = 0; i < 500 && Running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        for (int* fd : {&in_, &out_})
            if (*fd >= 0) close(*fd), *fd = -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string output_;
};

TEST(SearchProcess, SlistFindsAServerBoundToTheLoopbackAddress) {
    // The built sample game: a server answers searches while a level runs.
    const std::string game = std::string(TEST_BUILD_DIR) + "/../game/zu1/pak0.pak";
    ASSERT_TRUE(FileExists(game)) << "build the sample_game target first";
    std::string base = FreshDir("net_search_bound");
    std::filesystem::create_directories(base + "/zu1");
    std::filesystem::copy_file(game, base + "/zu1/pak0.pak");
    int port = FreePort();
    ASSERT_NE(port, 0);
    std::string port_text = std::to_string(port);

    ServerProcess server;
    ASSERT_TRUE(server.Start({"-dedicated", "-ip", "127.0.0.1", "-port", port_text, "-basedir", base, "+hostname",
                              "boundsrv", "+map", "start"},
                             base));
    // The level starts during start-up, before this line.
    ASSERT_TRUE(server.WaitFor("Initialized=", 30.0)) << server.Output();

    struct Searcher : NetTest {
        void TestBody() override {}
    } engine;
    engine.Boot({"-port", port_text.c_str()});  // bound to 127.0.0.1 too, and not listening
    ASSERT_FALSE(net_listening);
    int m = Mark();
    RunText("slist\n");
    double end = Sys_Time() + 10.0;
    for (int i = 0; i < 10000000 && net_searchRunning && Sys_Time() < end; i++) {
        NET_RunPollProcedures();
        if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string out = Since(m);
    EXPECT_FALSE(net_searchRunning);
    ASSERT_EQ(hostcache_count, 1) << out << "\nserver:\n" << server.Output();
    EXPECT_STREQ(hostcache[0].name, "boundsrv");
    EXPECT_STREQ(hostcache[0].map, "start");
    EXPECT_STREQ(hostcache[0].addressText, ("127.0.0.1:" + port_text).c_str());
    EXPECT_NE(out.find("boundsrv"), std::string::npos) << out;
    engine.TearDown();
    server.Stop();
}

}  // namespace
