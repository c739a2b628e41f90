#include "app/data/repositories/subscription_repository_impl.h"

#include "app/core/async/in_parts.h"
#include "app/core/routing/routing_profile_link.h"
#include "app/core/subscription/off_loop.h"
#include "app/core/subscription/subscription_reader.h"
#include "app/core/subscription/subscription_refresh.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uuid.h"
#include "app/data/datasources/device_params_preset_local_datasource.h"
#include "app/data/datasources/local_server_datasource.h"
#include "app/data/datasources/remote_subscription_datasource.h"
#include "app/data/datasources/subscription_local_datasource.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>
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
                                                       LocalServerDataSource& servers,
                                                       SubscriptionLocalDataSource& subscriptions,
                                                       DeviceParamsPresetLocalDataSource& presets,
                                                       Scheduler& scheduler)
    : remote_(remote),
      servers_(servers),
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

namespace {

// What the body gives, read off the event loop, with the batch that stores its servers.
struct ReadBody {
    std::vector<ServerProfile> servers;
    std::optional<QString> routingLink;
    PreparedPuts batch;
};

}  // namespace

QCoro::Task<std::vector<ServerProfile>> SubscriptionRepositoryImpl::refresh(
    QString url, SubscriptionFetchOptions options) {
    auto lookUp = subscriptions_.findByUrl(url);
    const std::optional<Subscription> stored = co_await std::move(lookUp);
    const RefreshIdentity identity =
        refreshIdentity(stored, options.hwidMode, options.deviceParamsPresetId);
    std::optional<DeviceParamsPreset> preset;
    if (identity.deviceParamsPresetId && !identity.deviceParamsPresetId->isEmpty()) {
        auto find = presets_.findById(*identity.deviceParamsPresetId);
        preset = co_await std::move(find);
    }

    auto fetch = remote_.fetchWithMeta(trimText(url), preset, identity.mode);
    // The old list is read while the body is on its way; an error of the fetch still comes first.
    std::vector<PreviousServer> previous;
    std::exception_ptr listFailure;
    try {
        auto list = servers_.subscriptionServers(url);
        previous = co_await std::move(list);
    } catch (...) {
        listFailure = std::current_exception();
    }
    FetchResult fetched = co_await std::move(fetch);
    if (listFailure) {
        std::rethrow_exception(listFailure);
    }
    std::vector<StoreKey> oldKeys;
    oldKeys.reserve(previous.size());
    for (const PreviousServer& server : previous) {
        oldKeys.emplace_back(server.id);
    }
    auto findCipher = servers_.serversCipher();
    std::shared_ptr<const StoreCipher> cipher = co_await std::move(findCipher);
    // Reading the body, matching ids and making the batch are pure work on tens of thousands of
    // servers: one trip off the loop.
    auto read = runOffLoop([body = std::move(fetched.body), url, previous = std::move(previous),
                            oldKeys = std::move(oldKeys), cipher = std::move(cipher)]() mutable {
        // A routing link in the body is looked for, and the old ids made ready to hand over,
        // beside the reading.
        SubscriptionServers fresh;
        std::optional<QString> routingLink;
        std::optional<ServerIdHandover> handover;
        runInParts(3, [&](std::size_t index) {
            if (index == 0) {
                fresh = readSubscriptionBody(body, url);
            } else if (index == 1) {
                routingLink = RoutingProfileLink::firstInBody(body);
            } else {
                handover.emplace(std::move(previous));
            }
        });
        ReadBody read{handover->handOver(url, std::move(fresh.servers)), std::move(routingLink),
                      PreparedPuts()};
        // The old list is freed while the batch is made.
        runInParts(2, [&](std::size_t index) {
            if (index == 0) {
                read.batch = LocalServerDataSource::prepareServers(std::move(cipher), read.servers,
                                                                   std::move(oldKeys));
            } else {
                handover.reset();
            }
        });
        return read;
    });
    ReadBody body = co_await std::move(read);

    const Subscription record = mergeSubscriptionRecord({
        .url = url,
        .stored = stored,
        .orvaneManaged = options.orvaneManaged,
        .forcedName = options.forcedName,
        .identity = identity,
        .meta = std::move(fetched.meta),
        .serverCount = static_cast<std::int64_t>(body.servers.size()),
        .routingLinkInBody = std::move(body.routingLink),
        .now = scheduler_.now(),
        .newId = newUuidV4(),
    });

    // The record goes first: a kill before the servers are written leaves a subscription the
    // user can refresh again, never servers that belong to no subscription.
    auto save = subscriptions_.save(record);
    co_await std::move(save);
    std::exception_ptr failure;
    try {
        auto commit = servers_.commitServers(std::move(body.batch));
        co_await std::move(commit);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed refresh changes nothing: the record goes back to what it was.
        try {
            auto restore =
                stored ? subscriptions_.save(*stored) : subscriptions_.remove(record.id());
            co_await std::move(restore);
        } catch (...) {
            // The store that just failed may fail again; the caller hears of the first failure.
        }
        std::rethrow_exception(failure);
    }
    co_return std::move(body.servers);
}

}  // namespace orvane
