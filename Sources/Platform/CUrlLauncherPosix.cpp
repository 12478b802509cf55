// xdg-open through posix_spawnp: PATH decides which opener runs, no shell parses the address.
#include "Platform/CUrlLauncher.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace qel::platform {

bool launchUrl(const char* utf8Address)
{
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(utf8Address), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace qel::platform
