// Helpers for the layout tests: an area owner that records what the layout pass hands it, and small area
// trees with named owners.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"

namespace qel::testing {

struct CDelivery {
    std::string name;
    CRect total;
    CRect clip;
};

// Records every delivery and compact-size request into a log shared by a tree, and runs optional hooks.
class CRecordingOwner : public CViewAreaUpdateHandler {
public:
    CRecordingOwner(const std::string& name, std::vector<CDelivery>* log, std::vector<std::string>* compacts)
        : log(log), compacts(compacts) {
        traceName = CString(name.c_str());
    }
    [[nodiscard]] CErrorTrace* handleViewAreaUpdate(const CRect& total, const CRect& clip) override {
        last = {str(traceName), total, clip};
        ++deliveries;
        if (log) log->push_back(last);
        if (onDeliver) return onDeliver();
        return CViewAreaUpdateHandler::handleViewAreaUpdate(total, clip);
    }
    [[nodiscard]] CErrorTrace* updateCompactSize() override {
        if (compacts) compacts->push_back(str(traceName));
        return onCompact ? onCompact() : nullptr;
    }

    std::vector<CDelivery>* log;
    std::vector<std::string>* compacts;
    CDelivery last;
    int deliveries = 0;
    std::function<CErrorTrace*()> onDeliver;
    std::function<CErrorTrace*()> onCompact;
};

// A tree of areas made in order (parents before children) and destroyed children first.
class CAreaTree {
public:
    CAreaTree() { add("root", nullptr); }
    ~CAreaTree() {
        for (size_t i = areas.size(); i-- > 0;) areas[i].reset();
    }
    CViewArea* add(const std::string& name, CViewArea* parent, bool scrollable = false) {
        owners.push_back(std::make_unique<CRecordingOwner>(name, &deliveries, &compacts));
        areas.push_back(std::make_unique<CViewArea>(owners.back().get(), parent, scrollable));
        return areas.back().get();
    }
    CViewArea* root() { return areas[0].get(); }
    CLayoutExprEngine& engine() { return *root()->engine; }
    CRecordingOwner* owner(CViewArea* area) { return static_cast<CRecordingOwner*>(area->owner); }
    // Runs the layout and expects success.
    void layout() {
        CErrorTrace* error = root()->updateLayout();
        ASSERT_EQ(error, nullptr) << takeText(error);
    }
    // Empties every work list without doing the work.
    void dropWork() {
        for (int k = 0; k < 4; ++k) delete engine().detachList(CLayoutExprEngine::ListKind(k));
    }

    std::vector<std::unique_ptr<CRecordingOwner>> owners;
    std::vector<std::unique_ptr<CViewArea>> areas;
    std::vector<CDelivery> deliveries;
    std::vector<std::string> compacts;
};

inline void expectRect(const CRect& r, double x, double y, double w, double h, const std::string& what) {
    EXPECT_DOUBLE_EQ(r.x, x) << what;
    EXPECT_DOUBLE_EQ(r.y, y) << what;
    EXPECT_DOUBLE_EQ(r.width, w) << what;
    EXPECT_DOUBLE_EQ(r.height, h) << what;
}

inline bool onList(CLayoutExprEngine& e, CLayoutExprEngine::ListKind kind, const CViewArea* area) {
    return e.list(kind) != nullptr && e.list(kind)->contains(area);
}

}  // namespace qel::testing
