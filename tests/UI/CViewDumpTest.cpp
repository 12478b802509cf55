// The tree dump of a compiled page against a stored outline: tags, full names, attributes in name order,
// the five layout lines of every view, non-view children dumped by their parent view.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../Core/TextTestSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

const char* const kPage =
    R"(<template name="ui:view-command">
      <ui:view-command run-event-target="." state-target="." toggle-attr-target="." is-run-event-bridged="false"/>
    </template>
    <ui:view name="page" is-root-view="true" window="ui.main-window.window-renderer" width="120" height="80"
             inner-border="4">
      <ui:view name="left" placement="top" width="full-simple" height="30" has-view-states="true">
        <ui:view-command name="press" on-event="mouse-press" set-state="active"/>
      </ui:view>
      <ui:view name="right" placement="top" width="50" height="20">
        <core:object name="settings" mode="x"><core:object name="inner" level="2"/></core:object>
      </ui:view>
    </ui:view>)";

TEST(CViewDump, CompiledPageMatchesTheStoredOutline) {
    CUiTree tree(kPage, "dump");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* page = tree.view("ui.page");
    ASSERT_NE(page, nullptr);
    CCollectingConsole console;
    CErrorTrace* error = page->dumpTree(nullptr, 0, nullptr);
    ASSERT_EQ(error, nullptr) << takeText(error);
    std::string dump;
    for (const std::string& line : console.lines) dump += line + "\n";
    std::ifstream in(std::string(QEL_TEST_SOURCE_DIR) + "/UI/data/GoldenDump.txt", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const char* out = std::getenv("QEL_WRITE_DUMP")) std::ofstream(out, std::ios::binary) << dump;
    EXPECT_EQ(dump, expected);
}

}  // namespace
}  // namespace qel::testing
