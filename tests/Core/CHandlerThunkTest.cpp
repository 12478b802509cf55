// Handler thunks: virtual dispatch through the stored function and the declaring line on failure.
#include "Core/CClassMeta.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TextTestSupport.h"

namespace qel {
namespace {

using testing::linesOf;
using testing::str;

[[nodiscard]] CErrorTrace* failure(const char* what) {
    return addErrorContext(nullptr, CString("Core/CProbe.cpp"), 12, CString("probe"), CString(what));
}

class CProbe : public CObject {
public:
    static constexpr int kLevelLine = __LINE__ + 1;
    QEL_ATTR_HANDLER(CProbe, attrLevel)
    static constexpr int kPingLine = __LINE__ + 1;
    QEL_EVENT_HANDLER(CProbe, onPing)
    static constexpr int kPokeLine = __LINE__ + 1;
    QEL_EVENT_PARAM_HANDLER(CProbe, onPoke)

    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addAttrHandler(CString("level"), &attrLevelThunk);
        meta->addAttrHandler(CString("level-alias"), &attrLevelThunk);
        meta->addEventHandler(CString("ping"), &onPingThunk);
        meta->addEventParamHandler(CString("poke"), &onPokeThunk);
    }

    bool shouldFail = false;
    std::vector<std::string> calls;
};

CErrorTrace* CProbe::attrLevel(CAttrValue* value) {
    calls.push_back("level " + std::to_string(value->getInt()));
    return shouldFail ? failure("@qelstr_CProbe_attrLevel_Bad Bad level.") : nullptr;
}
CErrorTrace* CProbe::onPing() {
    calls.push_back("ping");
    return shouldFail ? failure("@qelstr_CProbe_onPing_Bad Bad ping.") : nullptr;
}
CErrorTrace* CProbe::onPoke(CEventParams*) {
    calls.push_back("poke");
    return shouldFail ? failure("@qelstr_CProbe_onPoke_Bad Bad poke.") : nullptr;
}

// Overrides the base's handler without registering anything itself.
class CProbeDerived : public CProbe {
public:
    [[nodiscard]] CErrorTrace* attrLevel(CAttrValue* value) override {
        calls.push_back("derived level " + std::to_string(value->getInt()));
        return nullptr;
    }
};

std::string placeOf(int line) { return std::string(QEL_SOURCE_PATH) + "( " + std::to_string(line) + " )"; }

TEST(CHandlerThunk, PlainObjectMetaHoldsOnlyReleaseChildBridged) {
    CClassMeta* meta = newClassMeta();
    CObject::registerEvents(meta);
    EXPECT_TRUE(meta->attrHandlers.isEmpty());
    ASSERT_EQ(meta->eventHandlers.count(), 1);
    const CEventHandlerEntry* entry = findEventHandler(&meta->eventHandlers, CString("release-child-bridged"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->takesParams);
    EXPECT_EQ(entry->handler, nullptr);
    EXPECT_NE(entry->paramHandler, nullptr);
}

TEST(CHandlerThunk, StoredThunksDispatchVirtually) {
    CClassMeta* meta = newClassMeta();
    CProbe::registerEvents(meta);
    CProbeDerived* probe = new CProbeDerived();
    CAttrValue value;
    value.setInt(5);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("level"))(probe, &value), nullptr);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("level-alias"))(probe, &value), nullptr);
    EXPECT_EQ(probe->calls, (std::vector<std::string>{"derived level 5", "derived level 5"}));
    delete probe;
}

TEST(CHandlerThunk, FailuresGainTheDeclaringLine) {
    CClassMeta* meta = newClassMeta();
    CProbe::registerEvents(meta);
    CProbe* probe = new CProbe();
    probe->shouldFail = true;
    CAttrValue value;
    value.setInt(1);

    CErrorTrace* trace = findAttrHandler(&meta->attrHandlers, CString("level"))(probe, &value);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(linesOf(trace), (std::vector<std::string>{"Bad level.", "Core/CProbe.cpp( 12 ) // probe",
                                                         placeOf(CProbe::kLevelLine)}));
    freeErrorTrace(trace);

    const CEventHandlerEntry* ping = findEventHandler(&meta->eventHandlers, CString("ping"));
    ASSERT_FALSE(ping->takesParams);
    trace = ping->handler(probe);
    EXPECT_EQ(linesOf(trace).back(), placeOf(CProbe::kPingLine));
    freeErrorTrace(trace);

    const CEventHandlerEntry* poke = findEventHandler(&meta->eventHandlers, CString("poke"));
    ASSERT_TRUE(poke->takesParams);
    CEventParams params;
    trace = poke->paramHandler(probe, &params);
    EXPECT_EQ(linesOf(trace).back(), placeOf(CProbe::kPokeLine));
    freeErrorTrace(trace);

    EXPECT_EQ(probe->calls, (std::vector<std::string>{"level 1", "ping", "poke"}));
    delete probe;
}

}  // namespace
}  // namespace qel
