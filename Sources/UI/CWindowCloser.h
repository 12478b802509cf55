// CWindowCloser ("ui:window-closer", the shared data's child "window-closer"): the close-confirmation
// protocol. Each close is a queue of views about to lose their window; every view is asked with
// "pre-close-window" and answers, at once or later, with "confirm-close-window" or "deny-close-window"
// on this object ("queue-id", "window"). When all have confirmed, the target renderer receives
// "perform-close-window". A denial ends the close: its queue is erased at once, so nothing can stay stuck
// behind it, and answers that arrive for an erased queue are ignored. UI thread only.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

struct CWindowCloseQueue {
    CStringArray windows;
    std::vector<uint8_t> answered;
    std::vector<uint8_t> confirmed;
    CString target;
};

class CWindowCloser : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    QEL_EVENT_PARAM_HANDLER(CWindowCloser, onConfirmCloseWindow)
    QEL_EVENT_PARAM_HANDLER(CWindowCloser, onDenyCloseWindow)

    int32_t newQueue(const CString& target);
    void addWindow(int32_t queueId, const CString& viewPath);
    // Asks every view of the queue in order; performs when all confirmed within the calls.
    [[nodiscard]] CErrorTrace* startQueue(int32_t queueId);
    // Runs "perform-close-window" on the target once every entry answered and confirmed.
    [[nodiscard]] CErrorTrace* performClose(int32_t queueId);
    // An answered, unconfirmed entry before the first unanswered one.
    bool isDenied(int32_t queueId);
    void eraseQueue(int32_t queueId) { queues.erase(queueId); }
    CWindowCloseQueue* findQueue(int32_t queueId);

    int32_t nextId = 1;
    std::map<int32_t, CWindowCloseQueue> queues;

private:
    [[nodiscard]] CErrorTrace* answer(CEventParams* params, bool confirm);
};

}  // namespace qel
