// Helpers for the parameter tests: a shared tree holding the product's converters under
// "shared::audio.paramcvt", infos built by hand, and text conversion.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioParamClasses.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"

namespace qel::testing {

inline void registerAudioParamClassesOnce() {
    static const bool registered = [] {
        CObject::registerEvents(&defaultClassMeta());
        CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioParamClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// The shared object that a suite's product tree replaced (loadProductSharedTree): other tests of the
// program built their objects against it and find it again once the suite has released its tree.
inline CObject*& sharedObjectBeforeProductTree() {
    static CObject* previous = nullptr;
    return previous;
}

// Destroys a tree made by loadProductSharedTree and puts the shared object it replaced back.
inline void releaseProductSharedTree(CObject*& root) {
    setSharedObject(sharedObjectBeforeProductTree());
    sharedObjectBeforeProductTree() = nullptr;
    if (root != nullptr) root->destroy();
    root = nullptr;
}

// Creates a child by tag with attributes and runs its three initialisation phases; the error of the first
// failing phase is returned (the child stays in the tree).
[[nodiscard]] inline CErrorTrace* buildChild(CObject* parent, const char* tag, const char* name,
                               std::initializer_list<std::pair<const char*, const char*>> attrs,
                               CObject** out = nullptr) {
    CObject* child = nullptr;
    if (CErrorTrace* error = parent->addChild(child, CString(tag), CString(name), false)) return error;
    if (out != nullptr) *out = child;
    for (const auto& [key, value] : attrs)
        if (CErrorTrace* error = child->setAttrString(CString(key), CString(value), false)) return error;
    if (CErrorTrace* error = child->init()) return error;
    if (CErrorTrace* error = child->buildChilds()) return error;
    return child->initChilds();
}

// One child of a table built by buildChildren.
struct CChildRow {
    const char* tag;
    const char* name;
    std::initializer_list<std::pair<const char*, const char*>> attrs;
};

// Builds each row under the parent, expecting every build to succeed.
inline void buildChildren(CObject* parent, std::initializer_list<CChildRow> rows) {
    for (const CChildRow& row : rows) {
        CErrorTrace* error = buildChild(parent, row.tag, row.name, row.attrs);
        EXPECT_EQ(error, nullptr) << row.name << ": " << takeMessage(error);
    }
}

// The shared tree with the product's converters, built once for the whole test program.
class CSharedConverters {
public:
    static CSharedConverters& get() {
        static CSharedConverters instance;
        return instance;
    }
    CObject* root = nullptr;
    CObject* paramcvt = nullptr;

    CAudioParamConverter* converter(const char* name) {
        return dynamic_cast<CAudioParamConverter*>(paramcvt->findChild(CString(name)));
    }

private:
    CSharedConverters() {
        registerAudioParamClassesOnce();
        root = createPlainObject();
        root->setupRoot(nullptr);
        setSharedObject(root);
        CObject* audio = nullptr;
        EXPECT_EQ(root->addChild(audio, CString("core:object"), CString("audio"), false), nullptr);
        EXPECT_EQ(audio->addChild(paramcvt, CString("core:object"), CString("paramcvt"), false), nullptr);
        buildChildren(paramcvt, {
            {"audio:cvt-gain", "gain",
             {{"label", "dB"}, {"is-discrete", "false"}, {"scale-power", "1.0"}, {"scale-threshold", "-1.0"},
              {"decimals", "1"}}},
            {"audio:cvt-freq", "freq",
             {{"label", "Hz"}, {"is-discrete", "false"}, {"scale-power", "1.0"}, {"scale-threshold", "-1.0"}}},
            {"audio:cvt-bw", "bw", {{"label", "Oct"}, {"is-discrete", "false"}}},
            {"audio:cvt-text", "text", {{"label", ""}, {"is-discrete", "true"}}},
            {"audio:cvt-real", "real", {{"label", ""}, {"is-discrete", "false"}, {"decimals", "2"}}},
            {"audio:cvt-percent", "percent", {{"label", "%"}, {"is-discrete", "false"}}},
            {"audio:cvt-time", "time",
             {{"label", "ms"}, {"is-discrete", "false"}, {"is-log", "false"}, {"scale", "0.001"},
              {"is-exact", "false"}, {"is-precise", "false"}}},
            {"audio:cvt-time", "time-sec",
             {{"label", "s"}, {"is-discrete", "false"}, {"is-log", "false"}, {"scale", "1.0"},
              {"is-exact", "false"}, {"is-precise", "false"}}},
            {"audio:cvt-enum", "enum",
             {{"label", ""}, {"is-discrete", "true"}, {"is-boolean", ""}, {"state-names", ""}}},
            {"audio:cvt-enum", "enum-enable",
             {{"label", ""}, {"is-discrete", "true"}, {"is-boolean", "true"}, {"state-names", "Off;On"}}},
        });
    }
};

#ifdef QEL_SCHEMEC
// Compiles the product's "SharedData.xml" with the scheme compiler into the test's temporary folder and
// builds it as the shared tree; returns the root (null when compiling or loading failed, with the failure
// recorded on the test). releaseProductSharedTree undoes it.
inline CObject* loadProductSharedTree(const char* compiledName) {
    // The program's shared converters exist before the product's tree replaces them, so that releasing
    // the tree puts them back even when this is the program's first test.
    CSharedConverters::get();
    const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_" + compiledName;
    const std::string command =
        std::string(QEL_SCHEMEC) + " '" + QEL_PROJECT_DIR + "/SharedData.xml' '" + out + "'";
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << command;
        return nullptr;
    }
    CObject* root = createPlainObject();
    root->setupRoot(nullptr);
    sharedObjectBeforeProductTree() = getSharedObject();
    setSharedObject(root);
    CErrorTrace* error = root->loadXMLData(CString(out.c_str()), true);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return root;
}
#endif

// An info of one element over a converter and a plain range.
inline void setupInfo(CAudioParamInfo& info, CAudioParamConverter* converter, double minValue, double maxValue) {
    info.elementSize = 1;
    info.converters.add(info.converterCount, converter);
    info.converterNames.add(CString("shared::audio.paramcvt.").narrowed());
    info.minValues.add(minValue);
    info.maxValues.add(maxValue);
}

}  // namespace qel::testing

namespace qel::testing {

// The stored form that `object.save(out, extra...)` writes, expecting the save to succeed.
template <class T, class... Extra>
CByteBuffer saveBytes(const T& object, Extra... extra) {
    CWriteSeqBuffer out;
    CErrorTrace* error = object.save(out, extra...);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

// A readable picture of a store: layout, each group's elements (texts for string data, byte counts for raw
// data), then the default elements.
inline std::string dumpValues(const CAudioParamStorage& store, const double* values, int32_t doubles) {
    std::string out = "[";
    for (int32_t k = 0; k < doubles; ++k) {
        if (k > 0) out += k % store.elementSize == 0 ? ", " : " ";
        char text[64];
        if (store.dataType == kParamDataString) {
            out += '\'';
            out += str(store.data.getString(paramValueToId(values[k])));
            out += '\'';
        } else if (store.dataType == kParamDataRaw) {
            snprintf(text, sizeof(text), "raw%d", store.data.getRaw(paramValueToId(values[k])).size());
            out += text;
        } else {
            snprintf(text, sizeof(text), "%.17g", values[k]);
            out += text;
        }
    }
    return out + "]";
}

inline std::string dumpStore(const CAudioParamStorage& store) {
    char head[96];
    snprintf(head, sizeof(head), "valid=%d esize=%d dtype=%d sg=%d se=%d", store.isValid(), store.elementSize,
             store.dataType, store.isSingleGroup, store.isSingleElement);
    std::string out = head;
    for (int32_t g = 0; g < store.getGroupCount(); ++g)
        out += " g" + std::to_string(g) + "=" +
               dumpValues(store, store.getGroupValues(g), store.getElementCount(g) * store.elementSize);
    out += " def=" + dumpValues(store, store.getDefaultValues(), store.getDefaultCount());
    return out;
}

}  // namespace qel::testing
