// The shared module's loader hooks, in a child process: loading a test copy of the module starts the
// framework (the shared tree from the embedded scheme, roots with their own hubs); unloading it finalises
// the application and runs every exit handler; the module then loads and starts again. In the sanitizer
// build the child's leak check runs at its exit, after two unloads, so anything a load leaves behind fails
// the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "Platform/CSanitizerBuild.h"

namespace {

bool gErrorLogged = false;
bool gFinalised = false;

// The module's log lines: an error record's context lines read "path( line )".
void checkLine(const char* line) {
    if (std::strstr(line, "( ") != nullptr) gErrorLogged = true;
    if (std::strcmp(line, "Finalizing application...") == 0) gFinalised = true;
}

[[noreturn]] void fail(const char* what, int code) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    _exit(code);
}

[[noreturn]] void loadAndUnloadTwice() {
    for (int cycle = 0; cycle < 2; ++cycle) {
        void* module = dlopen(QEL_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) fail(dlerror(), 2);
        auto state = reinterpret_cast<int (*)()>(dlsym(module, "qelTestModuleState"));
        auto attach = reinterpret_cast<void (*)(void (*)(const char*))>(dlsym(module, "qelTestModuleAttachLog"));
        if (state == nullptr || attach == nullptr) fail("probe missing", 3);
        if (state() != 15) fail("framework not started", 4);
        gFinalised = false;
        attach(&checkLine);
        if (dlclose(module) != 0) fail(dlerror(), 5);
        if (!gFinalised) fail("application not finalised at unload", 6);
        if (gErrorLogged) fail("error logged", 7);
        if (dlopen(QEL_TEST_MODULE, RTLD_NOW | RTLD_NOLOAD) != nullptr) fail("module still loaded", 8);
    }
    std::fputs("two clean cycles\n", stderr);
    std::exit(0);
}

TEST(CModuleLoadDeathTest, LoadStartsTheFrameworkAndUnloadShutsItDown) {
#if defined(QEL_TSAN_BUILD)
    GTEST_SKIP() << "ThreadSanitizer's runtime keeps closed modules mapped, so unloading cannot be observed";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadAndUnloadTwice(), ::testing::ExitedWithCode(0), "two clean cycles");
}

}  // namespace
