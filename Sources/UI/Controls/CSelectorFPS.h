// CSelectorFPS ("ui:selector-fps"): the button row of the editor's refresh rate. Each button's title is a
// number of frames per second; the row shows the rate held in "value" and a user's click stores the
// clicked title in the shared attribute named by "shared-attribute". Changes of "value" only move the
// selection.
//
// Threads: UI thread.
#pragma once
#include "UI/Controls/CSelector.h"

namespace qel {

class CSharedAttribute;

class CSelectorFPS : public CSelector {
public:
    ~CSelectorFPS() override;
    static void registerEvents(CClassMeta* meta);

    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* selectButton(int32_t index, bool notify) override;
    QEL_ATTR_HANDLER(CSelectorFPS, attrValue)

    // Selects the first button whose title, read as a decimal integer (0 when it is none), equals "value".
    [[nodiscard]] CErrorTrace* syncFromValue();

    CTarget<CSharedAttribute*> sharedAttribute;
};

}  // namespace qel
