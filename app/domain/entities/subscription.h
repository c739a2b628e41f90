#pragma once

// One subscription URL with the metadata its provider sent at the last refresh.

#include "app/core/utils/json.h"
#include "app/core/utils/time_point.h"
#include "app/domain/entities/hwid_privacy_mode.h"

#include <QString>

#include <cstdint>
#include <optional>

// The eight branding fields a provider may give its subscription, declared once for the stored
// record, the URL fragment and the response headers: X(field) is expanded once per field, in the
// order the record stores them. A product-managed subscription carries none of them.
#define ORVANE_SUBSCRIPTION_BRANDING_FIELDS(X) \
    X(serverDescription)                       \
    X(supportUrl)                              \
    X(websiteUrl)                              \
    X(telegramUrl)                             \
    X(announce)                                \
    X(announceUrl)                             \
    X(bannerImageUrl)                          \
    X(iconImageUrl)

// One optional text member per branding field, for structs that carry them.
#define ORVANE_SUBSCRIPTION_BRANDING_MEMBER(field) std::optional<QString> field{};

namespace orvane {

class Subscription {
  public:
    // Points in time are absolute; views show them in local time. Stored as whole milliseconds
    // since the Unix epoch, so the microseconds are dropped (rounded toward the past).
    // Every member has an initializer, so a designated initializer may leave any out.
    struct Fields {
        QString id{};
        QString url{};
        QString name{};
        std::int64_t serverCount = 0;
        std::optional<TimePoint> lastUpdated{};
        std::optional<TimePoint> expireAt{};
        std::optional<std::int64_t> uploadBytes{};
        std::optional<std::int64_t> downloadBytes{};
        std::optional<std::int64_t> totalBytes{};
        ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_SUBSCRIPTION_BRANDING_MEMBER)
        std::optional<QString> projectId{};
        HwidPrivacyMode hwidPrivacyMode = HwidPrivacyMode::real;
        std::optional<QString> deviceParamsPresetId{};
        // Added from the product's own subscription code.
        bool orvaneManaged = false;
        std::optional<std::int64_t> updateIntervalHours{};
        std::optional<QString> routingLink{};

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    // What copyWith changes; a member left none keeps the field.
    struct Changes {
        std::optional<QString> name{};
        std::optional<HwidPrivacyMode> hwidPrivacyMode{};
        std::optional<QString> deviceParamsPresetId{};
        // Wins over deviceParamsPresetId.
        bool clearDeviceParamsPresetId = false;
    };

    // The largest distance from the epoch a stored time may have, in milliseconds.
    static constexpr std::int64_t kMaxEpochMillis = 8'640'000'000'000'000;

    explicit Subscription(Fields fields) : f_(std::move(fields)) {}

    // Absent and null give the defaults; an absent "id" gives a fresh random id at every read.
    // Throws TypeError for a value of another kind and RangeError for a time beyond
    // kMaxEpochMillis.
    static Subscription fromMap(const Json& map);
    // The 23 keys in declaration order; none is written as null, the mode by its name.
    Json toMap() const;

    Subscription copyWith(const Changes& changes) const;

    // The display name of a new subscription: "Happ" for the happ scheme (any letter case), else
    // the URL's host in lower case, else (no host, or not a URL) the text itself.
    static QString nameFromUrl(const QString& url);

    const QString& id() const { return f_.id; }
    const QString& url() const { return f_.url; }
    const QString& name() const { return f_.name; }
    std::int64_t serverCount() const { return f_.serverCount; }
    const std::optional<TimePoint>& lastUpdated() const { return f_.lastUpdated; }
    const std::optional<TimePoint>& expireAt() const { return f_.expireAt; }
    const std::optional<std::int64_t>& uploadBytes() const { return f_.uploadBytes; }
    const std::optional<std::int64_t>& downloadBytes() const { return f_.downloadBytes; }
    const std::optional<std::int64_t>& totalBytes() const { return f_.totalBytes; }
    const std::optional<QString>& projectId() const { return f_.projectId; }
    HwidPrivacyMode hwidPrivacyMode() const { return f_.hwidPrivacyMode; }
    const std::optional<QString>& deviceParamsPresetId() const { return f_.deviceParamsPresetId; }
    bool orvaneManaged() const { return f_.orvaneManaged; }
    const std::optional<std::int64_t>& updateIntervalHours() const {
        return f_.updateIntervalHours;
    }
    const std::optional<QString>& routingLink() const { return f_.routingLink; }
    const Fields& fields() const { return f_; }
    // clang-format off
#define ORVANE_BRANDING_GETTER(field) \
    const std::optional<QString>& field() const { return f_.field; }
    ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_BRANDING_GETTER)
#undef ORVANE_BRANDING_GETTER
    // clang-format on

    friend bool operator==(const Subscription&, const Subscription&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
