/*
 * Reads the part of a subscription URL after "#" as "title?name=value&name=value". parse() takes
 * the fragment, decodes it, splits it at the first "?" and looks each field up under several
 * spellings. Text before the "?" goes ahead of a title parameter, and either may be wrapped in
 * Base64. What cannot be decoded falls back to the raw text or to absent fields, so the caller
 * gets no error to handle.
 */
#include "app/core/subscription/subscription_fragment_params.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/utils/uri_parts.h"
#include "app/core/utils/utf8.h"

#include <QHash>

#include <initializer_list>

namespace orvane {

namespace {

// Lower-cased names; of two names that differ only in case the later value wins.
using FragmentQuery = QHash<QString, QString>;

// All or nothing: one bad escape anywhere drops every parameter, so a half-read query never mixes
// with the title.
FragmentQuery readQuery(QStringView query) {
    FragmentQuery params;
    for (const QStringView pair : query.split(u'&')) {
        if (pair.isEmpty()) {
            continue;
        }
        // Only the first "=" splits, so "name=a=b" gives the value "a=b". A pair without "=" is a
        // name with an empty value, which firstNonBlank later passes over.
        const qsizetype eq = pair.indexOf(u'=');
        const QStringView rawName = eq < 0 ? pair : pair.first(eq);
        const QStringView rawValue = eq < 0 ? QStringView() : pair.mid(eq + 1);
        if (rawName.isEmpty()) {
            continue;
        }
        const std::optional<QString> name = percentDecode(rawName, true);
        const std::optional<QString> value = percentDecode(rawValue, true);
        if (!name || !value) {
            return {};
        }
        params.insert(name->toLower(), *value);
    }
    return params;
}

// Names are tried in the order given, and a blank value does not end the search. They are
// lower-cased to match the keys readQuery stores, so "profileTitle" finds "PROFILETITLE" as well.
std::optional<QString> firstNonBlank(const FragmentQuery& params,
                                     std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
        const auto it = params.constFind(QString::fromUtf16(name).toLower());
        if (it == params.cend()) {
            continue;
        }
        QString value = trimText(*it);
        if (!value.isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

// Titles that would not survive the fragment's own syntax are sent as "base64:" and the Base64 of
// their UTF-8 bytes; text that only looks like that is kept as typed.
QString decodeTitle(const QString& candidate) {
    QString text = trimText(candidate);
    static const QString prefix = QStringLiteral("base64:");
    // The prefix is compared by case, so a title starting with "Base64:" is ordinary text.
    if (!text.startsWith(prefix)) {
        return text;
    }
    const std::optional<QByteArray> bytes =
        decodeBase64(trimText(QStringView(text).mid(prefix.size())));
    if (!bytes) {
        return text;
    }
    std::optional<QString> decoded = decodeUtf8Strict(*bytes);
    // Bytes that are not valid UTF-8 are treated like bad Base64: the whole text stays, prefix
    // included.
    return decoded ? *decoded : text;
}

// Cuts to the limit without leaving half of a surrogate pair, and drops white space the cut may
// have uncovered at the end.
QString cutTitle(const QString& title) {
    if (title.size() <= SubscriptionFragmentParams::kMaxTitleLength) {
        return title;
    }
    qsizetype length = SubscriptionFragmentParams::kMaxTitleLength;
    // The limit is 30 units, so the last one kept has index 29. If a pair lies on 29 and 30, the
    // cut moves to 29 and the whole character is dropped.
    if (title.at(length - 1).isHighSurrogate() && title.at(length).isLowSurrogate()) {
        --length;
    }
    return trimText(QStringView(title).first(length));
}

}  // namespace

SubscriptionFragmentParams SubscriptionFragmentParams::parse(QStringView url) {
    const QString trimmed = trimText(url);
    const std::optional<UriParts> split = splitUri(trimmed);
    if (!split || !split->fragment) {
        return {};
    }
    // Decoding comes before the split, so an escaped "%3F" separates the title from the parameters
    // just as "?" does. A fragment with a bad escape is used undecoded.
    const std::optional<QString> decoded = percentDecode(*split->fragment);
    const QString fragment = trimText(decoded ? *decoded : *split->fragment);
    if (fragment.isEmpty()) {
        return {};
    }

    QString titlePart = fragment;
    FragmentQuery params;
    const qsizetype question = fragment.indexOf(u'?');
    if (question >= 0) {
        titlePart = trimText(QStringView(fragment).first(question));
        params = readQuery(QStringView(fragment).mid(question + 1));
    }

    SubscriptionFragmentParams result;
    // Parameters are asked for a title only when nothing stands before the "?": "?name=Home" gives
    // "Home", while "Work?name=Home" gives "Work".
    const std::optional<QString> titleSource =
        !titlePart.isEmpty()
            ? std::optional<QString>(titlePart)
            : firstNonBlank(params, {u"title", u"profileTitle", u"profile-title", u"name"});
    if (titleSource) {
        const QString title = decodeTitle(*titleSource);
        // Checked and trimmed again after decoding, because the Base64 may hold white space that
        // the earlier trimming could not see.
        if (!isBlank(title)) {
            result.title = cutTitle(trimText(title));
        }
    }
    // In this and the following lists the order is the priority when a URL carries several
    // spellings of one field.
    result.serverDescription = firstNonBlank(params, {u"serverDescription", u"server_description"});
    result.supportUrl = firstNonBlank(params, {u"supportUrl", u"support-url", u"support_url"});
    result.websiteUrl =
        firstNonBlank(params, {u"website", u"websiteUrl", u"website-url", u"web", u"site"});
    result.telegramUrl =
        firstNonBlank(params, {u"telegram", u"telegramUrl", u"telegram-url", u"tg"});
    result.announce =
        firstNonBlank(params, {u"announce", u"banner", u"bannerText", u"banner-text"});
    result.announceUrl =
        firstNonBlank(params, {u"announceUrl", u"announce-url", u"bannerUrl", u"banner-url"});
    result.bannerImageUrl = firstNonBlank(
        params, {u"image", u"bannerImage", u"banner-image", u"logo", u"logoUrl", u"logo-url"});
    result.iconImageUrl =
        firstNonBlank(params, {u"icon", u"subscriptionIcon", u"subscription-icon", u"iconUrl",
                               u"icon-url", u"appIcon", u"app-icon", u"x-orvane-icon"});
    result.projectId =
        firstNonBlank(params, {u"projectId", u"project-id", u"project_id", u"orvaneProjectId",
                               u"orvane-project-id", u"x-orvane-project-id"});
    return result;
}

bool SubscriptionFragmentParams::isEmpty() const {
    // Goes through the defaulted comparison, so a field added to the struct counts here without
    // further change.
    return *this == SubscriptionFragmentParams{};
}

}  // namespace orvane
