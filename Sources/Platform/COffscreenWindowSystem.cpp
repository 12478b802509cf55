// The off-screen window backend and the choice of window system.
#include "Platform/COffscreenWindowSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace qel::platform {

namespace {

// Set by setWindowSystem; while null, windowSystem answers with the off-screen backend.
CPlatformWindowSystem* gChosen = nullptr;

// %g drops trailing zeros, so a frame of 10, 20, 300, 200 records as "10 20 300 200".
std::string formatRect(const CPointRect& r)
{
    char text[128];
    std::snprintf(text, sizeof text, "%g %g %g %g", r.x, r.y, r.width, r.height);
    return text;
}

const char* kindName(EWindowKind kind)
{
    switch (kind) {
    case EWindowKind::main: return "main";
    case EWindowKind::popup: return "popup";
    case EWindowKind::helper: return "helper";
    case EWindowKind::modal: return "modal";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

}  // namespace

CPlatformWindowSystem& windowSystem()
{
    // Built on the first call and kept for the process.
    static COffscreenWindowSystem offscreen;
    return gChosen ? *gChosen : offscreen;
}

void setWindowSystem(CPlatformWindowSystem* system)
{
    gChosen = system;
}

// --- Windows ---

COffscreenWindow::COffscreenWindow(EWindowKind kind, uintptr_t parent, const CPointRect& frame,
                                   CPlatformWindowClient* client, double backingScale,
                                   std::vector<std::string>* calls)
    : kind(kind), parent(parent), frame(frame), client(client), scale(backingScale), calls(calls)
{
    resizeFramebuffer();
}

void COffscreenWindow::record(const std::string& line)
{
    if (calls)
        calls->push_back(line);
}

// Also discards the old pixels, since assign refills every byte with zero.
void COffscreenWindow::resizeFramebuffer()
{
    // Device pixels, rounded as the window layer rounds points times scale.
    auto pixels = [&](double points) {
        // Example: 300.5 points at scale 2 gives floor(601 + 0.5) = 601 pixels; a negative width
        // clamps to 0 and anything past 16384 to 16384.
        double v = std::floor(points * scale + 0.5);
        return int32_t(std::clamp(v, 0.0, 16384.0));
    };
    fbWidth = pixels(frame.width);
    fbHeight = pixels(frame.height);
    framebuffer.assign(size_t(fbWidth) * fbHeight * 4, 0);
}

void COffscreenWindow::setContentFrame(const CPointRect& newFrame)
{
    record("frame " + formatRect(newFrame));
    // A move alone keeps the framebuffer and does not tell the client; only a size change
    // reallocates and calls onContentResized.
    bool resized = newFrame.width != frame.width || newFrame.height != frame.height;
    frame = newFrame;
    if (resized) {
        resizeFramebuffer();
        if (client)
            client->onContentResized(frame.width, frame.height, scale);
    }
}

void COffscreenWindow::setBackingScale(double newScale)
{
    record("scale " + std::to_string(newScale));
    scale = newScale;
    // Always reallocates and notifies, even when the scale did not change.
    resizeFramebuffer();
    if (client)
        client->onContentResized(frame.width, frame.height, scale);
}

void COffscreenWindow::takeKeyboard()
{
    if (visible) record("keyboard");
}

void COffscreenWindow::setAcceptsDrops(bool accepts)
{
    // Recorded only when on: every window is told, and most take none.
    if (accepts) record("accept-drops");
}

void COffscreenWindow::setVisible(bool flag)
{
    record(flag ? "show" : "hide");
    visible = flag;
}

void COffscreenWindow::setTitle(const char* utf8)
{
    title = utf8 ? utf8 : "";
    record("title " + title);
}

void COffscreenWindow::invalidate(const CPointRect& rect)
{
    // Invalidations gather into one bounding rectangle until servePaint takes it.
    pending = pending.united(rect);
}

void COffscreenWindow::presentPixels(const uint8_t* pixels, int32_t stride, int32_t sourceWidth,
                                     int32_t sourceHeight, int32_t destX, int32_t destY)
{
    record("present " + std::to_string(destX) + " " + std::to_string(destY) + " " + std::to_string(sourceWidth) +
           " " + std::to_string(sourceHeight));
    // Counted even when the tile lies wholly outside the framebuffer and nothing is copied.
    ++presentCount;
    // Cut to the framebuffer on both sides, so a tile reaching past the content shows only its visible part.
    int32_t x0 = std::max(destX, 0), y0 = std::max(destY, 0);
    // Summed in 64 bits so destX plus a large width cannot overflow. Example: destX -10, width
    // 100, fbWidth 50 gives x0 0, x1 50, and copying starts at source column 10.
    int32_t x1 = std::min<int64_t>(int64_t(destX) + sourceWidth, fbWidth);
    int32_t y1 = std::min<int64_t>(int64_t(destY) + sourceHeight, fbHeight);
    for (int32_t y = y0; y < y1; ++y)
        if (x1 > x0)
            std::memcpy(&framebuffer[(size_t(y) * fbWidth + x0) * 4],
                        pixels + int64_t(y - destY) * stride + int64_t(x0 - destX) * 4, size_t(x1 - x0) * 4);
}

bool COffscreenWindow::servePaint()
{
    // A paint asked for from inside onPaint is refused here; the region stays pending for the next
    // turn.
    if (pending.isEmpty() || painting)
        return false;
    CPointRect dirty = pending;
    // Cleared before onPaint, so anything the client invalidates while painting is kept for the
    // next turn instead of lost.
    pending = {};
    record("paint " + formatRect(dirty));
    painting = true;
    if (client)
        client->onPaint(dirty);
    painting = false;
    return true;
}

// --- The system ---

COffscreenWindowSystem::COffscreenWindowSystem()
{
    screens.push_back({{0, 0, 1440, 900}, {0, 25, 1440, 875}, 1.0});
}

COffscreenWindowSystem::~COffscreenWindowSystem()
{
    // Clears the choice so windowSystem never hands out a destroyed system.
    if (gChosen == this)
        gChosen = nullptr;
}

CPlatformWindow* COffscreenWindowSystem::createWindow(EWindowKind kind, const CPointRect& contentFrame,
                                                      CPlatformWindowClient* client)
{
    calls.push_back(std::string("create ") + kindName(kind) + " " + formatRect(contentFrame));
    // The window takes the system's current backingScale and writes into the shared calls log.
    windows.push_back(std::make_unique<COffscreenWindow>(kind, 0, contentFrame, client, backingScale, &calls));
    return windows.back().get();
}

CPlatformWindow* COffscreenWindowSystem::embedWindow(uintptr_t parent, const CPointRect& contentFrame,
                                                     CPlatformWindowClient* client)
{
    calls.push_back("embed " + formatRect(contentFrame));
    windows.push_back(std::make_unique<COffscreenWindow>(EWindowKind::main, parent, contentFrame, client,
                                                         backingScale, &calls));
    return windows.back().get();
}

void COffscreenWindowSystem::destroyWindow(CPlatformWindow* window)
{
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].get() == window) {
            calls.push_back("destroy");
            // Erasing the owning pointer destroys the window; a pointer not in the list records
            // nothing and is ignored.
            windows.erase(windows.begin() + std::ptrdiff_t(i));
            return;
        }
}

CScreenInfo COffscreenWindowSystem::getScreen(int32_t index) const
{
    if (index < 0 || index >= int32_t(screens.size()))
        return {};
    return screens[size_t(index)];
}

int32_t COffscreenWindowSystem::servePaints()
{
    int32_t served = 0;
    // By index: a paint may open or close windows.
    for (size_t i = 0; i < windows.size(); ++i)
        served += windows[i]->servePaint() ? 1 : 0;
    return served;
}

}  // namespace qel::platform
