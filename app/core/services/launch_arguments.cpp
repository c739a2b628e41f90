/*
 * Turns the command line into a LaunchRequest through independent scans of the arguments, so a
 * switch counts wherever it stands. Switches are compared in normalised form, links byte for byte.
 * Nothing here acts on the request or keeps state.
 */
#include "app/core/services/launch_arguments.h"

#include <algorithm>
#include <array>

#include "app/core/utils/text.h"

namespace orvane {

namespace {

QString normalised(std::string_view argument) {
    // The length is passed along because a string_view need not end in a null character.
    return trimText(QString::fromUtf8(argument.data(), static_cast<qsizetype>(argument.size())))
        .toLower();
}

}  // namespace

bool isAppLockResetArg(std::string_view argument) {
    static const std::array<QString, 5> switches = {
        QStringLiteral("--reset-app-lock"), QStringLiteral("--clear-app-lock"),
        QStringLiteral("--reset-app-lock-exit"), QStringLiteral("/reset-app-lock"),
        QStringLiteral("/clear-app-lock")};
    const QString value = normalised(argument);
    return std::ranges::find(switches, value) != switches.end();
}

bool isAppLockResetExitArg(std::string_view argument) {
    // This switch is also in the list of isAppLockResetArg(), so "--reset-app-lock-exit" sets both
    // flags of the request, while "--reset-app-lock" sets only resetAppLock.
    return normalised(argument) == QStringLiteral("--reset-app-lock-exit");
}

std::optional<QString> initialLinkOf(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.starts_with("orvane://") || argument.starts_with("happ://routing/")) {
            return QString::fromStdString(argument);
        }
    }
    return std::nullopt;
}

LaunchRequest readLaunchArguments(const std::vector<std::string>& arguments) {
    LaunchRequest request;
    request.initialLink = initialLinkOf(arguments);
    request.resetAppLock = std::ranges::any_of(
        arguments, [](const std::string& argument) { return isAppLockResetArg(argument); });
    request.exitAfterReset = std::ranges::any_of(
        arguments, [](const std::string& argument) { return isAppLockResetExitArg(argument); });
    return request;
}

}  // namespace orvane
