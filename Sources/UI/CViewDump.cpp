// CView: the tree dump, a diagnostic outline of a view and everything below it in the log.
#include <cstdio>
#include <string>

#include "UI/CView.h"

namespace qel {

namespace {

// Lines are cut at 1024 bytes, as every formatted log line.
void writeCut(const char* format, const char* a, const char* b, const char* c) {
    char line[1024];
    std::snprintf(line, sizeof line, format, a, b, c);
    writeLogLine(line, true);
}

}  // namespace

CErrorTrace* CView::dumpTree(CObject* object, int32_t level, const CStringArray* extraLines) {
    CObject* o = object != nullptr ? object : this;
    const CString tag = o->tag.narrowed();
    if (level == 0) writeCut("<%s> // %s", tag.narrowText(), o->getFullName().narrowed().narrowText(), "");
    const std::string indent(size_t(4 * (level + 1)), ' ');
    if (extraLines != nullptr)
        for (int32_t i = 0; i < extraLines->count(); ++i)
            writeCut("%s%s", indent.c_str(), (*extraLines)[i].narrowed().narrowText(), "");
    if (auto* view = dynamic_cast<CViewBasePlacement*>(o))
        if (view->area != nullptr) view->area->dumpLayout(indent.c_str());
    for (auto& node : o->attrs) {
        const CString name = node.key.narrowed();
        const CString value = node.value.getString().narrowed();
        writeCut("%s%s=\"%s\"", indent.c_str(), name.narrowText(), value.narrowText());
    }
    for (int32_t i = 0; i < o->childCount; ++i) {
        CObject* child = o->children[i];
        const CString childTag = child->tag.narrowed();
        writeCut("%s<%s>    ", indent.c_str(), childTag.narrowText(), "");
        auto* childView = dynamic_cast<CView*>(child);
        CErrorTrace* error = childView != nullptr ? childView->dumpTree(nullptr, level + 1, nullptr)
                                                  : dumpTree(child, level + 1, nullptr);
        if (error != nullptr) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        writeCut("%s</%s>    ", indent.c_str(), childTag.narrowText(), "");
    }
    if (level == 0) writeCut("</%s>", tag.narrowText(), "", "");
    return nullptr;
}

}  // namespace qel
