// The URL opener against a fake xdg-open on PATH that records its arguments: blanks become "%20", shell
// characters arrive untouched as part of one argument, and addresses that are not http, https or mailto
// never start anything.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "UI/CURLOpener.h"
#include "WindowInputTestSupport.h"

namespace qel::testing {
namespace {

struct FakeOpener {
    FakeOpener() {
        dir = ::testing::TempDir() + "urlopener_" + std::to_string(getpid());
        std::system(("mkdir -p '" + dir + "'").c_str());
        record = dir + "/args";
        std::ofstream(dir + "/xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" << record
                                         << ".tmp'\nmv '" << record << ".tmp' '" << record << "'\n";
        std::system(("chmod +x '" + dir + "/xdg-open'").c_str());
        const char* path = std::getenv("PATH");
        savedPath = path != nullptr ? path : "";
        setenv("PATH", (dir + ":" + savedPath).c_str(), 1);
    }
    ~FakeOpener() {
        setenv("PATH", savedPath.c_str(), 1);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    // The recorded arguments, waiting up to 5 s for the child; "" when nothing ran.
    std::string take(bool expectRun) {
        for (int i = 0; i < (expectRun ? 500 : 20); ++i) {
            std::ifstream in(record);
            if (in) {
                std::stringstream s;
                s << in.rdbuf();
                std::remove(record.c_str());
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::string dir, record, savedPath;
};

TEST(CURLOpener, AddressReachesTheOpenerAsOneArgument) {
    registerWindowInputClasses();
    struct Case {
        const char* url;
        const char* recorded;  // "" when nothing may run
    };
    const Case cases[] = {
        {"https://example.org/a b", "[https://example.org/a%20b]"},
        {"http://example.org/?x&y;$(id)'\"", "[http://example.org/?x&y;$(id)'\"]"},
        {"mailto:someone@example.org", "[mailto:someone@example.org]"},
        {"", ""},
        {"file:///etc/passwd", ""},
        {"; touch /tmp/x", ""},
        {"https://", ""},
    };
    FakeOpener fake;
    CTestRoot holder;
    CObject* opener = add(holder.root, "opener", "ui:url-opener");
    for (const Case& c : cases) {
        CErrorTrace* error = opener->setAttrString(CString("url"), CString(c.url), true);
        ASSERT_EQ(error, nullptr) << takeText(error);
        error = opener->runEvent(CString("open-url"));
        EXPECT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(fake.take(*c.recorded != 0), c.recorded) << c.url;
    }
}

}  // namespace
}  // namespace qel::testing
