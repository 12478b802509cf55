// CViewAreaUpdateHandler: the part of every view through which its layout area delivers the view's total
// and clip rectangles (handleViewAreaUpdate) and asks for its content size (updateCompactSize). The base
// delivery only writes a trace line when the view's "debug" attribute set the trace flag; views override
// both. Called by the layout pass on the UI thread.
#pragma once
#include "Core/CErrorTrace.h"
#include "Core/CString.h"
#include "UI/CRect.h"

namespace qel {

class CViewAreaUpdateHandler {
public:
    virtual ~CViewAreaUpdateHandler() = default;
    [[nodiscard]] virtual CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip);
    [[nodiscard]] virtual CErrorTrace* updateCompactSize() { return nullptr; }

    bool traceFlag = false;
    CString traceName;
};

// "(x y; width x height)", each number with two decimals: (10.00 20.50; 100.00 x 50.00).
CString formatLayoutRect(const CRect& r);

}  // namespace qel
