// CStdEventBridge ("ui:ui-event-bridge"): the object that owns the editor's event bridge. The editor's "ui"
// object is one; every editor object lives below it, so events raised for them on other threads (render and
// response workers, the audio side's notifications) and deferred releases run on the thread that created
// it, the UI thread, in posting order, each on a copy of its parameters. A call for an object that was
// destroyed (or destroyed and recreated under the same name) runs nothing.
//
// The transport is the core's per-thread queue of posted calls (CEventBridge.h), drained by the UI thread's
// run loop. Tearing the object down closes the bridge first, so nothing queued reaches a half-destroyed
// tree, and its destruction also lets the process's idle worker threads go.
//
// Threads: created, torn down and destroyed on the UI thread; events may be posted from any thread.
#pragma once
#include "Core/CEventBridge.h"

namespace qel {

class CStdEventBridge : public CObjectEventBridgeHandler {
public:
    CStdEventBridge();
    ~CStdEventBridge() override;
};

}  // namespace qel
