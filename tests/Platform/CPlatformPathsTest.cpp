#include "Platform/CPlatformPaths.h"

#include <gtest/gtest.h>

using namespace qel::platform;

TEST(CPlatformPaths, BundlePathIsTheVst3FolderAboveTheModule)
{
    struct Case {
        const char* file;
        const char* bundle;
    };
    for (const Case& c : {
             Case{"/usr/lib/vst3/Wendarium.vst3/Contents/x86_64-linux/Wendarium.so", "/usr/lib/vst3/Wendarium.vst3"},
             Case{"/home/u/.vst3/A.vst3/Contents/B.vst3/Contents/x86_64-linux/B.so",
                  "/home/u/.vst3/A.vst3/Contents/B.vst3"},
             Case{"/opt/plugins/Wendarium.so", ""},
             Case{"/opt/.vst3/Wendarium.so", ""},  // ".vst3" alone names no bundle
             Case{"/opt/x.vst3", ""},              // the module file itself is not its bundle folder
             Case{"", ""},
         })
        EXPECT_EQ(bundlePathOfModuleFile(c.file), c.bundle) << c.file;
}

TEST(CPlatformPaths, TestExecutableIsNotInABundle)
{
    EXPECT_EQ(moduleBundlePath(), "");
}

TEST(CPlatformPaths, OverrideWinsAndGetsItsSlash)
{
    setPreferencesFolderOverride("/tmp/p");
    EXPECT_EQ(userPreferencesFolder(), "/tmp/p/");
    setPreferencesFolderOverride(nullptr);
    EXPECT_EQ(localPreferencesFolder().back(), '/');
    EXPECT_EQ(currentFolder().back(), '/');
}
