// Tests of files that their reader may not open (mode 000, another user's file) run as root in CI, and root
// opens any file. CWithoutFileAccessOverride takes the two capabilities that let it (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH) out of the calling thread's effective set for its scope and puts them back after, so
// the thread meets the file's mode bits like any user. Processes the thread forks meanwhile start without
// them too. Without root it changes nothing: the mode bits already apply. isUnopenable checks that a path
// really does not open for reading, so that a test never passes on a file it could read after all.
#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace qel::testing {

class CWithoutFileAccessOverride {
public:
    CWithoutFileAccessOverride() {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (syscall(SYS_capget, &header, saved) != 0) return;
        __user_cap_data_struct dropped[2];
        std::memcpy(dropped, saved, sizeof(saved));
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) dropped[cap / 32].effective &= ~(1u << (cap % 32));
        active = syscall(SYS_capset, &header, dropped) == 0;
    }
    ~CWithoutFileAccessOverride() {
        if (active) syscall(SYS_capset, &header, saved);
    }
    CWithoutFileAccessOverride(const CWithoutFileAccessOverride&) = delete;
    CWithoutFileAccessOverride& operator=(const CWithoutFileAccessOverride&) = delete;

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool active = false;
};

// Whether path exists and cannot be opened for reading by this thread now.
inline bool isUnopenable(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;
    close(fd);
    return false;
}

}  // namespace qel::testing
