#pragma once

#include <memory>

#include "app/data/datasources/project_news_datasource.h"
#include "app/presentation/providers/news/news_datasource_providers.h"
#include "app/presentation/providers/news/settled_follower.h"
#include "app/presentation/providers/news/subscription_project_ids_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/async_value.h"

namespace orvane {

// The news of the projects of the stored subscriptions, fetched again when the set of project ids
// changes and whenever it is invalidated (the polling does so every 45 s). A failed fetch makes
// the value an error.
class ProjectNewsResultProvider final : public AsyncValue<ProjectNewsResult> {
    Q_OBJECT
  public:
    ProjectNewsResultProvider(SubscriptionProjectIdsProvider& projectIds,
                              const ProjectNewsDataSource& dataSource);

  private:
    SettledFollower<QStringList> following_;
};

template <>
struct HolderFactory<ProjectNewsResultProvider> {
    static std::unique_ptr<ProjectNewsResultProvider> create(AppContainer& container) {
        return std::make_unique<ProjectNewsResultProvider>(
            container.get<SubscriptionProjectIdsProvider>(),
            container.get<ProjectNewsDataSource>());
    }
};

}  // namespace orvane
