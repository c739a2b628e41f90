/*
 * Works out what a refresh leaves behind: the ids the new servers carry and the merged
 * subscription record. Old servers are first sorted and chained by remark; each new server then
 * takes the next free id from the chain of its remark, which uses that chain up. The record is
 * merged field by field, mostly with the URL's fragment and the response's metadata ahead of the
 * stored value. A managed subscription follows stricter rules for its name and branding.
 */
#include "app/core/subscription/subscription_refresh.h"

#include "app/core/subscription/subscription_fragment_params.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace orvane {

// The size is read from the member after the move, so `previous_` must stay declared before
// `sameRemarkAfter_`.
ServerIdHandover::ServerIdHandover(std::vector<PreviousServer> previous)
    : previous_(std::move(previous)), sameRemarkAfter_(previous_.size(), kNone) {
    // Sorting has to come before the chains are built: they hold indexes into `previous_` and
    // views of its strings, and both would go wrong if its elements moved later.
    std::stable_sort(
        previous_.begin(), previous_.end(),
        [](const PreviousServer& a, const PreviousServer& b) { return a.sortIndex < b.sortIndex; });
    byRemark_.reserve(previous_.size());
    for (std::size_t i = 0; i < previous_.size(); ++i) {
        if (!previous_[i].remark) {
            continue;
        }
        // Old remarks A, B, A at 0, 1, 2 give A the chain {0, 2} with sameRemarkAfter_[0] = 2, and
        // B the chain {1, 1}.
        const auto [it, first] = byRemark_.try_emplace(*previous_[i].remark, Chain{i, i});
        if (!first) {
            // The old tail is linked to the new server before `last` moves on; the other way round
            // the link would be lost.
            sameRemarkAfter_[it->second.last] = i;
            it->second.last = i;
        }
    }
}

std::vector<ServerProfile> ServerIdHandover::handOver(const QString& url,
                                                      std::vector<ServerProfile> fresh) {
    // Each server is taken apart and put back in its own place: no second list to fill and free.
    std::string remark;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        ServerProfile::Fields fields = std::move(fresh[i]).fields();
        if (fields.remark && !byRemark_.empty()) {
            // One buffer serves the whole loop, so its capacity is reused from remark to remark.
            remark.clear();
            appendUtf8(remark, *fields.remark);
            if (const auto it = byRemark_.find(remark);
                it != byRemark_.end() && it->second.next != kNone) {
                // The id is given away and the chain steps on. At its end `next` becomes kNone, so
                // further servers with this remark keep the id they came with. A second call would
                // go on from the ids still left.
                fields.id = previous_[it->second.next].id;
                it->second.next = sameRemarkAfter_[it->second.next];
            }
        }
        fields.subscribeUrl = url;
        fields.sortIndex = static_cast<std::int64_t>(i);
        fresh[i] = ServerProfile(std::move(fields));
    }
    return fresh;
}

std::vector<ServerProfile> handOverServerIds(const QString& url, std::vector<ServerProfile> fresh,
                                             std::vector<PreviousServer> previous) {
    return ServerIdHandover(std::move(previous)).handOver(url, std::move(fresh));
}

RefreshIdentity refreshIdentity(const std::optional<Subscription>& stored,
                                HwidPrivacyMode requestedMode,
                                const std::optional<QString>& requestedPresetId) {
    // Only the presence of the requested preset id is tested, so one that is present but empty
    // still wins.
    return {
        .deviceParamsPresetId = requestedPresetId
                                    ? requestedPresetId
                                    : (stored ? stored->deviceParamsPresetId() : std::nullopt),
        .mode = stored ? stored->hwidPrivacyMode() : requestedMode,
    };
}

namespace {

// For a managed subscription the forced name and then the stored name come before any title. On
// its first import without a forced name it is named like any other.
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
    // A stored name that looks like a host is treated as one once made from the URL and is made
    // again, so it follows a changed URL. A name such as "v1.2" counts as a host here too.
    if (!stored || looksLikeHostname(stored->name())) {
        return Subscription::nameFromUrl(s.url);
    }
    return stored->name();
}

// Presence decides, not the value: a fresh count of 0 replaces a stored 500, while an absent one
// keeps the 500.
template <typename T>
std::optional<T> newOrStored(const std::optional<T>& fresh, const std::optional<T>& stored) {
    return fresh ? fresh : stored;
}

}  // namespace

Subscription mergeSubscriptionRecord(const SubscriptionRecordSources& s) {
    const SubscriptionFragmentParams frag = SubscriptionFragmentParams::parse(s.url);
    // Once stored as managed, a subscription stays so even when the caller no longer sets the
    // flag.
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
    // A managed record gets no branding from any source, the stored record included; the project
    // id below is merged either way.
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
    // A refresh that brings no link keeps the stored one.
    f.routingLink = meta.routingLink      ? meta.routingLink
                    : s.routingLinkInBody ? s.routingLinkInBody
                                          : before.routingLink;
    return Subscription(std::move(f));
}

std::optional<QString> preferNonEmpty3(const std::optional<QString>& a,
                                       const std::optional<QString>& b,
                                       const std::optional<QString>& c) {
    // Blank text counts as absent: " ", "X " and "Y" give "X".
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
    // Without a dot a single word such as "Home" stays a name of the user's.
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
