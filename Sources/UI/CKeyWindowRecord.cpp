#include "UI/CKeyWindowRecord.h"

#include <mutex>

#include "Platform/CPlatformWindow.h"
#include "UI/CWindowRenderer.h"

namespace qel {

namespace {

std::recursive_mutex& recordMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

CWindowRenderer* gKeyWindow = nullptr;

}  // namespace

void takeKeyWindow(CWindowRenderer* renderer)
{
    std::lock_guard<std::recursive_mutex> lock(recordMutex());
    if (gKeyWindow == renderer) return;
    gKeyWindow = renderer;
    // The platform window follows, so the keys reach the window the record names.
    if (renderer != nullptr && renderer->contentView != nullptr) renderer->contentView->takeKeyboard();
}

void releaseKeyWindow(CWindowRenderer* renderer)
{
    std::lock_guard<std::recursive_mutex> lock(recordMutex());
    if (gKeyWindow != renderer || renderer == nullptr) return;
    gKeyWindow = nullptr;
    // The keyboard goes back where it was (the host's window), so its shortcuts work again.
    if (renderer->contentView != nullptr) renderer->contentView->releaseKeyboard();
}

CWindowRenderer* currentKeyWindow()
{
    std::lock_guard<std::recursive_mutex> lock(recordMutex());
    return gKeyWindow;
}

}  // namespace qel
