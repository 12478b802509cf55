// CWindowContent: what a platform window's content view does for the window layer, in portable form. A
// backend turns its native events into neutral records (CMouseInput, CKeyInput) and hands them here; this
// raises the named window events with their parameters on the window's renderer. Failures of a handler are
// logged and freed: the platform never sees one. While the window object still expects it, the content's
// end raises "close-window" exactly once (a host that drops its view closes the editor's window).
// UI thread only.
#pragma once
#include <string>
#include <vector>

#include "Platform/CPlatformInput.h"

namespace qel {

class CEventParams;
class CWindowRenderer;

class CWindowContent final : public platform::CPlatformInputSink {
public:
    explicit CWindowContent(CWindowRenderer* window);
    ~CWindowContent() override;
    CWindowContent(const CWindowContent&) = delete;
    CWindowContent& operator=(const CWindowContent&) = delete;

    // The renderer closes the window itself: the end raises nothing.
    void setDontNeedDestroyQelWindow() { needDestroyQelWindow = false; }
    void mouseEvent(const platform::CMouseInput& input);
    void mouseExited();
    // False when no window of ours holds the keyboard (the host gets the key).
    bool keyDown(const platform::CKeyInput& key);
    void paint(double x, double y, double width, double height);
    void dropFiles(const std::vector<std::string>& utf8Paths, double x, double y);
    void backingChanged();

    // The platform window's input, as a sink.
    void onMouse(const platform::CMouseInput& input) override { mouseEvent(input); }
    void onMouseExit() override { mouseExited(); }
    bool onKey(const platform::CKeyInput& key) override { return keyDown(key); }
    void onDropFiles(const std::vector<std::string>& utf8Paths, double x, double y) override {
        dropFiles(utf8Paths, x, y);
    }

    CWindowRenderer* window;

private:
    void raise(CWindowRenderer* target, const char* name, CEventParams* params);
    bool needDestroyQelWindow = true;
};

}  // namespace qel
