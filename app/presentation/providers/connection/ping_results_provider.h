#pragma once

#include <QString>

#include <map>
#include <memory>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// Latency in milliseconds by server id, as the home screen last measured it.
using PingResults = std::map<QString, qint64>;

class PingResultsProvider final : public StateHolder<PingResults> {
    Q_OBJECT
  public:
    PingResultsProvider() : StateHolder(PingResults{}) {}
    void set(PingResults results) { setValue(std::move(results)); }
};

template <>
struct HolderFactory<PingResultsProvider> {
    static std::unique_ptr<PingResultsProvider> create(AppContainer&) {
        return std::make_unique<PingResultsProvider>();
    }
};

}  // namespace orvane
