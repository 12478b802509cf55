// CWindowSharedData ("ui:window-shared-data", found at "ui.window-shared-data"): the data that all windows
// of one editor share. For now it is only the object every view looks up when it initialises; the window
// layer adds the input state, the frame clock, hover, key focus, pop-ups and the render-item pool.
#pragma once
#include "Core/CObject.h"

namespace qel {

class CWindowSharedData : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);
};

}  // namespace qel
