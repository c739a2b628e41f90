/*
 * Asks Qt for the user's local application-data folder and gives it native separators.
 */
#include "app/core/services/app_support_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace orvane {

QString applicationSupportFolder() {
    return QDir::toNativeSeparators(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

}  // namespace orvane
