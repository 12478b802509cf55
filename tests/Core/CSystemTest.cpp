/*
 * Exercises the system helpers through gtest: wildcard matching over narrow and wide strings,
 * file-name filtering, UUID text parsing, path resolution and normalisation, and file and folder
 * operations inside throwaway temporary folders. It also covers the preferences and bundle
 * folders, desktop notices over a session bus, and clipboard text. Tests that change the working
 * folder or environment variables save the old values first and put them back near their end. The
 * helpers in the anonymous namespace turn CString results into std::string and build pattern
 * arrays, so each expectation compares plain text.
 */
#include "Core/CSystem.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "Core/CClipboardText.h"
#include "Core/CErrorTrace.h"
#include "Platform/CClipboard.h"
#include "Platform/CPlatformPaths.h"
#include "Platform/NotificationTestSupport.h"
#include "Platform/PortalTestSupport.h"

using namespace qel;

namespace {

std::string str(const CString& s)
{
    return reinterpret_cast<const char*>(s.toUtf8().items());
}

CString wide(const char32_t* units)
{
    // Builds a wide CString from a zero-terminated UTF-32 array, so tests can use code points
    // above 255, which do not fit in one narrow byte.
    CString s;
    s.assignWide(units);
    return s;
}

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class CTempFolder {
public:
    CTempFolder()
    {
        // mkdtemp replaces the six X characters in this local array and creates the folder. The
        // result is copied into path before the array leaves scope.
        char pattern[] = "/tmp/qel-system-XXXXXX";
        path = mkdtemp(pattern);
        // The trailing slash lets tests append relative names directly, e.g. path + "sub".
        path += "/";
    }
    // Removes the folder and everything under it, including the sub-folders and symbolic links
    // tests create, by running rm -rf through the shell with the path in single quotes.
    ~CTempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Creates or truncates the file at path + relative and writes one byte. The parent of a nested
    // name such as "sub/four.cpf" has to be made beforehand.
    void writeFile(const std::string& relative) const
    {
        FILE* f = std::fopen((path + relative).c_str(), "wb");
        std::fputs("x", f);
        std::fclose(f);
    }
    std::string path;
};

// Packs string literals into a CStringArray. An empty list gives an empty array, which
// matchFileName treats as no filter (see the "anything" case below).
CStringArray patterns(std::initializer_list<const char*> items)
{
    CStringArray a;
    for (const char* p : items)
        a.add(p);
    return a;
}

}  // namespace

// Each row runs through all four narrow/wide combinations of text and pattern, so the four
// variants must agree. The rows pin down these rules: "*" matches zero or more characters, even in
// an empty text; "?" matches exactly one; repeated stars act as one; matching is case-sensitive;
// and the whole text must be consumed. For example, "aXbX" fails "a*b*c" because nothing is left
// for the final "c".
TEST(CSystemWildcard, TableOfMatches)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // The "abcabd" against "*abd" row needs the star to give up the partial match at "abc" and
    // retry further on.
    const Case cases[] = {
        {"bank.cpf", "*.cpf", true}, {".cpf", "*.cpf", true},   {"bank.cpfx", "*.cpf", false},
        {"abc", "a?c", true},        {"ac", "a?c", false},      {"", "*", true},
        {"", "", true},              {"a", "", false},          {"b", "a*", false},
        {"ax", "**x", true},         {"x", "**x", true},        {"abc", "*?", true},
        {"", "?", false},            {"ABC", "abc", false},     {"abcabd", "*abd", true},
        {"a.b.c", "*.*.?", true},    {"aXbXc", "a*b*c", true},  {"aXbX", "a*b*c", false},
    };
    for (const Case& c : cases) {
        const CString narrow(c.text);
        EXPECT_EQ(CString::matchWildcardNN(narrow, c.pattern, 0), c.match) << c.text << " ~ " << c.pattern;
        // Widening copies each char into one char32_t. The table holds only ASCII, so each byte
        // keeps its code point.
        std::u32string widePattern(c.pattern, c.pattern + std::char_traits<char>::length(c.pattern));
        EXPECT_EQ(CString::matchWildcardNW(narrow, widePattern.c_str(), 0), c.match) << c.text;
        std::u32string wideText(c.text, c.text + std::char_traits<char>::length(c.text));
        const CString w = wide(wideText.c_str());
        EXPECT_EQ(CString::matchWildcardWN(w, c.pattern, 0), c.match) << c.text;
        EXPECT_EQ(CString::matchWildcardWW(w, widePattern.c_str(), 0), c.match) << c.text;
    }
}

TEST(CSystemWildcard, WideCharactersAndStartPosition)
{
    // "?" must consume a whole code point, even one above 255.
    const CString text = wide(U"\u00e9t\u00e9-\u4e2d.txt");
    EXPECT_TRUE(CString::matchWildcardWW(text, U"?t?-\u4e2d.*", 0));
    EXPECT_FALSE(CString::matchWildcardWW(text, U"?t?-\u4e2e.*", 0));
    // The last argument is a start position: "xxabc" matches "abc" only because matching begins at
    // index 2.
    EXPECT_TRUE(CString::matchWildcardNN(CString("xxabc"), "abc", 2));
    // Narrow bytes above 127 compare as code points 128..255 against wide patterns.
    CString latin;
    latin.appendChar(char(0xE9));
    EXPECT_TRUE(CString::matchWildcardNW(latin, U"\u00e9", 0));
    EXPECT_TRUE(CString::matchWildcardNN(latin, "\xE9", 0));
}

TEST(CSystemFiles, MatchFileNameLowerCasesTheName)
{
    // The name is lower-cased, then it must match an include pattern and no exclude pattern.
    // "OLD.CPF" becomes "old.cpf", passes "*.cpf" and is rejected by "old*", while "NEW.CPF"
    // passes. A name that matches none of the include patterns fails.
    EXPECT_FALSE(CSystem::matchFileName("OLD.CPF", patterns({"*.cpf"}), patterns({"old*"})));
    EXPECT_TRUE(CSystem::matchFileName("NEW.CPF", patterns({"*.cpf"}), patterns({"old*"})));
    EXPECT_FALSE(CSystem::matchFileName("new.txt", patterns({"*.cpf", "*.fxb"}), patterns({})));
    EXPECT_TRUE(CSystem::matchFileName("anything", patterns({}), patterns({})));
    // Patterns are not lower-cased: an upper-case pattern never matches.
    EXPECT_FALSE(CSystem::matchFileName("bank.cpf", patterns({"*.CPF"}), patterns({})));
}

TEST(CSystemUUID, ParsesTextOrderAndSkipsSeparatorPositions)
{
    // parseUUID reads the 32 hex digits in text order into bytes 0..15, in either letter case.
    // With the digits 00 11 22 ... ff, byte i comes out as 0x11 * i, so byte 10 is 0xAA, read from
    // "Aa".
    uint8_t bytes[16];
    ASSERT_TRUE(parseUUID("00112233-4455-6677-8899-AaBbCcDdEeFf", bytes));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(bytes[i], uint8_t(0x11 * i)) << i;
    // The separator positions are not looked at.
    EXPECT_TRUE(parseUUID("00112233x4455y6677z8899_aabbccddeeff", bytes));
    EXPECT_EQ(bytes[15], 0xFF);
    // Longer text: only the first 36 characters count.
    EXPECT_TRUE(parseUUID("00112233-4455-6677-8899-aabbccddeeff trailing", bytes));
}

TEST(CSystemUUID, FailuresKeepTheBytesReadSoFar)
{
    uint8_t bytes[16];
    // The fill shows what failure leaves behind: the 35-character text ends with all 16 bytes
    // zero, not the 0xAB they held before.
    std::fill(bytes, bytes + 16, 0xAB);
    EXPECT_FALSE(parseUUID("00112233-4455-6677-8899-aabbccddeef", bytes));  // 35 characters
    for (uint8_t b : bytes)
        EXPECT_EQ(b, 0);
    EXPECT_FALSE(parseUUID("12345g78-4455-6677-8899-aabbccddeeff", bytes));
    // A bad digit stops the parse with the earlier bytes kept: 0x12 and 0x34 from "1234", and the
    // "5" in byte 2.
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x50);  // the high half of the byte holding "g" was read, the rest stays zero
    EXPECT_EQ(bytes[3], 0x00);
}

TEST(CSystemPaths, AbsolutePathResolvesDotsAgainstCurrentFolder)
{
    CTempFolder temp;
    // The working folder is changed only for the relative cases and is restored before the
    // absolute ones.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(temp.path.c_str()), 0);
    // Expectations are built from getCurrentFolder rather than temp.path, so they do not depend on
    // how the system spells the temporary folder.
    const std::string here = str(CSystem::getCurrentFolder());
    EXPECT_EQ(here.back(), '/');
    // A relative path is joined to the current folder, backslashes become slashes, and each
    // "b/../" pair is folded away.
    EXPECT_EQ(str(CSystem::getAbsolutePath("a/b/../c")), here + "a/c");
    EXPECT_EQ(str(CSystem::getAbsolutePath("a\\b\\..\\c")), here + "a/c");
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(str(CSystem::getAbsolutePath("/a/./b/../c")), "/a/c");
    // A ".." at the root has nothing to remove, so it is dropped: "/../a" gives "/a".
    EXPECT_EQ(str(CSystem::getAbsolutePath("/../a")), "/a");
    EXPECT_EQ(str(CSystem::getAbsolutePath("/a/b/..")), "/a/b/..");  // no "/" after the "..": unchanged
    // An empty path is not joined to the current folder.
    EXPECT_EQ(str(CSystem::getAbsolutePath("")), "");
}

TEST(CSystemPaths, NormalizeFolderPath)
{
    struct Case {
        const char* in;
        bool slash;
        const char* out;
    };
    // Each case shows one rule. Leading spaces are trimmed, doubled separators and backslashes
    // collapse to one "/", a path without a drive gets a leading "/", and a bare drive such as
    // "C:" gets "/" after the colon. The flag adds a trailing "/" without doubling an existing
    // one, and an empty path becomes "/".
    for (const Case& c : {Case{" C:/Temp//x", true, "C:/Temp/x/"}, Case{"dir", false, "/dir"}, Case{"", false, "/"},
                          Case{"C:", false, "C:/"}, Case{"C:x", false, "C:/x"}, Case{"\\\\a\\b", true, "/a/b/"},
                          Case{"/a/", true, "/a/"}}) {
        CString path(c.in);
        CSystem::normalizeFolderPath(path, c.slash);
        EXPECT_EQ(str(path), c.out) << "'" << c.in << "'";
    }
}

TEST(CSystemPaths, FileExtensionStopsAtFolderSeparators)
{
    // The extension is the lower-cased text after the last dot, taken only when that dot lies
    // after the last "/" or "\\". A trailing dot gives an empty extension, and "file.tar.GZ"
    // yields just "gz".
    EXPECT_EQ(str(getFileExtension("Preset.CPF")), "cpf");
    EXPECT_EQ(str(getFileExtension("archive")), "");
    EXPECT_EQ(str(getFileExtension("a.b/c")), "");
    EXPECT_EQ(str(getFileExtension("a.b\\c")), "");
    EXPECT_EQ(str(getFileExtension("dir.x/file.tar.GZ")), "gz");
    EXPECT_EQ(str(getFileExtension("name.")), "");
}

TEST(CSystemFiles, ExistenceAndFolderCreation)
{
    CTempFolder temp;
    // Both existence checks report true for an empty path, while createFolders on an empty path
    // fails.
    EXPECT_TRUE(CSystem::fileExists(""));
    EXPECT_TRUE(CSystem::folderExists(""));
    const CString base(temp.path.c_str());
    EXPECT_TRUE(CSystem::createFolders(base + CString("a/b")));
    EXPECT_TRUE(CSystem::folderExists(base + CString("a/b")));
    EXPECT_TRUE(CSystem::createFolders(base + CString("a/b/")));  // existing folders are passed over
    EXPECT_FALSE(CSystem::createFolders(""));
    temp.writeFile("file");
    EXPECT_TRUE(CSystem::fileExists(base + CString("file")));
    EXPECT_FALSE(CSystem::folderExists(base + CString("file")));
    // A folder cannot be created beneath a regular file.
    EXPECT_FALSE(CSystem::createFolders(base + CString("file/sub")));
    EXPECT_TRUE(CSystem::renameFile(base + CString("file"), base + CString("moved")));
    EXPECT_FALSE(CSystem::fileExists(base + CString("file")));
    EXPECT_TRUE(CSystem::removeFile(base + CString("moved")));
    EXPECT_TRUE(CSystem::removeFolder(base + CString("a/b")));
    EXPECT_FALSE(CSystem::folderExists(base + CString("a/b")));
    // A missing first file counts as older than an existing folder.
    EXPECT_TRUE(CSystem::isFileOlder(base + CString("missing"), base + CString("a")));
}

TEST(CSystemFiles, CollectFilesListsRegularFilesOnly)
{
    // The folder holds regular files, a hidden file, a plain and a hidden sub-folder, a link to a
    // file and a link back to the folder itself.
    CTempFolder temp;
    temp.writeFile("one.cpf");
    temp.writeFile("TWO.CPF");
    temp.writeFile("three.txt");
    temp.writeFile(".hidden.cpf");
    ASSERT_EQ(mkdir((temp.path + "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((temp.path + ".git").c_str(), 0755), 0);
    temp.writeFile("sub/four.cpf");
    temp.writeFile(".git/five.cpf");
    ASSERT_EQ(symlink((temp.path + "one.cpf").c_str(), (temp.path + "link.cpf").c_str()), 0);
    ASSERT_EQ(symlink(temp.path.c_str(), (temp.path + "loop").c_str()), 0);  // never followed
    const CString base(temp.path.c_str());

    CFileMap flat;
    // The flat listing keeps only non-hidden regular files that match the pattern, keyed by full
    // path. "TWO.CPF" passes because the name is lower-cased before matching, and it comes before
    // "one.cpf" in the map's key order. Links, hidden entries and the nested file are left out.
    EXPECT_EQ(CSystem::collectFiles(base, false, true, flat, patterns({"*.cpf"}), patterns({})), nullptr);
    std::vector<std::string> keys;
    for (auto& node : flat)
        keys.push_back(str(node.key));
    EXPECT_EQ(keys, (std::vector<std::string>{temp.path + "TWO.CPF", temp.path + "one.cpf"}));

    CFileMap deep;
    // The recursive call is given the folder without its trailing slash, yet the keys must still
    // include it, since the lookups below use base + name.
    EXPECT_EQ(CSystem::collectFiles(CString(temp.path.substr(0, temp.path.size() - 1).c_str()), true, true, deep,
                                    patterns({"*.cpf"}), patterns({})),
              nullptr);
    // Four entries: the two top-level files, the "sub" folder entry marked isFolder, and
    // "sub/four.cpf", whose name field holds only the last component. Nothing comes from ".git" or
    // through "loop".
    ASSERT_EQ(deep.count(), 4);
    const auto* folderNode = deep.find(base + CString("sub"));
    ASSERT_NE(folderNode, nullptr);
    EXPECT_TRUE(folderNode->value.isFolder);
    const auto* nested = deep.find(base + CString("sub/four.cpf"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(str(nested->value.name), "four.cpf");
    EXPECT_FALSE(nested->value.isFolder);
}

TEST(CSystemFiles, CollectFilesOfMissingFolderNamesItWithItsSlash)
{
    CFileMap map;
    // The error names the folder with a "/" appended although none was passed. The caller owns the
    // returned trace and frees it with freeErrorTrace.
    CErrorTrace* error = CSystem::collectFiles("/nonexistent-qel-folder", false, false, map, patterns({}), patterns({}));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->lines[0]), "Folder '/nonexistent-qel-folder/' cannot be opened");
    freeErrorTrace(error);
}

TEST(CSystemFolders, PreferencesFolderFollowsOverrideAndEnvironment)
{
    // An override wins and gets a trailing "/". An empty override yields an empty result, and
    // nullptr clears the override.
    platform::setPreferencesFolderOverride("/tmp/qel-prefs");
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), "/tmp/qel-prefs/");
    platform::setPreferencesFolderOverride("");
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), "");  // as on a system without a home
    platform::setPreferencesFolderOverride(nullptr);

    const char* saved[3] = {getenv("QEL_PREFERENCES_DIR"), getenv("XDG_CONFIG_HOME"), getenv("HOME")};
    // The values are copied into strings because later setenv calls may invalidate the pointers
    // getenv returned. saved is then used only to tell whether each variable was set.
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    setenv("QEL_PREFERENCES_DIR", "/tmp/forced", 1);
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), "/tmp/forced/");
    unsetenv("QEL_PREFERENCES_DIR");
    setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), "/tmp/xdg/");
    // A relative XDG_CONFIG_HOME is passed over, and the folder falls back to HOME plus
    // ".config/".
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    setenv("HOME", "/tmp/home", 1);
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), "/tmp/home/.config/");
    const char* names[3] = {"QEL_PREFERENCES_DIR", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(CSystemFolders, BundleFolderStaysEmptyOutsideABundle)
{
    // Test executables are not inside a ".vst3" folder: no bundle, so no portable settings folder.
    CSystem::initBundlePaths();
    EXPECT_TRUE(gBundlePath.isEmpty());
    EXPECT_TRUE(gBundleFolder.isEmpty());
}

// Notices and alerts reach the session bus's notification service; with no session bus (none named, no
// runtime socket) an alert answers with its default button at once.
TEST(CSystemNotices, GoToTheSessionBusOrAnswerWithTheDefault)
{
    // Both variables are saved and cleared, so no bus can be found and showAlert returns true, its
    // default answer, at once.
    const char* names[2] = {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    std::string keep[2];
    bool had[2];
    for (int i = 0; i < 2; ++i) {
        const char* value = getenv(names[i]);
        had[i] = value != nullptr;
        keep[i] = value ? value : "";
        unsetenv(names[i]);
    }
    EXPECT_TRUE(CSystem::showAlert(CString("Delete?"), CString("x"), CString("Delete"), CString("Keep")));
    CSystem::showNotice(CString("Nothing"), CString("no bus"), 1);

    qel::testing::CPortalTestBus bus;
    // An empty address skips the bus checks instead of failing the test.
    if (!bus.address.empty()) {
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
        using Reply = qel::testing::CFakeNotificationService::Reply;
        {
            // The fake service answers by picking the second action, so showAlert returns false.
            // The recorded call carries the wide message converted to UTF-8, "Keep" at actions[3],
            // and urgency 2.
            qel::testing::CFakeNotificationService service(bus.address, true, Reply::kPickSecondAction);
            EXPECT_FALSE(CSystem::showAlert(CString("Delete?"), wide(U"Delete \u00abLive\u00bb?"), CString("Delete"),
                                            CString("Keep")));
            const auto calls = service.calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].body, "Delete \u00abLive\u00bb?");
            EXPECT_EQ(calls[0].actions[3], "Keep");
            EXPECT_EQ(calls[0].urgency, 2);
        }
        {
            qel::testing::CFakeNotificationService service(bus.address, true, Reply::kPickFirstAction);
            EXPECT_TRUE(CSystem::showAlert(CString("Delete?"), CString("x"), CString("Delete"), CString("Keep")));
            CSystem::showNotice(CString("Stopped"), CString("The disk is full."), 0);
            // The notice may arrive after showNotice returns, so the test polls up to 250 times at
            // 20 ms, about five seconds, for the second recorded call.
            for (int i = 0; i < 250 && service.calls().size() < 2; ++i) usleep(20000);
            const auto calls = service.calls();
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].summary, "Stopped");
            EXPECT_EQ(calls[1].body, "The disk is full.");
            EXPECT_EQ(calls[1].urgency, 2);
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (had[i])
            setenv(names[i], keep[i].c_str(), 1);
        else
            unsetenv(names[i]);
    }
}

TEST(CClipboardText, RoundTripAndFlavourChoice)
{
    setClipboardText(wide(U"Gain \u00b1 3 dB \u4e2d"));
    CString text("stale");
    // getClipboardText replaces the text it is given, which is why the "stale" start does not
    // survive.
    getClipboardText(text);
    EXPECT_EQ(str(text), "Gain \u00b1 3 dB \u4e2d");

    std::vector<platform::CClipboardItem> items(2);
    items[0].flavors.push_back({"public.png", "\x89PNG"});
    items[1].flavors.push_back({"public.tiff", "II*"});
    items[1].flavors.push_back({"public.utf8-plain-text", "caf\xC3\xA9"});
    items[1].flavors.push_back({"public.plain-text", "ignored"});
    platform::clipboardService().replaceItems(items);
    // The first item has no text flavour and is skipped. The second item's UTF-8 flavour is taken
    // over its later plain-text one.
    getClipboardText(text);
    EXPECT_EQ(str(text), "caf\u00e9");

    items.assign(1, {});
    const char16_t utf16[] = u"A\u00e9\u4e2d";
    // Six bytes are three UTF-16 units of two bytes each, leaving out the terminating zero unit. A
    // UTF-16 flavour yields a wide string.
    items[0].flavors.push_back({"public.utf16-plain-text", std::string(reinterpret_cast<const char*>(utf16), 6)});
    platform::clipboardService().replaceItems(items);
    getClipboardText(text);
    EXPECT_TRUE(text.isWide);
    EXPECT_EQ(str(text), "A\u00e9\u4e2d");

    items[0].flavors.assign(1, {"public.plain-text", "\xE9t\xE9"});  // bytes copied, not decoded
    platform::clipboardService().replaceItems(items);
    getClipboardText(text);
    EXPECT_FALSE(text.isWide);
    EXPECT_EQ(text.length, 3);
    // Each plain-text byte becomes one character, so byte 0xE9 reads back as code point U+00E9 and
    // the length stays 3.
    EXPECT_EQ(text.unitAt(0), U'\u00e9');

    platform::clipboardService().replaceItems({});
    getClipboardText(text);
    // An empty clipboard yields an empty string.
    EXPECT_TRUE(text.isEmpty());
}
