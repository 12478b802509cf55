// The build-information map, the module names and the processor count.
#include "Core/CModuleInfo.h"

#include <unistd.h>

#include "Core/CStringArray.h"

namespace qel {

namespace {

// Made at load and freed at unload, so that no pooled block outlives the pool's release.
CStringMap* gBuildInfo = nullptr;
// Null until initModuleNames; getModuleNames then falls back to an empty set of names.
CModuleNames* gModuleNames = nullptr;
// Starts at 1, so getProcessorCount returns a usable count even before initProcessorCount runs.
constinit int32_t gProcessorCount = 1;

}  // namespace

void parseBuildInfo(const CString& text, CStringMap& out) {
    CStringArray parts;
    // "a=;b=2;;c" gives a → "", b → "2" and c → "": empty parts are dropped and an empty value
    // piece is kept.
    text.split(parts, ';', true, true);
    for (int32_t i = 0; i < parts.count(); ++i) {
        CStringArray pieces;
        parts[i].split(pieces, '=', false, true);
        if (pieces.count() == 0) continue;
        // getOrAdd overwrites, so with "k=1;k=2" the later value 2 wins.
        out.getOrAdd(pieces[0])->value = pieces.count() > 1 ? pieces[1] : CString();
    }
}

void initBuildInfo(const char* text) {
    // Freeing any earlier map first lets the framework start again after unload without leaking.
    releaseBuildInfo();
    gBuildInfo = new CStringMap();
    parseBuildInfo(CString(text), *gBuildInfo);
}

void releaseBuildInfo() {
    delete gBuildInfo;
    gBuildInfo = nullptr;
}

const CStringMap& getBuildInfoMap() {
    // Callers before load or after unload get this empty map instead of a null reference.
    static const CStringMap empty;
    return gBuildInfo != nullptr ? *gBuildInfo : empty;
}

const CString& getBuildInfo(const char* key) {
    if (gBuildInfo == nullptr) return gEmptyString;
    const auto* node = gBuildInfo->find(CString(key));
    return node != nullptr ? node->value : gEmptyString;
}

void initModuleNames(const char* maker, const char* group, const char* product, const char* productName,
                     const char* format, const char* author) {
    releaseModuleNames();
    gModuleNames = new CModuleNames{CString(maker),       CString(group),  CString(product),
                                    CString(productName), CString(format), CString(author)};
}

void releaseModuleNames() {
    delete gModuleNames;
    gModuleNames = nullptr;
}

const CModuleNames& getModuleNames() {
    static const CModuleNames empty;
    return gModuleNames != nullptr ? *gModuleNames : empty;
}

void initProcessorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, so any non-positive answer falls back to 1.
    gProcessorCount = count > 0 ? int32_t(count) : 1;
}

int32_t getProcessorCount() { return gProcessorCount; }

}  // namespace qel
