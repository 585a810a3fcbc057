// The entry of a GoogleTest program whose tests need Qt's event loop (queued calls, timers, D-Bus
// replies): one QCoreApplication for the whole run.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
