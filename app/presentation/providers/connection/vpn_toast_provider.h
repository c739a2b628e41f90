#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/presentation/state/app_container.h"
#include "app/presentation/state/state_holder.h"

namespace orvane {

// A one-shot message of connection control. The serial makes every show() a change of its own,
// so a message given twice with the same text is shown twice.
struct VpnToast {
    std::optional<QString> text;
    std::uint64_t serial = 0;
    friend bool operator==(const VpnToast&, const VpnToast&) = default;
};

// The root view shows the text in a snack bar and then clears it.
class VpnToastProvider final : public StateHolder<VpnToast> {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool hasText READ hasText NOTIFY changed)
  public:
    VpnToastProvider() : StateHolder(VpnToast{}) {}

    void show(QString text) { setValue({std::move(text), value().serial + 1}); }
    Q_INVOKABLE void clear() { setValue({std::nullopt, value().serial}); }

    [[nodiscard]] QString text() const { return value().text.value_or(QString()); }
    [[nodiscard]] bool hasText() const { return value().text.has_value(); }
};

template <>
struct HolderFactory<VpnToastProvider> {
    static std::unique_ptr<VpnToastProvider> create(AppContainer&) {
        return std::make_unique<VpnToastProvider>();
    }
};

}  // namespace orvane
