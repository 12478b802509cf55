// Names that are not regular files (a named pipe, a folder, a socket, devices), for readers of files the user
// chooses: each must be refused at once. A reader that waits in open(2) for a pipe's writer would hang the
// test for good, so the call runs under a watchdog that, after a second, opens the pipe's writing end to let
// the reader go: the test then fails on the time taken instead of never ending.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {

struct CNotRegularFile {
    const char* kind;
    std::string folder;  // ends with "/"
    std::string name;
    std::string path() const { return folder + name; }
};

// Makes a named pipe, a folder and a socket in folder (which ends with "/"), each named after its kind
// with `extension`, and adds the devices /dev/zero (endless zeros), /dev/null (empty) and /dev/full.
inline std::vector<CNotRegularFile> makeNotRegularFiles(const std::string& folder, const std::string& extension) {
    std::vector<CNotRegularFile> out = {
        {"named pipe", folder, "pipe" + extension},  {"folder", folder, "folder" + extension},
        {"socket", folder, "socket" + extension},    {"/dev/zero", "/dev/", "zero"},
        {"/dev/null", "/dev/", "null"},              {"/dev/full", "/dev/", "full"},
    };
    EXPECT_EQ(mkfifo(out[0].path().c_str(), 0644), 0) << out[0].path();
    EXPECT_EQ(mkdir(out[1].path().c_str(), 0755), 0) << out[1].path();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = out[2].path();
    EXPECT_LT(socketPath.size(), sizeof(address.sun_path)) << socketPath;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(s, 0);
    // The socket's name stays in the folder after its descriptor closes.
    EXPECT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << socketPath;
    if (s >= 0) close(s);
    return out;
}

// Runs call and returns the seconds it took. When it has not returned after one second and pipe names a
// named pipe, the pipe's writing end is opened and closed again until call returns, releasing a reader that
// waits for a writer (it then reads an empty pipe).
template <class Call>
double secondsUnblocked(const std::string& pipe, Call call) {
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto start = std::chrono::steady_clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (pipe.empty() || std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
            // Succeeds only while a reader holds the pipe open or waits in open(2).
            const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    call();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    watchdog.join();
    return seconds;
}

}  // namespace qel::testing
