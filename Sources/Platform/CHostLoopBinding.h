// The window layer inside a host: while editors are open, the process's one X connection, the UI thread's
// wake-up descriptor and the framework's timers live on the host's run loop instead of a loop of our own.
//
// A CHostRunLoop is the host's loop as seen through this seam (the plug-in binding adapts its host's
// interface to it). The first editor to acquire the binding opens the X connection and makes it the window
// system, pointer and event pump of the process, and makes the binding the main-loop timer service; each
// run loop that an editor acquires gets the connection's descriptor and the wake-up descriptor watched, and
// the timers are started on one of them. Releasing undoes it: the last editor of a run loop removes
// everything registered with it (timers still installed move to another loop or wait for the next one),
// and the last editor of all closes the connection and gives the process its off-screen services back.
//
// After every event or timer callback the binding serves the X events and paints and runs the after-turn
// hook (the framework drains the UI thread's posted calls there), since no loop of ours runs in a host.
//
// While editors are open the X connection's selection is the process's clipboard, unless another was
// installed before; the last editor gives the in-process clipboard back.
//
// While editors are open the binding is also the process's file chooser, unless one was installed before:
// the first request connects to the desktop portal on the session bus and, when a portal runs there, its
// connection's descriptor is watched on every loop like the X connection; answers arrive on the host's
// loop. Without a bus or a portal the request is refused and the window layer uses its own chooser. A
// lost bus drops the connection (requests still open end as cancelled); the next request connects again.
// The last editor closes the connection, ending what is still open as cancelled.
//
// Threads: the UI thread (the host's main thread), except wake, which any thread may call, and
// installTimer/removeTimer, which may come from any thread but reach the host loop only from the UI thread
// (timers installed elsewhere wait for the next acquire or release). Some hosts call the loop's handlers
// from a thread of their own: such a call does nothing (no X events, no paint, no timer callback), the work
// waits for the next call on the UI thread, so a host that never calls there freezes the editor, no more.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/CFilePanel.h"
#include "Platform/CMainLoopTimers.h"

namespace qel::platform {

class CPortalFilePanel;
class CX11WindowSystem;

class CHostRunLoop {
public:
    using CHandler = void (*)(void* userData);
    using CRegistration = uint64_t;  // 0 is never a registration

    virtual ~CHostRunLoop() = default;
    // Calls handler(userData) whenever fd is readable; 0 when the host refuses.
    virtual CRegistration watchDescriptor(int fd, CHandler handler, void* userData) = 0;
    // Calls handler(userData) every `millis` milliseconds; 0 when the host refuses.
    virtual CRegistration startTimer(uint32_t millis, CHandler handler, void* userData) = 0;
    // Undoes a registration of either kind; 0 and unknown ones are ignored.
    virtual void unregister(CRegistration registration) = 0;
};

class CHostLoopBinding final : public CMainLoopTimerService, public CFilePanelService {
public:
    static CHostLoopBinding& instance();

    enum class CFailure { none, noDisplay, refusedByHost };
    // An editor opens on `loop`. False (nothing changed) when the X display cannot be opened or the host
    // refuses a registration; lastFailure then says which.
    bool acquire(CHostRunLoop* loop, const char* displayName = nullptr);
    CFailure lastFailure() const { return failure; }
    // The editor that acquired `loop` is gone.
    void release(CHostRunLoop* loop);
    // Editors holding the binding, over all loops.
    int32_t userCount() const { return users; }
    CX11WindowSystem* x11() const { return x11System.get(); }
    // Run after each served event or timer callback (UI thread).
    void setAfterTurnHook(CHostRunLoop::CHandler hook, void* userData);
    // Wakes the UI thread through its descriptor (any thread; the after-turn hook runs there).
    static void wake(void* binding);

    bool installTimer(double firstDelay, double interval, CMainLoopTimerCallback callback, void* userData,
                      CMainLoopTimerId& id) override;
    void removeTimer(CMainLoopTimerId id) override;

    // The portal's chooser; false (done never runs) without a portal.
    bool runPanel(const CFilePanelRequest& request, CFilePanelDone done) override;
    // The portal connection while one is open (tests).
    CPortalFilePanel* portalPanel() const { return portal.get(); }

    ~CHostLoopBinding() override;

private:
    struct CTimer {
        CMainLoopTimerId id = 0;
        uint32_t millis = 1;
        CMainLoopTimerCallback callback = nullptr;
        void* userData = nullptr;
        CHostRunLoop* loop = nullptr;
        CHostRunLoop::CRegistration registration = 0;
    };
    struct CLoopEntry {
        CHostRunLoop* loop = nullptr;
        int32_t users = 0;
        CHostRunLoop::CRegistration xWatch = 0;
        CHostRunLoop::CRegistration wakeWatch = 0;
        CHostRunLoop::CRegistration portalWatch = 0;
    };
    CHostLoopBinding() = default;
    static void onXReadable(void* self);
    static void onWakeReadable(void* self);
    static void onTimer(void* timer);
    static void onPortalReadable(void* self);
    // Connects to the portal when no connection is open; false when none answers.
    bool connectPortal();
    void dropPortal();
    void afterTurn();
    // The host called a handler on the thread that opened the first editor.
    bool isUiThread() const { return std::this_thread::get_id() == uiThread.load(std::memory_order_acquire); }
    // Starts the waiting timers on the first loop with editors (UI thread).
    void homeTimers();
    void openServices(const char* displayName);
    void closeServices();

    std::unique_ptr<CX11WindowSystem> x11System;
    std::unique_ptr<CPortalFilePanel> portal;
    bool isFilePanelService = false;
    bool isClipboardService = false;
    std::vector<CLoopEntry> loops;
    std::vector<std::unique_ptr<CTimer>> timers;
    std::recursive_mutex timerMutex;  // held while a callback runs, so remove waits for it
    std::atomic<std::thread::id> uiThread{};  // read by handlers that a host may call on any thread
    CMainLoopTimerService* fallback = nullptr;  // the service before ours: ids it gave are removed there
    CMainLoopTimerId lastId = CMainLoopTimerId(1) << 62;
    int32_t users = 0;
    CFailure failure = CFailure::none;
    int wakeFd = -1;
    bool isTimerService = false;
    CHostRunLoop::CHandler afterTurnHook = nullptr;
    void* afterTurnData = nullptr;
};

}  // namespace qel::platform
