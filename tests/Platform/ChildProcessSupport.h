// A helper program a test starts (a private X server, a message bus) that reports one line once it is ready
// (its display number, its address) on a pipe whose descriptor it is handed on its command line; stopped with
// SIGTERM and waited for with the object.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace qel::testing {

struct CReportingChild {
    CReportingChild() = default;
    CReportingChild(const CReportingChild&) = delete;
    CReportingChild& operator=(const CReportingChild&) = delete;
    ~CReportingChild() { stop(); }

    // Starts `args` (the program looked up on PATH unless it names a path); "{fd}" within an argument stands
    // for the pipe's descriptor. Returns the first line the child writes there, empty when it did not start
    // or closed the pipe first. `quiet` sends the child's standard error to /dev/null.
    std::string start(std::vector<std::string> args, bool quiet = false) {
        int fds[2];
        if (pipe(fds) != 0) return "";
        for (std::string& a : args)
            if (const size_t at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(fds[1]));
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string line;
        char c = 0;
        while (pid != 0) {
            const ssize_t n = read(fds[0], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || c == '\n') break;
            line += c;
        }
        close(fds[0]);
        return line;
    }
    void stop() {
        if (pid == 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = 0;
    }

    pid_t pid = 0;
};

}  // namespace qel::testing
