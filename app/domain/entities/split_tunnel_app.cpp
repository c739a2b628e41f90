/*
 * Turns one received JSON object into a program entry, checking its kind before reading any field.
 */
#include "app/domain/entities/split_tunnel_app.h"

#include "app/domain/entities/received_fields.h"

namespace orvane {

SplitTunnelApp SplitTunnelApp::fromMap(const Json& map) {
    using namespace received;
    requireObject(map, "program entry");
    // Checked but not kept: a wrong kind still refuses the entry.
    checkBoolOrNull(map, "isSystemApp");
    return SplitTunnelApp({
        .packageName = requiredText(map, "packageName"),
        .appName = textOrNone(map, "appName").value_or(QString()),
        .iconBase64 = textOrNone(map, "iconBase64"),
    });
}

}  // namespace orvane
