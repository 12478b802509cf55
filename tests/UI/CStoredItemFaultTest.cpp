// What the editor's opening tells of a store's items (CStoredItemFault::describeStoreItems) in a process that
// has not touched them yet, and of saves the store refused meanwhile: each store here is a fresh one over a
// folder of the test's own, as a process of the plug-in that starts now finds it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "../Core/TextTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CSystem.h"
#include "Platform/CPlatformPaths.h"
#include "UI/CStoredItemFault.h"

namespace qel {
namespace {

using testing::str;

class CStoredItemFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-item-fault-XXXXXX";
        base = std::string(mkdtemp(pattern)) + "/";
        platform::setPreferencesFolderOverride(base.c_str());
        savedBundle = gBundleFolder;
        gBundleFolder = CString();
        folder = base + "Brelmak/Audio Plug-Ins/Wendarium/";
        std::system(("mkdir -p '" + folder + "'").c_str());
    }
    void TearDown() override {
        gBundleFolder = savedBundle;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    std::string base, folder;
    CString savedBundle;
};

}  // namespace

// A file dialog's last folder ("defpath-...") is read only when its dialog opens, so a process that starts
// now has not asked for it: it is still that item, told for whatever stands in its place (a folder, bytes
// that are no block), while another name holding the same is not an item's and stays untold.
TEST_F(CStoredItemFaultTest, FolderItemsAreToldInAProcessThatNeverReadOrWroteThem) {
    ASSERT_EQ(mkdir((folder + "defpath-bank").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((folder + "Other Product").c_str(), 0755), 0);
    const std::string noBlock("\x93\x11zq\x00\xfe\x42 not a block at all", 26);
    std::ofstream(folder + "defpath-preset", std::ios::binary) << noBlock;
    std::ofstream(folder + "user-notes", std::ios::binary) << noBlock;
    CAppDataLocal store("Brelmak", "Audio Plug-Ins", "Wendarium");
    ASSERT_FALSE(store.isKnownItem(CString("defpath-bank")));
    const std::string told = str(CStoredItemFault::describeStoreItems(&store));
    EXPECT_TRUE(has(told, "the setting \"defpath-bank\" there is a folder:\n\"" + folder + "defpath-bank\"")) << told;
    EXPECT_TRUE(has(told, "The file of the setting \"defpath-preset\" is damaged:\n\"" + folder + "defpath-preset\""))
        << told;
    EXPECT_TRUE(has(told, "Its file dialog opens in its first folder")) << told;
    EXPECT_FALSE(has(told, "Other Product")) << told;
    EXPECT_FALSE(has(told, "user-notes")) << told;
    // Told once in the process.
    EXPECT_EQ(str(CStoredItemFault::describeStoreItems(&store)), "");
}

// A save the store refused for a cause outside the item's place (here a link into a folder that does not
// exist), made where nobody told it (as a window closed): the next opening names the setting, the file tried
// and the system's reason, once; a press that told it already leaves nothing for the opening; a save that
// reaches the disk forgets it, so the same refusal after that is told again.
TEST_F(CStoredItemFaultTest, RefusedSaveIsToldAtTheNextOpeningOnceUnlessToldAlready) {
    const std::string tried = base + "gone/window-position-presets";
    const std::string item = folder + "window-position-presets";
    ASSERT_EQ(symlink(tried.c_str(), item.c_str()), 0);
    CAppDataLocal store("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("window-position-presets");
    const std::string expected = "The setting \"window-position-presets\" could not be saved:\n\"" + tried +
                                 "\"\ncould not be written (" + std::strerror(ENOENT) + ").";
    EXPECT_FALSE(CAppData::writeString(&store, name, CString("10 20"), nullptr));
    std::string told = str(CStoredItemFault::describeStoreItems(&store));
    EXPECT_EQ(told, expected);
    EXPECT_EQ(str(CStoredItemFault::describeStoreItems(&store)), "") << "told twice";
    EXPECT_EQ(str(CStoredItemFault::claimRefusedSetting(&store, name)), "") << "told twice";
    // Refused again, the same way: still told (no new fault).
    EXPECT_FALSE(CAppData::writeString(&store, name, CString("11 20"), nullptr));
    EXPECT_EQ(str(CStoredItemFault::describeStoreItems(&store)), "");
    // What a press would tell names the same.
    EXPECT_EQ(str(CStoredItemFault::describeRefusedSetting(&store, name)), expected);
    // Saved: forgotten. The same refusal later is told anew.
    ASSERT_EQ(std::remove(item.c_str()), 0);
    EXPECT_TRUE(CAppData::writeString(&store, name, CString("12 20"), nullptr));
    EXPECT_EQ(str(CStoredItemFault::describeRefusedSetting(&store, name)), "");
    ASSERT_EQ(std::remove(item.c_str()), 0);
    ASSERT_EQ(symlink(tried.c_str(), item.c_str()), 0);
    EXPECT_FALSE(CAppData::writeString(&store, name, CString("13 20"), nullptr));
    EXPECT_EQ(str(CStoredItemFault::claimRefusedSetting(&store, name)), expected);
    EXPECT_EQ(str(CStoredItemFault::describeStoreItems(&store)), "") << "told at the press and again";
}

}  // namespace qel
