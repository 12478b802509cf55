// A private Xvfb server for tests and benchmarks: started on a free display number (it reports the number
// through -displayfd), stopped with the object. `name` stays empty where no Xvfb binary is on PATH, so
// callers skip.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ChildProcessSupport.h"

namespace qel::testing {

inline std::string findXvfb() {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin";
    size_t start = 0;
    while (start <= all.size()) {
        const size_t end = all.find(':', start);
        const std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/Xvfb";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "";
}

struct CXvfb {
    explicit CXvfb(const char* screen = "800x600x24") {
        const std::string binary = findXvfb();
        if (binary.empty()) return;
        // The server writes its display number and a newline once it accepts connections.
        const std::string number =
            server.start({binary, "-displayfd", "{fd}", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!number.empty()) name = ":" + number;
    }
    CReportingChild server;
    std::string name;
};

}  // namespace qel::testing
