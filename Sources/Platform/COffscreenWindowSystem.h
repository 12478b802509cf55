// The off-screen window backend: windows are framebuffers in memory, screens are scripted, every call is
// recorded as a line of text, and paints are served only when the owner turns the loop (servePaints). Tests
// drive the window layer with it on a virtual clock; headless tools render with it.
//
// UI thread only, like every window backend.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/CPlatformWindow.h"

namespace qel::platform {

class COffscreenWindow final : public CPlatformWindow {
public:
    COffscreenWindow(EWindowKind kind, uintptr_t parent, const CPointRect& frame, CPlatformWindowClient* client,
                     double backingScale, std::vector<std::string>* calls);

    CPointRect getContentFrame() const override { return frame; }
    void setContentFrame(const CPointRect& newFrame) override;
    double getBackingScale() const override { return scale; }
    void setVisible(bool visible) override;
    bool isVisible() const override { return visible; }
    void setTitle(const char* utf8) override;
    void invalidate(const CPointRect& rect) override;
    void presentPixels(const uint8_t* pixels, int32_t stride, int32_t sourceWidth, int32_t sourceHeight,
                       int32_t destX, int32_t destY) override;
    uintptr_t nativeHandle() const override { return reinterpret_cast<uintptr_t>(this); }
    // Recorded as "keyboard" when the window is shown (a hidden one cannot take the keyboard).
    void takeKeyboard() override;
    // Recorded as "accept-drops" when turned on.
    void setAcceptsDrops(bool accepts) override;

    // Serves a pending invalidation with one onPaint; false when nothing was pending.
    bool servePaint();
    // Changes the backing scale as a display move would, and tells the client.
    void setBackingScale(double newScale);
    // The framebuffer: R, G, B, X, width x height pixels of the content at the backing scale.
    int32_t pixelWidth() const { return fbWidth; }
    int32_t pixelHeight() const { return fbHeight; }
    const uint8_t* pixelAt(int32_t x, int32_t y) const { return framebuffer.data() + (size_t(y) * fbWidth + x) * 4; }

    EWindowKind kind;
    uintptr_t parent;
    std::string title;
    int32_t presentCount = 0;

private:
    void resizeFramebuffer();
    void record(const std::string& line);

    CPointRect frame;
    CPointRect pending;
    CPlatformWindowClient* client;
    double scale;
    bool visible = false;
    bool painting = false;
    int32_t fbWidth = 0;
    int32_t fbHeight = 0;
    std::vector<uint8_t> framebuffer;
    std::vector<std::string>* calls;
};

class COffscreenWindowSystem final : public CPlatformWindowSystem {
public:
    // One 1440 x 900 screen with a 25-point panel at the top, backing scale 1.
    COffscreenWindowSystem();
    ~COffscreenWindowSystem() override;

    CPlatformWindow* createWindow(EWindowKind kind, const CPointRect& contentFrame,
                                  CPlatformWindowClient* client) override;
    CPlatformWindow* embedWindow(uintptr_t parent, const CPointRect& contentFrame,
                                 CPlatformWindowClient* client) override;
    void destroyWindow(CPlatformWindow* window) override;
    int32_t getScreenCount() const override { return int32_t(screens.size()); }
    CScreenInfo getScreen(int32_t index) const override;

    // One loop turn: every window with a pending invalidation gets one paint. Returns the paints served.
    int32_t servePaints();

    std::vector<CScreenInfo> screens;
    // The backing scale new windows get.
    double backingScale = 1.0;
    // Every call of the windows, in order ("create main 10 20 300 200", "present 0 0 240 144" ...).
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<COffscreenWindow>> windows;
};

}  // namespace qel::platform
