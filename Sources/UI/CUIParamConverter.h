// CUIParamConverter ("ui:ui-param-converter"): copies the value of its UI parameter child into the attribute
// "attr" of the object named by "target" at every change, as a double or (with "is-integer") rounded to an
// int, plus "incr"; "is-ignore-negative" skips negative integer results. Lets the scheme drive any attribute
// by a parameter.
//
// Threads: UI thread only.
#pragma once
#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CUIParamValue.h"

namespace qel {

class CUIParamConverter : public CObject, public CUIParamUpdateHandler {
public:
    CUIParamConverter() = default;
    ~CUIParamConverter() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* onUIParamChanged(CUIParam* param, int32_t firstElement, int32_t count) override;

    bool isIgnoreNegative = false;
    bool isInteger = false;
};

}  // namespace qel
