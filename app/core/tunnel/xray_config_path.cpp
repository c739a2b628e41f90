/*
 * Joins the application's data folder and the fixed file name into the configuration's path.
 */
#include "app/core/tunnel/xray_config_path.h"

#include <QDir>

#include "app/core/services/app_support_folder.h"

namespace orvane {

QCoro::Task<QString> getXrayConfigPath() {
    co_return applicationSupportFolder() + QDir::separator() + kXrayConfigFileName;
}

}  // namespace orvane
