// What the module knows about itself from the moment it loads: the build-information map (key=value pairs
// that the build writes into the module, such as "_bundle-id"), the names of the maker, product group,
// product and plug-in format, and the number of processors online, which sizes the worker threads of the
// renderer and the filter-response display.
//
// Threads: the setters run once at load (and the releases at unload) on the loading thread; afterwards
// everything here is read-only and may be read from any thread without a lock.
// Cost: the map is a handful of pooled nodes; the getters are plain reads.
#pragma once
#include <cstdint>

#include "Core/CNameMap.h"
#include "Core/CString.h"

namespace qel {

// Fills `out` from text of the form "key=value;key=value": parts are split at ";" (empty parts skipped),
// each part at "=" (empty pieces kept); map[first piece] = second piece, or "" when the part has no "=".
// Pieces after the second are ignored. Existing entries of `out` stay unless a key repeats.
void parseBuildInfo(const CString& text, CStringMap& out);

// The module-wide map: set up from the module's build-information text at load, emptied at unload.
void initBuildInfo(const char* text);
void releaseBuildInfo();
const CStringMap& getBuildInfoMap();
// The value of a key, or "" when the map does not hold it.
const CString& getBuildInfo(const char* key);

// The names the product was built with. The application data stores and the bundle set-up use the same.
struct CModuleNames {
    CString maker;        // "Brelmak"
    CString group;        // "Audio Plug-Ins"
    CString product;      // "Wendarium"
    CString productName;  // the product's display name
    CString format;       // "VST3"
    CString author;       // read only by the developer utilities
};
void initModuleNames(const char* maker, const char* group, const char* product, const char* productName,
                     const char* format, const char* author);
void releaseModuleNames();
const CModuleNames& getModuleNames();

// The processors online, read once at load (at least 1).
void initProcessorCount();
int32_t getProcessorCount();

}  // namespace qel
