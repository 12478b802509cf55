// The routing labels of the audio value list: the plug-in's channel routing (which inputs feed each internal
// channel, mid/side pairs, side chains, groups and mutes) described as one of seven kinds of list.
#include <map>
#include <set>
#include <vector>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CErrorTraceMacros.h"
#include "UI/CColorSwatch.h"
#include "UI/CListItemText.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueListAudio.h"

namespace qel {

namespace {

// Values of routingLabelMode. kActiveGroupPerChannel returns early with one entry per channel.
// kActiveGroups and kActiveGroupsWithChannels list groups rather than channels. The other four add
// at most one item per labelled channel.
enum ERoutingMode : int32_t {
    kFull = 0,
    kActiveChannels = 1,
    kActiveChannelNames = 2,
    kActiveInChannelLabels = 3,
    kActiveGroups = 4,
    kActiveGroupsWithChannels = 5,
    kActiveGroupPerChannel = 6,
};

// A mid channel's role is its pair index and a side channel's role is that index plus kSideRole,
// so role % kSideRole gives back the pair. For example, pair 2 gives the roles 2 and 1002.
constexpr int32_t kSideRole = 1000;

// What the bound parameters say about the routing, rebuilt on every call.
struct CRouting {
    // Internal channels (0-based) whose mute element is at least 0.5.
    std::set<int32_t> muted;
    // Input names indexed by input number; an input with an empty name is stored as "?".
    std::vector<CString> names;
    // Internal channel (0-based) to the inputs routed to it, in ascending input order.
    std::map<int32_t, std::vector<int32_t>> feeds;
    // Pair index (0-based) to the fed channels that chose it, in channel order; only pairs with
    // exactly two channels get roles.
    std::map<int32_t, std::vector<int32_t>> pairs;
    // Each channel to its pair index (mid) or its pair index plus kSideRole (side).
    std::map<int32_t, int32_t> role;
    // Channel to its side-chain source channel, kept only for fed channels whose source is not
    // themselves.
    std::map<int32_t, int32_t> sidechain;

    // The names of the inputs feeding a channel joined by "+"; an input without a name is "?".
    CString inputList(int32_t channel) const {
        // With names {"L","R","C"} and feeds[k] = {0,2}, the result is "L+C". A channel that
        // nothing feeds gives an empty string.
        CString out;
        auto found = feeds.find(channel);
        if (found == feeds.end()) return out;
        for (size_t i = 0; i < found->second.size(); ++i) {
            if (i > 0) out.append(CString("+"));
            const int32_t input = found->second[i];
            out.append(input < static_cast<int32_t>(names.size()) ? names[static_cast<size_t>(input)] : CString("?"));
        }
        return out;
    }
    bool hasInputs(int32_t channel) const {
        auto found = feeds.find(channel);
        return found != feeds.end() && !found->second.empty();
    }
};

// Rounds the first component of one element's value to an integer; the bound parameters store
// indices and flags this way.
int32_t elementValue(CUIParam* param, int32_t element) { return roundToInt32(param->getValue(element, -1)[0]); }

}  // namespace

CErrorTrace* CValueListAudio::collectRoutingLabels(CStringArray& out) {
    CUIParam* grouping = boundParam(kGrouping);
    CUIParam* groupNames = boundParam(kGroupNames);
    CUIParam* inNames = boundParam(kInChannelNames);
    CUIParam* inRouting = boundParam(kInRouting);
    // The four core parameters only need to be bound here; the optional ones below are used only
    // while active. Returning without adding anything leaves the list empty.
    if (grouping == nullptr || groupNames == nullptr || inNames == nullptr || inRouting == nullptr) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();

    CRouting r;
    if (CUIParam* mute = activeParam(kChannelMute)) {
        const int32_t count = mute->getElementCount(-1);
        for (int32_t k = 0; k < count; ++k)
            if (mute->getValue(k, -1)[0] >= 0.5) r.muted.insert(k);
    }
    // Without an interface client there are no input names. As a result nothing is routed and no
    // channel gets a label, yet the per-group modes still list groups.
    const int32_t inputs = client != nullptr ? client->getInputChannelCount() : 0;
    for (int32_t i = 0; i < inputs; ++i) {
        CString text;
        inNames->getValueText(i, text, 0, -1, 0);
        r.names.push_back(text.isEmpty() ? CString("?") : text);
    }
    // Clamping to the number of names keeps every input stored in feeds a valid index into names.
    const int32_t routed = std::min(inRouting->getElementCount(-1), static_cast<int32_t>(r.names.size()));
    for (int32_t i = 0; i < routed; ++i) {
        const int32_t target = elementValue(inRouting, i);
        // Routing values are 1-based internal channels and 0 means unrouted. For example, input 4
        // with value 3 lands in feeds[2].
        if (target > 0) r.feeds[target - 1].push_back(i);
    }
    if (CUIParam* msPairs = activeParam(kMsPairs)) {
        const int32_t count = msPairs->getElementCount(-1);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t pair = elementValue(msPairs, k);
            // The pair number is 1-based and only channels that have inputs join a pair.
            if (pair > 0 && r.feeds.count(k) != 0) r.pairs[pair - 1].push_back(k);
        }
    }
    for (const auto& [pair, channels] : r.pairs) {
        // A pair chosen by one channel or by three gives no roles, so those channels get plain
        // input labels.
        if (channels.size() != 2) continue;
        r.role[channels[0]] = pair;
        r.role[channels[1]] = pair + kSideRole;
    }
    if (CUIParam* sidechain = activeParam(kSidechain)) {
        const int32_t count = sidechain->getElementCount(-1);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t source = elementValue(sidechain, k);
            // Source is a 0-based channel and a negative value means no side chain.
            if (source >= 0 && source != k && r.feeds.count(k) != 0) r.sidechain[k] = source;
        }
    }

    // The grouping parameter has one element per internal channel, and that element's value is the
    // channel's group.
    const int32_t channels = grouping->getElementCount(-1);
    const int32_t labelMode = routingLabelMode;
    auto isShown = [&](int32_t group) { return isShowAllGroups || group == currentGroup; };
    if (labelMode == kActiveGroupPerChannel) {
        for (int32_t k = 0; k < channels; ++k) {
            const int32_t g = elementValue(grouping, k);
            const bool used = r.muted.count(k) == 0 && isShown(g) && r.hasInputs(k);
            // For example, a channel in group 2, unmuted, shown and fed gives "2"; otherwise it
            // gives "-1". The group is printed as stored, not from 1.
            out.add(CString(used ? g : -1));
        }
        return nullptr;
    }

    // Per-group modes record every unmuted channel's group in seen, even a hidden or unfed one.
    // The other modes drop channels whose group is not shown.
    const bool perGroup = labelMode == kActiveGroups || labelMode == kActiveGroupsWithChannels;
    std::map<int32_t, int32_t> seen;
    for (int32_t k = 0; k < channels; ++k) {
        if (r.muted.count(k) != 0) continue;
        const int32_t g = elementValue(grouping, k);
        if (perGroup)
            seen.emplace(g, 0);
        else if (!isShown(g))
            continue;
        CString label;
        bool isMixing = false;
        // A pair whose two channels are fed by "L" and "R" labels its mid channel "m(L & R)" and
        // its side channel "s(L & R)".
        if (auto role = r.role.find(k); role != r.role.end()) {
            const std::vector<int32_t>& pair = r.pairs[role->second % kSideRole];
            label = role->second < kSideRole ? CString("m(") : CString("s(");
            label.append(r.inputList(pair[0]));
            label.append(CString(" & "));
            label.append(r.inputList(pair[1]));
            label.append(CString(")"));
        } else if (r.feeds.count(k) != 0) {
            label = r.inputList(k);
            // isMixing marks a channel fed by two or more inputs.
            isMixing = r.feeds[k].size() >= 2;
        }
        // The name modes replace the label with the first input's name, so a pair label is
        // dropped. For example, "Kick" feeding channel index 4 gives "Kick;5" in
        // kActiveInChannelLabels.
        if ((labelMode == kActiveChannelNames || labelMode == kActiveInChannelLabels) && r.feeds.count(k) != 0) {
            label = gEmptyString;
            for (int32_t input : r.feeds[k]) {
                if (input >= static_cast<int32_t>(r.names.size())) continue;
                label = r.names[static_cast<size_t>(input)];
                if (labelMode == kActiveInChannelLabels) {
                    label.append(CString(";"));
                    label.append(channelNumber(k));
                }
                break;
            }
        }
        // Unfed channels stop here. In the per-group modes their group is already in seen, with a
        // count of 0.
        if (label.isEmpty()) continue;
        switch (labelMode) {
            case kActiveGroupsWithChannels:
                // Counts only labelled channels, which is what the group filter below checks.
                ++seen[g];
                break;
            case kActiveChannels:
                out.add(channelNumber(k));
                break;
            case kActiveChannelNames:
            case kActiveInChannelLabels:
                out.add(label);
                break;
            // For example, channel index 1 fed by "L" and "R" with a side chain from a channel fed
            // by "SC" gives "(L+R):sc(SC)[SUP]2[/SUP]".
            case kFull: {
                if (isMixing) label = CString(CString("(") + label, ")");
                // The side-chain part is added only when the source channel has inputs.
                if (auto source = r.sidechain.find(k); source != r.sidechain.end() && r.hasInputs(source->second)) {
                    label.append(CString(":sc("));
                    label.append(r.inputList(source->second));
                    label.append(CString(")"));
                }
                label.append(CString("[SUP]"));
                label.append(channelNumber(k));
                label.append(CString("[/SUP]"));
                out.add(label);
                break;
            }
            default:
                break;
        }
    }
    // Modes 0 to 3 are complete at this point.
    if (!perGroup) return nullptr;

    // The group selector is bound here only when the attribute asks for it and none has been
    // resolved yet.
    if (getAttrBool("routing-label-disable-current") && groupSelector.resolve() == nullptr) bindGroupSelector();
    // With a group-colour parameter each group's item starts with the swatch's name for its colour index;
    // an index the swatch has no entry for gives no prefix rather than a stray name.
    CUIParam* groupColor = activeParam(kGroupColor);
    CColorSwatch* swatch = nullptr;
    // The swatch is looked up only while a group-colour parameter is active; a failed lookup
    // returns an error and the list stays as it is.
    if (groupColor != nullptr)
        if (CErrorTrace* error = findObjectByAttr(swatch, CString("group-color-swatch"), true))
            return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // seen is ordered, so groups come out once each in ascending order.
    for (const auto& [g, count] : seen) {
        // Only kActiveGroupsWithChannels drops groups without labelled channels; kActiveGroups
        // lists every group of an unmuted channel.
        if (labelMode == kActiveGroupsWithChannels && count == 0) continue;
        CString item;
        groupNames->getValueText(g, item, 0, -1, 0);
        if (item.isEmpty()) item = "?";
        if (swatch != nullptr && !swatch->colorNames.empty())
            if (const CString* title = swatch->findName(roundToInt32(groupColor->getValue(0, g)[0]))) {
                CString prefixed = *title;
                prefixed.append(CString(" "));
                prefixed.append(item);
                item = prefixed;
            }
        // The group number after ";" is 1-based. For example, group 2 named "Drums" gives
        // "Drums;3".
        item.append(CString(";"));
        item.append(CString(g + 1));
        // The current group's item is passed through setListItemActive with false; other items are
        // left as they are.
        if (g == currentGroup) item = setListItemActive(item, false);
        out.add(item);
    }
    return nullptr;
}

}  // namespace qel
