// CAttrDoubler ("core:attr-doubler"): copies the text of its attribute "value" into the attribute named by
// "attr" of every object listed in "target" (object paths separated by blanks, resolved from the doubler)
// whenever "value" changes. With a brace reference in "value" ("{*/^ width}") the targets follow another
// object's attribute: scroller sizes and hint switches are kept in step this way.
//
// init checks that every listed target exists when the tree is built; the copy itself looks each path up
// again, so a target that has gone (or was replaced under the same name) is never reached through a stale
// pointer: a target missing at copy time is passed over.
//
// Threads: everything runs on the thread that sets "value" (the tree's thread). Cost: one path lookup and
// one attribute store per target and change.
#pragma once
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAttrDoubler : public CObject {
public:
    CAttrDoubler() = default;
    ~CAttrDoubler() override = default;

    // The creator of "core:attr-doubler" and the registration of its attribute "value".
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // Splits "target" and checks each path: no path at all, or a path that names nothing, fails.
    [[nodiscard]] CErrorTrace* init() override;
    // Copies "value" to "attr" of each target in order; the first target that refuses stops the copy.
    QEL_ATTR_HANDLER(CAttrDoubler, attrValue)

    // The target paths accepted by init, in the order given.
    const CStringArray& getTargetPaths() const { return targetPaths; }

private:
    CStringArray targetPaths;
};

}  // namespace qel
