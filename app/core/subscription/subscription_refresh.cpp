#include "app/core/subscription/subscription_refresh.h"

#include "app/core/subscription/subscription_fragment_params.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

std::vector<ServerProfile> handOverServerIds(const QString& url, std::vector<ServerProfile> fresh,
                                             std::vector<PreviousServer> previous) {
    std::stable_sort(
        previous.begin(), previous.end(),
        [](const PreviousServer& a, const PreviousServer& b) { return a.sortIndex < b.sortIndex; });
    // Per remark, the old servers whose ids are still free, first first: a chain through
    // `previous` from the next one to give to the last.
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    struct Chain {
        std::size_t next;
        std::size_t last;
    };
    std::vector<std::size_t> sameRemarkAfter(previous.size(), kNone);
    std::unordered_map<std::string_view, Chain> byRemark;
    byRemark.reserve(previous.size());
    for (std::size_t i = 0; i < previous.size(); ++i) {
        if (!previous[i].remark) {
            continue;
        }
        const auto [it, first] = byRemark.try_emplace(*previous[i].remark, Chain{i, i});
        if (!first) {
            sameRemarkAfter[it->second.last] = i;
            it->second.last = i;
        }
    }

    std::vector<ServerProfile> out;
    out.reserve(fresh.size());
    std::string remark;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        ServerProfile::Fields fields = std::move(fresh[i]).fields();
        if (fields.remark && !byRemark.empty()) {
            remark.clear();
            appendUtf8(remark, *fields.remark);
            if (const auto it = byRemark.find(remark);
                it != byRemark.end() && it->second.next != kNone) {
                fields.id = previous[it->second.next].id;
                it->second.next = sameRemarkAfter[it->second.next];
            }
        }
        fields.subscribeUrl = url;
        fields.sortIndex = static_cast<std::int64_t>(i);
        out.emplace_back(std::move(fields));
    }
    return out;
}

RefreshIdentity refreshIdentity(const std::optional<Subscription>& stored,
                                HwidPrivacyMode requestedMode,
                                const std::optional<QString>& requestedPresetId) {
    return {
        .deviceParamsPresetId = requestedPresetId
                                    ? requestedPresetId
                                    : (stored ? stored->deviceParamsPresetId() : std::nullopt),
        .mode = stored ? stored->hwidPrivacyMode() : requestedMode,
    };
}

namespace {

QString mergedName(const SubscriptionRecordSources& s, bool managed,
                   const SubscriptionFragmentParams& frag) {
    const std::optional<Subscription>& stored = s.stored;
    if (managed && s.forcedName && !s.forcedName->isEmpty()) {
        return *s.forcedName;
    }
    if (managed && stored) {
        return stored->name();
    }
    if (const QString title = frag.title ? trimText(*frag.title) : QString(); !title.isEmpty()) {
        return title;
    }
    if (const QString title = s.meta.title ? trimText(*s.meta.title) : QString();
        !title.isEmpty()) {
        return title;
    }
    if (!stored || looksLikeHostname(stored->name())) {
        return Subscription::nameFromUrl(s.url);
    }
    return stored->name();
}

template <typename T>
std::optional<T> newOrStored(const std::optional<T>& fresh, const std::optional<T>& stored) {
    return fresh ? fresh : stored;
}

}  // namespace

Subscription mergeSubscriptionRecord(const SubscriptionRecordSources& s) {
    const SubscriptionFragmentParams frag = SubscriptionFragmentParams::parse(s.url);
    const bool managed = s.orvaneManaged || (s.stored && s.stored->orvaneManaged());
    // Every field of the stored record, or all absent on a first import.
    const Subscription::Fields before = s.stored ? s.stored->fields() : Subscription::Fields{};
    const SubscriptionMeta& meta = s.meta;

    Subscription::Fields f;
    f.id = s.stored ? s.stored->id() : s.newId;
    f.url = s.url;
    f.name = mergedName(s, managed, frag);
    f.serverCount = s.serverCount;
    f.lastUpdated = s.now;
    f.expireAt = newOrStored(meta.expire, before.expireAt);
    f.uploadBytes = newOrStored(meta.upload, before.uploadBytes);
    f.downloadBytes = newOrStored(meta.download, before.downloadBytes);
    f.totalBytes = newOrStored(meta.total, before.totalBytes);
    if (!managed) {
#define ORVANE_MERGE_BRANDING(field) \
    f.field = preferNonEmpty3(frag.field, meta.field, before.field);
        ORVANE_SUBSCRIPTION_BRANDING_FIELDS(ORVANE_MERGE_BRANDING)
#undef ORVANE_MERGE_BRANDING
    }
    f.projectId = preferNonEmpty3(frag.projectId, meta.projectId, before.projectId);
    f.hwidPrivacyMode = s.identity.mode;
    f.deviceParamsPresetId = s.identity.deviceParamsPresetId;
    f.orvaneManaged = managed;
    f.updateIntervalHours = newOrStored(meta.updateIntervalHours, before.updateIntervalHours);
    f.routingLink = meta.routingLink      ? meta.routingLink
                    : s.routingLinkInBody ? s.routingLinkInBody
                                          : before.routingLink;
    return Subscription(std::move(f));
}

std::optional<QString> preferNonEmpty3(const std::optional<QString>& a,
                                       const std::optional<QString>& b,
                                       const std::optional<QString>& c) {
    for (const std::optional<QString>* text : {&a, &b, &c}) {
        if (*text) {
            QString trimmed = trimText(**text);
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return std::nullopt;
}

bool looksLikeHostname(QStringView text) {
    if (text.isEmpty()) {
        return true;
    }
    if (!text.contains(u'.')) {
        return false;
    }
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                             (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

}  // namespace orvane
