// The commands of pasted links: routing links, subscription URL fragments and subscription codes.

#include "app/core/routing/routing_profile_link.h"
#include "app/core/subscription/subscription_code.h"
#include "app/core/subscription/subscription_fragment_params.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/json.h"
#include "app/core/utils/utf8.h"
#include "tools/orvanetool/command.h"

#include <optional>

namespace orvane::tool {

// `routing apply`, over the stores (commands_subscriptions.cpp).
QCoro::Task<int> routingApplyCommand(QStringList args, ToolIo& io);

namespace {

QString compact(const Json& value) {
    return QString::fromStdString(toCompactJson(value));
}

// An absent text becomes null, so the key is printed either way.
Json optionalText(const std::optional<QString>& text) {
    return text ? Json(encodeUtf8String(*text)) : Json(nullptr);
}

QCoro::Task<int> routingCommand(QStringList args, ToolIo& io) {
    // Tested before the argument count, because the apply form has more than one argument. A lone
    // "apply" therefore also goes to routingApplyCommand and is not read as a link. The word
    // itself is removed, so that command receives only what follows it.
    if (!args.isEmpty() && args.front() == u"apply") {
        args.removeFirst();
        co_return co_await routingApplyCommand(std::move(args), io);
    }
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    const std::optional<RoutingImportPayload> payload = RoutingProfileLink::parse(args.front());
    if (!payload) {
        // The word goes to standard output, not to the error stream, so a caller reading the
        // output gets an answer for a bad link too.
        io.out << "invalid\n";
        co_return kExitFailure;
    }
    Json out = Json::object();
    out["action"] = encodeUtf8String(routingImportActionName(payload->action));
    // A payload can carry an action without a preset; the preset is then printed as null.
    out["preset"] = payload->preset ? payload->preset->toMap() : Json(nullptr);
    io.out << compact(out) << '\n';
    co_return 0;
}

QCoro::Task<int> fragmentCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    // This parse returns a plain value, not an optional, so there is no "invalid" outcome as in
    // routingCommand: parameters that were not found print as null and the exit status is 0.
    const SubscriptionFragmentParams params = SubscriptionFragmentParams::parse(args.front());
    Json out = Json::object();
    out["title"] = optionalText(params.title);
    out["serverDescription"] = optionalText(params.serverDescription);
    out["supportUrl"] = optionalText(params.supportUrl);
    out["websiteUrl"] = optionalText(params.websiteUrl);
    out["telegramUrl"] = optionalText(params.telegramUrl);
    out["announce"] = optionalText(params.announce);
    out["announceUrl"] = optionalText(params.announceUrl);
    out["bannerImageUrl"] = optionalText(params.bannerImageUrl);
    out["iconImageUrl"] = optionalText(params.iconImageUrl);
    out["projectId"] = optionalText(params.projectId);
    io.out << compact(out) << '\n';
    co_return 0;
}

QCoro::Task<int> codeCommand(QStringList args, ToolIo& io) {
    if (args.size() != 1) {
        co_return kExitUsage;
    }
    // The decoder runs before anything is written, so when it throws, standard output stays empty
    // and only the error text appears. Only FormatError becomes an exit status here; other
    // exceptions pass on to whoever awaits the command.
    try {
        io.out << decodeOrvaneSubscriptionCode(args.front()) << '\n';
    } catch (const FormatError& error) {
        io.err << error.text() << '\n';
        co_return kExitFailure;
    }
    co_return 0;
}

const CommandRegistration routing{
    {"routing", "LINK | apply LINK --store DIR [--locale ru|en]",
     "print the action and preset of a routing link as JSON, or \"invalid\" (exit 1); apply: "
     "apply it to the presets and settings in DIR and print the outcome, usePreset and "
     "activePresetIds",
     &routingCommand}};
const CommandRegistration fragment{
    {"fragment", "URL", "print the title and branding parameters after a URL's \"#\" as JSON",
     &fragmentCommand}};
const CommandRegistration code{
    {"code", "CODE", "print the subscription URL a subscription code holds, or its error (exit 1)",
     &codeCommand}};

}  // namespace
}  // namespace orvane::tool
