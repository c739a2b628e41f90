/*
 * Checks that the configuration file sits directly in Qt's local application data folder;
 * separators are converted first because Qt reports that folder with forward slashes.
 */
#include "app/core/tunnel/xray_config_path.h"
#include "tests/support/await_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStandardPaths>

namespace orvane {
namespace {

TEST(XrayConfigPath, IsInTheApplicationDataFolder) {
    const QString path = test::awaitTask(getXrayConfigPath());
    EXPECT_EQ(QDir::fromNativeSeparators(path),
              QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                  QStringLiteral("/orvane_xray_config.json"));
}

}  // namespace
}  // namespace orvane
