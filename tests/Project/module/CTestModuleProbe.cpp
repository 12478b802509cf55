// A probe built into a test copy of the shared module: the test loads the module, asks it whether the
// framework started, has it forward its log lines, and unloads it.
#include <new>

#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"

using namespace qel;

namespace {

class CForwardingConsole : public CConsole {
public:
    explicit CForwardingConsole(void (*sinkFunc)(const char*)) : sink(sinkFunc) {}
    void clearLines() override {}
    void addLine(const char* text) override { sink(text); }

private:
    void (*sink)(const char*);
};

// Static storage without a destructor: the console must keep working until the very last exit handler,
// after the module's other statics may be gone.
alignas(CForwardingConsole) unsigned char gConsoleStorage[sizeof(CForwardingConsole)];

}  // namespace

// Bit 0: the application exists; bit 1: the shared tree exists; bit 2: its "project" object holds the
// product name; bit 3: a root with its own event hub can be made and destroyed.
extern "C" __attribute__((visibility("default"))) int qelTestModuleState() {
    int state = 0;
    if (getApplication() != nullptr) state |= 1;
    CObject* shared = getSharedObject();
    if (shared == nullptr) return state;
    state |= 2;
    CObject* project = shared->findObject(CString("project"));
    if (project != nullptr && project->getAttrString("app-name") == "Wendarium") state |= 4;
    CObject* root = nullptr;
    if (CErrorTrace* error = CApplication::initRootObject(root, CString())) {
        freeErrorTrace(error);
    } else if (root != nullptr && root->eventHub != nullptr) {
        root->destroy();
        state |= 8;
    }
    return state;
}

extern "C" __attribute__((visibility("default"))) void qelTestModuleAttachLog(void (*sink)(const char*)) {
    setLogConsole(new (gConsoleStorage) CForwardingConsole(sink));
}
