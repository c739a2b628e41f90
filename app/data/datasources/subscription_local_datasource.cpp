#include "app/data/datasources/subscription_local_datasource.h"

#include "app/core/storage/app_local_storage.h"
#include "app/core/utils/utf8.h"
#include "app/data/datasources/stored_records.h"

namespace orvane {

QCoro::Task<std::vector<Subscription>> SubscriptionLocalDataSource::getAll() {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    co_return readStoredRecords<Subscription>(
        *store, [](const StoreKey&, const Json& value) { return Subscription::fromMap(value); });
}

QCoro::Task<void> SubscriptionLocalDataSource::save(Subscription subscription) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    store->put(subscription.id(), subscription.toMap());
}

QCoro::Task<std::optional<Subscription>> SubscriptionLocalDataSource::findByUrl(QString url) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    const Json wanted = encodeUtf8String(url);
    std::optional<Subscription> found;
    store->forEach([&](const StoreKey&, const Json& value) {
        if (found || !value.is_object()) {
            return;
        }
        if (const auto it = value.find("url"); it != value.end() && *it == wanted) {
            found = Subscription::fromMap(value);
        }
    });
    co_return found;
}

QCoro::Task<void> SubscriptionLocalDataSource::remove(QString id) {
    const std::shared_ptr<KvStore> store = co_await storage_.openSubscriptionsBox();
    store->deleteKey(id);
}

}  // namespace orvane
