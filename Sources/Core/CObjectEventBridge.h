// CObjectEventBridge: the transport through which a call posted by any thread is performed later on the
// thread that owns one part of an object tree. The object that owns a bridge (`hasNoBridge` false on it)
// records the bridge and its thread; every object below it without a bridge of its own belongs to it.
// post may be called on any thread, including the bridge's own: it copies the parameters at once and
// returns; the call happens later, never inside post.
#pragma once
#include "Core/CCheckedObject.h"

namespace qel {

struct CErrorTrace;
class CEventParams;

class CObjectEventBridge : public CCheckedObject {
public:
    // Queues a copy of params for the owner's runPostedEvent on the bridge's thread; the caller keeps and
    // frees its own params. Returns an error record when the call could not be queued.
    [[nodiscard]] virtual CErrorTrace* post(const CEventParams& params) = 0;
};

}  // namespace qel
