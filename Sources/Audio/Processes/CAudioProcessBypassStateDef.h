// A bypass state of a container definition ("audio:process-bypass-state"): a condition on one parameter
// (and optionally a second, "and-param") that, while it holds, takes out of the container's wiring every
// child whose "bypass-state-id" is the state's id and every link that lists the id. A condition is a
// reference value compared within 0.1, or a range such as "[0;1]", "(0.5;*]" or "[2;10;0.5]" compared on a
// grid of the range's step (0.01 unless given). "is-inverted" negates the result.
//
// Threads: built with the shared tree, read-only afterwards; isOn is a pure function the container calls
// on the audio thread.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioProcessBypassStateDef : public CObject {
public:
    struct CRange {
        bool valid = false;
        int32_t low = 0;          // in steps
        bool lowOpen = false;     // "*"
        bool lowInclusive = false;
        int32_t high = 0;
        bool highOpen = false;
        bool highInclusive = false;
        double step = 0.01;

        // Fills the record from a text such as "[0;1]"; false when the text is not a range (also for a
        // step that is not above 0, or bounds that do not fit the grid).
        bool parse(const CString& text);
        // Whether x, rounded to the grid, passes both bounds.
        bool contains(double x) const;
    };

    ~CAudioProcessBypassStateDef() override = default;
    [[nodiscard]] CErrorTrace* init() override;

    // Whether the state is on for the parameter's value v and the and-parameter's value a (ignored without
    // an and-parameter).
    bool isOn(double v, double a) const;
    bool hasAndParam() const { return !andParamName.isEmpty(); }

    int32_t id = 0;
    CString paramName;
    double value = 0.0;
    CRange range;
    CString andParamName;
    double andValue = 0.0;
    CRange andRange;
    bool isInverted = false;
};

}  // namespace qel
