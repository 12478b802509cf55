#include <map>

#include "UI/CParamBridge.h"
#include "UI/CParamBridgeClient.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {
struct CNameOrder {
    bool operator()(const CString& a, const CString& b) const { return a.compare(b) < 0; }
};
using CChangedTitles = std::map<CString, std::vector<CString>, CNameOrder>;

}  // namespace

void CUIParamChangeGroup::begin(CParamBridgeClient* newClient) {
    client = newClient;
    openRecord(false);
}

void CUIParamChangeGroup::openRecord(bool isMergeable) {
    undoId = client != nullptr ? client->createUndoData(gEmptyString, isMergeable, -1) : -1;
}

void CUIParamChangeGroup::add(CUIParam* param) {
    if (param == nullptr) return;
    CParamBridge* bridge = param->getBridge();
    if (bridge == nullptr) return;
    for (CUIParam* held : params)
        if (held == param) return;
    params.push_back(param);
    if (!bridge->isGlobal()) isAllGlobal = false;
    bridge->setUndoId(undoId);
}

void CUIParamChangeGroup::release() {
    for (CUIParam* param : params)
        if (CParamBridge* bridge = param->getBridge()) bridge->setUndoId(-1);
    params.clear();
    isAllGlobal = true;
}

// Submits the record under a name made from what changed, or removes it when nothing did (or when `keep` is
// false).
void CUIParamChangeGroup::closeRecord(const CString& text, bool keep) {
    if (undoId == -1) return;
    CChangedTitles changed;
    if (keep) {
        for (CUIParam* param : params) {
            CParamBridge* bridge = param->getBridge();
            if (bridge == nullptr || !bridge->getIsChanged()) continue;
            CString name;
            if (client != nullptr) client->getGroupName(name, param->getCurrentGroup());
            std::vector<CString>& titles = changed[name];
            bool present = false;
            for (const CString& title : titles) present = present || title.compare(bridge->getTitle()) == 0;
            if (!present) titles.push_back(bridge->getTitle());
        }
    }
    if (client != nullptr) {
        if (changed.empty()) {
            client->removeUndoData(undoId);
        } else {
            const std::vector<CString>& first = changed.begin()->second;
            CString record;
            if (!first.empty() && (text.isEmpty() || first.size() == 1)) {
                record = first.front();
                record.append(" change");
            } else {
                record = text;
            }
            if (!isAllGlobal) {
                for (const auto& entry : changed) {
                    record.append(" (");
                    record.append(entry.first);
                    record.append(")");
                }
            }
            lastText = record;
            client->submitUndoData(undoId, record);
        }
    }
    undoId = -1;
}

void CUIParamChangeGroup::commit(const CString& text) {
    closeRecord(text, true);
    release();
    openRecord(false);
}

void CUIParamChangeGroup::restart() {
    // The next record is the mergeable one alone: an extra empty record would stay open for nobody.
    closeRecord(gEmptyString, true);
    release();
    openRecord(true);
}

void CUIParamChangeGroup::cancel() {
    closeRecord(gEmptyString, false);
    release();
    openRecord(false);
}

void CUIParamChangeGroup::clear() { release(); }

}  // namespace qel
