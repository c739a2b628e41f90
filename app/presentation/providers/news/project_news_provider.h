/*
 * Derives the notice list from the project news result and fetches nothing itself. A listener
 * turns each state of the result into the same state holding only the notices and makes that the
 * value here.
 */
#pragma once

#include <QList>

#include <memory>

#include "app/domain/entities/project_notice.h"
#include "app/presentation/providers/news/project_news_result_provider.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// The notices of the project news, loading and failing as the news do.
class ProjectNewsProvider final : public StateHolder<AsyncState<QList<ProjectNotice>>> {
    Q_OBJECT
  public:
    explicit ProjectNewsProvider(ProjectNewsResultProvider& result)
        : StateHolder(AsyncState<QList<ProjectNotice>>()) {
        // The immediate call replaces the empty starting state with the result's current one;
        // without it, news already loaded would stay out of view until the result next changed.
        following_ = result.listen(
            [this](const AsyncState<ProjectNewsResult>*,
                   const AsyncState<ProjectNewsResult>& next) {
                // Data is mapped even while the result reloads, so the last notices stay readable
                // meanwhile.
                setValue(mapAsyncState<QList<ProjectNotice>>(
                    next, [](const ProjectNewsResult& news) { return news.notices; }));
            },
            ListenMode::fireImmediately);
    }

  private:
    ListenerHandle following_;
};

template <>
struct HolderFactory<ProjectNewsProvider> {
    static std::unique_ptr<ProjectNewsProvider> create(AppContainer& container) {
        return std::make_unique<ProjectNewsProvider>(container.get<ProjectNewsResultProvider>());
    }
};

}  // namespace orvane
