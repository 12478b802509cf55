// CConsoleWindow: the framework's console. It keeps the most recent 250 log lines (the oldest drops out)
// and has a thread of its own, named "console", which its owner starts with runThread and which only waits
// for its stop. A program attaches it with setLogConsole and detaches it (setLogConsole(nullptr), which
// waits for calls in flight) before destroying it.
//
// Threads: addLine and clearLines may be called from any thread at once; a recursive mutex serialises them, so a
// thread already inside may enter again. Destruction stops and joins the thread before the lines go.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"
#include "Core/CThread.h"

namespace qel {

class CConsoleWindow : public CConsole, public CThread {
public:
    static constexpr int32_t kMaxLines = 250;

    CConsoleWindow();
    ~CConsoleWindow() override;

    void clearLines() override;
    void addLine(const char* text) override;

    // A copy of the kept lines, oldest first.
    void copyLines(CStringArray& out);
    int32_t getLineCount();

protected:
    [[nodiscard]] CErrorTrace* run() override;

private:
    std::recursive_mutex mutex;
    CStringArray lines;
};

}  // namespace qel
