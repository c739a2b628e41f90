#pragma once

// One GET of a subscription URL with the device-identity headers, turned into the body text and
// the metadata the server sent with it. Nothing here stores servers or subscriptions.

#include "app/core/async/scheduler.h"
#include "app/core/network/http_exchange.h"
#include "app/core/subscription/subscription_format.h"
#include "app/core/subscription/subscription_meta.h"
#include "app/core/utils/errors.h"
#include "app/domain/entities/device_params_preset.h"
#include "app/domain/entities/hwid_privacy_mode.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace orvane {

class DeviceInfoService;

struct FetchResult {
    QString body;
    SubscriptionMeta meta;
};

struct RemoteSubscriptionLimits {
    // For the whole exchange, body included, not only for silence on the line.
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    qint64 maxBodyBytes = qint64(32) * 1024 * 1024;
};

class RemoteSubscriptionDataSource {
  public:
    // `acceptAnyCertificate` is the user's insecure-subscriptions setting; a change of it makes a
    // new source.
    RemoteSubscriptionDataSource(std::shared_ptr<DeviceInfoService> deviceInfo,
                                 Scheduler& scheduler, bool acceptAnyCertificate,
                                 RemoteSubscriptionLimits limits = {});

    [[nodiscard]] bool acceptsAnyCertificate() const { return acceptAnyCertificate_; }

    // Throws FormatError (a URL that does not parse or is not http(s), a body that is not valid
    // in its strict charset or does not decompress), RangeError (a body over the size limit,
    // counted after decompression), FetchTimeoutError, FetchNetworkError (a refused redirect
    // included), HttpError ("HTTP <code>" for a status outside 2xx), or StoreIoError when a new
    // device identifier cannot be stored.
    QCoro::Task<FetchResult> fetchWithMeta(QString url, std::optional<DeviceParamsPreset> preset,
                                           HwidPrivacyMode mode);

    static SubscriptionFormat detectFormat(QStringView body, QStringView url) {
        return detectSubscriptionFormat(body, url);
    }

  private:
    std::shared_ptr<DeviceInfoService> deviceInfo_;
    Scheduler& scheduler_;
    bool acceptAnyCertificate_;
    RemoteSubscriptionLimits limits_;
};

}  // namespace orvane
