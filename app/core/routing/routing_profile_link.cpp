/*
 * Recognises routing links and turns them into an action with, for the two adding actions, a
 * preset built from the JSON they carry. A link is its prefix, an action word, a slash and a
 * Base64 payload; parse takes these off in that order and gives up with nullopt at the first one
 * it cannot read. Fields of the JSON object are read leniently: missing or oddly typed ones fall
 * back to defaults instead of failing the link. The functions keep no state between calls.
 */
#include "app/core/routing/routing_profile_link.h"

#include "app/core/utils/base64.h"
#include "app/core/utils/json.h"
#include "app/core/utils/percent_encoding.h"
#include "app/core/utils/text.h"
#include "app/core/utils/utf8.h"

#include <array>
#include <string>

namespace orvane {

namespace {

// These must stay lower case, because the comparison below lowers the letters of the text only.
constexpr std::array<QStringView, 2> kPrefixes{u"happ://routing/", u"orvane://routing/"};

// The prefixes are ASCII, and comparing only ASCII letters keeps characters such as the Kelvin
// sign, which case folding would turn into a "k", from forming a prefix.
bool startsWithAsciiIgnoringCase(QStringView text, QStringView prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
        if (c != prefix[i].unicode()) {
            return false;
        }
    }
    return true;
}

// The text must start with the prefix itself: isRoutingLink and parse trim first, and firstInBody
// passes pieces without white space.
std::optional<qsizetype> prefixLength(QStringView text) {
    for (const QStringView prefix : kPrefixes) {
        if (startsWithAsciiIgnoringCase(text, prefix)) {
            return prefix.size();
        }
    }
    return std::nullopt;
}

// Payloads arrive as standard or URL-safe Base64, with or without padding, wrapped over lines or
// percent-encoded by whatever carried the link.
std::optional<QString> decodePayloadText(QStringView payload) {
    QString compact;
    for (const QChar c : payload) {
        if (!isTrimmableSpace(c.unicode())) {
            compact.append(c);
        }
    }
    if (compact.isEmpty()) {
        return std::nullopt;
    }
    // Base64 has no percent sign, so one here means percent-encoding, such as "%3D" for "=". If
    // decoding fails, the text goes on unchanged to the Base64 decoder.
    if (compact.contains(u'%')) {
        if (std::optional<QString> decoded = percentDecode(compact)) {
            compact = *decoded;
        }
    }
    // Both alphabets may be mixed in one text; the decoder takes either, so no second pass with
    // the URL-safe characters mapped could succeed where this one fails.
    const std::optional<QByteArray> bytes =
        decodeBase64(QString::fromStdString(padBase64(compact.toStdString())));
    if (!bytes) {
        return std::nullopt;
    }
    return decodeUtf8Strict(*bytes);
}

// A missing key or a value that is not an array gives an empty list. Entries keep their order and
// their duplicates; blank ones are dropped.
QStringList readList(const Json& object, const char* key) {
    QStringList list;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) {
        return list;
    }
    for (const Json& element : *it) {
        QString entry = trimText(textForm(element));
        if (!entry.isEmpty()) {
            list.append(std::move(entry));
        }
    }
    return list;
}

// Exports write the flag as a boolean or as the text "true"/"false"; anything else present
// counts as off.
bool readGlobalProxy(const Json& object) {
    const auto it = object.find("GlobalProxy");
    if (it == object.end()) {
        // A profile that does not mention the flag proxies by default, unlike one that holds null
        // or a number, which falls through to false.
        return true;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (it->is_string()) {
        return trimText(textForm(*it)).toLower() == u"true";
    }
    return false;
}

RoutingPreset presetFromObject(const Json& object) {
    RoutingPreset::Fields f;
    const auto name = object.find("Name");
    if (name != object.end() && !name->is_null()) {
        f.name = trimText(textForm(*name));
    }
    // The default name is set before the id is made, so a nameless profile gets the id
    // "imported:imported_routing".
    if (f.name.isEmpty()) {
        f.name = QStringLiteral("Imported routing");
    }
    f.id = RoutingProfileLink::kIdPrefix.toString() + RoutingProfileLink::slugOf(f.name);
    f.author = QStringLiteral("imported");
    f.globalProxy = readGlobalProxy(object);
    f.bypassLan = true;
    f.directDomains = readList(object, "DirectSites");
    f.proxyDomains = readList(object, "ProxySites");
    f.blockDomains = readList(object, "BlockSites");
    f.directIps = readList(object, "DirectIp");
    f.proxyIps = readList(object, "ProxyIp");
    f.blockIps = readList(object, "BlockIp");
    return RoutingPreset(std::move(f));
}

}  // namespace

QString routingImportActionName(RoutingImportAction action) {
    switch (action) {
        case RoutingImportAction::off:
            return QStringLiteral("off");
        case RoutingImportAction::add:
            return QStringLiteral("add");
        case RoutingImportAction::onadd:
            return QStringLiteral("onadd");
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new action is not handled above.
    return QString();
}

bool RoutingProfileLink::isRoutingLink(QStringView text) {
    return prefixLength(trimText(text)).has_value();
}

std::optional<QString> RoutingProfileLink::firstInBody(QStringView body) {
    qsizetype i = 0;
    while (i < body.size()) {
        while (i < body.size() && isTrimmableSpace(body[i].unicode())) {
            ++i;
        }
        const qsizetype start = i;
        while (i < body.size() && !isTrimmableSpace(body[i].unicode())) {
            ++i;
        }
        // White space at the end of the body leaves an empty piece, which ends the loop without a
        // match. A piece is judged by its prefix alone, so the link returned may still fail in
        // parse.
        const QStringView piece = body.mid(start, i - start);
        if (!piece.isEmpty() && prefixLength(piece)) {
            return piece.toString();
        }
    }
    return std::nullopt;
}

std::optional<RoutingImportPayload> RoutingProfileLink::parse(QStringView text) {
    const QString trimmed = trimText(text);
    const std::optional<qsizetype> prefix = prefixLength(trimmed);
    if (!prefix) {
        return std::nullopt;
    }
    // A view into the trimmed text, which therefore has to live until the payload is cut out
    // below.
    const QStringView rest = QStringView(trimmed).mid(*prefix);
    const qsizetype slash = rest.indexOf(u'/');
    const QString action = trimText(slash < 0 ? rest : rest.first(slash)).toLower();
    // Decided before the payload is looked at: off needs none, and whatever follows it is ignored.
    if (action == u"off") {
        return RoutingImportPayload{RoutingImportAction::off, std::nullopt};
    }
    if (action != u"add" && action != u"onadd") {
        return std::nullopt;
    }
    // Only the first slash separates, since standard Base64 uses the slash as a digit. Without a
    // slash the payload is empty, and decodePayloadText refuses it.
    const QString payload = slash < 0 ? QString() : trimText(rest.mid(slash + 1));
    const std::optional<QString> jsonText = decodePayloadText(payload);
    if (!jsonText) {
        return std::nullopt;
    }
    const std::optional<Json> object = tryParseUntrustedJson(encodeUtf8String(*jsonText));
    // Valid JSON of another kind, such as an array, has no named fields to read and is refused.
    if (!object || !object->is_object()) {
        return std::nullopt;
    }
    return RoutingImportPayload{
        action == u"onadd" ? RoutingImportAction::onadd : RoutingImportAction::add,
        presetFromObject(*object)};
}

QString RoutingProfileLink::slugOf(QStringView name) {
    const QString lower = name.toString().toLower();
    QString slug;
    // The separator is written only when another kept character follows, which merges runs and
    // leaves none at the ends: "Café 2!" becomes "caf_2", with é and the blank as one run and the
    // "!" dropped.
    bool pendingSeparator = false;
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            if (pendingSeparator && !slug.isEmpty()) {
                slug.append(u'_');
            }
            pendingSeparator = false;
            slug.append(c);
        } else {
            pendingSeparator = true;
        }
    }
    return slug.isEmpty() ? QStringLiteral("profile") : slug;
}

}  // namespace orvane
