/*
 * Works out the project ids by awaiting the subscription list and collecting from it. The follower
 * invalidates the value when the list settles with different data or fails, which leads to a new
 * computation.
 */
#include "app/presentation/providers/news/subscription_project_ids_provider.h"

#include <QPointer>

#include "app/data/datasources/project_news_datasource.h"

namespace orvane {

namespace {

QCoro::Task<QStringList> load(QPointer<SubscriptionListProvider> subscriptions) {
    if (!subscriptions) {
        throw StateError("The value is no longer available.");
    }
    co_return subscriptionProjectIds(co_await subscriptions->get());
}

}  // namespace

QStringList subscriptionProjectIds(const SubscriptionList& subscriptions) {
    QStringList ids;
    for (const Subscription& subscription : subscriptions) {
        // The id is optional and must be present before it is dereferenced.
        if (subscription.projectId()) {
            ids.append(*subscription.projectId());
        }
    }
    return cleanProjectIds(ids);
}

// The subscription holder must outlive this one, as both the computation and the follower refer to
// it.
SubscriptionProjectIdsProvider::SubscriptionProjectIdsProvider(
    SubscriptionListProvider& subscriptions)
    : AsyncValue([&subscriptions] { return load(QPointer(&subscriptions)); }),
      following_(subscriptions, [this] { invalidate(); }) {}

}  // namespace orvane
