#pragma once

// The subscriptions of the store "subscriptions", each under its id.

#include "app/domain/entities/subscription.h"

#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace orvane {

class AppLocalStorage;

class SubscriptionLocalDataSource {
  public:
    explicit SubscriptionLocalDataSource(AppLocalStorage& storage) : storage_(storage) {}

    // In the store's key order; values that are not maps are skipped. A map holding a value of
    // the wrong kind fails the whole listing.
    QCoro::Task<std::vector<Subscription>> getAll();
    // Replaces a subscription stored under the same id.
    QCoro::Task<void> save(Subscription subscription);
    // The first map in key order whose "url" equals url exactly.
    QCoro::Task<std::optional<Subscription>> findByUrl(QString url);
    // An id that is not stored is no error.
    QCoro::Task<void> remove(QString id);

  private:
    AppLocalStorage& storage_;
};

}  // namespace orvane
