/*
 * Publishes a subscription repository built on the current remote source, and publishes a new one
 * whenever that source is replaced. Each repository is allocated together with a shared pointer to
 * its source, so a caller holding an older one can finish its work after the switch.
 */
#include "app/presentation/providers/subscriptions/subscription_repository_provider.h"

#include <utility>

#include "app/data/repositories/subscription_repository_impl.h"

namespace orvane {

namespace {

// The repository refers to its remote source; owning both together keeps the source alive as
// long as anyone holds the repository.
struct RepositoryWithSource {
    RepositoryWithSource(std::shared_ptr<RemoteSubscriptionDataSource> source,
                         const SubscriptionRepositoryParts& parts)
        : remote(std::move(source)),
          repository(*remote, parts.servers, parts.subscriptions, parts.presets, parts.scheduler) {}

    // Declared before the repository because members are built in this order and destroyed in
    // reverse: the repository is constructed from *remote and must go first.
    std::shared_ptr<RemoteSubscriptionDataSource> remote;
    SubscriptionRepositoryImpl repository;
};

}  // namespace

SubscriptionRepositoryProvider::SubscriptionRepositoryProvider(SubscriptionRepositoryParts parts)
    : StateHolder(nullptr), parts_(parts) {
    setValue(make(parts_.remote.value()));
    following_ =
        parts_.remote.listen([this](const std::shared_ptr<RemoteSubscriptionDataSource>*,
                                    const std::shared_ptr<RemoteSubscriptionDataSource>& next) {
            setValue(make(next));
        });
}

std::shared_ptr<SubscriptionRepository> SubscriptionRepositoryProvider::make(
    std::shared_ptr<RemoteSubscriptionDataSource> remote) const {
    auto both = std::make_shared<RepositoryWithSource>(std::move(remote), parts_);
    // The aliasing constructor points at the repository but shares ownership of the whole pair.
    return std::shared_ptr<SubscriptionRepository>(both, &both->repository);
}

}  // namespace orvane
