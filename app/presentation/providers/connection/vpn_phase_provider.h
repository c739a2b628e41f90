#pragma once

#include <QString>

#include <memory>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// What the connection actions are busy with; the screens disable the power button meanwhile.
enum class VpnPhase { idle, connecting, disconnecting };

// "idle", "connecting", "disconnecting".
QString memberName(VpnPhase phase);

class VpnPhaseProvider final : public StateHolder<VpnPhase> {
    Q_OBJECT
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
  public:
    VpnPhaseProvider() : StateHolder(VpnPhase::idle) {}
    void set(VpnPhase phase) { setValue(phase); }
    [[nodiscard]] QString phaseName() const { return memberName(value()); }
};

template <>
struct HolderFactory<VpnPhaseProvider> {
    static std::unique_ptr<VpnPhaseProvider> create(AppContainer&) {
        return std::make_unique<VpnPhaseProvider>();
    }
};

}  // namespace orvane
