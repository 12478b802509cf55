// CApplication: the started framework. Its existence marks a module whose start-up has run: the class
// tables, the embedded resources and the base event handler are registered and the shared tree (the root
// that "shared::" paths reach) is built. Every plug-in instance and every editor then asks it for a root of
// its own (initRootObject), with a fresh event hub.
//
// What the product contributes is passed in a CApplicationSetup: its class tables, its resource table and
// the name of its shared scheme. The framework itself knows no product.
//
// Failures never block the host: start-up logs and frees every error record it meets (a class table that
// fails stops at the failing entry and the next table is registered all the same; a shared scheme that
// fails to load leaves the partly built shared root in place) and goes on; no dialog is ever shown.
//
// Threads: createApplication, init, finalize and the shared tree's release run on the thread that loads and
// unloads the module, with no other framework thread running. initRootObject runs on whatever thread the
// host uses to set up an instance or open an editor; it touches nothing shared but the hub registry, which
// has its own lock. Cost: start-up is one pass over the tables and one scheme load; a root is one object and
// one hub.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"

namespace qel {

class CObject;

// The product's part of start-up.
struct CApplicationSetup {
    const CClassTableEntry* const* classTables = nullptr;  // registered in order
    int32_t classTableCount = 0;
    const CResourceEntry* resourceTable = nullptr;         // null: no embedded resources
    const char* sharedScheme = "SharedData.xml";           // empty: an empty shared root
};

class CApplication : public CCheckedObject {
public:
    // Logs "Initializing application...", gives the default class meta its "release-child-bridged" handler,
    // registers the class tables in order, fills the resource map and builds the shared tree. Every
    // failure is logged and freed; the result is always null.
    [[nodiscard]] CErrorTrace* init(const CApplicationSetup& setup);
    // Registers one class table; the first failing entry ends it, with its record returned.
    [[nodiscard]] static CErrorTrace* registerClassTable(const CClassTableEntry* table);
    // Creates the shared root (stored as the shared object before it is loaded) and builds the named
    // compiled scheme into it, or initialises it empty when the name is empty. Fails, changing nothing,
    // when a shared root exists already; a failed load leaves the partly built root in place.
    [[nodiscard]] static CErrorTrace* initSharedObject(const CString& name);
    // A new root with a new event hub, loaded from the named scheme or initialised empty. On success `root`
    // receives it and the caller owns it (CObject::destroy); on failure the root is destroyed and `root`
    // is left unchanged. Needs the shared root.
    [[nodiscard]] static CErrorTrace* initRootObject(CObject*& root, const CString& name);
    // Logs "Finalizing application..." and frees the application. The shared tree is not touched.
    void finalize();
};

// The started application, or null before start-up, after unload, or when its creation failed. The plug-in
// wrapper refuses to set up an instance without it.
CApplication* getApplication();

// Allocates the application, publishes it and runs its init. The product's createApplication calls this
// after its own preparations.
[[nodiscard]] CErrorTrace* startApplication(const CApplicationSetup& setup);
// Finalises the application when there is one and clears the pointer (the last start-up step's exit
// handler, so the first thing unload does).
void finalizeApplication();
// Destroys the shared tree, if any, and clears the pointer. Unload runs it right after the application is
// finalised, while the class metas, handler maps and stores its objects use still exist.
void destroySharedObject();

}  // namespace qel
