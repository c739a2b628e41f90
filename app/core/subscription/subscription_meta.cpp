/*
 * Turns header pairs into one SubscriptionMeta. fromHeaders() folds the names to lower case in a
 * hash, then lookup helpers fill the fields, trying alternative names in order of priority. The
 * choice of helper matters when a header is present but blank: firstPresent stops at it and so
 * hides the alternatives, while firstNonBlank goes on to the next name. A number that does not
 * parse leaves its field absent, whereas text marked as Base64 that does not decode is still kept
 * in some form.
 */
#include "app/core/subscription/subscription_meta.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <QHash>

#include <initializer_list>
#include <limits>

namespace orvane {

namespace {

using LowerHeaders = QHash<QString, QString>;

// The lookup is exact, so the name must be given in lower case, as fromHeaders stores the keys.
std::optional<QString> present(const LowerHeaders& headers, QStringView name) {
    const auto it = headers.constFind(name.toString());
    if (it == headers.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

// The first of the names that is present at all, blank or not.
std::optional<QString> firstPresent(const LowerHeaders& headers,
                                    std::initializer_list<QStringView> names) {
    for (const QStringView name : names) {
        if (auto value = present(headers, name)) {
            return value;
        }
    }
    return std::nullopt;
}

// Gives the value already trimmed, while firstPresent returns it as it came.
std::optional<QString> firstNonBlank(const LowerHeaders& headers,
                                     std::initializer_list<QStringView> names) {
    for (const QStringView name : names) {
        if (auto value = present(headers, name)) {
            QString trimmed = trimText(*value);
            if (!trimmed.isEmpty()) {
                return trimmed;
            }
        }
    }
    return std::nullopt;
}

std::optional<QString> nonBlankTrimmed(const std::optional<QString>& value) {
    if (!value) {
        return std::nullopt;
    }
    QString trimmed = trimText(*value);
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Bad Base64 and bytes that are not valid UTF-8 both give none, and each caller chooses its own
// fallback.
std::optional<QString> decodeBase64Text(QStringView text) {
    const auto bytes = decodeBase64(text);
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8Strict(*bytes);
}

constexpr QStringView kBase64Prefix = u"base64:";

// Announcements keep the whole value, prefix included, when the rest does not decode.
std::optional<QString> withBase64Rule(std::optional<QString> value) {
    if (!value || !value->startsWith(kBase64Prefix)) {
        return value;
    }
    const QString rest = trimText(QStringView(*value).mid(kBase64Prefix.size()));
    if (auto decoded = decodeBase64Text(rest)) {
        return decoded;
    }
    return value;
}

// A blank header ends the search: with a blank "x-subscription-title", "profile-title" is not
// looked at, and fromHeaders turns to the file name instead.
std::optional<QString> readTitle(const LowerHeaders& headers) {
    if (auto value =
            firstPresent(headers, {u"x-subscription-title", u"profile-title", u"content-title"})) {
        QString title = *value;
        if (title.startsWith(kBase64Prefix)) {
            const QString rest = trimText(QStringView(title).mid(kBase64Prefix.size()));
            // A rest that does not decode becomes the title without its prefix, unlike in
            // withBase64Rule, which keeps the prefix.
            title = decodeBase64Text(rest).value_or(rest);
        }
        if (auto trimmed = nonBlankTrimmed(title)) {
            return trimmed;
        }
    }
    return std::nullopt;
}

// The white space of the original's patterns, which is not Qt's nor PCRE's.
bool isPatternSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == u' ' ||
           u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
           u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// filename[^;=\n]*=\s*['"]?([^'"\s;]+), first match, then a known file extension cut off.
std::optional<QString> titleFromContentDisposition(QStringView value) {
    constexpr QStringView kKey = u"filename";
    // An occurrence with no "=" before the next ";" or line feed, or with no value after it, is
    // passed over and the search resumes one character further on. For filename="home.yaml" the
    // opening quote is skipped, the closing one ends the value, and the result is "home".
    for (qsizetype at = value.indexOf(kKey); at >= 0; at = value.indexOf(kKey, at + 1)) {
        qsizetype i = at + kKey.size();
        while (i < value.size() && value[i] != u';' && value[i] != u'=' && value[i] != u'\n') {
            ++i;
        }
        if (i >= value.size() || value[i] != u'=') {
            continue;
        }
        ++i;
        while (i < value.size() && isPatternSpace(value[i])) {
            ++i;
        }
        if (i < value.size() && (value[i] == u'\'' || value[i] == u'"')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < value.size() && value[i] != u'\'' && value[i] != u'"' && value[i] != u';' &&
               !isPatternSpace(value[i])) {
            ++i;
        }
        if (i == start) {
            continue;
        }
        QString name = value.mid(start, i - start).toString();
        // At most one extension is cut, so "a.json.txt" becomes "a.json". The comparison is by
        // case.
        for (const QStringView extension : {u".yaml", u".json", u".txt", u".conf"}) {
            if (name.endsWith(extension)) {
                name.chop(extension.size());
                break;
            }
        }
        return name;
    }
    return std::nullopt;
}

// The numbers as the header gives them; expire counts seconds and is not checked for range until
// fromHeaders.
struct UserInfo {
    std::optional<std::int64_t> upload, download, total, expire;
};

// Reads parts such as "upload=1; total=10", each with exactly one "="; other parts are skipped.
// These names are compared by case, unlike header names. A later part replaces an earlier one even
// when its number does not parse, so "total=5;total=x" leaves total absent.
UserInfo readUserInfo(QStringView value) {
    UserInfo info;
    for (const QStringView part : value.split(u';')) {
        const auto pieces = trimText(part).split(u'=');
        if (pieces.size() != 2) {
            continue;
        }
        const QString name = trimText(pieces[0]);
        const std::optional<std::int64_t> number = parseHeaderInteger(trimText(pieces[1]));
        if (name == u"upload") {
            info.upload = number;
        } else if (name == u"download") {
            info.download = number;
        } else if (name == u"total") {
            info.total = number;
        } else if (name == u"expire") {
            info.expire = number;
        }
    }
    return info;
}

}  // namespace

std::optional<std::int64_t> parseHeaderInteger(QStringView text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    // The sign comes before the prefix, so "-0x10" is read as -16.
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // Refuses an empty text, a sign alone and a bare "0x", which would otherwise come out as 0.
    if (i >= text.size()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the lowest value fits.
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        // Tested before the multiplication, since signed overflow is undefined. The division
        // rounds towards zero, which makes the bound exact: with value -922337203685477580, digit
        // 8 passes and gives the lowest 64-bit number, while for digit 9 the bound is
        // -922337203685477579 and the text is refused.
        if (value < (kMin + digit) / base) {
            return std::nullopt;
        }
        value = value * base - digit;
    }
    if (negative) {
        return value;
    }
    // The lowest value has no positive counterpart, so "9223372036854775808" is refused although
    // the same digits after a minus sign are accepted.
    if (value == kMin) {
        return std::nullopt;
    }
    return -value;
}

SubscriptionMeta SubscriptionMeta::fromHeaders(const HeaderList& headers) {
    LowerHeaders lower;
    for (const auto& [name, value] : headers) {
        lower.insert(name.toLower(), value);
    }

    SubscriptionMeta meta;
    if (auto userInfo = present(lower, u"subscription-userinfo")) {
        const UserInfo info = readUserInfo(*userInfo);
        meta.upload = info.upload;
        meta.download = info.download;
        meta.total = info.total;
        // Zero is within the range, so "expire=0" gives a present expiry at the epoch, not an
        // absent one.
        if (info.expire && *info.expire >= -kMaxExpireSeconds &&
            *info.expire <= kMaxExpireSeconds) {
            meta.expire = TimePoint(std::chrono::seconds(*info.expire));
        }
    }

    meta.title = readTitle(lower);
    // The file name is the last resort, used only when the title headers gave no text.
    if (!meta.title) {
        if (auto disposition = present(lower, u"content-disposition")) {
            meta.title = titleFromContentDisposition(*disposition);
        }
    }
    // Trimmed before the Base64 rule, which looks for its prefix at the very start of the value.
    meta.announce = withBase64Rule(
        nonBlankTrimmed(firstPresent(lower, {u"announce", u"subscription-announce"})));
    meta.announceUrl = nonBlankTrimmed(firstPresent(lower, {u"announce-url", u"announceurl"}));
    // "profile-web-page-url" counts as the support address, and only when neither support name has
    // a value; it does not feed websiteUrl.
    meta.supportUrl =
        firstNonBlank(lower, {u"support-url", u"supporturl", u"profile-web-page-url"});
    meta.serverDescription = withBase64Rule(
        firstNonBlank(lower, {u"server-description", u"serverdescription", u"x-server-description",
                              u"x-orvane-server-description"}));
    meta.websiteUrl =
        firstNonBlank(lower, {u"website-url", u"website", u"web-url", u"x-orvane-website"});
    meta.telegramUrl =
        firstNonBlank(lower, {u"telegram-url", u"telegram", u"tg-url", u"x-orvane-telegram"});
    meta.bannerImageUrl = firstNonBlank(
        lower, {u"banner-image", u"banner-image-url", u"subscription-banner",
                u"subscription-banner-url", u"image-url", u"logo-url", u"x-orvane-banner-image"});
    meta.iconImageUrl = firstNonBlank(
        lower, {u"subscription-icon", u"subscription-icon-url", u"profile-icon",
                u"profile-icon-url", u"app-icon", u"app-icon-url", u"x-orvane-subscription-icon"});
    meta.projectId = firstNonBlank(
        lower, {u"x-orvane-project-id", u"project-id", u"projectid", u"orvane-project-id"});
    if (auto interval = firstNonBlank(
            lower, {u"profile-update-interval", u"update-interval", u"x-update-interval"})) {
        // Whole hours only: "0", "-3" and "1.5" leave the interval absent. The first non-blank
        // header decides, so one that does not parse is not followed by a try of the next name.
        const auto hours = parseHeaderInteger(*interval);
        if (hours && *hours >= 1) {
            meta.updateIntervalHours = hours;
        }
    }
    // Passed on as plain text; whether it is a routing link is not checked here.
    meta.routingLink = firstNonBlank(lower, {u"routing", u"x-routing"});
    return meta;
}

}  // namespace orvane
