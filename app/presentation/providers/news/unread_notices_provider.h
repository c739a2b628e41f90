#pragma once

#include <QList>

#include <memory>

#include "app/domain/entities/project_notice.h"
#include "app/presentation/providers/news/dismissed_news_notifier.h"
#include "app/presentation/providers/news/project_news_provider.h"
#include "app/presentation/providers/news/seen_notices_notifier.h"
#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// The notices that count as unread: none before the seen baseline is taken; otherwise, in the
// order of `notices`, those not seen whose thread (the root notice for a reply, else the notice
// itself) was not dismissed.
QList<ProjectNotice> unreadNotices(const QList<ProjectNotice>& notices, const SeenNotices& seen,
                                   const DismissedNewsState& dismissed);

// The unread notices of the current project news. While the news load for the first time and
// after a failure there are none; while they are fetched again the last ones still count.
class UnreadNoticesProvider final : public StateHolder<QList<ProjectNotice>> {
    Q_OBJECT
  public:
    UnreadNoticesProvider(ProjectNewsProvider& notices, SeenNoticesNotifier& seen,
                          DismissedNewsNotifier& dismissed);

  private:
    void update();

    ProjectNewsProvider& notices_;
    SeenNoticesNotifier& seen_;
    DismissedNewsNotifier& dismissed_;
    ListenerHandle followingNotices_;
    ListenerHandle followingSeen_;
    ListenerHandle followingDismissed_;
};

template <>
struct HolderFactory<UnreadNoticesProvider> {
    static std::unique_ptr<UnreadNoticesProvider> create(AppContainer& container) {
        return std::make_unique<UnreadNoticesProvider>(container.get<ProjectNewsProvider>(),
                                                       container.get<SeenNoticesNotifier>(),
                                                       container.get<DismissedNewsNotifier>());
    }
};

}  // namespace orvane
