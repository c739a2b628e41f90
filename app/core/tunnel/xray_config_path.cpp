#include "app/core/tunnel/xray_config_path.h"

#include <QDir>
#include <QStandardPaths>

namespace orvane {

QCoro::Task<QString> getXrayConfigPath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    co_return QDir::toNativeSeparators(folder + u'/' + kXrayConfigFileName);
}

}  // namespace orvane
