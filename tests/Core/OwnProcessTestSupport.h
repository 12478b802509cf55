// Runs a test in a fresh copy of the test program, for the tests that start or end the framework's life
// cycle (initFrameworkCore and the exit handlers empty the creator map, the class metas and the resource
// map; the pool's shutdown hands back every chunk): other tests of the program register their classes once
// and keep blocks alive, so these must not share a process with them.
//
// The copy runs this test alone (gtest's "threadsafe" death-test style executes the program again with the
// test's filter), so the body sees the process as a run of the single test does. The set-up, the body and
// the tear-down all run in the copy; its failures are printed there and fail the test through its exit code.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace qel::testing {

// Runs `body` in the copy; the test fails when the body failed there.
template <class Body>
void inOwnProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A fixture whose set-up and tear-down belong to the copy too.
class COwnProcessTest : public ::testing::Test {
protected:
    virtual void setUpInOwnProcess() {}
    virtual void tearDownInOwnProcess() {}

    template <class Body>
    void inOwnProcess(Body body) {
        qel::testing::inOwnProcess([&] {
            setUpInOwnProcess();
            if (!HasFatalFailure()) body();
            tearDownInOwnProcess();
        });
    }
};

}  // namespace qel::testing
