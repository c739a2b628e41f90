#pragma once

// What the program's command line asks of the start: a link to open and the switches that remove
// the app lock. Both the start and a second start handed over by the single-instance socket read
// arguments through these.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// "--reset-app-lock", "--clear-app-lock", "--reset-app-lock-exit", "/reset-app-lock" or
// "/clear-app-lock", after trimming and in any case. "--reset-app-lock=1" is none of them.
bool isAppLockResetArg(std::string_view argument);
// "--reset-app-lock-exit", compared the same way.
bool isAppLockResetExitArg(std::string_view argument);

// The first argument beginning with "orvane://" or "happ://routing/", as given: the prefix test is
// case-sensitive and nothing is trimmed.
std::optional<QString> initialLinkOf(const std::vector<std::string>& arguments);

struct LaunchRequest {
    std::optional<QString> initialLink;
    bool resetAppLock = false;
    bool exitAfterReset = false;
};

LaunchRequest readLaunchArguments(const std::vector<std::string>& arguments);

}  // namespace orvane
