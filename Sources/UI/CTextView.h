// CTextView: the text view's place in the class chain. The window layer only asks whether a view is one:
// right presses on text views leave the key focus alone, and only text views receive "auto-click". The
// text itself (paragraphs, editing, caret) comes with the text subsystem.
#pragma once
#include "Core/CClassRegistry.h"
#include "UI/CView.h"

namespace qel {

class CTextView : public CView {
public:
    static CObject* create() { return createObject<CTextView>(); }
};

}  // namespace qel
