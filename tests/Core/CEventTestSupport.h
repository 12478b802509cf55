// Helpers for the event tests: a listener class whose handlers write what they see into a shared journal
// and then run an optional per-object action, a bridge owner over the constructing thread's queue, and a
// tree whose root owns a hub.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "CObjectTestSupport.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventBridge.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"

namespace qel::testing {

// What handlers report, in order. Written from any thread.
class CJournal {
public:
    void add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> result;
        result.swap(entries);
        return result;
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

inline CJournal& journal() {
    static CJournal instance;
    return instance;
}

// Tag "test:listener". "on-ping" takes no parameters, "on-note" takes them. Each handler journals
// "<full name>:<handler>", then runs `action` when one is set and returns its result.
class CTestListener : public CObject {
public:
    ~CTestListener() override { journal().add(std::string("~").append(fullName(this))); }

    QEL_EVENT_HANDLER(CTestListener, onPing)
    QEL_EVENT_PARAM_HANDLER(CTestListener, onNote)

    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("on-ping"), &CTestListener::onPingThunk);
        meta->addEventParamHandler(CString("on-note"), &CTestListener::onNoteThunk);
    }

    std::function<CErrorTrace*(CTestListener* self, CEventParams* params)> action;
    std::thread::id lastThread;
    CEventParams lastParams;
};

[[nodiscard]] inline CErrorTrace* CTestListener::onPing() {
    lastThread = std::this_thread::get_id();
    journal().add(fullName(this) + ":on-ping");
    return action ? action(this, nullptr) : nullptr;
}

[[nodiscard]] inline CErrorTrace* CTestListener::onNote(CEventParams* params) {
    lastThread = std::this_thread::get_id();
    lastParams = *params;
    journal().add(fullName(this) + ":on-note");
    return action ? action(this, params) : nullptr;
}

// Tag "test:bridge": owns a bridge over the queue of the thread that creates it.
class CTestBridgeOwner : public CObjectEventBridgeHandler {
public:
    CTestBridgeOwner() { openThreadBridge(); }
};

inline void registerTestEventClasses() {
    static const bool registered = [] {
        fillDefaultClassMeta();
        static const CClassTableEntry table[] = {
            {"test:listener", &createObject<CTestListener>, &CTestListener::registerEvents},
            {"test:bridge", &createObject<CTestBridgeOwner>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// A root with its own hub, destroyed with its tree.
class CHubTree {
public:
    CHubTree() {
        registerTestEventClasses();
        journal().take();
        root = createPlainObject();
        hub = new CEventHub();
        root->setupRoot(hub);  // the root owns the hub
    }
    ~CHubTree() {
        if (root != nullptr) root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();  // nothing of a test may reach the next one
        journal().take();
    }
    CHubTree(const CHubTree&) = delete;
    CHubTree& operator=(const CHubTree&) = delete;

    CObject* root = nullptr;
    CEventHub* hub = nullptr;
};

inline CTestListener* addListener(CObject* parent, const char* name) {
    return static_cast<CTestListener*>(add(parent, name, "test:listener"));
}

inline int32_t drainHere() { return CPostedCallQueue::ofCurrentThread()->drain(); }

}  // namespace qel::testing
