#include "UI/CKeyWindowRecord.h"

#include <mutex>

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
    if (gKeyWindow != renderer) gKeyWindow = renderer;
}

void releaseKeyWindow(CWindowRenderer* renderer)
{
    std::lock_guard<std::recursive_mutex> lock(recordMutex());
    if (gKeyWindow == renderer) gKeyWindow = nullptr;
}

CWindowRenderer* currentKeyWindow()
{
    std::lock_guard<std::recursive_mutex> lock(recordMutex());
    return gKeyWindow;
}

}  // namespace qel
