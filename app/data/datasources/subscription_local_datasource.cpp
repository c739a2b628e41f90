#include "app/data/datasources/subscription_local_datasource.h"

#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/utf8.h"

namespace orvane {

QCoro::Task<std::vector<Subscription>> SubscriptionLocalDataSource::getAll() {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    std::vector<Subscription> subscriptions;
    for (const Json& value : store->values()) {
        if (value.is_object()) {
            subscriptions.push_back(Subscription::fromMap(value));
        }
    }
    co_return subscriptions;
}

QCoro::Task<void> SubscriptionLocalDataSource::save(Subscription subscription) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    store->put(subscription.id(), subscription.toMap());
}

QCoro::Task<std::optional<Subscription>> SubscriptionLocalDataSource::findByUrl(QString url) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    const Json wanted = encodeUtf8String(url);
    for (const Json& value : store->values()) {
        if (!value.is_object()) {
            continue;
        }
        if (const auto it = value.find("url"); it != value.end() && *it == wanted) {
            co_return Subscription::fromMap(value);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> SubscriptionLocalDataSource::remove(QString id) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    store->deleteKey(id);
}

}  // namespace orvane
