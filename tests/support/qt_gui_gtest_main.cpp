// The entry of a GoogleTest program whose tests make Qt Quick items (the picture item): one
// QGuiApplication for the whole run, offscreen unless the caller chose a platform (nothing is drawn).

#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
