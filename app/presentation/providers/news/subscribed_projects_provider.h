/*
 * Derives the project headers from the project news result without a request of its own. Each
 * state the result announces is mapped to one holding only the projects, and that becomes the
 * value here.
 */
#pragma once

#include <QList>

#include <memory>

#include "app/domain/entities/project_info.h"
#include "app/presentation/providers/news/project_news_result_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// The headers of the projects of the stored subscriptions, loading and failing as the project
// news do.
class SubscribedProjectsProvider final : public StateHolder<AsyncState<QList<ProjectInfo>>> {
    Q_OBJECT
  public:
    explicit SubscribedProjectsProvider(ProjectNewsResultProvider& result)
        : StateHolder(AsyncState<QList<ProjectInfo>>()) {
        // The listener also runs during construction, so the holder starts from the result's
        // present state, not from the blank one given to the base.
        following_ = result.listen(
            [this](const AsyncState<ProjectNewsResult>*,
                   const AsyncState<ProjectNewsResult>& next) {
                // The lambda runs only when the result holds data; otherwise just the loading or
                // failed state carries over, with no project list.
                setValue(mapAsyncState<QList<ProjectInfo>>(
                    next, [](const ProjectNewsResult& news) { return news.projects; }));
            },
            ListenMode::fireImmediately);
    }

  private:
    ListenerHandle following_;
};

template <>
struct HolderFactory<SubscribedProjectsProvider> {
    static std::unique_ptr<SubscribedProjectsProvider> create(AppContainer& container) {
        return std::make_unique<SubscribedProjectsProvider>(
            container.get<ProjectNewsResultProvider>());
    }
};

}  // namespace orvane
