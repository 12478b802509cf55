// Shared fixtures of the palette and style tests: the palette classes under tags of their own, palette data
// bytes, a private cache store, and a tree loaded from scheme XML.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Platform/CPlatformPaths.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CStyle.h"
#include "UI/CValueList.h"
#include "ViewClassTestSupport.h"

namespace qel::palettetest {

inline void registerPaletteClasses() {
    static const bool registered = [] {
        qel::testing::registerViewClassTables();  // "core:object" for the group titles
        static const CClassTableEntry table[] = {
            {"test:real-palette", &CDynamicPalette::create, &CDynamicPalette::registerEvents},
            {"ui:dynamic-color", &CDynamicColor::create, &CDynamicColor::registerEvents},
            {"test:palette-list", &createObject<CValueList>, &CValueList::registerEvents},
            {"ui:style", &CStyle::create, &CStyle::registerEvents},
            {"ui:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << qel::testing::takeMessage(error);
        return true;
    }();
    (void)registered;
}

// Palette data: version, entries {name, brightness, contrast, opacity, tone, tone2, tone3}, end marker.
struct CEntry {
    const char* name;
    double brightness, contrast, opacity;
    int32_t tone;
    int32_t tone2 = -1;
};

inline CByteBuffer paletteData(int32_t version, const std::vector<CEntry>& entries, size_t cut = 0) {
    std::string bytes;
    auto raw = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    auto i32 = [&raw](int32_t v) { raw(&v, 4); };
    auto f64 = [&raw](double v) { raw(&v, 8); };
    i32(version);
    for (const CEntry& e : entries) {
        i32(static_cast<int32_t>(std::strlen(e.name)));
        raw(e.name, std::strlen(e.name));
        f64(e.brightness);
        f64(e.contrast);
        f64(e.opacity);
        i32(e.tone);
        i32(e.tone2);
        i32(-1);
    }
    i32(0);
    if (cut > 0) bytes.resize(bytes.size() - cut);
    CByteBuffer out;
    out.setSize(static_cast<int32_t>(bytes.size()));
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// A private Preferences folder and a store in it for the palette cache.
class CPaletteStore {
public:
    CPaletteStore() {
        char pattern[] = "/tmp/qel-palette-XXXXXX";
        base = mkdtemp(pattern);
        platform::setPreferencesFolderOverride((base + "/").c_str());
        store = new CAppData(CString("palette-test/"), CString(), CString("TestPalette_"));
        CDynamicPalette::cacheStore = store;
    }
    ~CPaletteStore() {
        CDynamicPalette::cacheStore = nullptr;
        delete store;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    void put(const CByteBuffer& bytes) { store->writeItem(CString("ui-palette-cache"), bytes, nullptr, kAppDataTagData); }
    CByteBuffer get() {
        CByteBuffer bytes;
        store->readItem(CString("ui-palette-cache"), bytes, kAppDataTagData, false);
        return bytes;
    }

    std::string base;
    CAppData* store = nullptr;
};

class CPaletteTree {
public:
    explicit CPaletteTree(const char* xml) {
        registerPaletteClasses();
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        error = root->loadXMLData(CString(qel::testing::compileSchemeText(xml, "palette").c_str()), true);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject(CString("ui.palette")));
    }
    ~CPaletteTree() {
        if (root != nullptr) root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    CDynamicColor* color(const char* name) { return palette->colors.count(CString(name)) ? palette->colors[CString(name)] : nullptr; }
    CDynamicColorData* data(const char* name) { return palette->records[CString(name)]; }
    void destroy() {
        root->destroy();
        root = nullptr;
    }

    CObject* root = nullptr;
    CErrorTrace* error = nullptr;
    CDynamicPalette* palette = nullptr;
};


}  // namespace qel::palettetest
