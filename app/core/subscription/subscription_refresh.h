#pragma once

// The decisions of a subscription refresh, apart from fetching and storing: which device
// identity asks, which ids the new servers inherit, and how the new record is merged from the
// URL's fragment, the response's metadata and the record stored before. All pure.

#include "app/core/subscription/subscription_meta.h"
#include "app/domain/entities/hwid_privacy_mode.h"
#include "app/domain/entities/server_profile.h"
#include "app/domain/entities/subscription.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane {

// A server stored for the subscription, as the id hand-over sees it.
struct PreviousServer {
    QString id{};
    // The stored remark as its UTF-8 text; none when the server has none.
    std::optional<std::string> remark{};
    std::int64_t sortIndex = 0;

    friend bool operator==(const PreviousServer&, const PreviousServer&) = default;
};

// The ids of a subscription's old servers, ready to go to its new ones. Made from the old list
// alone, so a refresh makes it while the body is still being read.
class ServerIdHandover {
  public:
    explicit ServerIdHandover(std::vector<PreviousServer> previous);
    // The chains below point into `previous_`'s strings: a copy would point into the original.
    ServerIdHandover(const ServerIdHandover&) = delete;
    ServerIdHandover& operator=(const ServerIdHandover&) = delete;
    ServerIdHandover(ServerIdHandover&&) noexcept = default;
    ServerIdHandover& operator=(ServerIdHandover&&) noexcept = default;
    ~ServerIdHandover() = default;

    // The servers to store for the subscription at `url`: `fresh` in body order, numbered from 0
    // and carrying the URL. A new server whose remark equals an old one's takes the id of the
    // first such old server that no earlier new server took, so a selection pointing at it
    // survives the refresh. Old servers count in the order the user saw them: by sort index,
    // then in the order given. Remarks compare as UTF-8, the form they are stored in.
    std::vector<ServerProfile> handOver(const QString& url, std::vector<ServerProfile> fresh);

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Per remark, the old servers whose ids are still free, first first: a chain through
    // `previous_` from the next one to give to the last.
    struct Chain {
        std::size_t next;
        std::size_t last;
    };
    std::vector<PreviousServer> previous_;
    std::vector<std::size_t> sameRemarkAfter_;
    std::unordered_map<std::string_view, Chain> byRemark_;
};

// ServerIdHandover(previous).handOver(url, fresh).
std::vector<ServerProfile> handOverServerIds(const QString& url, std::vector<ServerProfile> fresh,
                                             std::vector<PreviousServer> previous);

struct RefreshIdentity {
    std::optional<QString> deviceParamsPresetId{};
    HwidPrivacyMode mode = HwidPrivacyMode::real;
};

// The caller's preset id wins over the stored one; the stored mode wins over the caller's.
RefreshIdentity refreshIdentity(const std::optional<Subscription>& stored,
                                HwidPrivacyMode requestedMode,
                                const std::optional<QString>& requestedPresetId);

// Every member has an initializer, so a designated initializer may leave any out.
struct SubscriptionRecordSources {
    // Exactly as the caller passed it; its fragment is read here.
    QString url{};
    std::optional<Subscription> stored{};
    // The caller's flag and name for a product-managed subscription.
    bool orvaneManaged = false;
    std::optional<QString> forcedName{};
    RefreshIdentity identity{};
    SubscriptionMeta meta{};
    std::int64_t serverCount = 0;
    // The first routing link standing in the body.
    std::optional<QString> routingLinkInBody{};
    TimePoint now{};
    // The id of a first import.
    QString newId{};
};

// The record to store after a refresh.
Subscription mergeSubscriptionRecord(const SubscriptionRecordSources& sources);

// Of three optional texts, the first that is not empty after trimming, trimmed.
std::optional<QString> preferNonEmpty3(const std::optional<QString>& a,
                                       const std::optional<QString>& b,
                                       const std::optional<QString>& c);
// Empty, or holding a "." and only ASCII letters, digits, ".", "_" and "-".
bool looksLikeHostname(QStringView text);

}  // namespace orvane
