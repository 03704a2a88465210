#include <gtest/gtest.h>
#include <csignal>

// Test main for the tests without widgets. A test client that writes to a connection the server
// has just closed (a refused or timed-out client) must see the write fail, not end the test
// program with SIGPIPE.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
