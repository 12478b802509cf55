// The console window: its 250-line store, and adding, clearing and detaching from several threads while
// the console thread runs (run under ThreadSanitizer and AddressSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/CConsoleWindow.h"
#include "Core/CErrorTrace.h"

namespace qel::test {
namespace {

std::string lineText(const CStringArray& lines, int32_t i) {
    return std::string(lines[i].narrowed().narrowText());
}

TEST(CConsoleWindow, KeepsTheLast250LinesAndClears)
{
    CConsoleWindow console;
    for (int32_t i = 1; i <= 251; ++i) console.addLine(std::to_string(i).c_str());
    CStringArray lines;
    console.copyLines(lines);
    ASSERT_EQ(lines.count(), 250);
    EXPECT_EQ(lineText(lines, 0), "2");
    EXPECT_EQ(lineText(lines, 249), "251");
    console.addLine("");
    console.copyLines(lines);
    EXPECT_EQ(lineText(lines, 249), "");
    console.clearLines();
    EXPECT_EQ(console.getLineCount(), 0);
    // Never started: destruction neither blocks nor fails.
}

TEST(CConsoleWindow, FourThreadsLogClearAndDetachWhileTheThreadRuns)
{
    for (int round = 0; round < 20; ++round) {
        auto* console = new CConsoleWindow();
        ASSERT_EQ(console->runThread(false), nullptr);
        setLogConsole(console);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&go, t] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    if (t == 3 && i % 50 == 0) resetLog();
                    else writeLogLinef("thread %d line %d", t, i);
                }
            });
        go.store(true);
        // Detach while the writers run; once it returns the console may be destroyed under them.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (round % 5)));
        setLogConsole(nullptr);
        EXPECT_LE(console->getLineCount(), CConsoleWindow::kMaxLines);
        delete console;
        for (auto& th : threads) th.join();
    }
}

}  // namespace
}  // namespace qel::test
