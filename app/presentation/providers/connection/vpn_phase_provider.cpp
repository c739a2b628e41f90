/*
 * Turns a connection phase into the fixed text behind VpnPhaseProvider's phase property.
 */
#include "app/presentation/providers/connection/vpn_phase_provider.h"

namespace orvane {

QString memberName(VpnPhase phase) {
    switch (phase) {
        case VpnPhase::idle:
            return QStringLiteral("idle");
        case VpnPhase::connecting:
            return QStringLiteral("connecting");
        case VpnPhase::disconnecting:
            return QStringLiteral("disconnecting");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

}  // namespace orvane
