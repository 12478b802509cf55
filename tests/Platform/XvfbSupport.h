// A private Xvfb server for tests and benchmarks: started on a free display number (it reports the number
// through -displayfd), stopped with the object. It keeps running when its last client leaves (-noreset): a
// reset between two clients of one run would drop the second's connection or its first requests. Keys do
// not repeat (made-up key presses held past the repeat delay on a loaded machine typed "Widde"). `name`
// stays empty where no Xvfb binary is on PATH, so callers skip. With QEL_TEST_WM naming a window manager that
// takes openbox's --startup option (the tests' second run, under a real window manager), that manager runs
// on the server too, and the server is handed out once the manager manages the screen (it runs its start-up
// command then).
#pragma once
#include <unistd.h>

#include <cstdio>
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
        // Without auto-repeat ("-r"): a key the tests hold while the machine is busy must not type twice.
        const std::string number = server.start(
            {binary, "-displayfd", "{fd}", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-r"});
        if (!number.empty()) name = ":" + number;
        const char* manager = std::getenv("QEL_TEST_WM");
        if (name.empty() || manager == nullptr || *manager == 0) return;
        char folder[] = "/tmp/qel-wm-XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        const std::string ready = std::string(folder) + "/ready";
        // The shell stays the manager's parent, so that stopping it stops the manager.
        const std::string script = "DISPLAY=" + name + " \"$1\" --sm-disable --startup \"touch $0\" & wm=$!; "
                                   "trap 'kill $wm; exit 0' TERM; n=0; "
                                   "while [ ! -e \"$0\" ] && [ $n -lt 500 ]; do sleep 0.01; n=$((n+1)); done; "
                                   "echo up >&{fd}; wait $wm";
        const bool managed =
            windowManager.start({"sh", "-c", script, ready, manager}, true) == "up" && access(ready.c_str(), F_OK) == 0;
        unlink(ready.c_str());
        rmdir(folder);
        // Asked for and missing: the run under a window manager must not pass by skipping.
        if (!managed) {
            std::fprintf(stderr, "QEL_TEST_WM=%s did not start on %s\n", manager, name.c_str());
            windowManager.stop();
            server.stop();
            std::abort();
        }
    }
    CReportingChild server;
    CReportingChild windowManager;  // stopped first, while its server still runs
    std::string name;
};

}  // namespace qel::testing
