// Routing links, subscription fragments and subscription codes all come from pasted text. None of
// the readers may crash, and whatever they accept must keep the promises their callers rely on.
#include "app/core/routing/routing_profile_link.h"
#include "app/core/subscription/subscription_code.h"
#include "app/core/subscription/subscription_fragment_params.h"
#include "app/core/utils/errors.h"
#include "app/core/utils/text.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkField(const std::optional<QString>& field) {
    if (field) {
        check(!orvane::isBlank(*field) && orvane::trimText(*field) == *field);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const std::optional<orvane::RoutingImportPayload> payload =
        orvane::RoutingProfileLink::parse(text);
    if (payload) {
        check(orvane::RoutingProfileLink::isRoutingLink(text));
        check(payload->preset.has_value() != (payload->action == orvane::RoutingImportAction::off));
        if (payload->preset) {
            check(payload->preset->id().startsWith(orvane::RoutingProfileLink::kIdPrefix));
            check(!payload->preset->name().isEmpty());
        }
    }
    if (const std::optional<QString> found = orvane::RoutingProfileLink::firstInBody(text)) {
        check(orvane::RoutingProfileLink::isRoutingLink(*found));
    }

    const orvane::SubscriptionFragmentParams params =
        orvane::SubscriptionFragmentParams::parse(text);
    checkField(params.title);
    checkField(params.serverDescription);
    checkField(params.projectId);
    if (params.title) {
        check(params.title->size() <= orvane::SubscriptionFragmentParams::kMaxTitleLength);
        check(!params.title->back().isHighSurrogate());
    }

    try {
        const QString url = orvane::decodeOrvaneSubscriptionCode(text);
        check(!url.isEmpty());
    } catch (const orvane::FormatError&) {
        // Every failure is a format error; anything else escapes and ends the run.
    }
    return 0;
}
