#include "Core/CThread.h"

#include "Core/CErrorTrace.h"
#include "Core/CTreeMap.h"
#include "Platform/CUnfairLock.h"

namespace qel {

namespace {

struct CHandleOrder {
    static int compare(uint64_t stored, uint64_t sought) { return stored < sought ? -1 : stored > sought ? 1 : 0; }
};

struct CThreadNameRegistry {
    platform::CUnfairLock lock;
    CTreeMap<uint64_t, CString, CHandleOrder> names;
};

CThreadNameRegistry& nameRegistry()
{
    static CThreadNameRegistry registry;
    return registry;
}

}  // namespace

void initThreadNameRegistry()
{
    nameRegistry();
}

void registerThreadName(platform::CPlatformThreadHandle handle, const CString& name)
{
    CThreadNameRegistry& registry = nameRegistry();
    platform::CUnfairLockGuard guard(registry.lock);
    registry.names.getOrAdd(handle)->value = name;
}

void unregisterThreadName(platform::CPlatformThreadHandle handle)
{
    CThreadNameRegistry& registry = nameRegistry();
    platform::CUnfairLockGuard guard(registry.lock);
    if (auto* node = registry.names.find(handle))
        registry.names.remove(node);
}

CString getThreadName(platform::CPlatformThreadHandle handle)
{
    CThreadNameRegistry& registry = nameRegistry();
    platform::CUnfairLockGuard guard(registry.lock);
    const auto* node = registry.names.find(handle);
    return node != nullptr ? node->value : CString();
}

CThread::CThread(const CString& name) : name(name)
{
}

CThread::~CThread()
{
    stopThread();
}

void CThread::threadEntry(void* self)
{
    CErrorTrace* error = static_cast<CThread*>(self)->run();
    if (error != nullptr)
        showAppError(&error);
}

CErrorTrace* CThread::runThread(bool realTime)
{
    if (running)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString(),
                               "@qelstr_CThread_runThread_AlreadyRunning Thread is already running.");
    running = true;
    stopRequested.store(false, std::memory_order_release);
    const platform::CThreadStartStatus status = platform::startPlatformThread(&threadEntry, this, realTime, handle);
    if (status == platform::CThreadStartStatus::attributesFailed) {
        running = false;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString(),
                               "@qelstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    if (status != platform::CThreadStartStatus::started) {
        running = false;
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString(),
                               "@qelstr_CThread_runThread_createThreadError Error creating thread.");
    }
    if (!name.isEmpty())
        registerThreadName(handle, name);
    return nullptr;
}

void CThread::signal()
{
    std::lock_guard<std::mutex> guard(mutex);
    signalled = true;
    condition.notify_one();
}

void CThread::stopThread()
{
    if (!running)
        return;
    stopRequested.store(true, std::memory_order_release);
    signal();
    platform::joinPlatformThread(handle);
    if (!name.isEmpty())
        unregisterThreadName(handle);
    running = false;
}

bool CThread::waitForSignal()
{
    std::unique_lock<std::mutex> lock(mutex);
    condition.wait(lock, [this] { return signalled; });
    signalled = false;
    lock.unlock();
    return !isStopRequested();
}

}  // namespace qel
