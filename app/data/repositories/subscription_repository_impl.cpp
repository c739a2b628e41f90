#include "app/data/repositories/subscription_repository_impl.h"

#include <algorithm>

#include "app/core/parsers/clash_parser.h"
#include "app/core/parsers/share_link_parser.h"
#include "app/core/parsers/singbox_parser.h"
#include "app/core/parsers/v2ray_parser.h"
#include "app/core/routing/routing_profile_link.h"
#include "app/core/storage/app_local_storage.h"
#include "app/core/subscription/subscription_fragment_params.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"
#include "app/core/utils/uuid.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <set>
#include <utility>

namespace orvane {

// Waits until no other refresh holds the URL, then holds it.
class SubscriptionRepositoryImpl::GateAwaiter {
  public:
    GateAwaiter(SubscriptionRepositoryImpl& owner, QString url)
        : owner_(owner), url_(std::move(url)) {}

    bool await_ready() {
        if (owner_.gates_.contains(url_)) {
            return false;
        }
        owner_.gates_.insert(url_, std::make_shared<UrlGate>());
        return true;
    }
    void await_suspend(std::coroutine_handle<> handle) {
        owner_.gates_.value(url_)->waiters.push_back(handle);
    }
    void await_resume() const noexcept {}

  private:
    SubscriptionRepositoryImpl& owner_;
    QString url_;
};

// Hands the URL on when the refresh ends, however it ends.
class SubscriptionRepositoryImpl::GateHold {
  public:
    GateHold(SubscriptionRepositoryImpl& owner, QString url)
        : owner_(owner), url_(std::move(url)) {}
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;
    ~GateHold() { owner_.release(url_); }

  private:
    SubscriptionRepositoryImpl& owner_;
    QString url_;
};

SubscriptionRepositoryImpl::SubscriptionRepositoryImpl(RemoteSubscriptionDataSource& remote,
                                                       AppLocalStorage& storage,
                                                       SubscriptionLocalDataSource& subscriptions,
                                                       DeviceParamsPresetLocalDataSource& presets,
                                                       Scheduler& scheduler)
    : remote_(remote),
      storage_(storage),
      subscriptions_(subscriptions),
      presets_(presets),
      scheduler_(scheduler) {}

SubscriptionRepositoryImpl::~SubscriptionRepositoryImpl() = default;

void SubscriptionRepositoryImpl::release(const QString& url) {
    const std::shared_ptr<UrlGate> gate = gates_.value(url);
    if (!gate) {
        return;
    }
    if (gate->waiters.empty()) {
        gates_.remove(url);
        return;
    }
    // The gate stays taken and passes to the next waiter. It resumes from the event loop, not
    // inside the unwinding of the refresh that just ended.
    const std::coroutine_handle<> next = gate->waiters.front();
    gate->waiters.pop_front();
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            app, [next] { next.resume(); }, Qt::QueuedConnection);
    } else {
        next.resume();
    }
}

QCoro::Task<std::vector<ServerProfile>> SubscriptionRepositoryImpl::fetchFromUrl(
    QString url, SubscriptionFetchOptions options) {
    GateAwaiter turn(*this, url);
    co_await turn;
    const GateHold hold(*this, url);
    auto task = refresh(std::move(url), std::move(options));
    std::vector<ServerProfile> servers = co_await std::move(task);
    co_return servers;
}

QCoro::Task<std::vector<ServerProfile>> SubscriptionRepositoryImpl::refresh(
    QString url, SubscriptionFetchOptions options) {
    const std::optional<Subscription> stored = co_await subscriptions_.findByUrl(url);

    const std::optional<QString> presetId =
        options.deviceParamsPresetId ? options.deviceParamsPresetId
                                     : (stored ? stored->deviceParamsPresetId() : std::nullopt);
    const HwidPrivacyMode mode = stored ? stored->hwidPrivacyMode() : options.hwidMode;
    std::optional<DeviceParamsPreset> preset;
    if (presetId && !presetId->isEmpty()) {
        preset = co_await presets_.findById(*presetId);
    }

    const SubscriptionFragmentParams frag = SubscriptionFragmentParams::parse(url);

    const QString fetchUrl = trimText(url);
    auto fetch = remote_.fetchWithMeta(fetchUrl, preset, mode);
    const FetchResult fetched = co_await std::move(fetch);
    const SubscriptionMeta& meta = fetched.meta;

    const SubscriptionFormat format = RemoteSubscriptionDataSource::detectFormat(fetched.body, url);
    std::vector<ServerProfile> read = readServers(fetched.body, format);
    const auto serverCount = static_cast<std::int64_t>(read.size());

    auto replace = replaceServers(url, std::move(read));
    std::vector<ServerProfile> servers = co_await std::move(replace);

    const bool managed = options.orvaneManaged || (stored && stored->orvaneManaged());

    QString name;
    const QString fragTitle = frag.title ? trimText(*frag.title) : QString();
    const QString metaTitle = meta.title ? trimText(*meta.title) : QString();
    if (managed && options.forcedName && !options.forcedName->isEmpty()) {
        name = *options.forcedName;
    } else if (managed && stored) {
        name = stored->name();
    } else if (!fragTitle.isEmpty()) {
        name = fragTitle;
    } else if (!metaTitle.isEmpty()) {
        name = metaTitle;
    } else if (!stored || looksLikeHostname(stored->name())) {
        name = Subscription::nameFromUrl(url);
    } else {
        name = stored->name();
    }

    // A branding field: none for a managed subscription, else the fragment's, the headers' or
    // the stored one, the first that says something.
    const auto brand = [&](const std::optional<QString>& fromFrag,
                           const std::optional<QString>& fromMeta,
                           const std::optional<QString>& fromStored) -> std::optional<QString> {
        if (managed) {
            return std::nullopt;
        }
        return preferNonEmpty3(fromFrag, fromMeta, fromStored);
    };
    const auto storedOr = [&](const auto& fromMeta, auto member) {
        return fromMeta ? fromMeta : (stored ? ((*stored).*member)() : std::nullopt);
    };

    Subscription::Fields fields;
    fields.id = stored ? stored->id() : newUuidV4();
    fields.url = url;
    fields.name = name;
    fields.serverCount = serverCount;
    fields.lastUpdated = scheduler_.now();
    fields.expireAt = storedOr(meta.expire, &Subscription::expireAt);
    fields.uploadBytes = storedOr(meta.upload, &Subscription::uploadBytes);
    fields.downloadBytes = storedOr(meta.download, &Subscription::downloadBytes);
    fields.totalBytes = storedOr(meta.total, &Subscription::totalBytes);
    const auto keep = [&](auto member) {
        return stored ? ((*stored).*member)() : std::optional<QString>();
    };
    fields.serverDescription = brand(frag.serverDescription, meta.serverDescription,
                                     keep(&Subscription::serverDescription));
    fields.supportUrl = brand(frag.supportUrl, meta.supportUrl, keep(&Subscription::supportUrl));
    fields.websiteUrl = brand(frag.websiteUrl, meta.websiteUrl, keep(&Subscription::websiteUrl));
    fields.telegramUrl =
        brand(frag.telegramUrl, meta.telegramUrl, keep(&Subscription::telegramUrl));
    fields.announce = brand(frag.announce, meta.announce, keep(&Subscription::announce));
    fields.announceUrl =
        brand(frag.announceUrl, meta.announceUrl, keep(&Subscription::announceUrl));
    fields.bannerImageUrl =
        brand(frag.bannerImageUrl, meta.bannerImageUrl, keep(&Subscription::bannerImageUrl));
    fields.iconImageUrl =
        brand(frag.iconImageUrl, meta.iconImageUrl, keep(&Subscription::iconImageUrl));
    fields.projectId =
        preferNonEmpty3(frag.projectId, meta.projectId, keep(&Subscription::projectId));
    fields.hwidPrivacyMode = mode;
    fields.deviceParamsPresetId = presetId;
    fields.orvaneManaged = managed;
    fields.updateIntervalHours =
        storedOr(meta.updateIntervalHours, &Subscription::updateIntervalHours);
    if (meta.routingLink) {
        fields.routingLink = meta.routingLink;
    } else if (auto inBody = RoutingProfileLink::firstInBody(fetched.body)) {
        fields.routingLink = std::move(inBody);
    } else {
        fields.routingLink = keep(&Subscription::routingLink);
    }

    auto save = subscriptions_.save(Subscription(std::move(fields)));
    co_await std::move(save);
    co_return servers;
}

QCoro::Task<std::vector<ServerProfile>> SubscriptionRepositoryImpl::replaceServers(
    const QString& url, std::vector<ServerProfile> servers) {
    const std::shared_ptr<KvStore> store = co_await storage_.openServersBox();

    // The old servers of this subscription by remark, in their display order (sort index; store
    // order between equals), so that equal remarks hand their ids on in the order the user saw.
    const Json wanted = encodeUtf8String(url);
    std::vector<StoreKey> doomed;
    struct OldServer {
        std::string remark;
        QString id;
        std::int64_t sortIndex;
    };
    std::vector<OldServer> oldByRemark;
    for (const auto& [key, value] : store->entries()) {
        if (!value.is_object()) {
            continue;
        }
        const auto it = value.find("subscribeUrl");
        if (it == value.end() || *it != wanted) {
            continue;
        }
        doomed.push_back(key);
        const auto remark = value.find("remark");
        if (const auto* id = std::get_if<QString>(&key);
            id != nullptr && remark != value.end() && remark->is_string()) {
            const auto index = value.find("sortIndex");
            oldByRemark.push_back({remark->get<std::string>(), *id,
                                   index != value.end() && index->is_number_integer()
                                       ? index->get<std::int64_t>()
                                       : 0});
        }
    }
    std::stable_sort(
        oldByRemark.begin(), oldByRemark.end(),
        [](const OldServer& a, const OldServer& b) { return a.sortIndex < b.sortIndex; });

    // The first old server of the same remark that no earlier new server took lends its id, so
    // that a selection pointing at it survives the refresh.
    std::vector<bool> taken(oldByRemark.size(), false);
    std::vector<ServerProfile> stored;
    stored.reserve(servers.size());
    std::vector<std::pair<StoreKey, Json>> puts;
    puts.reserve(servers.size());
    for (std::size_t i = 0; i < servers.size(); ++i) {
        ServerProfile::Fields fields = servers[i].fields();
        if (fields.remark) {
            const std::string remark = encodeUtf8String(*fields.remark);
            for (std::size_t j = 0; j < oldByRemark.size(); ++j) {
                if (!taken[j] && oldByRemark[j].remark == remark) {
                    taken[j] = true;
                    fields.id = oldByRemark[j].id;
                    break;
                }
            }
        }
        fields.subscribeUrl = url;
        fields.sortIndex = static_cast<std::int64_t>(i);
        ServerProfile server(std::move(fields));
        puts.emplace_back(server.id(), server.toMap());
        stored.push_back(std::move(server));
    }
    store->replaceAll(doomed, std::move(puts));
    co_return stored;
}

std::vector<ServerProfile> SubscriptionRepositoryImpl::readServers(const QString& body,
                                                                   SubscriptionFormat format) {
    QList<ServerProfile> read;
    switch (format) {
        case SubscriptionFormat::singboxJson:
            read = SingboxParser::parse(body);
            break;
        case SubscriptionFormat::v2rayJson:
            read = V2rayParser::parse(body);
            break;
        case SubscriptionFormat::clashYaml:
            read = ClashParser::parse(body);
            break;
        case SubscriptionFormat::shareLinks:
            for (const QStringView line : QStringView(body).split(u'\n')) {
                const QString trimmed = trimText(line);
                if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
                    continue;
                }
                if (auto server = ShareLinkParser::parse(trimmed)) {
                    read.push_back(std::move(*server));
                }
            }
            break;
        case SubscriptionFormat::unknown:
            break;
    }
    return {std::make_move_iterator(read.begin()), std::make_move_iterator(read.end())};
}

std::optional<QString> SubscriptionRepositoryImpl::preferNonEmpty3(
    const std::optional<QString>& a, const std::optional<QString>& b,
    const std::optional<QString>& c) {
    for (const std::optional<QString>* text : {&a, &b, &c}) {
        if (*text) {
            QString trimmed = trimText(**text);
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return std::nullopt;
}

bool SubscriptionRepositoryImpl::looksLikeHostname(QStringView text) {
    if (text.isEmpty()) {
        return true;
    }
    if (!text.contains(u'.')) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace orvane
