/*
 * Computes the project news in two steps: await the project ids, then fetch the news for them. The
 * follower invalidates the value when the ids settle differently or fail, and the generation
 * number lets a running computation notice that it has been replaced.
 */
#include "app/presentation/providers/news/project_news_result_provider.h"

#include <QPointer>

#include <cstdint>

namespace orvane {

namespace {

using Holder = AsyncValue<ProjectNewsResult>;

QCoro::Task<ProjectNewsResult> load(QPointer<Holder> self, std::uint64_t generation,
                                    QPointer<SubscriptionProjectIdsProvider> projectIds,
                                    const ProjectNewsDataSource* dataSource) {
    if (!projectIds) {
        throw StateError("The value is no longer available.");
    }
    const QStringList ids = co_await projectIds->get();
    // The ids settling starts a newer computation of its own: this one would ask a second time.
    if (!self || self->generation() != generation) {
        co_return ProjectNewsResult{};
    }
    co_return co_await dataSource->fetchByProjectIds(ids);
}

}  // namespace

ProjectNewsResultProvider::ProjectNewsResultProvider(SubscriptionProjectIdsProvider& projectIds,
                                                     const ProjectNewsDataSource& dataSource)
    : AsyncValue([this, &projectIds, &dataSource] {
          // The generation is taken as the computation starts, for comparison after the wait.
          return load(QPointer<Holder>(this), generation(), QPointer(&projectIds), &dataSource);
      }),
      following_(projectIds, [this] { invalidate(); }) {}

}  // namespace orvane
