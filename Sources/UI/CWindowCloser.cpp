#include "UI/CWindowCloser.h"

#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CView.h"

namespace qel {

CObject* CWindowCloser::create() { return createObject<CWindowCloser>(); }

void CWindowCloser::registerEvents(CClassMeta* meta)
{
    CObject::registerEvents(meta);
    meta->addEventParamHandler(CString("confirm-close-window"), &onConfirmCloseWindowThunk);
    meta->addEventParamHandler(CString("deny-close-window"), &onDenyCloseWindowThunk);
}

CWindowCloseQueue* CWindowCloser::findQueue(int32_t queueId)
{
    auto it = queues.find(queueId);
    return it == queues.end() ? nullptr : &it->second;
}

int32_t CWindowCloser::newQueue(const CString& target)
{
    const int32_t id = nextId++;
    queues[id].target = target;
    return id;
}

void CWindowCloser::addWindow(int32_t queueId, const CString& viewPath)
{
    CWindowCloseQueue* queue = findQueue(queueId);
    if (queue == nullptr) return;
    queue->windows.add(viewPath);
    queue->answered.push_back(0);
    queue->confirmed.push_back(0);
}

CErrorTrace* CWindowCloser::startQueue(int32_t queueId)
{
    CWindowCloseQueue* queue = findQueue(queueId);
    if (queue == nullptr) return nullptr;
    for (int32_t i = 0; i < queue->windows.count(); ++i) {
        CView* view = nullptr;
        if (CErrorTrace* error = findObjectChecked(view, queue->windows[i]))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        CEventParams params;
        params.getOrAdd(CString("queue-id"))->value.setInt(queueId);
        params.getOrAdd(CString("window-closer"))->value.setString(getFullName());
        if (CErrorTrace* error = view->runEvent(CString("pre-close-window"), params)) {
            // The view could not be asked: the close is cancelled, and said so in the log.
            writeLogLine("A window close was cancelled: a view failed to answer \"pre-close-window\".", true);
            logErrorTrace(error);
            freeErrorTrace(error);
            queues.erase(queueId);
            return nullptr;
        }
        queue = findQueue(queueId);
        if (queue == nullptr) return nullptr;  // a synchronous denial erased it
    }
    return passErrorContext(performClose(queueId), QEL_SOURCE_PATH, __LINE__, getFullName());
}

bool CWindowCloser::isDenied(int32_t queueId)
{
    CWindowCloseQueue* queue = findQueue(queueId);
    if (queue == nullptr) return false;
    for (size_t i = 0; i < queue->answered.size(); ++i) {
        if (!queue->answered[i]) return false;
        if (!queue->confirmed[i]) return true;
    }
    return false;
}

CErrorTrace* CWindowCloser::performClose(int32_t queueId)
{
    CWindowCloseQueue* queue = findQueue(queueId);
    if (queue == nullptr) return nullptr;
    for (size_t i = 0; i < queue->answered.size(); ++i)
        if (!queue->answered[i] || !queue->confirmed[i]) return nullptr;
    CObject* target = nullptr;
    if (CErrorTrace* error = findObjectChecked(target, queue->target))
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    queues.erase(queueId);
    return passErrorContext(target->runEvent(CString("perform-close-window")), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

CErrorTrace* CWindowCloser::answer(CEventParams* params, bool confirm)
{
    const int32_t queueId = params->getInt("queue-id");
    CWindowCloseQueue* queue = findQueue(queueId);
    if (queue == nullptr) return nullptr;  // late answer to a finished or denied close
    const CString& window = params->getString("window");
    for (int32_t i = 0; i < queue->windows.count(); ++i)
        if (queue->windows[i].compare(window) == 0) {
            queue->answered[size_t(i)] = 1;
            queue->confirmed[size_t(i)] = confirm ? 1 : 0;
            break;
        }
    if (!confirm) {
        // Any denial ends this close; waiting for the others could leave the queue behind for good.
        queues.erase(queueId);
        return nullptr;
    }
    return passErrorContext(performClose(queueId), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWindowCloser::onConfirmCloseWindow(CEventParams* params) { return answer(params, true); }
CErrorTrace* CWindowCloser::onDenyCloseWindow(CEventParams* params) { return answer(params, false); }

}  // namespace qel
