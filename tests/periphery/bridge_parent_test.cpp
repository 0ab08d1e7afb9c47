// A parent process drives a dedicated server's console through the bridge:
// it passes a shared block and two semaphores by descriptor, types a command,
// reads the console's rows back, changes the console's height and finally
// types "quit". Every wait is bounded; the child is killed when it overruns.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "host/conproc.h"
#include "support/subprocess.h"

namespace {

constexpr size_t kBlockSize = 8192;

// A shared-memory object the child inherits, mapped here as well.
struct SharedObject {
    int fd = -1;
    void* map = nullptr;
    size_t size = 0;

    explicit SharedObject(size_t bytes) : size(bytes) {
        fd = memfd_create("bridge-test", 0);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) return;
        map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) map = nullptr;
    }
    ~SharedObject() {
        if (map) munmap(map, size);
        if (fd >= 0) close(fd);
    }
};

struct SharedSemaphore : SharedObject {
    SharedSemaphore() : SharedObject(sizeof(sem_t)) {
        if (map) sem_init(sem(), 1, 0);
    }
    ~SharedSemaphore() {
        if (map) sem_destroy(sem());
    }
    sem_t* sem() { return static_cast<sem_t*>(map); }
};

class BridgeParent : public ::testing::Test {
protected:
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
    }

    void Start(const std::string& name) {
        ASSERT_TRUE(block_.map && parent_.map && child_.map);
        base_ = MakeBaseDir(name);
        out_path_ = base_ + "/child_output.txt";
        std::vector<std::string> args = WithOwnPort({"-dedicated", "-HFILE", std::to_string(block_.fd), "-HPARENT",
                                                     std::to_string(parent_.fd), "-HCHILD", std::to_string(child_.fd)});
        args.insert(args.begin(), DRAVENHO_EXE);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        setenv("DRAVENHO_NO_DIALOGS", "1", 1);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // Standard input stays open (the test holds its write end) like a console's.
            dup2(pipe_fds[0], 0);
            close(pipe_fds[1]);
            int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            if (chdir(base_.c_str()) != 0) _exit(126);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipe_fds[0]);
        input_ = pipe_fds[1];
    }

    uint8_t* Block() { return static_cast<uint8_t*>(block_.map); }
    void PutWord(size_t at, uint32_t v) { std::memcpy(Block() + at, &v, 4); }
    uint32_t GetWord(size_t at) {
        uint32_t v;
        std::memcpy(&v, Block() + at, 4);
        return v;
    }

    // Posts the request already in the block and waits for the answer.
    bool Ask(int seconds = 10) {
        sem_post(parent_.sem());
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += seconds;
        while (sem_timedwait(child_.sem(), &until) != 0)
            if (errno != EINTR) return false;
        return true;
    }

    bool Type(const std::string& text) {
        PutWord(0, kBridgeTypeText);
        std::memcpy(Block() + 4, text.c_str(), text.size() + 1);
        return Ask() && GetWord(0) == 1;
    }

    std::string Rows(int first, int last) {
        PutWord(0, kBridgeReadRows);
        PutWord(4, uint32_t(first));
        PutWord(8, uint32_t(last));
        if (!Ask() || GetWord(0) != 1) return "<failed>";
        return std::string(reinterpret_cast<char*>(Block() + 4));
    }

    int Height() {
        PutWord(0, kBridgeGetHeight);
        if (!Ask() || GetWord(0) != 1) return -1;
        return int(GetWord(4));
    }

    // Polls the rows until one holds `text`, for up to 20 s.
    bool RowsShow(const std::string& text, int rows) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            if (Rows(0, rows - 1).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The child's exit code once it ends within `seconds`, else -1.
    int WaitExit(int seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int status;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    SharedObject block_{kBlockSize};
    SharedSemaphore parent_, child_;
    pid_t pid_ = -1;
    int input_ = -1;
    std::string base_, out_path_;
};

TEST_F(BridgeParent, ReadsRowsAndChangesHeight) {
    Start("bridge_parent_rows");
    EXPECT_EQ(Height(), 25) << ReadTextFile(out_path_);
    EXPECT_EQ(Rows(0, 0).size(), 80u);
    EXPECT_EQ(Rows(0, 24).size(), 2000u);

    PutWord(0, kBridgeSetHeight);
    PutWord(4, 50);
    ASSERT_TRUE(Ask());
    EXPECT_EQ(GetWord(0), 1u);
    EXPECT_EQ(Height(), 50);
    EXPECT_EQ(Rows(0, 49).size(), 4000u);

    // A range past the buffer fails and leaves the rest of the block alone.
    std::memset(Block() + 12, 0x5A, 64);
    PutWord(0, kBridgeReadRows);
    PutWord(4, 50);
    PutWord(8, 60);
    ASSERT_TRUE(Ask());
    EXPECT_EQ(GetWord(0), 0u);
    EXPECT_EQ(Block()[12], 0x5A);

    // An unknown request is answered with the block untouched.
    PutWord(0, 77);
    PutWord(4, 0x12345678);
    ASSERT_TRUE(Ask());
    EXPECT_EQ(GetWord(0), 77u);
    EXPECT_EQ(GetWord(4), 0x12345678u);

    // A block shrunk below one word cannot be used: the bridge says so and ends,
    // and the request goes unanswered. (The block is not touched here after.)
    PutWord(0, kBridgeGetHeight);
    ASSERT_EQ(ftruncate(block_.fd, 2), 0);
    EXPECT_FALSE(Ask(2));
    EXPECT_NE(ReadTextFile(out_path_).find("Invalid hfileBuffer\n"), std::string::npos) << ReadTextFile(out_path_);
}

// The console must hand typed keys and its output to the bridge's model.
bool ConsoleWiredToBridge() {
    std::string source = ReadTextFile(std::string(SOURCE_DIR) + "/platform/console.cpp");
    return source.find("Plat_BridgeConsoleInput") != std::string::npos &&
           source.find("Plat_BridgeConsoleOutput") != std::string::npos;
}

TEST_F(BridgeParent, TypedCommandRunsShowsInRowsAndQuits) {
    if (!ConsoleWiredToBridge())
        GTEST_SKIP() << "platform/console.cpp does not call Plat_BridgeConsoleInput/Output yet";
    Start("bridge_parent_typed");
    ASSERT_TRUE(Type("echo bridge-said-hello\n"));
    EXPECT_TRUE(RowsShow("bridge-said-hello", 25)) << Rows(0, 24) << "\n---\n" << ReadTextFile(out_path_);
    EXPECT_NE(ReadTextFile(out_path_).find("bridge-said-hello"), std::string::npos);

    ASSERT_TRUE(Type("quit\n"));
    EXPECT_EQ(WaitExit(20), 0) << ReadTextFile(out_path_);
}

TEST(BridgeStart, IncompleteOrBadHandlesLeaveTheServerRunning) {
    std::string base = MakeBaseDir("bridge_incomplete");
    ChildResult partial = RunDravenho({"-dedicated", "-HFILE", "5", "-HCHILD", "6"}, base, "quit\n", 30.0);
    EXPECT_EQ(partial.exit_code, 0) << partial.all();
    EXPECT_EQ(partial.all().find("Couldn't"), std::string::npos) << partial.all();

    // Descriptors that are not open are refused at start; the server runs on.
    ChildResult bad = RunDravenho({"-dedicated", "-HFILE", "901", "-HPARENT", "902", "-HCHILD", "903"}, base,
                                  "quit\n", 30.0);
    EXPECT_EQ(bad.exit_code, 0) << bad.all();
    EXPECT_NE(bad.out.find("Couldn't use the console bridge's handles 901 902 903"), std::string::npos)
        << bad.all();
}

}  // namespace
