#pragma once

// How the device identifier (the "x-hwid" header of a subscription fetch) is sent to a
// subscription server. Stored by member name.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace orvane {

enum class HwidPrivacyMode {
    real,    // the installation's device identifier
    random,  // a second, random identifier of the installation, with a random device model
    none,    // no identifier
};

inline constexpr std::array<HwidPrivacyMode, 3> kHwidPrivacyModes = {
    HwidPrivacyMode::real, HwidPrivacyMode::random, HwidPrivacyMode::none};

// The member name: "real", "random", "none".
QString hwidPrivacyModeName(HwidPrivacyMode mode);
// The member whose name equals the text exactly (letter case included); none otherwise.
std::optional<HwidPrivacyMode> hwidPrivacyModeFromName(QStringView name);
// How stored records read the mode: an unknown name or none is `real`.
HwidPrivacyMode hwidPrivacyModeFromStored(const std::optional<QString>& name);

}  // namespace orvane
