#include "Platform/CProcessId.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace qel::platform {

int64_t currentProcessId() { return int64_t(getpid()); }

bool processExists(int64_t pid)
{
    if (pid <= 0 || pid != int64_t(pid_t(pid)))
        return false;
    // Signal 0 only checks: EPERM means the process is there but belongs to someone else.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

}  // namespace qel::platform
