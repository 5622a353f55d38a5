#include "pages/editor/editor_module.h"

#include <QApplication>

#include <gtest/gtest.h>

// Widget tests run offscreen (QT_QPA_PLATFORM=offscreen is set by the test registration).
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    useLinkedEditorPage(&morvaneCreateEditorPage);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
