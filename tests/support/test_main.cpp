// One main for every test binary: a private environment, the Qt application object the tests
// need (a QApplication for window tests), then GoogleTest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/test_env.h"

#ifdef ORVANE_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    orvane::test::prepareTestEnvironment();
#ifdef ORVANE_TEST_GUI
    // Without a platform and without a display Qt aborts; listing tests must work anywhere.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
