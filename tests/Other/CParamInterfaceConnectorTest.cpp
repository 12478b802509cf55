// The audio-UI message format and the in-process transport: message bytes, identifiers, client ids,
// broadcast and routing, order across timer ticks, failing and truncated messages, the bounded queue.
#include <gtest/gtest.h>

#include "ChannelTestSupport.h"

namespace qel::testing {
namespace {

// An instance side: the base connector and a recording base bound to it.
class CAudioSide {
public:
    CAudioSide() {
        registerChannelTestClassesOnce();
        root = createPlainObject();
        root->setupRoot(nullptr);
        CObject* object = nullptr;
        EXPECT_EQ(buildTestChild(root, "test:base-connector", "interface-base-connector", {}, &object), nullptr);
        connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(object);
        EXPECT_EQ(buildTestChild(root, "test:endpoint", "interface-base", {}, &object), nullptr);
        base = dynamic_cast<CTestEndpoint*>(object);
        connector->setBase(base);
    }
    ~CAudioSide() { root->destroy(); }

    void send(int32_t clientId, const char* name, int32_t value) {
        CParamInterfaceMessage message(name);
        message.addInt(value);
        connector->sendBaseMessage(clientId, message);
    }

    CObject* root = nullptr;
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CTestEndpoint* base = nullptr;
};

TEST(CParamInterfaceMessage, RequestUndoHistoryOfClientTwoIs28Bytes) {
    CParamInterfaceMessage message("request-undo-history");
    message.addInt(2);
    CBytes expected = {0x14, 0, 0, 0};
    for (char c : std::string("request-undo-history")) expected.push_back(uint8_t(c));
    for (uint8_t b : {2, 0, 0, 0}) expected.push_back(b);
    EXPECT_EQ(bytesOf(message), expected);
}

TEST(CParamInterfaceMessage, FieldEncodings) {
    CParamInterfaceMessage message("x");
    message.addString(CString(""));
    message.addFlag(true);
    message.addInt(-1);
    message.addDouble(-0.0);
    const CBytes expected = {1, 0, 0, 0, 'x', 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,
                             0, 0, 0, 0, 0, 0, 0, 0x80};
    EXPECT_EQ(bytesOf(message), expected);
}

TEST(CParamInterfaceMessage, IdsCarryTheirClient) {
    EXPECT_EQ(makeInterfaceId(0, 0), 1);
    EXPECT_EQ(makeInterfaceId(1, 0), 2);
    EXPECT_EQ(makeInterfaceId(0, 1), 65537);
    EXPECT_EQ(makeInterfaceId(0, 2), 131073);
    EXPECT_EQ(interfaceIdClient(131073), 2);
    EXPECT_EQ(interfaceIdClient(-1), -1);
}

TEST(CParamInterfaceConnector, ClientIdsCountUpAndAreNeverReused) {
    CAudioSide side;
    CTestEditor first(&side.root);
    CTestEditor second(&side.root);
    EXPECT_EQ(first.initError, "");
    EXPECT_EQ(first.clientId, 0);
    EXPECT_EQ(second.clientId, 1);
    first.close();
    CTestEditor third(&side.root);
    EXPECT_EQ(third.clientId, 2);
    EXPECT_EQ(side.connector->clientCount(), 2);
}

TEST(CParamInterfaceConnector, BroadcastReachesEveryClientAndIdsRouteToOne) {
    CAudioSide side;
    CTestEditor a(&side.root), b(&side.root), c(&side.root);
    side.send(kAllInterfaceClients, "ping", 7);
    side.send(1, "pong", 8);
    side.send(9, "pong", 9);  // never registered: dropped
    CByteBuffer empty;
    side.connector->sendBaseData(0, empty);  // nothing to queue
    EXPECT_EQ(side.connector->peekBaseDataSize(0), 12u);
    a.tick();
    b.tick();
    c.tick();
    EXPECT_EQ(a.client->names(), std::vector<std::string>({"ping"}));
    EXPECT_EQ(b.client->names(), std::vector<std::string>({"ping", "pong"}));
    EXPECT_EQ(c.client->names(), std::vector<std::string>({"ping"}));
    EXPECT_EQ(a.client->messages[0], c.client->messages[0]);
    EXPECT_EQ(CFieldReader(b.client->messages[1]).i32(), 8);
}

TEST(CParamInterfaceConnector, OrderIsKeptAcrossTicksAndClosingDropsTheQueue) {
    CAudioSide side;
    CTestEditor editor(&side.root);
    for (int32_t i = 0; i < 3; ++i) side.send(0, "ping", i);
    editor.tick();
    for (int32_t i = 3; i < 6; ++i) side.send(0, "ping", i);
    editor.tick();
    ASSERT_EQ(editor.client->messages.size(), 6u);
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(CFieldReader(editor.client->messages[size_t(i)]).i32(), i);
    side.send(0, "ping", 99);
    editor.close();
    side.send(0, "ping", 100);
    EXPECT_EQ(side.connector->peekBaseDataSize(0), 0u);
}

TEST(CParamInterfaceConnector, AFailingMessageDoesNotDropTheRestOfItsBatch) {
    CAudioSide side;
    CTestEditor editor(&side.root);
    side.send(0, "ping", 1);
    side.send(0, "fail", 2);
    side.send(0, "ping", 3);
    editor.tick();
    EXPECT_EQ(editor.client->names(), std::vector<std::string>({"ping", "fail", "ping"}));
}

TEST(CParamInterfaceConnector, RequestsRunOnTheBaseAtOnce) {
    CAudioSide side;
    CTestEditor editor(&side.root);
    CParamInterfaceMessage ping("ping");
    ping.addInt(5);
    EXPECT_TRUE(editor.request(ping));
    ASSERT_EQ(side.base->messages.size(), 1u);
    EXPECT_EQ(side.base->messages[0], bytesOf(ping));
    EXPECT_FALSE(editor.request(CParamInterfaceMessage("fail")));
    EXPECT_FALSE(editor.request(CParamInterfaceMessage("no-such-message")));
    side.connector->setBase(nullptr);
    EXPECT_FALSE(editor.request(ping));
    CParamInterfaceReader reader;
    const CBytes bytes = bytesOf(ping);
    reader.point(bytes.data(), int32_t(bytes.size()), 0);
    CErrorTrace* error = side.connector->processClientData(reader);
    EXPECT_EQ(takeMessage(error), "No base object defined.");
}

TEST(CParamInterfaceConnector, WithoutRootPointerThePathResolvesInTheEditorTree) {
    CAudioSide side;
    CTestEditor missing(nullptr);
    EXPECT_NE(missing.initError.find("Unable to find object 'interface-base-connector'"), std::string::npos)
        << missing.initError;
}

TEST(CParamInterfaceConnector, FpsCreatesTheTimerChild) {
    CAudioSide side;
    CTestEditor editor(&side.root);
    EXPECT_EQ(editor.connector->findChild(CString("timer")), nullptr);
    EXPECT_EQ(editor.connector->setAttrString(CString("timer-tag"), CString("core:object"), true), nullptr);
    EXPECT_EQ(editor.connector->setAttrDouble(CString("fps"), 40.0, true), nullptr);
    CObject* timer = editor.connector->findChild(CString("timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttrDouble("fps"), 40.0);
    side.send(0, "ping", 1);
    EXPECT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
    EXPECT_EQ(editor.client->names(), std::vector<std::string>({"ping"}));
    EXPECT_EQ(editor.connector->setAttrDouble(CString("fps"), 25.0, true), nullptr);
    EXPECT_EQ(timer->getAttrDouble("fps"), 25.0);
}

// --- The bounded queue ---

CBytes message(const char* name, std::initializer_list<int32_t> fields) {
    CParamInterfaceMessage m(name);
    for (int32_t f : fields) m.addInt(f);
    return bytesOf(m);
}

TEST(CParamInterfaceQueue, AtTheBoundOldVisualisationGoesBeforeAnyUpdateIsLost) {
    CParamInterfaceQueue queue;
    const CBytes viz = message("viz-data", {1});
    const CBytes update = message("update-param", {1, 0, 0, 1, 0, 1, 0, 0, 0});
    queue.push(update.data(), int32_t(update.size()));
    for (int32_t i = 1; i < CParamInterfaceQueue::kMaxMessages; ++i) queue.push(viz.data(), int32_t(viz.size()));
    EXPECT_EQ(queue.count(), CParamInterfaceQueue::kMaxMessages);
    const CBytes last = message("viz-data", {2});
    queue.push(last.data(), int32_t(last.size()));
    EXPECT_EQ(queue.count(), CParamInterfaceQueue::kMaxMessages);
    EXPECT_EQ(queue.droppedCount(), 1);
    CByteBuffer out;
    ASSERT_TRUE(queue.take(out));
    EXPECT_EQ(CBytes(out.data(), out.data() + out.size()), update);  // the update survived at the front
}

TEST(CParamInterfaceQueue, ParameterUpdatesAreDroppedOnlyWhenALaterOneReplacesThem) {
    CParamInterfaceQueue queue;
    // Same listen id, group, range and layout: the later value replaces the earlier one.
    auto update = [](int32_t listenId, int32_t first, int32_t value) {
        CParamInterfaceMessage m("update-param");
        for (int32_t f : {listenId, 0, first, 1, 0, 1, 0, 0, 0}) m.addInt(f);
        m.addDouble(value);
        return bytesOf(m);
    };
    for (int32_t i = 0; i < CParamInterfaceQueue::kMaxMessages; ++i) {
        const CBytes m = update(1, i, i);  // all distinct ranges: none may go
        queue.push(m.data(), int32_t(m.size()));
    }
    const CBytes extra = update(1, 0, 77);
    queue.push(extra.data(), int32_t(extra.size()));
    EXPECT_EQ(queue.count(), CParamInterfaceQueue::kMaxMessages + 1);
    EXPECT_EQ(queue.droppedCount(), 0);
    // Now element 0's first update is replaced by the queued later one.
    const CBytes more = update(2, 0, 1);
    queue.push(more.data(), int32_t(more.size()));
    EXPECT_EQ(queue.droppedCount(), 0);  // waits until the backlog grew by a quarter
    for (int32_t i = 0; i < CParamInterfaceQueue::kMaxMessages / 4; ++i) queue.push(more.data(), int32_t(more.size()));
    EXPECT_GE(queue.droppedCount(), 1);
    CByteBuffer out;
    ASSERT_TRUE(queue.take(out));
    CFieldReader fields(CBytes(out.data(), out.data() + out.size()));
    fields.i32();
    fields.i32();
    EXPECT_EQ(fields.i32(), 1);  // first element 0's old update went; element 1's is now the oldest
}

}  // namespace
}  // namespace qel::testing
