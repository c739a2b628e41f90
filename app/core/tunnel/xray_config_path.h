#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace orvane {

inline const QString kXrayConfigFileName = QStringLiteral("orvane_xray_config.json");

// The file the core controller writes the configuration to, in the application's data folder.
QCoro::Task<QString> getXrayConfigPath();

}  // namespace orvane
