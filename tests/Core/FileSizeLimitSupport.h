// Writes cut off part-way: the process's file-size limit lowered for the length of one call, with the signal
// a write over the limit raises ignored, so that the write fails (EFBIG) instead of ending the process.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace qel::testing {

// Runs `write` with files limited to `bytes`; the limit and the signal's handling are put back after.
template <class Write>
void underFileSizeLimit(rlim_t bytes, Write write) {
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) == 0) {
        write();
        setrlimit(RLIMIT_FSIZE, &saved);
    } else {
        ADD_FAILURE() << "the file-size limit could not be lowered";
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

}  // namespace qel::testing
