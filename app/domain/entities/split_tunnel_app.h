#pragma once

// An installed program offered for split tunnelling, from the runner's program listing.

#include "app/core/utils/json.h"

#include <QString>

#include <optional>

namespace orvane {

class SplitTunnelApp {
  public:
    struct Fields {
        QString packageName;
        QString appName;
        std::optional<QString> iconBase64;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    SplitTunnelApp() = default;
    explicit SplitTunnelApp(Fields fields) : f_(std::move(fields)) {}

    // Throws TypeError when "packageName" is not a text (absent and null included), or when
    // "appName", "iconBase64" or "isSystemApp" holds a value of another kind.
    static SplitTunnelApp fromMap(const Json& map);

    // The program's full executable path: what the split-tunnel list stores.
    const QString& packageName() const { return f_.packageName; }
    // The display name; empty when the listing has none.
    const QString& appName() const { return f_.appName; }
    // A PNG image in Base64.
    const std::optional<QString>& iconBase64() const { return f_.iconBase64; }

    friend bool operator==(const SplitTunnelApp&, const SplitTunnelApp&) = default;

  private:
    Fields f_;
};

}  // namespace orvane
