// Compiled schemes: the node builder's build order, dropped attribute values, deferred template nodes, the
// cursor ending exactly at the end of the data, damaged data refused with an error record, and whole
// schemes compiled from XML by the scheme compiler and loaded from a file and from an embedded resource.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Core/CClassRegistry.h"
#include "Core/CObjectTemplate.h"
#include "Core/CResourceReader.h"
#include "Core/CSchemeData.h"
#include "CObjectTestSupport.h"
#include "SchemeTestSupport.h"

namespace qel::testing {
namespace {

// --- A class that records the build order ---

std::vector<std::string> gLog;

// CRecorder appends one line to gLog for each build step and for each attribute handler it runs,
// tagged with the object's full name. It then hands over to CObject, so the normal build goes on.
// The expected vectors in the tests compare gLog entry by entry, so any change to a log text must
// be made in them too.
class CRecorder : public CObject {
public:
    // The entry is pushed before CObject::init runs, so it comes before anything that the base
    // init itself causes to be logged.
    [[nodiscard]] CErrorTrace* init() override {
        gLog.push_back("init " + fullName(this));
        return CObject::init();
    }
    // The entry is pushed before CObject::buildChilds runs. The expected logs put this line before
    // the object's handler lines and before its children's lines, so the handlers and the child
    // builds happen inside the base call.
    [[nodiscard]] CErrorTrace* buildChilds() override {
        gLog.push_back("buildChilds " + fullName(this));
        return CObject::buildChilds();
    }
    // In the expected logs this line comes after every line of the object's descendants, so the
    // base initChilds runs last for a parent.
    [[nodiscard]] CErrorTrace* initChilds() override {
        gLog.push_back("initChilds " + fullName(this));
        return CObject::initChilds();
    }
    // An attribute handler gets the object and the value and returns nullptr for success. It logs
    // the string form of the value, so the log shows which value a handler saw when an attribute
    // was written more than once.
    [[nodiscard]] static CErrorTrace* onAlpha(CObject* object, CAttrValue* value) {
        gLog.push_back("alpha " + fullName(object) + "=" + str(value->getString()));
        return nullptr;
    }
    [[nodiscard]] static CErrorTrace* onBeta(CObject* object, CAttrValue* value) {
        gLog.push_back("beta " + fullName(object) + "=" + str(value->getString()));
        return nullptr;
    }
    // This handler fails on every call. It builds a fresh error trace from a null one. The test
    // that reads it gets only "handler failed" from takeMessage.
    [[nodiscard]] static CErrorTrace* onFail(CObject*, CAttrValue*) {
        return addErrorContext(nullptr, CString("test"), 1, gEmptyString, CString("@qelstr_test handler failed"));
    }
};

// SetUp calls this before every test. The static local's lambda runs only on the first call, so
// "test:rec" is registered once per process. The meta gets CObject's events first and then the
// three handlers. Any node with the tag "test:rec" is then built as a CRecorder.
void registerRecorder() {
    static const bool registered = [] {
        fillDefaultClassMeta();
        CClassMeta* meta = newClassMeta();
        CObject::registerEvents(meta);
        meta->addAttrHandler(CString("alpha"), &CRecorder::onAlpha);
        meta->addAttrHandler(CString("beta"), &CRecorder::onBeta);
        meta->addAttrHandler(CString("fail"), &CRecorder::onFail);
        // The lambda returns bool, so EXPECT is used instead of ASSERT. A failed registration is
        // reported and the process goes on.
        CErrorTrace* error = CObject::registerCreator(CString("test:rec"), &createObject<CRecorder>, meta);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// Decodes the table and builds the root node of `data` into `root` in place; `consumed` is the cursor's
// final position relative to the root node's skipped word, `nodeBytes` the bytes available to it.
[[nodiscard]] CErrorTrace* buildScheme(CObject* root, const Bytes& data, bool inMemory, int32_t* consumed = nullptr,
                         int32_t* nodeBytes = nullptr) {
    // The string table lives on the heap for the build and is released at the end whatever the
    // outcome.
    auto* table = new CSchemeStringTable();
    int32_t offset = 0;
    // On success, offset is moved past the string table, and the node data starts there. If
    // decoding fails, no node is built, and consumed and nodeBytes keep the caller's values.
    CErrorTrace* error = decodeSchemeStrings(*table, data.data(), int32_t(data.size()), true, offset);
    if (error == nullptr) {
        // The cursor covers only the bytes after the string table, so its position and size are
        // counted from there and not from the start of data.
        CSchemeCursor cursor(data.data() + offset, int32_t(data.size()) - offset);
        // inMemory is passed straight through. The template tests show its effect: true leaves
        // template bodies pointing into data, false copies them out.
        error = CObject::buildNode(root, cursor, table, inMemory, true, true, false, false);
        // These are written even when buildNode fails, but only after the string table has
        // decoded.
        if (consumed) *consumed = cursor.position();
        if (nodeBytes) *nodeBytes = cursor.size();
    }
    table->release();
    return error;
}

// The fixture registers the recorder class once, empties gLog before each test and gives each test
// a new CTestRoot. Because of that, logs and objects from one test never reach the next.
class SchemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerRecorder();
        gLog.clear();
    }
    CTestRoot tree;
    CObject* root() { return tree.root; }
};

// --- Build order ---

TEST_F(SchemeTest, BuildsEachObjectCompletelyInSchemeOrder) {
    // sc.plain(attributes, children) gives one node's bytes, and each child is (tag, name, node).
    // sc.finish turns the root node into the complete data that buildScheme decodes.
    Scheme sc;
    const Bytes a1 = sc.plain({{"beta", "one"}}, {});
    const Bytes a2 = sc.plain({}, {});
    // alpha is written twice, with "1" and then "2". The expected log has a single "alpha a=2",
    // after "beta a=x", which shows that handlers run newest first and once each, with the last
    // value.
    const Bytes a = sc.plain({{"alpha", "1"}, {"beta", "x"}, {"gamma", "false"}, {"delta", ""}, {"alpha", "2"},
                              {"epsilon", "False"}},
                             {{"test:rec", "a1", a1}, {"test:rec", "a2", a2}});
    const Bytes b = sc.plain({{"alpha", "b"}}, {});
    // The sentinels -1 and -2 differ from each other and from any real pair, so equality can only
    // hold once both outputs have been written.
    const Bytes data = sc.finish(sc.plain({}, {{"test:rec", "a", a}, {"test:rec", "b", b}}));

    int32_t consumed = -1, available = -2;
    CErrorTrace* error = buildScheme(root(), data, true, &consumed, &available);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(consumed, available);  // the cursor ends exactly at the end of the data

    // Handlers wait for buildChilds, run newest first, each once with its latest value; a parent's
    // initChilds follows every descendant's.
    const std::vector<std::string> expected = {
        "init a",       "buildChilds a",        "beta a=x",         "alpha a=2",        "init a.a1",
        "buildChilds a.a1", "beta a.a1=one",    "initChilds a.a1",  "init a.a2",        "buildChilds a.a2",
        "initChilds a.a2",  "initChilds a",     "init b",           "buildChilds b",    "alpha b=b",
        "initChilds b"};
    // Trace: a's handlers run inside its buildChilds, before a1 is started. a1 is then built
    // completely, then a2, and only then does a's initChilds run. b follows a, so the siblings are
    // built one after another and never interleaved.
    EXPECT_EQ(gLog, expected);

    CObject* objA = root()->findObject(CString("a"));
    ASSERT_NE(objA, nullptr);
    EXPECT_EQ(objA->findAttr("gamma"), nullptr);  // "false" is not stored
    EXPECT_EQ(objA->findAttr("delta"), nullptr);  // nor is empty text
    EXPECT_FALSE(objA->getAttrBool("gamma"));
    EXPECT_EQ(str(objA->getAttrString("epsilon")), "False");  // only the exact text is dropped
    // After a complete build, the child and the root report the same initState value.
    EXPECT_EQ(objA->initState, 4);
    EXPECT_EQ(root()->initState, 4);
}

// A "template" child whose node is deferred keeps its body as raw bytes. Nothing in it runs until
// createChild names the template.
TEST_F(SchemeTest, DeferredNodeBecomesTemplateBuiltOnlyForInstances) {
    Scheme sc;
    const Bytes inner = sc.plain({{"beta", "in"}}, {});
    const Bytes body = sc.plain({{"alpha", "7"}}, {{"test:rec", "inner", inner}});
    // sc.deferred packs the tag "test:rec" with the body node. It is placed under a "template"
    // element named rec-tpl.
    const Bytes data = sc.finish(sc.plain({}, {{"template", "rec-tpl", sc.deferred("test:rec", body)}}));

    int32_t consumed = -1, available = -2;
    CErrorTrace* error = buildScheme(root(), data, true, &consumed, &available);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(consumed, available);
    EXPECT_TRUE(gLog.empty());  // nothing of the body is built at load

    CObject* tpl = root()->findObject(CString("rec-tpl"));
    ASSERT_NE(tpl, nullptr);
    // With inMemory true, body points inside data and bodyIsReference is set. The template
    // therefore relies on data staying alive while instances are made.
    ASSERT_NE(tpl->templateData, nullptr);
    EXPECT_EQ(tpl->initState, 4);
    // The template object has no children of its own, because the body's "inner" child is built
    // only for instances.
    EXPECT_EQ(tpl->childCount, 0);
    EXPECT_EQ(str(tpl->templateData->rootTag), "test:rec");
    EXPECT_TRUE(tpl->templateData->bodyIsReference);
    EXPECT_GE(tpl->templateData->body, data.data());
    EXPECT_LT(tpl->templateData->body, data.data() + data.size());
    // The template is also filed in the root's templates map under its name. That name is how
    // createChild finds it below.
    auto* filed = root()->templates.find(CString("rec-tpl"));
    ASSERT_NE(filed, nullptr);
    EXPECT_EQ(filed->value, tpl);

    CObject* instance = nullptr;
    // The template name is given as the tag. The expected log shows the whole body built under the
    // new name "inst", with the same order as a normal build.
    error = root()->createChild(instance, CString("rec-tpl"), CString("inst"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const std::vector<std::string> expected = {"init inst",           "buildChilds inst",     "alpha inst=7",
                                               "init inst.inner",     "buildChilds inst.inner", "beta inst.inner=in",
                                               "initChilds inst.inner", "initChilds inst"};
    EXPECT_EQ(gLog, expected);
    // The handler logged "7", and the attribute can still be read as an int, so running a handler
    // does not remove the stored value.
    EXPECT_EQ(instance->getAttrInt("alpha"), 7);
}

TEST_F(SchemeTest, BodyReadFromACopyIsCopied) {
    Scheme sc;
    const Bytes body = sc.plain({{"alpha", "9"}}, {});
    const Bytes data = sc.finish(sc.plain({}, {{"template", "t", sc.deferred("test:rec", body)}}));
    // inMemory false stands for data read from a temporary copy. The body is then copied, so
    // instances do not depend on the caller's buffer.
    CErrorTrace* error = buildScheme(root(), data, false);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const CObjectTemplateData* td = root()->findObject(CString("t"))->templateData;
    ASSERT_NE(td, nullptr);
    EXPECT_FALSE(td->bodyIsReference);
    EXPECT_EQ(td->bodyLength(), int32_t(4 + body.size()));
    // The copy lies outside data. The instance made afterwards is built from that copy.
    EXPECT_TRUE(td->body < data.data() || td->body >= data.data() + data.size());
    CObject* instance = nullptr;
    error = root()->createChild(instance, CString("t"), CString("i"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(instance->getAttrInt("alpha"), 9);
}

// The second child's "fail" handler returns an error. The build stops there and hands the error
// back.
TEST_F(SchemeTest, FailingChildIsDestroyedAndEarlierSiblingsStay) {
    Scheme sc;
    const Bytes data = sc.finish(sc.plain(
        {}, {{"test:rec", "good", sc.plain({}, {})}, {"test:rec", "bad", sc.plain({{"fail", "1"}}, {})},
             {"test:rec", "never", sc.plain({}, {})}}));
    CErrorTrace* error = buildScheme(root(), data, true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(takeMessage(error), "handler failed");
    // Trace: "good" was finished before "bad" started, so it stays. "bad" is destroyed after its
    // handler failed. "never" is never created.
    EXPECT_NE(root()->findObject(CString("good")), nullptr);
    EXPECT_EQ(root()->findObject(CString("bad")), nullptr);
    EXPECT_EQ(root()->findObject(CString("never")), nullptr);
}

// --- Damaged data ---

TEST_F(SchemeTest, EveryTruncationIsRefusedWithAnError) {
    Scheme sc;
    const Bytes data = sc.finish(sc.plain(
        {{"alpha", "1"}}, {{"test:rec", "x", sc.plain({{"beta", "2"}}, {})},
                           {"template", "t", sc.deferred("test:rec", sc.plain({{"alpha", "3"}}, {}))}}));
    // Every prefix is tried, from empty data up to one byte short. Each gets a fresh root, so a
    // tree left half built by one cut cannot affect the next.
    for (size_t length = 0; length < data.size(); ++length) {
        CTestRoot fresh;
        const Bytes cut(data.begin(), data.begin() + std::ptrdiff_t(length));
        CErrorTrace* error = buildScheme(fresh.root, cut, true);
        ASSERT_NE(error, nullptr) << "length " << length;
        // All refusals, whether in the string table or in a node or template body, carry the word
        // "damaged" in their message.
        EXPECT_NE(takeMessage(error).find("damaged"), std::string::npos);
    }
}

TEST_F(SchemeTest, InconsistentDataIsRefusedWithAnError) {
    Scheme sc;
    // sc.s registers "alpha" ahead of the other strings. That fixes the string count and index
    // order that the layout comment below depends on.
    sc.s("alpha");
    const Bytes good = sc.finish(sc.plain({{"alpha", "1"}}, {}));
    // good: N = 3 ("", "alpha", "1"); the string block of S bytes starts at 8, the root node at 8 + S + 4.
    const size_t blockSize = good[4] | (good[5] << 8);
    const size_t block = 8;
    const size_t root = 8 + blockSize + 4;
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    // Each case writes its bytes over a copy of good at the given offset. The node fields reached
    // from root follow the case names: the attribute count at root + 1, the first name index at
    // root + 3, its value index at root + 5 and the child count at root + 7.
    const std::vector<Case> cases = {
        {"string count beyond the block", 0, {0xFF, 0xFF, 0x00, 0x00}},
        {"string count past the index range", 0, {0x01, 0x00, 0x01, 0x00}},
        {"block size beyond the data", 4, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"string offset outside the block", block + 4, {0xF0, 0x00, 0x00, 0x00}},
        {"string offset inside the offset table", block + 4, {0x02, 0x00, 0x00, 0x00}},
        {"unterminated last string", block + blockSize - 1, {'x'}},
        {"attribute name index out of range", root + 3, {0x03, 0x00}},
        {"attribute value index out of range", root + 5, {0xFF, 0xFF}},
        {"attribute count past the end", root + 1, {0x09, 0x00}},
        {"child count past the end", root + 7, {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes bad = good;
        // This guards the patch against writing past the end of the copy. It also fails, with the
        // case named, if the layout ever grows different.
        ASSERT_LE(c.offset + c.bytes.size(), bad.size()) << c.what;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + std::ptrdiff_t(c.offset));
        CTestRoot fresh;
        CErrorTrace* error = buildScheme(fresh.root, bad, true);
        ASSERT_NE(error, nullptr) << c.what;
        EXPECT_NE(takeMessage(error).find("damaged"), std::string::npos) << c.what;
    }
    // The unpatched data still builds, so each refusal above comes from its patch alone.
    CTestRoot fresh;
    CErrorTrace* error = buildScheme(fresh.root, good, true);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
}

TEST_F(SchemeTest, TemplateLengthBeyondTheDataAndDeepNestingAreRefused) {
    {
        Scheme sc;
        Bytes data = sc.finish(sc.plain({}, {{"template", "t", sc.deferred("test:rec", sc.plain({}, {}))}}));
        // The body length is the last 4 + 5 + 4 bytes before the body (u32 length, then u32 0, then node).
        const size_t lengthAt = data.size() - 5 - 4 - 4;
        // Little-endian, this low byte makes the length at least 0x40, more than the 9 bytes that
        // follow the length word.
        data[lengthAt] = 0x40;
        CErrorTrace* error = buildScheme(root(), data, true);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(takeMessage(error).find("damaged"), std::string::npos);
    }
    {
        Scheme sc;
        Bytes node = sc.plain({}, {});
        // Each pass wraps the previous node in a new core:object, giving 1000 levels. The builder
        // refuses before that depth and returns an error.
        for (int depth = 0; depth < 1000; ++depth) node = sc.plain({}, {{"core:object", "n", node}});
        CTestRoot fresh;
        CErrorTrace* error = buildScheme(fresh.root, sc.finish(node), true);
        ASSERT_NE(error, nullptr);
        EXPECT_NE(takeMessage(error).find("nested too deeply"), std::string::npos);
    }
}

// --- Whole schemes through the compiler ---

std::string compileXml(const std::string& xml, const std::string& stem) {
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
    const std::string in = dir + stem + ".xml.src";
    const std::string out = dir + stem + ".compiled";
    // The temporary stream is flushed and closed at the end of this statement, before the compiler
    // is started.
    std::ofstream(in, std::ios::binary) << xml;
    const std::string command = std::string(QEL_SCHEMEC) + " '" + in + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// If the file cannot be opened, the iterators meet at once and the result is empty. The extra
// parentheses keep the declaration from being parsed as a function.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// This scheme covers dropped values (beta "false", gamma empty), a brace reference to a's delta,
// and a template whose root has a "false" attribute and a child. checkSmallScheme checks each of
// them.
const char* const kSmallXml = R"(<?xml version="1.0"?>
<scheme top="yes">
  <test:rec name="a" alpha="1" beta="false" gamma="" delta="x y">
    <core:object name="leaf" value="{/a delta}!"/>
  </test:rec>
  <template name="rec-tpl">
    <test:rec alpha="5" off="false">
      <core:object name="part" size="12"/>
    </test:rec>
  </template>
</scheme>
)";

// The loader's timing line among the collected log lines ("" when there is none).
std::string timingLine(const CCollectingConsole& console) {
    // rfind with position 0 compares only at the start, so this is a prefix test. The first
    // matching line is returned.
    for (const std::string& line : console.lines)
        if (line.rfind("loadXMLData ", 0) == 0) return line;
    return "";
}

// Both load tests share these checks, so a file load and a resource load must produce the same
// tree.
void checkSmallScheme(CObject* root) {
    EXPECT_EQ(str(root->getAttrString("top")), "yes");
    CObject* a = root->findObject(CString("a"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getAttrInt("alpha"), 1);
    EXPECT_EQ(a->findAttr("beta"), nullptr);
    EXPECT_EQ(a->findAttr("gamma"), nullptr);
    EXPECT_EQ(a->findAttr("name"), nullptr);  // the name is the object's name, not an attribute
    // The reference resolves to a's delta, "x y", and the literal "!" follows it.
    EXPECT_EQ(str(root->findObject(CString("a.leaf"))->getAttrString("value")), "x y!");
    CObject* tpl = root->findObject(CString("rec-tpl"));
    ASSERT_NE(tpl, nullptr);
    ASSERT_NE(tpl->templateData, nullptr);
    CObject* instance = nullptr;
    CErrorTrace* error = root->createChild(instance, CString("rec-tpl"), CString("made"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(instance->getAttrInt("alpha"), 5);
    // A "false" inside a template body is dropped as well, so instances never get it.
    EXPECT_EQ(instance->findAttr("off"), nullptr);
    EXPECT_EQ(root->findObject(CString("made.part"))->getAttrInt("size"), 12);
}

TEST_F(SchemeTest, CompiledXmlLoadsFromAFileWithCopiedBodies) {
    const std::string path = compileXml(kSmallXml, "small");
    const Bytes data = readFile(path);
    ASSERT_GT(data.size(), 8u);
    // String 0 of the compiled table is the empty string.
    const uint32_t firstOffset = data[8] | (data[9] << 8);
    EXPECT_EQ(data[8 + firstOffset], 0);

    CCollectingConsole console;
    CErrorTrace* error = root()->loadXMLData(CString(path.c_str()), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    checkSmallScheme(root());
    // A file is loaded through a copy, so template bodies are copied and not referenced.
    EXPECT_FALSE(root()->findObject(CString("rec-tpl"))->templateData->bodyIsReference);
    const std::string line = timingLine(console);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.rfind("loadXMLData \"" + path + "\" init time: ", 0), 0u) << line;
    // Loaded into the root, the timing line has no " // " suffix. The resource test loads into a
    // child and gets one.
    EXPECT_EQ(line.find(" // "), std::string::npos) << line;
}

TEST_F(SchemeTest, CompiledXmlLoadsInPlaceFromAnEmbeddedResource) {
    static Bytes block;
    block = sizePrefixed(readFile(compileXml(kSmallXml, "embedded")));
    static CResourceEntry table[2];
    // The table ends with an entry whose data pointer is null.
    table[0] = {block.data(), "Embedded.xml"};
    table[1] = {nullptr, ""};
    registerResourceTable(table);

    // Loading into "holder" puts the scheme's objects under it and not under the root.
    CObject* holder = add(root(), "holder");
    CCollectingConsole console;
    CErrorTrace* error = holder->loadXMLData(CString("Embedded.xml"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const CObjectTemplateData* td = holder->findObject(CString(".rec-tpl"))->templateData;
    ASSERT_NE(td, nullptr);
    // A resource is loaded in place, so the template body points into block.
    EXPECT_TRUE(td->bodyIsReference);
    EXPECT_GE(td->body, block.data());
    EXPECT_LT(td->body, block.data() + block.size());
    const std::string line = timingLine(console);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.rfind("loadXMLData \"Embedded.xml\" init time: ", 0), 0u) << line;
    // Here the last 10 characters are " // holder", the name of the object the scheme was loaded
    // into.
    EXPECT_EQ(line.substr(line.size() - 10), " // holder") << line;
    releaseResourceMap();
}

TEST_F(SchemeTest, MissingResourceIsAnError) {
    // A name that is neither a file nor a registered resource gives an error. The message is not
    // checked, so the trace is only freed.
    CErrorTrace* error = root()->loadXMLData(CString("no-such-scheme.xml"), true);
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
}

// The project's own shared scheme source is compiled and loaded, and its "project" object must
// carry the settings checked below. The expected values mirror that source file.
TEST_F(SchemeTest, ProductSharedSchemeCarriesTheProjectSettings) {
    std::ifstream source(std::string(QEL_PROJECT_DIR) + "/SharedData.xml", std::ios::binary);
    const std::string xml((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(xml.empty());
    const std::string path = compileXml(xml, "shared");
    CErrorTrace* error = root()->loadXMLData(CString(path.c_str()), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    CObject* project = root()->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(project->getAttrInt("default-fps"), 40);
    EXPECT_EQ(project->getAttrInt("plugin-group-count"), 8);
    EXPECT_EQ(project->getAttrInt("window-width"), 622);
    EXPECT_EQ(project->getAttrInt("window-height"), 540);
    EXPECT_EQ(str(project->getAttrString("app-vendor")), "Brelmak");
    EXPECT_EQ(str(project->getAttrString("app-name")), "Wendarium");
    EXPECT_EQ(str(project->getAttrString("plugin-category-vst3")), "Fx|Spatial");
    // At least 36 characters, the length of a UUID in its usual text form.
    EXPECT_GE(project->getAttrString("plugin-uuid").length, 36);
}

TEST_F(SchemeTest, ElementsNamedLikeATemplateAreWrittenAsItsInstances) {
    // "box" is declared at top level and again inside holder with a different root. "self"
    // contains an element named after itself, and elements named "box" and "self" appear outside
    // the templates.
    const std::string xml = R"(<?xml version="1.0"?>
<scheme>
  <template name="box"><core:object kind="box" size="1"><core:object name="inner" from="template"/></core:object></template>
  <template name="self"><core:object><self name="again" deep="yes"/></core:object></template>
  <core:object name="holder">
    <template name="box"><core:object kind="near"/></template>
    <box name="b1" size="2"><core:object name="own"/></box>
  </core:object>
  <box name="b2" size="3" kind=""><core:object name="own"/></box>
  <self name="s"/>
</scheme>
)";
    CErrorTrace* error = root()->loadXMLData(CString(compileXml(xml, "instances").c_str()), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // The nearest declaration wins; the element's own values win over the template's, an empty one too.
    CObject* b1 = root()->findObject(CString("holder.b1"));
    ASSERT_NE(b1, nullptr);
    // Trace: holder's own box template sets kind "near". b1 sets size 2, and its single child is
    // its own, since the nearer template has none.
    EXPECT_EQ(str(b1->getAttrString("kind")), "near");
    EXPECT_EQ(b1->getAttrInt("size"), 2);
    EXPECT_EQ(b1->childCount, 1);
    CObject* b2 = root()->findObject(CString("b2"));
    ASSERT_NE(b2, nullptr);
    // An instance takes the tag of the template's root node, not the element's name "box".
    EXPECT_EQ(str(b2->tag), "core:object");
    // kind="" overrides the template's "box". Empty text is then dropped, so no kind attribute is
    // left.
    EXPECT_EQ(b2->findAttr("kind"), nullptr);
    EXPECT_EQ(b2->getAttrInt("size"), 3);
    ASSERT_EQ(b2->childCount, 2);  // the template's children first
    EXPECT_EQ(str(b2->children[0]->getShortName()), "inner");
    EXPECT_EQ(str(b2->children[1]->getShortName()), "own");
    // A template does not expand into itself.
    CObject* again = root()->findObject(CString("s.again"));
    ASSERT_NE(again, nullptr);
    // Inside the self template, the inner "self" element stays an ordinary element with its own
    // attributes and no template children.
    EXPECT_EQ(str(again->tag), "self");
    EXPECT_EQ(str(again->getAttrString("deep")), "yes");
    EXPECT_EQ(again->childCount, 0);
    // Instances made at run time are as before.
    CObject* made = nullptr;
    error = root()->createChild(made, CString("box"), CString("made"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // A run-time instance gets only the top-level template: size 1, kind "box" and its single
    // "inner" child.
    EXPECT_EQ(made->getAttrInt("size"), 1);
    EXPECT_EQ(str(made->getAttrString("kind")), "box");
    EXPECT_EQ(made->childCount, 1);
}

TEST_F(SchemeTest, IncludedFilesStandForTheirChildrenInPlace) {
    // The included files sit beside the including one; a path is relative to the file that names it.
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_inc_";
    std::ofstream(dir + "part.xml") << R"(<?xml version="1.0"?>
<part name="ignored">
  <template name="tile"><core:object kind="tile"/></template>
  <core:object name="first" n="1"/>
  <scheme-include file=")" + dir.substr(dir.rfind('/') + 1) +
                                           R"(inner.xml"/>
</part>
)";
    std::ofstream(dir + "inner.xml") << R"(<?xml version="1.0"?><inner><core:object name="second" n="2"/></inner>)";
    const std::string selfName = dir.substr(dir.rfind('/') + 1) + "self.xml";
    // self.xml includes itself. The failure loop below uses it.
    std::ofstream(dir + "self.xml") << "<s><scheme-include file=\"" + selfName + "\"/></s>";
    const std::string xml = R"(<?xml version="1.0"?>
<scheme>
  <core:object name="before"/>
  <scheme-include file=")" + dir.substr(dir.rfind('/') + 1) +
                            R"(part.xml"/>
  <tile name="t"/>
</scheme>
)";
    const std::string in = dir + "main.xml";
    std::ofstream(in) << xml;
    const std::string out = dir + "main.compiled";
    // The compiler is run here without stderr redirected and must succeed.
    ASSERT_EQ(std::system((std::string(QEL_SCHEMEC) + " '" + in + "' '" + out + "'").c_str()), 0);
    CErrorTrace* error = root()->loadXMLData(CString(out.c_str()), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // In document order, the included file's children (its own include resolved) where the element stood; a
    // template declared there serves the includer.
    ASSERT_EQ(root()->childCount, 5);
    const char* const order[] = {"before", "tile", "first", "second", "t"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(str(root()->children[i]->getShortName()), order[i]) << i;
    EXPECT_EQ(root()->findObject(CString("second"))->getAttrInt("n"), 2);
    // "t" is built from the "tile" template declared inside the included file.
    EXPECT_EQ(str(root()->findObject(CString("t"))->getAttrString("kind")), "tile");
    EXPECT_EQ(root()->findObject(CString("ignored")), nullptr);
    // A missing file, an include without "file" and an include of itself stop the compiler.
    for (const char* bad : {"missing.xml", "", "SELF"}) {
        // For "", the include has no file attribute at all, so the path built here goes unused.
        // For "SELF", the include names self.xml, which includes itself.
        const std::string file = std::string(bad) == "SELF" ? dir + "self.xml" : dir + bad;
        std::ofstream(dir + "bad.xml") << "<s><scheme-include" +
                                              (std::string(bad).empty() ? "" : " file=\"" + file + "\"") + "/></s>";
        const std::string command =
            std::string(QEL_SCHEMEC) + " '" + dir + "bad.xml' '" + dir + "bad.compiled' 2>/dev/null";
        EXPECT_NE(std::system(command.c_str()), 0) << bad;
    }
}

// The compiler's exit status and message for one document.
struct CompileResult {
    int status = 0;
    std::string message;
};

// stderr goes into a .err file next to the input, and that file is read back. If it cannot be
// opened, the message is empty. The status is the raw value std::system returns, so the tests only
// compare it with 0.
CompileResult compileXmlResult(const std::string& xml, const std::string& stem) {
    const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
    std::ofstream(dir + stem + ".xml.src", std::ios::binary) << xml;
    const std::string command = std::string(QEL_SCHEMEC) + " '" + dir + stem + ".xml.src' '" + dir + stem +
                                ".compiled' 2>'" + dir + stem + ".err'";
    CompileResult result;
    result.status = std::system(command.c_str());
    std::ifstream err(dir + stem + ".err");
    result.message.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return result;
}

TEST_F(SchemeTest, SchemeFaultsThatWouldChangeAValueStopTheCompiler) {
    // A reference over two lines would look up a name with spaces in it; a "false" that a reference reads is
    // left out at load, so the reference would find an enclosing value or its own default instead.
    struct Case {
        const char* body;
        const char* expected;  // in the message
    };
    // Each body is placed inside a scheme element. The expected text must appear in the compiler's
    // stderr. The first three cases split a reference with a real newline, a CR LF pair and an
    // encoded line break. The rest read a "false" that would be dropped.
    const Case faults[] = {
        {"<core:object name=\"a\" size=\"{/shared::project\n  window-height}\"/>", "line 2"},
        {"<core:object name=\"a\" size=\"{/^ width\r\n}\"/>", "more than one line"},
        {"<core:object name=\"a\" size=\"{width&#10;}\"/>", "line break"},
        {"<core:object name=\"o\" lit=\"true\"><core:object name=\"a\" lit=\"false\">\n"
         "<core:object name=\"b\" shown=\"{lit}\"/></core:object></core:object>",
         "\"lit\" \"false\" is left out of the compiled scheme, so a reference to it would read \"true\""},
        {"<core:object name=\"o\" lit=\"yes\"><core:object name=\"a\" lit=\"false\" copy=\"{/^ lit}\"/></core:object>",
         "would read \"yes\""},
        {"<core:object name=\"a\" lit=\"false\" again=\"{lit?true}\"/>", "would read \"true\""},
        {"<core:object name=\"o\" lit=\"1\"><core:object name=\"a\" lit=\"false\"><core:object name=\"b\" "
         "lit=\"{?false}\"/></core:object></core:object>",
         "would read \"1\""},
    };
    for (const Case& c : faults) {
        // The stem "fault" is reused for every case, so each run overwrites the previous files.
        const CompileResult result =
            compileXmlResult(std::string("<?xml version=\"1.0\"?>\n<scheme>") + c.body + "</scheme>\n", "fault");
        EXPECT_NE(result.status, 0) << c.body;
        EXPECT_NE(result.message.find(c.expected), std::string::npos) << c.body << "\n" << result.message;
    }
    // What stays valid: a reference on one line; a "false" nothing reads, or one whose enclosing value and
    // defaults are false anyway (left out, it reads as it was written); the same value written "0".
    const std::string xml = R"(<?xml version="1.0"?>
<scheme>
  <core:object name="o" lit="true" width="7">
    <core:object name="a" lit="false" size="{/^ width}"
                 note="{width?x}"/>
    <core:object name="b" lit="0"><core:object name="c" shown="{lit}"/></core:object>
    <core:object name="d" off="false" copy="{/^ off?false}"><core:object name="e" again="{off}"/></core:object>
  </core:object>
</scheme>
)";
    // The compiler is run once to check its status and stderr, and again through compileXml for a
    // file to load. Both runs use the same stem and input.
    const CompileResult result = compileXmlResult(xml, "valid");
    ASSERT_EQ(result.status, 0) << result.message;
    CErrorTrace* error = root()->loadXMLData(CString(compileXml(xml, "valid").c_str()), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // a's lit="false" is dropped, and nothing reads a's own lit.
    EXPECT_EQ(root()->findObject(CString("o.a"))->findAttr("lit"), nullptr);
    EXPECT_EQ(root()->findObject(CString("o.a"))->getAttrInt("size"), 7);
    // Trace: a has no width, so {width?x} finds o's width 7 and its fallback "x" goes unused.
    EXPECT_EQ(str(root()->findObject(CString("o.a"))->getAttrString("note")), "7");
    // b's lit is written "0", which is kept, so c's {lit} reads "0", which is false.
    EXPECT_FALSE(root()->findObject(CString("o.b.c"))->getAttrBool("shown"));
    EXPECT_FALSE(root()->findObject(CString("o.d"))->getAttrBool("copy"));
    // d's off="false" is dropped, but o has no off and the fallback is false, so copy and e's
    // {off} are both false.
    EXPECT_FALSE(root()->findObject(CString("o.d.e"))->getAttrBool("again"));
}

}  // namespace
}  // namespace qel::testing
