// The tags of the drawn controls: frames, buttons, captions, pictures and overlays, rulers and their label
// areas, the level meter, the value engine, sliders, scroller bars, the control surface and the other views of
// the editor.
#pragma once
#include "Core/CClassRegistry.h"

namespace qel {

extern const CClassTableEntry gControlsClassTable[];

}  // namespace qel
