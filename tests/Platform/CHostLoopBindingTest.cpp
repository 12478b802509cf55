// The window layer on a host's run loops: the X connection and wake-up descriptors watched on each loop an
// editor holds, framework timers started on a loop with editors, waiting while there is none and moving
// when their loop's last editor goes, removals from other threads and of timers the binding never gave,
// and nothing left registered or set once the last editor is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "Platform/CHostLoopBinding.h"
#include "Platform/CPlatformWindow.h"
#include "Platform/CPollMainLoop.h"
#include "Platform/CX11WindowSystem.h"
#include "XvfbSupport.h"

namespace qel::platform {
namespace {

// A host loop that records what is registered with it and fires its timers when told.
class CRecordingHostLoop final : public CHostRunLoop {
public:
    struct CEntry {
        bool isTimer;
        int fd;
        uint32_t millis;
        CHandler handler;
        void* userData;
    };
    CRegistration watchDescriptor(int fd, CHandler handler, void* userData) override {
        entries[++last] = {false, fd, 0, handler, userData};
        return last;
    }
    CRegistration startTimer(uint32_t millis, CHandler handler, void* userData) override {
        entries[++last] = {true, -1, millis, handler, userData};
        return last;
    }
    void unregister(CRegistration registration) override { entries.erase(registration); }
    int count(bool timers) const {
        int n = 0;
        for (const auto& [id, e] : entries) n += e.isTimer == timers ? 1 : 0;
        return n;
    }
    void fireTimers() {
        const auto copy = entries;
        for (const auto& [id, e] : copy)
            if (e.isTimer && entries.count(id) != 0) e.handler(e.userData);
    }
    std::map<CRegistration, CEntry> entries;
    CRegistration last = 0;
};

// The server resets when its last client leaves, refusing connections meanwhile: one connection stays open.
testing::CXvfb& bindingServer() {
    static testing::CXvfb server;
    static CX11WindowSystem keeper(server.name.empty() ? ":no-such-display" : server.name.c_str(), false);
    return server;
}

void countFiring(void* counter) { ++*static_cast<int*>(counter); }

TEST(CHostLoopBinding, TimersFollowTheLoopsThatHaveEditors) {
    if (bindingServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    CHostLoopBinding& binding = CHostLoopBinding::instance();
    CPollMainLoop ownLoop;
    setMainLoopTimerService(&ownLoop);
    int ownFirings = 0;
    CMainLoopTimerId before = 0;
    ASSERT_TRUE(ownLoop.installTimer(0.5, 0.5, &countFiring, &ownFirings, before));

    CRecordingHostLoop a, b;
    ASSERT_TRUE(binding.acquire(&a, bindingServer().name.c_str()));
    EXPECT_EQ(&mainLoopTimerService(), &binding);
    EXPECT_EQ(&windowSystem(), binding.x11());
    // The X connection and the wake-up descriptor.
    EXPECT_EQ(a.count(false), 2);
    int firings = 0;
    CMainLoopTimerId id = 0;
    ASSERT_TRUE(mainLoopTimerService().installTimer(0.025, 0.025, &countFiring, &firings, id));
    ASSERT_EQ(a.count(true), 1);
    EXPECT_EQ(a.entries.rbegin()->second.millis, 25u);
    a.fireTimers();
    EXPECT_EQ(firings, 1);

    // A second loop gets its own watches; when the first loop's editor goes, the timer moves over.
    ASSERT_TRUE(binding.acquire(&b));
    EXPECT_EQ(b.count(false), 2);
    EXPECT_EQ(b.count(true), 0);
    binding.release(&a);
    EXPECT_TRUE(a.entries.empty());
    EXPECT_EQ(b.count(true), 1);
    b.fireTimers();
    EXPECT_EQ(firings, 2);

    // Removed from another thread: silent at once, unregistered on the loop's thread at the next turn.
    std::thread([&] { mainLoopTimerService().removeTimer(id); }).join();
    b.fireTimers();
    EXPECT_EQ(firings, 2);
    // A timer given by the earlier service is removed there.
    mainLoopTimerService().removeTimer(before);
    EXPECT_EQ(ownLoop.timerCount(), 0);

    // A timer installed with editors open waits once the last one goes, and the service stays ours for it.
    ASSERT_TRUE(mainLoopTimerService().installTimer(0.1, 0.1, &countFiring, &firings, id));
    binding.release(&b);
    EXPECT_TRUE(b.entries.empty());
    EXPECT_EQ(binding.userCount(), 0);
    EXPECT_EQ(binding.x11(), nullptr);
    EXPECT_NE(&windowSystem(), static_cast<CPlatformWindowSystem*>(nullptr));
    EXPECT_EQ(&mainLoopTimerService(), &binding);
    // The next editor's loop starts it.
    ASSERT_TRUE(binding.acquire(&a, bindingServer().name.c_str()));
    EXPECT_EQ(a.count(true), 1);
    mainLoopTimerService().removeTimer(id);
    EXPECT_EQ(a.count(true), 0);
    binding.release(&a);
    EXPECT_TRUE(a.entries.empty());
    // Nothing of ours is left: the process's services are back.
    EXPECT_EQ(&mainLoopTimerService(), &ownLoop);
    setMainLoopTimerService(nullptr);
}

TEST(CHostLoopBinding, NoDisplayChangesNothing) {
    CRecordingHostLoop loop;
    EXPECT_FALSE(CHostLoopBinding::instance().acquire(&loop, ":no-such-display"));
    EXPECT_EQ(CHostLoopBinding::instance().lastFailure(), CHostLoopBinding::CFailure::noDisplay);
    EXPECT_TRUE(loop.entries.empty());
    EXPECT_EQ(CHostLoopBinding::instance().userCount(), 0);
    EXPECT_FALSE(CHostLoopBinding::instance().acquire(nullptr));
}

// A host loop that refuses a descriptor: the editor learns why, and nothing stays registered or open.
TEST(CHostLoopBinding, RefusedWatchIsReportedAndChangesNothing) {
    if (bindingServer().name.empty()) GTEST_SKIP() << "no Xvfb";
    class CRefusingLoop final : public CHostRunLoop {
    public:
        CRegistration watchDescriptor(int, CHandler, void*) override { return ++calls == 2 ? 0 : calls; }
        CRegistration startTimer(uint32_t, CHandler, void*) override { return 0; }
        void unregister(CRegistration registration) override { unregistered += registration != 0 ? 1 : 0; }
        int calls = 0;
        int unregistered = 0;
    } loop;
    CHostLoopBinding& binding = CHostLoopBinding::instance();
    EXPECT_FALSE(binding.acquire(&loop, bindingServer().name.c_str()));
    EXPECT_EQ(binding.lastFailure(), CHostLoopBinding::CFailure::refusedByHost);
    EXPECT_EQ(loop.unregistered, 1);
    EXPECT_EQ(binding.userCount(), 0);
    EXPECT_EQ(binding.x11(), nullptr);
    CRecordingHostLoop good;
    ASSERT_TRUE(binding.acquire(&good, bindingServer().name.c_str()));
    EXPECT_EQ(binding.lastFailure(), CHostLoopBinding::CFailure::none);
    binding.release(&good);
    EXPECT_TRUE(good.entries.empty());
}

}  // namespace
}  // namespace qel::platform
