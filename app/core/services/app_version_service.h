#pragma once

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringView>
#include <functional>
#include <utility>

namespace orvane {

// The running program's version and build number, read once at start-up. Empty until init()
// has completed.
class AppVersionService {
  public:
    AppVersionService() = delete;

    // Reads the product-version text from the platform; a failed read is rethrown to the awaiter
    // and leaves both values as they were.
    static QCoro::Task<void> init();
    // The same with another source of the product-version text.
    static QCoro::Task<void> init(std::function<QString()> readProductVersion);

    static QString version();
    static QString buildNumber();
    // "<version> (<build>)", e.g. "1.1.0 (68)".
    static QString versionLabel();

    // Splits at the first "+": "1.1.0+68" gives "1.1.0" and "68"; a missing part is empty.
    static std::pair<QString, QString> splitProductVersion(QStringView text);

    // For tests that need particular values without the platform.
    static void setValuesForTesting(const QString& version, const QString& buildNumber);
};

}  // namespace orvane
