#pragma once

#include <QObject>

#include <chrono>
#include <memory>

#include "app/core/async/scheduler.h"
#include "app/presentation/providers/news/project_news_result_provider.h"
#include "app/presentation/state/app_container.h"

namespace orvane {

// Refreshes the project news every 45 s from its creation (the first time the main shell shows)
// for as long as it lives, which in the program is to the end of the process. Nothing else
// refreshes them on a timer.
class NewsPollingProvider final : public QObject {
    Q_OBJECT
  public:
    static constexpr std::chrono::seconds kInterval{45};

    NewsPollingProvider(ProjectNewsResultProvider& result, Scheduler& scheduler)
        : timer_(scheduler.periodic(kInterval, [&result] { result.invalidate(); })) {}

    [[nodiscard]] bool isRunning() const { return timer_.isActive(); }

  private:
    TimerHandle timer_;
};

template <>
struct HolderFactory<NewsPollingProvider> {
    static std::unique_ptr<NewsPollingProvider> create(AppContainer& container) {
        return std::make_unique<NewsPollingProvider>(container.get<ProjectNewsResultProvider>(),
                                                     container.platform().scheduler);
    }
};

}  // namespace orvane
