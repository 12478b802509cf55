// The application: start-up registration, the shared tree, the roots of instances and editors, and unload.
#include "Core/CApplication.h"

#include "Core/CClassMeta.h"
#include "Core/CEventHub.h"
#include "Core/CObject.h"

namespace qel {

namespace {

CApplication* gApplication = nullptr;

// Runs the three initialisation phases of a root that no scheme fills.
[[nodiscard]] CErrorTrace* initEmptyRoot(CObject* object) {
    if (CErrorTrace* error = object->init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    if (CErrorTrace* error = object->buildChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    if (CErrorTrace* error = object->initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    return nullptr;
}

}  // namespace

CErrorTrace* CApplication::init(const CApplicationSetup& setup) {
    writeLogLine("Initializing application...", true);
    // Roots and objects of unregistered tags use the default meta; deferred releases reach them too.
    CObject::registerEvents(&defaultClassMeta());
    for (int32_t i = 0; i < setup.classTableCount; ++i) {
        if (setup.classTables[i] != nullptr) logAndFree(registerClassTable(setup.classTables[i]));
    }
    if (setup.resourceTable != nullptr) registerResourceTable(setup.resourceTable);
    logAndFree(initSharedObject(CString(setup.sharedScheme != nullptr ? setup.sharedScheme : "")));
    return nullptr;
}

CErrorTrace* CApplication::registerClassTable(const CClassTableEntry* table) {
    return passErrorContext(qel::registerClassTable(table), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

CErrorTrace* CApplication::initSharedObject(const CString& name) {
    if (getSharedObject() != nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CApplication_initSharedObject Shared object already exists."));
    CObject* shared = createPlainObject();
    // Published before loading, so that objects built from the scheme already find "shared::" paths.
    setSharedObject(shared);
    shared->setupRoot(nullptr);
    if (!name.isEmpty())
        return passErrorContext(shared->loadXMLData(name, true), QEL_SOURCE_PATH, __LINE__, gEmptyString);
    return passErrorContext(initEmptyRoot(shared), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

CErrorTrace* CApplication::initRootObject(CObject*& root, const CString& name) {
    if (getSharedObject() == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CApplication_initRootObject No shared object created."));
    CObject* object = createPlainObject();
    object->setupRoot(new CEventHub());  // owned by the root from here on
    CErrorTrace* error = !name.isEmpty() ? object->loadXMLData(name, true) : initEmptyRoot(object);
    if (error != nullptr) {
        object->destroy();
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    root = object;
    return nullptr;
}

void CApplication::finalize() {
    writeLogLine("Finalizing application...", true);
    delete this;
}

CApplication* getApplication() { return gApplication; }

[[nodiscard]] CErrorTrace* startApplication(const CApplicationSetup& setup) {
    gApplication = new CApplication();
    return passErrorContext(gApplication->init(setup), QEL_SOURCE_PATH, __LINE__, gEmptyString);
}

void finalizeApplication() {
    if (gApplication == nullptr) return;
    CApplication* application = gApplication;
    gApplication = nullptr;
    application->finalize();
}

void destroySharedObject() {
    CObject* shared = getSharedObject();
    if (shared == nullptr) return;
    shared->destroy();
    setSharedObject(nullptr);
}

}  // namespace qel
