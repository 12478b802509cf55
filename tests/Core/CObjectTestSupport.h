// Helpers for the object-tree tests: the text helpers, an object's full name, and small trees built through
// the public operations.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "TextTestSupport.h"

namespace qel::testing {

inline std::string fullName(CObject* object) { return object ? str(object->getFullName()) : "<null>"; }

// The default class meta answers "release-child-bridged" once the application has started; tests start
// it the same way.
inline void fillDefaultClassMeta() {
    static const bool filled = [] {
        CObject::registerEvents(&defaultClassMeta());
        return true;
    }();
    (void)filled;
}

// A root without a hub, destroyed with its tree when the holder goes.
class CTestRoot {
public:
    CTestRoot() {
        fillDefaultClassMeta();
        root = createPlainObject();
        root->setupRoot(nullptr);
    }
    ~CTestRoot() {
        if (root) root->destroy();
    }
    CTestRoot(const CTestRoot&) = delete;
    CTestRoot& operator=(const CTestRoot&) = delete;

    CObject* root = nullptr;
};

// addChild without templates, asserting success.
inline CObject* add(CObject* parent, const char* name, const char* tag = "core:object") {
    CObject* child = nullptr;
    CErrorTrace* error = parent->addChild(child, CString(tag), CString(name), false);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return child;
}

}  // namespace qel::testing
