// A private Xvfb server for tests and benchmarks: started on a free display number (it reports the number
// through -displayfd), stopped with the object. It keeps running when its last client leaves (-noreset): a
// reset between two clients of one run would drop the second's connection or its first requests. `name`
// stays empty where no Xvfb binary is on PATH, so callers skip.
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
    CXvfb() {
        const std::string binary = findXvfb();
        if (binary.empty()) return;
        // The server writes its display number and a newline once it accepts connections.
        const std::string number =
            server.start({binary, "-displayfd", "{fd}", "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"});
        if (!number.empty()) name = ":" + number;
    }
    CReportingChild server;
    std::string name;
};

}  // namespace qel::testing
