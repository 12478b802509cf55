// The condition language of the state switch: compiling an "if" text once, when its state registers, and
// evaluating it against the switch's parameters at every update.
#include "Core/CErrorTraceMacros.h"
#include "Core/CStringArray.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {

// Builds a new error, not attached to an earlier one, in the switch's context.
CErrorTrace* condError(CStateSwitch* owner, int line, const char* message, const CString& arg = gEmptyString) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, owner->getFullName(), CString(message), arg);
}

bool beginsWithBang(const CString& text) { return text.length > 0 && text.unitAt(0) == U'!'; }

}  // namespace

// Appends the compiled groups to `groups`. For "mode=1 2 & view!=0 | 3": group one requires mode
// in {1, 2} and view not 0; group two requires the default name's value to be 3.
CErrorTrace* CStateSwitch::buildExpression(const CString& text, std::vector<CCondGroup>& groups) {
    CStringArray groupPieces;
    // Empty parts are skipped, so "a||b" gives two groups.
    text.split(groupPieces, '|', true, true);
    if (groupPieces.count() == 0)
        return condError(this, __LINE__,
                         "@qelstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be "
                         "empty: '%1'",
                         text);
    for (int32_t g = 0; g < groupPieces.count(); ++g) {
        groups.emplace_back();
        CStringArray condPieces;
        groupPieces[g].split(condPieces, '&', true, true);
        if (condPieces.count() == 0)
            return condError(this, __LINE__,
                             "@qelstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                             groupPieces[g]);
        for (int32_t c = 0; c < condPieces.count(); ++c) {
            const CString& piece = condPieces[c];
            groups.back().conds.emplace_back();
            CCond& cond = groups.back().conds.back();
            CStringArray sides;
            // "=!3" leaves the single side "!3": default name, negated list. "a=b=c" gives three
            // sides, a syntax error, and "name=" gives one side, so "name" is read as a value list
            // and fails as an invalid integer.
            piece.split(sides, '=', true, true);
            CString name;
            CString list;
            if (sides.count() == 2) {
                name = sides[0].trim();
                list = sides[1].trim();
            } else if (sides.count() == 1) {
                if (defaultBridgeName.isEmpty())
                    return condError(this, __LINE__,
                                     "@qelstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not "
                                     "set.");
                name = defaultBridgeName;
                list = sides[0].trim();
            } else {
                return condError(this, __LINE__,
                                 "@qelstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
            }
            // A trailing '!' is left on the name when the text was "name!=values".
            if (name.length > 0 && name.unitAt(name.length - 1) == U'!') {
                cond.isNegated = true;
                name = CString(name, 0, name.length - 1).trim();
            }
            // Without a closing bracket the name is kept whole and the element stays 0.
            const int open = name.find(CString("["), 0);
            const int close = open >= 0 ? name.find(CString("]"), open + 1) : -1;
            if (open >= 0 && close >= 0) {
                cond.element = CString(name, open + 1, close - open - 1).toInt(0);
                name = CString(name, 0, open).trim();
            }
            // Both negation forms set the flag rather than toggle it, so "name!=!1" is negated
            // once.
            if (beginsWithBang(list)) {
                cond.isNegated = true;
                list = CString(list, 1, -1).trim();
            }
            cond.name = name;
            CStringArray valuePieces;
            list.split(valuePieces, ' ', true, true);
            if (valuePieces.count() == 0)
                return condError(this, __LINE__,
                                 "@qelstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                                 piece);
            for (int32_t v = 0; v < valuePieces.count(); ++v) {
                // After the leading '!' is removed from the list, any remaining value starting
                // with '!' is an error.
                if (beginsWithBang(valuePieces[v]))
                    return condError(this, __LINE__,
                                     "@qelstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only "
                                     "allowed before the list of values: '%1'",
                                     list);
                bool ok = false;
                const int32_t value = valuePieces[v].toInt(0, &ok);
                if (!ok)
                    return condError(this, __LINE__,
                                     "@qelstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                                     valuePieces[v]);
                cond.values.push_back(value);
            }
            // The table knows parameters by their bridge's full name: store that, so relative paths find it.
            CString key;
            // The parameter may be created here, during registration, before any update evaluates
            // the condition.
            if (CErrorTrace* error = ensureConditionParam(cond.name, key))
                return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
            cond.name = key;
        }
    }
    return nullptr;
}

// Groups are alternatives and the conditions in a group must all hold; an empty group list gives
// false.
bool CStateSwitch::evaluateCondition(const std::vector<CCondGroup>& groups) {
    for (const CCondGroup& group : groups) {
        bool holds = true;
        for (const CCond& cond : group.conds) {
            auto* found = params.find(cond.name);
            if (found == nullptr) {
                const CString name = cond.name.narrowed();
                const CString owner = getFullName().narrowed();
                if (owner.isEmpty())
                    writeLogLinef("No UIParam for %s", name.narrowText());
                else
                    writeLogLinef("No UIParam for %s // %s", name.narrowText(), owner.narrowText());
                // A condition whose parameter is missing is logged and skipped, so it counts as
                // holding; a group made only of such conditions holds.
                continue;
            }
            // The first value at the condition's element is rounded, so 1.5 matches 2.
            const int32_t value = roundToInt32(found->value->getValue(cond.element, -1)[0]);
            bool matches = false;
            for (int32_t v : cond.values) matches = matches || v == value;
            // A plain condition fails without a match; a negated one fails with a match.
            if (matches == cond.isNegated) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

}  // namespace qel
