#include <gtest/gtest.h>
#include <QApplication>
#include <csignal>

// Test main for widget tests: a QApplication on the offscreen platform unless told otherwise;
// SIGPIPE ignored as in test_main.cpp.
int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
