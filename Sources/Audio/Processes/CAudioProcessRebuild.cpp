// The container's wiring rebuild: which links are wanted, the difference to the previous wiring, and the run
// order.
#include "Audio/Processes/CAudioProcess.h"
#include "Audio/Processes/CAudioProcessDefBase.h"
#include "Audio/Processes/CAudioProcessLinkDef.h"

namespace qel {

namespace {

void logError(CErrorTrace* error) {
    if (error == nullptr) return;
    logErrorTrace(error);
    freeErrorTrace(error);
}

void logSequenceError(const CString* name) {
    if (name == nullptr || name->isEmpty())
        writeLogLine("process seq err", true);
    else
        writeLogLinef("process seq err // %s", name->narrowed().narrowText());
}

}  // namespace

void CAudioProcess::rebuild() {
    ageLinks();
    countLinks();
    dropUnfedChildren();
    for (auto& node : childMap)
        if (!node.value->isNode) applyLinks(node.value, node.value->inputLinks);
    applyLinks(nullptr, outputLinks);
    if (pendingRemovals > 0) {
        int32_t kept = 0;
        for (int32_t i = 0; i < childListCount; ++i) {
            CChild* child = childList[i];
            if (child->isActive) {
                childList[kept++] = child;
                continue;
            }
            if (auto* live = liveChildren.find(child)) liveChildren.remove(live);
            CString shortName = child->definition->getShortName();
            if (auto* node = childMap.find(shortName)) childMap.remove(node);
            delete child;
        }
        childListCount = kept;
        pendingRemovals = 0;
    }
    orderRunList();
}

void CAudioProcess::ageLinks() {
    for (int32_t i = 0; i < childListCount; ++i) {
        CLinkList& list = childList[i]->inputLinks;
        for (int32_t k = 0; k < list.count; ++k) {
            list.items[k].previousCount = list.items[k].count;
            list.items[k].count = 0;
        }
    }
    for (int32_t k = 0; k < outputLinks.count; ++k) {
        outputLinks.items[k].previousCount = outputLinks.items[k].count;
        outputLinks.items[k].count = 0;
    }
}

void CAudioProcess::wantLink(CChild* destination, CChild* source, int32_t srcPort, int32_t dstPort) {
    (destination != nullptr ? destination->inputLinks : outputLinks).want(source, srcPort, dstPort);
}

void CAudioProcess::countLinks() {
    // A container whose set-up was refused has no definition of its kind and wires nothing.
    auto* def = dynamic_cast<CAudioProcessDef*>(definition);
    if (def == nullptr) return;
    if (def->isAutoLinks) countAutoLinks();
    countExplicitLinks(def);
}

void CAudioProcess::countAutoLinks() {
    CChild* previous = nullptr;
    for (int32_t i = 0; i < childListCount; ++i) {
        CChild* child = childList[i];
        if (!child->isActive || child->definition->isOutOfOrder || isStateOn(child->definition->bypassStateId))
            continue;
        // A child without a process is never wired; the chain closes over it.
        if (!child->isNode && child->process == nullptr) continue;
        if (previous == nullptr)
            wantLink(child, nullptr, 0, 0);
        else if (child->isNode || !previous->isNode)
            wantLink(child, previous, 0, 0);
        else
            addLinksThroughNode(previous, child, 0, 0);
        previous = child;
    }
    if (previous == nullptr) return;
    if (previous->isNode)
        addLinksThroughNode(previous, nullptr, 0, 0);
    else
        outputLinks.want(previous, 0, 0);
}

CAudioProcess::CChild* CAudioProcess::resolveEndpoint(const CString& name, bool& isContainer) {
    isContainer = name == "*";
    if (isContainer) return nullptr;
    CChild* child = findChild(name);
    if (child == nullptr || !child->isActive || isStateOn(child->definition->bypassStateId)) return nullptr;
    if (!child->isNode && child->process == nullptr) return nullptr;
    return child;
}

void CAudioProcess::countExplicitLinks(CAudioProcessDef* def) {
    for (auto& entry : def->linksByState) {
        bool candidate = entry.key == -1;
        for (int32_t i = 0; i < linkStateCount && !candidate; ++i) candidate = linkStates[i]->state == entry.key;
        if (!candidate) continue;
        for (int32_t pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < entry.value.count; ++i) {
                CAudioProcessLinkDef* link = entry.value.links[i];
                if (isLinkBypassed(link)) continue;
                bool sourceIsInput = false, destinationIsOutput = false;
                CChild* source = resolveEndpoint(link->srcName, sourceIsInput);
                CChild* destination = resolveEndpoint(link->dstName, destinationIsOutput);
                if ((source == nullptr && !sourceIsInput) || (destination == nullptr && !destinationIsOutput))
                    continue;
                if (sourceIsInput && destinationIsOutput) continue;
                const bool toNode = destination != nullptr && destination->isNode;
                if (pass == 0) {
                    if (toNode) wantLink(destination, source, link->srcPort, link->dstPort);
                    continue;
                }
                if (toNode) continue;
                if (source != nullptr && source->isNode)
                    addLinksThroughNode(source, destination, link->dstPort, 0);
                else
                    wantLink(destination, source, link->srcPort, link->dstPort);
            }
        }
    }
}

void CAudioProcess::addLinksThroughNode(CChild* node, CChild* destination, int32_t dstPort, int32_t depth) {
    // Nodes linked in a circle would recurse for ever: a chain longer than the children is one.
    if (depth > childListCount || node == destination) {
        logSequenceError(fullName);
        return;
    }
    const int32_t count = node->inputLinks.count;
    for (int32_t i = 0; i < count; ++i) {
        const CLinkRef ref = node->inputLinks.items[i];
        if (ref.count == 0) continue;
        if (ref.source != nullptr && ref.source->isNode)
            addLinksThroughNode(ref.source, destination, dstPort, depth + 1);
        else if (ref.source != nullptr)
            wantLink(destination, ref.source, 0, dstPort);
        else if (destination != nullptr)
            wantLink(destination, nullptr, 0, dstPort);
    }
}

bool CAudioProcess::isFedFromInput(CChild* child) {
    CChild* current = child;
    // A circle of port-0 links never reaches the input: stop after as many steps as there are children.
    for (int32_t steps = 0; steps <= childListCount; ++steps) {
        const CLinkRef* primary = nullptr;
        for (int32_t k = 0; k < current->inputLinks.count && primary == nullptr; ++k) {
            const CLinkRef& ref = current->inputLinks.items[k];
            if (ref.dstPort == 0 && ref.count >= 1) primary = &ref;
        }
        if (primary == nullptr) return false;
        if (primary->source == nullptr) return true;
        current = primary->source;
    }
    return false;
}

void CAudioProcess::dropUnfedChildren() {
    for (int32_t i = 0; i < childListCount; ++i) {
        CChild* child = childList[i];
        if (!child->isActive || isFedFromInput(child)) continue;
        for (int32_t k = 0; k < child->inputLinks.count; ++k) child->inputLinks.items[k].count = 0;
    }
}

void CAudioProcess::applyLinks(CChild* child, CLinkList& list) {
    CAudioProcessBase* destination = child != nullptr ? child->process : nullptr;
    int32_t kept = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        const CLinkRef ref = list.items[i];
        if (ref.count > 0) {
            list.items[kept++] = ref;
            continue;
        }
        if (ref.previousCount == 0) continue;
        // A link that went away.
        if (ref.source != nullptr) {
            if (ref.source->process != nullptr) {
                if (child != nullptr) {
                    if (destination != nullptr)
                        ref.source->process->removeOutputTarget(destination, ref.dstPort, ref.srcPort);
                } else {
                    removeOutputSource(ref.source->process);
                }
            }
            releaseChild(ref.source);
        } else if (child != nullptr && destination != nullptr) {
            removeInputTarget(ref.srcPort, destination, ref.dstPort);
        }
        releaseChild(child);
    }
    list.count = kept;
    for (int32_t i = 0; i < kept; ++i) {
        const CLinkRef ref = list.items[i];
        if (ref.previousCount >= 1) continue;
        acquireChild(child);
        if (ref.source != nullptr) {
            acquireChild(ref.source);
            if (ref.source->process == nullptr) continue;
            if (child != nullptr) {
                if (destination != nullptr)
                    logError(ref.source->process->addOutputTarget(destination, ref.dstPort, ref.srcPort));
            } else {
                logError(addOutputSource(ref.source->process));
            }
        } else if (child != nullptr && destination != nullptr) {
            addInputTarget(ref.srcPort, destination, ref.dstPort);
        }
    }
}

bool CAudioProcess::acquireChild(CChild* child) {
    auto* node = liveChildren.getOrAdd(child);
    if (node->value++ > 0 || child == nullptr) return true;
    if (child->process == nullptr) return false;
    // A parked child comes back with fresh running state.
    if (child->isWired) child->process->reset();
    child->isWired = true;
    return true;
}

void CAudioProcess::releaseChild(CChild* child) {
    auto* node = liveChildren.find(child);
    if (node == nullptr) return;
    if (--node->value > 0) return;
    liveChildren.remove(node);
    // Every link of the child has been disconnected by now; its process waits, parked, until it is wanted.
}

void CAudioProcess::orderRunList() {
    runListCount = 0;
    unrunListCount = 0;
    const int32_t members = liveChildren.count();
    if (members == 0) return;
    CByteArray placed;
    placed.setCapacity(members);
    int32_t index = 0;
    for (auto& node : liveChildren) {
        if (node.key != nullptr) node.key->runIndex = index;
        placed[index++] = 0;
    }
    runList.growToHold(members);
    int32_t placedCount = 0;
    for (bool progress = true; progress;) {
        progress = false;
        index = 0;
        for (auto& node : liveChildren) {
            const int32_t me = index++;
            if (placed[me]) continue;
            const CLinkList& list = node.key != nullptr ? node.key->inputLinks : outputLinks;
            bool ready = true;
            for (int32_t k = 0; k < list.count && ready; ++k) {
                CChild* source = list.items[k].source;
                ready = source == nullptr || (liveChildren.find(source) != nullptr && placed[source->runIndex]);
            }
            if (!ready) continue;
            placed[me] = 1;
            ++placedCount;
            progress = true;
            if (node.key != nullptr && node.key->process != nullptr) runList[runListCount++] = node.key->process;
        }
    }
    if (placedCount == members) return;
    logSequenceError(fullName);
    unrunList.growToHold(members);
    index = 0;
    for (auto& node : liveChildren) {
        const int32_t me = index++;
        if (!placed[me] && node.key != nullptr && node.key->process != nullptr)
            unrunList[unrunListCount++] = node.key->process;
    }
}

}  // namespace qel
