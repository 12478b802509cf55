// Instructions retired by the calling thread in user space: a count that, unlike a time, a busy machine does
// not disturb. read() gives -1 where the system offers no counter (virtual machines often have none).
#pragma once
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

class CInstructionCounter {
public:
    CInstructionCounter() {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof(attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd = int(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~CInstructionCounter() {
        if (fd >= 0) close(fd);
    }
    CInstructionCounter(const CInstructionCounter&) = delete;
    CInstructionCounter& operator=(const CInstructionCounter&) = delete;
    int64_t read() const {
        uint64_t value = 0;
        if (fd < 0 || ::read(fd, &value, sizeof(value)) != sizeof(value)) return -1;
        return int64_t(value);
    }

private:
    int fd = -1;
};
