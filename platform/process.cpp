// Outside helper programs through posix_spawn: no shell ever sees the arguments, the child's
// standard streams go to /dev/null, and every descriptor the engine opens carries close-on-exec
// or is closed by the spawn's file actions, so the child holds none of them.
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

int SpawnIn(const char* program, const char* const* argv, const char* workdir, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int rc = 0;
    for (int fd = 0; fd < 3 && rc == 0; fd++)
        rc = posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
    if (rc == 0 && workdir && workdir[0]) rc = posix_spawn_file_actions_addchdir_np(&actions, workdir);
#else
    (void)workdir;
#endif
    // Descriptors above the three streams (sockets, the log, pack files) stay with the engine.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    if (rc == 0) {
        posix_spawnattr_t attr;
        rc = posix_spawnattr_init(&attr);
        if (rc == 0) {
            rc = posix_spawn(pid, program, &actions, &attr, const_cast<char* const*>(argv), environ);
            posix_spawnattr_destroy(&attr);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

}  // namespace

ProcHandle Proc_Start(const char* program, const char* const* argv, const char* workdir) {
    if (!program || !program[0] || !argv || !argv[0]) return 0;
    // An existing regular file we may run; posix_spawn reports a failed exec only through the
    // child's exit status on some systems, so look first.
    if (access(program, X_OK) != 0) return 0;
    pid_t pid = 0;
    if (SpawnIn(program, argv, workdir, &pid) != 0 || pid <= 0) return 0;
    return static_cast<ProcHandle>(pid);
}

int Proc_Poll(ProcHandle handle) {
    if (handle <= 0) return kProcQueryFailed;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return kProcRunning;
    if (r < 0) return kProcQueryFailed;
    if (WIFEXITED(status)) return WEXITSTATUS(status);  // 0-255, never kProcRunning
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
