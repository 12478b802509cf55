#include "Platform/CClipboard.h"

#include <atomic>
#include <mutex>

namespace qel::platform {

namespace {

std::mutex gClipboardMutex;
std::atomic<CClipboardService*> gService{nullptr};

CInProcessClipboard& ownClipboard()
{
    static CInProcessClipboard clipboard;
    return clipboard;
}

}  // namespace

CClipboardService& clipboardService()
{
    CClipboardService* service = gService.load(std::memory_order_acquire);
    return service != nullptr ? *service : ownClipboard();
}

void setClipboardService(CClipboardService* service)
{
    gService.store(service, std::memory_order_release);
}

CClipboardService* installedClipboardService() { return gService.load(std::memory_order_acquire); }

bool CInProcessClipboard::readItems(std::vector<CClipboardItem>& items)
{
    std::lock_guard<std::mutex> guard(gClipboardMutex);
    items = m_items;
    return true;
}

bool CInProcessClipboard::replaceItems(const std::vector<CClipboardItem>& items)
{
    std::lock_guard<std::mutex> guard(gClipboardMutex);
    m_items = items;
    return true;
}

}  // namespace qel::platform
